/*
 * Turns UTF-8 source text into tokens, one per call, for a Python-like grammar with indentation
 * blocks and nested f-strings and t-strings. next_token() resets the per-token fields and calls
 * lex_token(), which tries open string text, owed dedents, indentation or spacing, and then a
 * single token, handing names, numbers and strings to helpers. What carries over between calls is
 * the read position, the line state in state_, the bracket count in nesting_, and the stacks
 * indents_ and fstrings_. Errors are appended to errors_ and lexing goes on. checkpoint() and
 * rewind() save and restore all of this so that a caller can look ahead.
 */
#include "compiler/parser/lexer.h"

#include <cstring>

#include "runtime/support/fault.h"
#include "types/text/unicode/ucd.h"

namespace dz::parser {

using ast::TextRange;

namespace {

// Deepest indentation the language accepts: 99 indented levels above the
// module level.
constexpr size_t kMaxIndentLevels = 99;

// Incomparable covers the pairs in which column and character count disagree, so that which line
// is deeper would depend on the width of a tab.
enum class Order { Less, Equal, Greater, Incomparable };

// Both measures must agree. One tab gives column 8 and 1 character, eight spaces give column 8 and
// 8 characters: the columns match, the characters do not, so the result is Incomparable.
Order compare(Indentation a, Indentation b) {
    if (a.column == b.column && a.character == b.character) return Order::Equal;
    if (a.column < b.column && a.character < b.character) return Order::Less;
    if (a.column > b.column && a.character > b.character) return Order::Greater;
    return Order::Incomparable;
}

bool is_ascii_ident_continue(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The default case serves radix 16. A negative c, which peek() yields at the end of the source, is
// a digit in no radix, so callers need no separate end check.
bool is_digit_of(int c, int radix) {
    switch (radix) {
        case 2: return c == '0' || c == '1';
        case 8: return c >= '0' && c <= '7';
        case 10: return c >= '0' && c <= '9';
        default: return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
}

}  // namespace

// Switching on the length first means a name is compared with at most ten words. No context is
// looked at: "match", "case", "type" and "lazy" come back as keyword kinds wherever they stand,
// even where the program uses them as plain names.
TokenKind keyword_kind(std::string_view t) {
    using K = TokenKind;
    switch (t.size()) {
        case 2:
            if (t == "as") return K::As;
            if (t == "if") return K::If;
            if (t == "in") return K::In;
            if (t == "is") return K::Is;
            if (t == "or") return K::Or;
            break;
        case 3:
            if (t == "and") return K::And;
            if (t == "def") return K::Def;
            if (t == "del") return K::Del;
            if (t == "for") return K::For;
            if (t == "not") return K::Not;
            if (t == "try") return K::Try;
            break;
        case 4:
            if (t == "case") return K::Case;
            if (t == "elif") return K::Elif;
            if (t == "else") return K::Else;
            if (t == "from") return K::From;
            if (t == "lazy") return K::Lazy;
            if (t == "None") return K::None;
            if (t == "pass") return K::Pass;
            if (t == "True") return K::True;
            if (t == "type") return K::Type;
            if (t == "with") return K::With;
            break;
        case 5:
            if (t == "async") return K::Async;
            if (t == "await") return K::Await;
            if (t == "break") return K::Break;
            if (t == "class") return K::Class;
            if (t == "False") return K::False;
            if (t == "match") return K::Match;
            if (t == "raise") return K::Raise;
            if (t == "while") return K::While;
            if (t == "yield") return K::Yield;
            break;
        case 6:
            if (t == "assert") return K::Assert;
            if (t == "except") return K::Except;
            if (t == "global") return K::Global;
            if (t == "import") return K::Import;
            if (t == "lambda") return K::Lambda;
            if (t == "return") return K::Return;
            break;
        case 7:
            if (t == "finally") return K::Finally;
            break;
        case 8:
            if (t == "continue") return K::Continue;
            if (t == "nonlocal") return K::Nonlocal;
            break;
    }
    return K::Name;
}

// A parenthesized expression starts as if one bracket were already open and a line already begun,
// so its line ends are non-logical and its leading spaces are not measured as indentation. The
// end-of-source check in lex_token() allows for that extra level. A leading byte order mark is
// skipped, but offsets still count from the start of the source, so the first token then starts at
// 3.
Lexer::Lexer(std::string_view source, Mode mode) : src_(source), mode_(mode) {
    if (mode == Mode::ParenthesizedExpression) {
        state_ = LexerState::InLine;
        nesting_ = 1;
    }
    if (src_.size() >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
        static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF)
        pos_ = 3;
    token_start_ = pos_;
}

// p must lie inside the source. The lead byte picks the length: 0xC3 0xA9 gives (0x03 << 6) | 0x29
// = 0xE9 with len 2.
uint32_t Lexer::decode_at(uint32_t p, uint32_t& len) const {
    // The text is valid UTF-8 (checked before lexing).
    auto b = [&](uint32_t i) { return static_cast<unsigned char>(src_[p + i]); };
    unsigned char c = b(0);
    if (c < 0x80) { len = 1; return c; }
    if (c < 0xE0 && p + 1 < src_.size()) { len = 2; return ((c & 0x1F) << 6) | (b(1) & 0x3F); }
    if (c < 0xF0 && p + 2 < src_.size()) { len = 3; return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); }
    if (p + 3 < src_.size()) {
        len = 4;
        return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    // A sequence cut short by the end of the source still reports a length of 1, so a caller that
    // advances by len makes progress.
    len = 1;
    return 0xFFFD;
}

// Setting range_set_ stops next_token() from replacing r with the default range. The flag also
// lets lex_token() tell this Unknown from the "no token" Unknown of handle_indentation().
TokenKind Lexer::error(LexicalErrorType e, TextRange r) {
    errors_.push_back({std::move(e), r});
    range_ = r;
    range_set_ = true;
    return TokenKind::Unknown;
}

TokenKind Lexer::interpolated_error(uint16_t flags, InterpolatedStringErrorType inner, TextRange r) {
    LexicalErrorType e;
    e.kind = interpolated_string_kind_from_flags(flags) == InterpolatedStringKind::FString
                 ? LexicalErrorKind::FStringLexError
                 : LexicalErrorKind::TStringLexError;
    e.inner = inner;
    return error(std::move(e), r);
}

// Compares the brackets opened since the string began with the number of format specs entered. In
// f"{x:>{w}}" the pair open/depth is 0/0 in the text before the field, 1/0 at x, 1/1 at ">", 2/1
// at w and 1/1 again after the inner brace. Text is being read whenever depth has caught up with
// open.
bool Lexer::in_literal_part(const InterpolatedStringContext& c) const {
    uint32_t open = nesting_ > c.nesting ? nesting_ - c.nesting : 0;
    return c.format_spec_depth >= open;
}

bool Lexer::in_format_spec(const InterpolatedStringContext& c) const {
    return in_literal_part(c) && c.format_spec_depth > 0;
}

// Must run before the closing brace lowers nesting_. In f"{x:{w}}" the first "}" sees open 2 and
// depth 1 and leaves the outer spec alone; the second sees 1 and 1 and ends it. With nesting_
// lowered first, the inner brace would already end the outer spec.
void Lexer::end_format_spec() {
    if (fstrings_.empty()) return;
    auto& c = fstrings_.back();
    uint32_t open = nesting_ > c.nesting ? nesting_ - c.nesting : 0;
    if (c.format_spec_depth > 0 && c.format_spec_depth >= open) c.format_spec_depth -= 1;
}

TokenKind Lexer::next_token() {
    flags_ = 0;
    range_set_ = false;
    TokenKind k = lex_token();
    kind_ = k;
    if (!range_set_) range_ = {token_start_, pos_};
    // The kinds listed here leave state_ as lex_token() set it. A comment on its own line keeps
    // AfterNewline, so the line end after it is non-logical; Equal keeps AfterEqual for the
    // IPython check; Indent and Dedent keep AfterIndentation. EndOfFile must not set InLine, or
    // the following call would produce another Newline.
    if (k != TokenKind::Comment && k != TokenKind::Newline && k != TokenKind::NonLogicalNewline &&
        k != TokenKind::Equal && k != TokenKind::EndOfFile && k != TokenKind::Dedent && k != TokenKind::Indent)
        state_ = LexerState::InLine;
    return k;
}

// The skipped trivia is consumed for good; a caller that merely wants to peek must take a
// checkpoint() first.
TokenKind Lexer::next_non_trivia_kind() {
    for (;;) {
        TokenKind k = next_token();
        if (!is_trivia(k)) return k;
    }
}

// Lexes a literal run of an f-string / t-string. Returns 1 with a middle
// token, 0 when the run is empty, -1 after recording an error.
int Lexer::lex_interpolated_middle(TokenKind& out) {
    auto& ctx = fstrings_.back();
    // The flags are copied because ctx refers into fstrings_ and dangles once the error paths
    // below call pop_back(). For the same reason ctx.nesting is read before the pop.
    const uint16_t f = ctx.flags;
    const bool triple = f & TokenFlags::TripleQuoted;
    const bool raw = f & (TokenFlags::RawLower | TokenFlags::RawUpper);
    const char quote = (f & TokenFlags::DoubleQuotes) ? '"' : '\'';
    // Inside a format spec doubled braces are not an escape: "{{" opens a nested field, and in
    // "{x:{w}}" the two closing braces end two different fields.
    const bool spec = in_format_spec(ctx);
    const bool is_f = f & TokenFlags::FPrefix;
    bool named_escape = false;
    const uint32_t start = pos_;
    for (;;) {
        int c = peek();
        if (c < 0) {
            // Going back to the bracket count at the opening quote, and dropping the context, lets
            // the code around the broken string be lexed as if the string had ended here.
            nesting_ = ctx.nesting;
            fstrings_.pop_back();
            out = interpolated_error(f,
                                     triple ? InterpolatedStringErrorType::UnterminatedTripleQuotedString
                                            : InterpolatedStringErrorType::UnterminatedString,
                                     {start, pos_});
            return -1;
        }
        if (c == quote) {
            if (!triple) break;
            // In a triple-quoted string one or two quotes in a row are plain text; three in a row
            // end the run.
            if (peek(1) == quote && peek(2) == quote) break;
            ++pos_;
            continue;
        }
        if (c == '{') {
            if (peek(1) == '{' && !spec) {
                pos_ += 2;
                continue;
            }
            // The brace is left unread. The run before it becomes a token, and a later pass
            // through lex_token() returns the brace as Lbrace.
            break;
        }
        if (c == '}') {
            // This brace closes a \N{...} name, so it is text and ends no field.
            if (named_escape) {
                named_escape = false;
                ++pos_;
                continue;
            }
            if (peek(1) == '}' && !spec) {
                pos_ += 2;
                continue;
            }
            // A lone "}" in literal text is also left for lex_token(), which reports it as
            // SingleRbrace; in a format spec it closes the field there.
            break;
        }
        if (c == '\\') {
            ++pos_;
            int n = peek();
            // The backslash itself is text, but a brace after it keeps its meaning, so the loop
            // looks at the brace afresh.
            if (n == '{' || n == '}') continue;
            // In a raw string \N is no escape, so the brace after it opens a field as usual.
            if (!raw && n == 'N' && peek(1) == '{') {
                pos_ += 2;
                named_escape = true;
                continue;
            }
            // A backslash before CR LF must take both bytes; otherwise the LF would reach the
            // newline check below and end a single-quoted string with an error.
            if (n == '\r') {
                ++pos_;
                if (peek() == '\n') ++pos_;
                continue;
            }
            // Steps over the whole escaped character, several bytes long if need be. This is how
            // an escaped quote, or an escaped LF in a single-quoted string, avoids the checks
            // above and below, in raw strings too.
            if (n >= 0) {
                uint32_t len;
                decode_at(pos_, len);
                pos_ += len;
            }
            continue;
        }
        // The line end stays unread, so the next call turns it into a newline token and lexing
        // resumes on the next line.
        if ((c == '\n' || c == '\r') && !triple) {
            nesting_ = ctx.nesting;
            fstrings_.pop_back();
            out = interpolated_error(f,
                                     spec ? InterpolatedStringErrorType::NewlineInFormatSpec
                                          : InterpolatedStringErrorType::UnterminatedString,
                                     {start, pos_});
            return -1;
        }
        ++pos_;
    }
    // An empty run makes no token; lex_token() then goes on in the same call to lex the brace that
    // stopped it.
    if (pos_ == start) return 0;
    flags_ = f;
    out = is_f ? TokenKind::FStringMiddle : TokenKind::TStringMiddle;
    return 1;
}

// Drops one level and checks the line against the level below. For a line at column 0 under levels
// 4 and 8, the first call pops 8 and, as 0 is still less than 4, leaves pending_dedent_ set so
// that the next lex_token() pops 4. A line at column 6 pops 8, is deeper than 4, and is a
// mismatch.
TokenKind Lexer::dedent_one(Indentation ind) {
    indents_.pop_back();
    Indentation top = indents_.empty() ? Indentation{} : indents_.back();
    Order o = compare(ind, top);
    if (o == Order::Equal || o == Order::Less) {
        // A dedent covers no text, so its range is empty and sits at the line's first token.
        range_ = {pos_, pos_};
        range_set_ = true;
        return TokenKind::Dedent;
    }
    pending_dedent_ = false;
    return error_kind(LexicalErrorKind::UnindentMismatch, {token_start_, pos_});
}

// Compares a new line with the innermost level; an empty stack stands for module level. Unknown
// without range_set_ means the level is unchanged, while an Unknown that comes from error_kind()
// is a real error token.
TokenKind Lexer::handle_indentation(Indentation ind) {
    Indentation top = indents_.empty() ? Indentation{} : indents_.back();
    switch (compare(ind, top)) {
        case Order::Equal:
            return TokenKind::Unknown;  // no token: lex the line's first token
        case Order::Greater: {
            indents_.push_back(ind);
            // The level is pushed and Indent returned even when it is too deep, so each Indent
            // still has its matching Dedent later. The error first appears at the 100th level.
            if (indents_.size() > kMaxIndentLevels) {
                LexicalErrorType e;
                e.kind = LexicalErrorKind::TooDeepIndentation;
                errors_.push_back({std::move(e), {token_start_, pos_}});
            }
            return TokenKind::Indent;
        }
        case Order::Less:
            pending_dedent_ = true;
            pending_indentation_ = ind;
            return dedent_one(ind);
        case Order::Incomparable:
            break;
    }
    return error_kind(LexicalErrorKind::UnindentMismatch, {token_start_, pos_});
}

// The order of the steps matters. String text comes first because spaces, line ends and "#" in it
// are content; owed dedents come before any reading because the indentation they belong to has
// already been consumed. A step that yields no token falls through to the next.
TokenKind Lexer::lex_token() {
    // 2. Literal part of an open f-string / t-string.
    if (!fstrings_.empty() && in_literal_part(fstrings_.back())) {
        auto& ctx = fstrings_.back();
        token_start_ = pos_;
        const uint16_t f = ctx.flags;
        const char quote = (f & TokenFlags::DoubleQuotes) ? '"' : '\'';
        const bool triple = f & TokenFlags::TripleQuoted;
        // The closing quote is tested before the text run, because lex_interpolated_middle() stops
        // at the quote without consuming it.
        if (peek() == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
            pos_ += triple ? 3 : 1;
            fstrings_.pop_back();
            flags_ = f;
            return (f & TokenFlags::FPrefix) ? TokenKind::FStringEnd : TokenKind::TStringEnd;
        }
        TokenKind out;
        int r = lex_interpolated_middle(out);
        if (r != 0) return out;
    }

    // 4. Owed dedents.
    if (pending_dedent_) {
        token_start_ = pos_;
        Indentation top = indents_.empty() ? Indentation{} : indents_.back();
        // Equal means all owed levels are closed, so the flag is cleared and the line's first
        // token is lexed in this same call.
        Order o = compare(pending_indentation_, top);
        if (o == Order::Less) return dedent_one(pending_indentation_);
        if (o == Order::Incomparable) {
            pending_dedent_ = false;
            return error_kind(LexicalErrorKind::UnindentMismatch, {pos_, pos_});
        }
        pending_dedent_ = false;
    }

    // 5. Indentation at the start of a line.
    if (state_ == LexerState::AfterNewline) {
        token_start_ = pos_;
        // Three spaces and a tab give column (3 / 8 + 1) * 8 = 8 with 4 characters. Under a level
        // made of eight spaces, which is 8 and 8, that line is refused as Incomparable.
        Indentation ind;
        for (;;) {
            int c = peek();
            if (c == ' ') {
                ind.column += 1;
                ind.character += 1;
                ++pos_;
            } else if (c == '\t') {
                // Tab stops every 8 columns, as Python measures them; with the
                // character count beside it, indentation whose meaning depends
                // on the width of a tab is refused.
                ind.column = (ind.column / 8 + 1) * 8;
                ind.character += 1;
                ++pos_;
            } else if (c == '\f') {
                // A form feed starts the measurement over, so what came before it on the line does
                // not count.
                ind = {};
                ++pos_;
            } else if (c == '\\') {
                uint32_t bs = pos_;
                ++pos_;
                int n = peek();
                if (n == '\r') {
                    ++pos_;
                    if (peek() == '\n') ++pos_;
                } else if (n == '\n') {
                    ++pos_;
                } else {
                    return error_kind(LexicalErrorKind::LineContinuation, {bs, bs + 1});
                }
                if (pos_ >= src_.size())
                    return error_kind(LexicalErrorKind::UnexpectedEof, {token_start_, pos_});
                // A continuation after some indentation keeps the width measured so far: with four
                // spaces and a backslash, then two spaces and x, the level is 4 and the spaces of
                // the second line are skipped. When nothing has been measured yet, the next line's
                // own indentation is measured instead.
                if (ind.column == 0 && ind.character == 0) {
                    token_start_ = pos_;
                    continue;
                }
                while (peek() == ' ' || peek() == '\t' || peek() == '\f') ++pos_;
            } else {
                break;
            }
        }
        int c = peek();
        // Blank and comment-only lines, and the end of the source, do not touch the indentation
        // stack. state_ then stays AfterNewline, which makes the line end non-logical and gets the
        // next line measured.
        if (!(c == '\n' || c == '\r' || c == '#' || c == 0 || c < 0)) {
            // Must be set before an Indent or Dedent is returned. The leading spaces are already
            // consumed, so if the next call measured again it would find width 0 and close blocks
            // that are still open.
            state_ = LexerState::AfterIndentation;
            TokenKind k = handle_indentation(ind);
            if (k != TokenKind::Unknown || range_set_) return k;
        }
    } else {
        // 6. Whitespace and line continuations inside a line.
        for (;;) {
            // Line ends are not skipped here, since they become tokens of their own, even inside
            // brackets.
            int c = peek();
            if (c == ' ' || c == '\t' || c == '\f') {
                ++pos_;
            } else if (c == '\\') {
                uint32_t bs = pos_;
                ++pos_;
                int n = peek();
                if (n == '\r') {
                    ++pos_;
                    if (peek() == '\n') ++pos_;
                } else if (n == '\n') {
                    ++pos_;
                } else {
                    token_start_ = bs;
                    return error_kind(LexicalErrorKind::LineContinuation, {bs, bs + 1});
                }
                if (pos_ >= src_.size()) {
                    token_start_ = bs;
                    return error_kind(LexicalErrorKind::UnexpectedEof, {bs, pos_});
                }
            } else {
                break;
            }
        }
    }

    // 7. One token.
    token_start_ = pos_;
    int c = peek();
    // The end of the source is spread over several calls: an error if brackets are still open, a
    // Newline if the last line has none, one Dedent per open level, then EndOfFile from there on.
    if (c < 0) {
        // Interpolated strings still open are closed from the inside out, one recorded error for
        // each. Restoring nesting_ leaves just the brackets opened outside these strings for the
        // check below.
        while (!fstrings_.empty()) {
            auto ctx = fstrings_.back();
            fstrings_.pop_back();
            nesting_ = ctx.nesting;
            LexicalErrorType e;
            e.kind = interpolated_string_kind_from_flags(ctx.flags) == InterpolatedStringKind::FString
                         ? LexicalErrorKind::FStringLexError
                         : LexicalErrorKind::TStringLexError;
            e.inner = InterpolatedStringErrorType::UnterminatedString;
            errors_.push_back({std::move(e), {pos_, pos_}});
        }
        uint32_t base = mode_ == Mode::ParenthesizedExpression ? 1 : 0;
        if (nesting_ > base) {
            // Clearing the count keeps the next call from reporting the same open brackets again.
            nesting_ = 0;
            return error_kind(LexicalErrorKind::UnexpectedEof, {pos_, pos_});
        }
        if (state_ == LexerState::AfterEqual || state_ == LexerState::InLine) {
            state_ = LexerState::AfterNewline;
            return TokenKind::Newline;
        }
        if (!indents_.empty()) {
            indents_.pop_back();
            return TokenKind::Dedent;
        }
        return TokenKind::EndOfFile;
    }

    if (c >= 0x80) {
        uint32_t len;
        uint32_t cp = decode_at(pos_, len);
        if (ucd::is_xid_start(cp)) return lex_identifier_or_string(cp);
        // Skipping the whole character keeps the next token from starting in the middle of a UTF-8
        // sequence.
        pos_ += len;
        LexicalErrorType e;
        e.kind = LexicalErrorKind::UnexpectedCharacter;
        e.character = cp;
        return error(std::move(e), {token_start_, pos_});
    }
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return lex_identifier_or_string(uint32_t(c));
    // A dot followed by a digit starts a number, as in ".5". lex_number() expects its first
    // character to be consumed already, whereas the name and string helpers start on theirs.
    if ((c >= '0' && c <= '9') || (c == '.' && peek(1) >= '0' && peek(1) <= '9')) {
        ++pos_;
        return lex_number(char(c));
    }
    if (c == '"' || c == '\'') return lex_string(0);

    // Has to come before the operator switch, which would return "%" or "!" as operators. Those
    // two start a command at the start of a line or right after "=" outside brackets, as in "x =
    // !ls"; the other four do so at the start of a line alone.
    if (mode_ == Mode::Ipython) {
        bool line_start = state_ == LexerState::AfterNewline || state_ == LexerState::AfterIndentation;
        if (((c == '!' || c == '%') && (line_start || (state_ == LexerState::AfterEqual && nesting_ == 0))) ||
            ((c == ',' || c == ';' || c == '/' || c == '?') && line_start))
            return lex_ipython_escape();
    }

    ++pos_;
    int n = peek();
    using K = TokenKind;
    switch (c) {
        case '#': {
            while (peek() >= 0 && peek() != '\n' && peek() != '\r') ++pos_;
            return K::Comment;
        }
        case '\n':
        case '\r': {
            if (c == '\r' && n == '\n') ++pos_;
            // A logical line ends when no bracket is open and the line held a token. Otherwise
            // state_ is left as it is, so a line break inside brackets does not trigger
            // indentation measuring.
            if (nesting_ == 0 && (state_ == LexerState::AfterEqual || state_ == LexerState::InLine)) {
                state_ = LexerState::AfterNewline;
                return K::Newline;
            }
            end_format_spec();
            return K::NonLogicalNewline;
        }
        case '(': ++nesting_; return K::Lpar;
        case '[': ++nesting_; return K::Lsqb;
        case '{': ++nesting_; return K::Lbrace;
        // All three bracket kinds share one count and are not paired up here. The count stops at
        // zero, as an unsigned wrap would make the rest of the source look bracketed.
        case ')': if (nesting_) --nesting_; return K::Rpar;
        case ']': if (nesting_) --nesting_; return K::Rsqb;
        case '}': {
            if (!fstrings_.empty()) {
                auto& ctx = fstrings_.back();
                // With no bracket open since the string began, this brace stands in literal text
                // and closes nothing, so nesting_ is left alone.
                if (nesting_ == ctx.nesting)
                    return interpolated_error(ctx.flags, InterpolatedStringErrorType::SingleRbrace,
                                              {token_start_, pos_});
                end_format_spec();
            }
            if (nesting_) --nesting_;
            return K::Rbrace;
        }
        case ':': {
            if (!fstrings_.empty()) {
                auto& ctx = fstrings_.back();
                uint32_t open = nesting_ > ctx.nesting ? nesting_ - ctx.nesting : 0;
                // A colon opens a format spec when the field's own brace is the innermost open
                // bracket: in f"{x:>3}" open is 1 and depth 0. In f"{d[a:b]}" open is 2, so the
                // colon is part of the slice. Testing open >= depth first keeps the subtraction
                // from wrapping.
                if (open >= ctx.format_spec_depth && open - ctx.format_spec_depth == 1) {
                    ctx.format_spec_depth += 1;
                    return K::Colon;
                }
            }
            // Comes after the spec check, so in f"{x:=5}" the colon stands alone and "=5" is spec
            // text; a walrus in a field needs its own parentheses.
            if (n == '=') { ++pos_; return K::ColonEqual; }
            return K::Colon;
        }
        case '=':
            if (n == '=') { ++pos_; return K::EqEqual; }
            state_ = LexerState::AfterEqual;
            return K::Equal;
        case '!':
            if (n == '=') { ++pos_; return K::NotEqual; }
            return K::Exclamation;
        case '%':
            if (n == '=') { ++pos_; return K::PercentEqual; }
            return K::Percent;
        case '&':
            if (n == '=') { ++pos_; return K::AmperEqual; }
            return K::Amper;
        case '*':
            if (n == '*') {
                ++pos_;
                // n was read before pos_ moved, so the third character needs a fresh peek().
                if (peek() == '=') { ++pos_; return K::DoubleStarEqual; }
                return K::DoubleStar;
            }
            if (n == '=') { ++pos_; return K::StarEqual; }
            return K::Star;
        case '+':
            if (n == '=') { ++pos_; return K::PlusEqual; }
            return K::Plus;
        case '-':
            if (n == '=') { ++pos_; return K::MinusEqual; }
            if (n == '>') { ++pos_; return K::Rarrow; }
            return K::Minus;
        case '.':
            // pos_ is already past the first dot, so n is the second and peek(1) the third. Two
            // dots alone come out as two Dot tokens.
            if (n == '.' && peek(1) == '.') { pos_ += 2; return K::Ellipsis; }
            return K::Dot;
        case '/':
            if (n == '/') {
                ++pos_;
                if (peek() == '=') { ++pos_; return K::DoubleSlashEqual; }
                return K::DoubleSlash;
            }
            if (n == '=') { ++pos_; return K::SlashEqual; }
            return K::Slash;
        case '<':
            if (n == '<') {
                ++pos_;
                if (peek() == '=') { ++pos_; return K::LeftShiftEqual; }
                return K::LeftShift;
            }
            if (n == '=') { ++pos_; return K::LessEqual; }
            return K::Less;
        case '>':
            if (n == '>') {
                ++pos_;
                if (peek() == '=') { ++pos_; return K::RightShiftEqual; }
                return K::RightShift;
            }
            if (n == '=') { ++pos_; return K::GreaterEqual; }
            return K::Greater;
        case '@':
            if (n == '=') { ++pos_; return K::AtEqual; }
            return K::At;
        case '^':
            if (n == '=') { ++pos_; return K::CircumflexEqual; }
            return K::CircumFlex;
        case '|':
            if (n == '=') { ++pos_; return K::VbarEqual; }
            return K::Vbar;
        case '~': return K::Tilde;
        case ',': return K::Comma;
        case ';': return K::Semi;
        case '?':
            if (mode_ == Mode::Ipython) return K::Question;
            break;
        default:
            break;
    }
    LexicalErrorType e;
    e.kind = LexicalErrorKind::UnexpectedCharacter;
    e.character = uint32_t(c);
    return error(std::move(e), {token_start_, pos_});
}

// pos_ still stands on the first character here. A prefix counts when a quote follows it directly;
// otherwise the same letters are read as a name.
TokenKind Lexer::lex_identifier_or_string(uint32_t first) {
    // String prefixes.
    auto is_quote = [](int q) { return q == '"' || q == '\''; };
    auto prefix_flag = [](int ch) -> uint16_t {
        switch (ch) {
            case 'b': case 'B': return TokenFlags::BytePrefix;
            case 'f': case 'F': return TokenFlags::FPrefix;
            case 't': case 'T': return TokenFlags::TPrefix;
            case 'u': case 'U': return TokenFlags::UnicodePrefix;
            case 'r': return TokenFlags::RawLower;
            case 'R': return TokenFlags::RawUpper;
            default: return 0;
        }
    };
    if (first < 0x80) {
        int c0 = peek(), c1 = peek(1), c2 = peek(2);
        uint16_t f0 = prefix_flag(c0);
        if (f0 && is_quote(c1)) {
            pos_ += 1;
            return lex_string(f0);
        }
        if (f0 && is_quote(c2)) {
            uint16_t f1 = prefix_flag(c1);
            const uint16_t raw = TokenFlags::RawLower | TokenFlags::RawUpper;
            const uint16_t kinds = TokenFlags::FPrefix | TokenFlags::TPrefix | TokenFlags::BytePrefix;
            // Two-letter prefixes pair one raw letter with one of b, f or t, in either order. "rb"
            // passes, while "bf" and "ur" fail and become a name followed by a separate string.
            if (((f0 & raw) && (f1 & kinds)) || ((f0 & kinds) && (f1 & raw))) {
                pos_ += 2;
                return lex_string(f0 | f1);
            }
        }
    }
    bool ascii = true;
    for (;;) {
        int c = peek();
        if (c < 0) break;
        if (c < 0x80) {
            if (!is_ascii_ident_continue(c)) break;
            ++pos_;
            continue;
        }
        uint32_t len;
        uint32_t cp = decode_at(pos_, len);
        if (!ucd::is_xid_continue(cp)) break;
        ascii = false;
        pos_ += len;
    }
    // Keywords are pure ASCII, so such a name skips the keyword lookup; the flag tells later
    // stages that it holds other characters.
    if (!ascii) {
        flags_ = TokenFlags::NonAsciiName;
        return TokenKind::Name;
    }
    // Relies on token_start_ having been set to the first character by lex_token().
    return keyword_kind(src_.substr(token_start_, pos_ - token_start_));
}

// pos_ must be on the opening quote, with any prefix consumed and passed in flags. A plain string
// is read to its end here; an interpolated one yields just its start token.
TokenKind Lexer::lex_string(uint16_t flags) {
    const char quote = src_[pos_];
    if (quote == '"') flags |= TokenFlags::DoubleQuotes;
    ++pos_;
    // In an empty string "" the second quote is not followed by a third, so it is left for the
    // search below to find as the closing quote.
    if (peek() == quote && peek(1) == quote) {
        flags |= TokenFlags::TripleQuoted;
        pos_ += 2;
    }
    if (flags & (TokenFlags::FPrefix | TokenFlags::TPrefix)) {
        // The current bracket count becomes the base against which fields in this string are
        // measured. The text after the quote is lexed by later calls.
        fstrings_.push_back({nesting_, 0, flags});
        flags_ = flags;
        return (flags & TokenFlags::FPrefix) ? TokenKind::FStringStart : TokenKind::TStringStart;
    }
    // An odd number of backslashes escapes the character: \" does not end the string, but \\"
    // does. The walk back halts at the opening quote at the latest. Raw strings follow the same
    // rule.
    auto escaped = [&](uint32_t at) {
        uint32_t n = 0;
        while (at > 0 && src_[at - 1] == '\\') {
            ++n;
            --at;
        }
        return n % 2 == 1;
    };
    const size_t len = src_.size();
    if (flags & TokenFlags::TripleQuoted) {
        for (;;) {
            const void* hit = pos_ < len ? std::memchr(src_.data() + pos_, quote, len - pos_) : nullptr;
            if (!hit) {
                // An unterminated string is still returned as a String token, flagged and with an
                // error recorded, so the parser gets an operand. Here it runs to the end of the
                // source.
                pos_ = uint32_t(len);
                flags_ = flags | TokenFlags::Unterminated;
                errors_.push_back({LexicalErrorType{LexicalErrorKind::UnclosedQuote, 0, {}, {}},
                                   {token_start_, pos_}});
                return TokenKind::String;
            }
            uint32_t at = uint32_t(static_cast<const char*>(hit) - src_.data());
            pos_ = at + 1;
            if (escaped(at)) continue;
            // A quote without two more behind it is content, and the search resumes just after it.
            if (peek() == quote && peek(1) == quote) {
                pos_ += 2;
                flags_ = flags;
                return TokenKind::String;
            }
        }
    }
    for (;;) {
        uint32_t at = pos_;
        while (at < len && src_[at] != quote && src_[at] != '\n' && src_[at] != '\r') ++at;
        if (at >= len) {
            pos_ = uint32_t(len);
            break;
        }
        char ch = src_[at];
        bool esc = escaped(at);
        // After backslash CR LF, the byte before the LF is the CR, so the backslash is looked for
        // one byte further back. Without this the string would end in the middle of a continued CR
        // LF.
        if (!esc && ch == '\n' && at > 0 && src_[at - 1] == '\r' && escaped(at - 1)) esc = true;
        if (esc) {
            pos_ = at + 1;
            continue;
        }
        if (ch == quote) {
            pos_ = at + 1;
            flags_ = flags;
            return TokenKind::String;
        }
        pos_ = at;  // the line end is not part of the string
        break;
    }
    flags_ = flags | TokenFlags::Unterminated;
    errors_.push_back({LexicalErrorType{LexicalErrorKind::UnclosedQuote, 0, {}, {}}, {token_start_, pos_}});
    return TokenKind::String;
}

// any and nonzero are set but not cleared, so callers can seed them with what they know of the
// first digit. An underscore is taken when a digit follows: "1_000" is read whole, while "1__0"
// stops after the 1.
bool Lexer::lex_digits(int radix, bool& any, bool& nonzero) {
    for (;;) {
        int c = peek();
        if (is_digit_of(c, radix)) {
            any = true;
            if (c != '0') nonzero = true;
            ++pos_;
        } else if (c == '_' && is_digit_of(peek(1), radix)) {
            ++pos_;
        } else {
            return any;
        }
    }
}

TokenKind Lexer::lex_number(char first) {
    // A zero may begin a radix prefix. "0x" with no digit after it is an error that covers the
    // prefix, and a digit outside the radix ends the number: "0b12" gives 0b1 and then 2.
    if (first == '0') {
        int c = peek();
        int radix = 0;
        if (c == 'x' || c == 'X') radix = 16;
        else if (c == 'o' || c == 'O') radix = 8;
        else if (c == 'b' || c == 'B') radix = 2;
        if (radix) {
            ++pos_;
            bool any = false, nz = false;
            // An underscore may follow the prefix directly ("0x_1").
            if (peek() == '_' && is_digit_of(peek(1), radix)) ++pos_;
            if (!lex_digits(radix, any, nz)) {
                LexicalErrorType e;
                e.kind = LexicalErrorKind::Other;
                e.text = "cannot parse integer from empty string";
                return error(std::move(e), {token_start_, pos_});
            }
            return TokenKind::Int;
        }
    }
    bool any = first != '.', nonzero = first >= '1' && first <= '9';
    bool is_float = false;
    if (first != '.') {
        if (peek() == '_' && is_digit_of(peek(1), 10)) ++pos_;
        lex_digits(10, any, nonzero);
    }
    bool fraction = first == '.';
    if (first != '.' && peek() == '.') {
        ++pos_;
        fraction = true;
    }
    if (fraction) {
        is_float = true;
        if (peek() == '_') {
            uint32_t u = pos_;
            ++pos_;
            LexicalErrorType e;
            e.kind = LexicalErrorKind::Other;
            e.text = "Invalid Syntax";
            return error(std::move(e), {u, u + 1});
        }
        bool fa = false, fnz = false;
        // The digits after the point are optional, so "1." is a float; neither result flag is
        // read.
        lex_digits(10, fa, fnz);
    }
    int e0 = peek();
    if (e0 == 'e' || e0 == 'E') {
        // The exponent is consumed if a digit follows, with or without a sign. In "1else" the "e"
        // is left alone, giving the Int 1 and then the keyword.
        int e1 = peek(1);
        if (e1 >= '0' && e1 <= '9') {
            pos_ += 1;
            is_float = true;
        } else if ((e1 == '+' || e1 == '-') && peek(2) >= '0' && peek(2) <= '9') {
            pos_ += 2;
            is_float = true;
        } else {
            goto suffix;
        }
        bool ea = false, enz = false;
        lex_digits(10, ea, enz);
    }
suffix:
    if (peek() == 'j' || peek() == 'J') {
        ++pos_;
        return TokenKind::Complex;
    }
    if (is_float) return TokenKind::Float;
    // Tested last because a leading zero is allowed in floats and imaginary numbers: "012.5" and
    // "012j" pass, "012" is an error, and "00" is an Int because nonzero stays false.
    if (first == '0' && nonzero) {
        LexicalErrorType e;
        e.kind = LexicalErrorKind::Other;
        e.text = "Invalid decimal integer literal";
        return error(std::move(e), {token_start_, pos_});
    }
    return TokenKind::Int;
}

TokenKind Lexer::lex_ipython_escape() {
    // The command runs to the end of the line; a backslash line end continues it.
    for (;;) {
        int c = peek();
        // The line end is not consumed, so it becomes a token of its own on the next call.
        if (c < 0 || c == '\n' || c == '\r') break;
        if (c == '\\') {
            ++pos_;
            if (peek() == '\r') ++pos_;
            if (peek() == '\n') ++pos_;
            continue;
        }
        ++pos_;
    }
    return TokenKind::IpyEscapeCommand;
}

// Replaces the current token with the end of the innermost open string. Counting from
// range_.start, the end token takes len bytes, and lexing resumes right behind it, whatever the
// original token covered.
void Lexer::relex_as_interpolated_end(uint32_t len) {
    if (fstrings_.empty()) fatal_fault("no interpolated string to end");
    uint16_t f = fstrings_.back().flags;
    fstrings_.pop_back();
    pos_ = range_.start + len;
    range_ = {range_.start, pos_};
    flags_ = f;
    kind_ = (f & TokenFlags::FPrefix) ? TokenKind::FStringEnd : TokenKind::TStringEnd;
    state_ = LexerState::InLine;
}

// Cuts the current token down to its first byte and calls it a Name; the bytes after it are lexed
// again by the next call. nesting_, fstrings_ and errors_ keep what the original token did to
// them.
void Lexer::relex_as_single_char_name() {
    pos_ = range_.start + 1;
    range_ = {range_.start, pos_};
    flags_ = 0;
    kind_ = TokenKind::Name;
    state_ = LexerState::InLine;
}

// Copies both stacks but stores just the length of errors_, since lexing appends to that list.
// range_set_ is left out because next_token() resets it. A new field that lasts from one token to
// the next must be added both here and in rewind().
Lexer::Checkpoint Lexer::checkpoint() const {
    return Checkpoint{pos_, token_start_, kind_, range_, flags_, state_, nesting_, pending_dedent_,
                      pending_indentation_, indents_, fstrings_, errors_.size()};
}

// Moves the stacks out of c, so a checkpoint serves for one rewind. Errors recorded since it was
// taken are dropped, and will be recorded again if the same text is lexed again.
void Lexer::rewind(Checkpoint&& c) {
    pos_ = c.pos;
    token_start_ = c.token_start;
    kind_ = c.kind;
    range_ = c.range;
    flags_ = c.flags;
    state_ = c.state;
    nesting_ = c.nesting;
    pending_dedent_ = c.pending_dedent;
    pending_indentation_ = c.pending_indentation;
    indents_ = std::move(c.indents);
    fstrings_ = std::move(c.fstrings);
    errors_.resize(c.errors_len);
}

}  // namespace dz::parser
