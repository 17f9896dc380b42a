/*
 * Turns Python source text into a code object, or into the failure that takes precedence when
 * several apply. compile_source drives it: the text is normalised into a shared source record,
 * parsed, checked, and then handed either to a caller's tree consumer or to compile_tree and
 * make_code_object. The helpers above it build located errors or scan text, tokens and tree for
 * things the parser does not report in the wanted form. Their byte offsets refer to the record's
 * normalised text. The order of the checks decides which error or warning a user sees, so moving
 * one changes behaviour even when each check stays the same.
 */
#include "compiler/driver/compile.h"

#include <cctype>

#include <fmt/format.h>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile_warnings.h"
#include "compiler/driver/front_end_checks.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "vm/code/code_constants.h"

namespace dz {

namespace {

// Every CR LF becomes LF; a lone CR stays.
std::string normalise_line_ends(std::string_view text) {
    // The result is never longer than the input, so one reservation is enough. For example
    // "a\r\nb\rc" becomes "a\nb\rc": the pair shrinks to one byte and the lone CR is copied with
    // the text around it.
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t cr = text.find("\r\n", pos);
        if (cr == std::string_view::npos) break;
        out.append(text.substr(pos, cr - pos));
        out.push_back('\n');
        pos = cr + 2;
    }
    out.append(text.substr(pos));
    return out;
}

// Releases the record on every return path of compile_source. Views into the record, such as its
// text and name, must not be used after the guard's scope ends.
struct SourceGuard {
    parser::SharedSource* s;
    ~SourceGuard() { parser::shared_source_release(s); }
};

// "single" mode given no code: an indentation error when some line is
// blanks or tabs only, otherwise "invalid syntax"; both at line 1, column 1.
LocatedSyntaxError blank_source_error(parser::SharedSource* source) {
    std::string_view text = source->text;
    bool indented_blank = false;
    size_t pos = 0;
    while (true) {
        auto [end, next] = source_line_bounds(text, pos);
        std::string_view line = text.substr(pos, end - pos);
        // A completely empty line does not count, and neither does an indented comment, since
        // trimming leaves its text. So "\n  \n" gives the indentation error through its second
        // line, while "# note" gives "invalid syntax".
        if (trim_ascii_whitespace(line).empty() && line.find_first_of(" \t") != std::string_view::npos)
            indented_blank = true;
        if (next == std::string_view::npos) break;
        pos = next;
    }
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = indented_blank ? parser::ParseErrorType::simple(parser::ParseErrorKind::UnexpectedIndentation)
                             : parser::ParseErrorType::other("invalid syntax");
    e.start = {1, 1};
    e.end = {1, 1};
    return e;
}

// A str source starting with U+FEFF: the character is not allowed there
// (the parser itself skips a byte-order mark).
LocatedSyntaxError leading_bom_error(parser::SharedSource* source) {
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = parser::ParseErrorType::other("invalid non-printable character U+FEFF");
    e.start = {1, 1};
    e.end = {1, 2};
    // The range counts bytes and U+FEFF takes three in UTF-8, while the locations above count it
    // as one column, 1 to 2.
    e.range = {0, 3};
    return e;
}

// The escape-sequence warnings, from the compile's one parse: over its tree
// when the text parsed, else over the raw text by the literal scan. A module
// whose text was rewritten for barry_as_FLUFL, or an expression that failed,
// takes the pass of its own (the module parse of the raw text decides
// between tree and scan there); both are rare and short.
std::optional<WarningRaisedError> escape_sequence_warnings(VirtualMachine& vm, std::string_view raw,
                                                           std::string_view text, std::string_view parsed_text,
                                                           const parser::ParseResult& parsed, parser::Mode mode,
                                                           std::string_view filename) {
    // Compares the address and length of the views, not their characters. The parsed text counts
    // as the original only when it is the very same view, so a rewritten copy of equal length is
    // still recognised as a copy.
    const bool own_text = parsed_text.data() == text.data() && parsed_text.size() == text.size();
    if (own_text && parsed.ok()) return escape_sequence_warnings_of_tree(vm, text, parsed.parsed.syntax, filename);
    if (own_text && mode == parser::Mode::Module) return escape_sequence_warnings_of_text(vm, raw, filename);
    return escape_sequence_warning_pass(vm, raw, filename);
}

// The longest text the parser takes (its positions are 32-bit offsets).
constexpr size_t kMaxSourceBytes = 0xFFFFFFF0u;

// The content end of the line holding `off` (before its line end).
uint32_t line_content_end(std::string_view text, uint32_t off) {
    // Works on text that may still hold a lone CR before the line feed. For "a = 1\r\nb" and off 0
    // the line feed is at 6, and stepping back over the CR gives 5. The walk back stops at off, so
    // the result is never before it.
    size_t e = text.find('\n', off);
    if (e == std::string_view::npos) e = text.size();
    while (e > off && (text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    return uint32_t(e);
}

// The syntax-tree road's check of the requested feature version: the first
// construct the version lacks, in the standard wording where there is one.
std::optional<LocatedSyntaxError> unsupported_syntax_error(const std::vector<parser::UnsupportedSyntax>& found,
                                                           parser::SharedSource* source,
                                                           const parser::ParseOptions& popts) {
    using K = parser::UnsupportedSyntaxKind;
    std::string_view text = source->text;
    // Returns at the first entry whose kind has a wording below. Kinds that reach the default case
    // are skipped, so they do not hide a later entry.
    for (const parser::UnsupportedSyntax& u : found) {
        const char* msg = nullptr;
        switch (u.kind) {
            case K::Match: msg = "Pattern matching is only supported in Python 3.10 and greater"; break;
            case K::Walrus: msg = "Assignment expressions are only supported in Python 3.8 and greater"; break;
            case K::ExceptStar: msg = "Exception groups are only supported in Python 3.11 and greater"; break;
            case K::PositionalOnlyParameter:
                msg = "Positional-only parameters are only supported in Python 3.8 and greater";
                break;
            case K::TypeParameterList: msg = "Type parameter lists are only supported in Python 3.12 and greater"; break;
            case K::TypeAliasStatement: msg = "Type statement is only supported in Python 3.12 and greater"; break;
            case K::TypeParamDefault:
                msg = "Type parameter defaults are only supported in Python 3.13 and greater";
                break;
            case K::UnparenthesizedExceptionTypes:
                msg = "except expressions without parentheses are only supported in Python 3.14 and greater";
                break;
            case K::TemplateStrings: msg = "t-strings are only supported in Python 3.14 and greater"; break;
            // These two kinds leave msg null on purpose, which selects the parser's own rendering
            // further down.
            case K::ParenthesizedKeywordArgumentName:
            case K::LazyImportStatement: break;
            default: continue;
        }
        // The fallback position is the end of the construct. The cases below move it where the
        // standard wording is reported elsewhere, and it stays put when their search finds
        // nothing.
        uint32_t p = u.range.end;
        std::string message;
        ast::TextRange range;
        if (msg) {
            message = msg;
            switch (u.kind) {
                case K::Match:
                case K::ExceptStar:
                case K::UnparenthesizedExceptionTypes: {
                    // Looks for the first non-blank line after the one where the construct starts
                    // and takes the end of its content. In "match x:\n\n    case 1:\n" the line
                    // feed at 8 leads to an empty line at 9, which is skipped. The next line
                    // starts at 10 and its content ends at 21, so p becomes 21.
                    size_t nl = text.find('\n', u.range.start);
                    while (nl != std::string_view::npos && nl + 1 < text.size()) {
                        uint32_t ls = uint32_t(nl + 1);
                        uint32_t le = line_content_end(text, ls);
                        if (trim_ascii_whitespace(text.substr(ls, le - ls)).size()) {
                            p = le;
                            break;
                        }
                        nl = text.find('\n', ls);
                    }
                    break;
                }
                case K::TypeParameterList: {
                    // Finds the start of the line that holds the construct. A start of 0 is
                    // handled apart, because subtracting 1 from an unsigned zero would wrap. The
                    // position is then the last "]" of that line: in "def f[T](x): pass" it is
                    // offset 7.
                    size_t ls = text.rfind('\n', u.range.start ? u.range.start - 1 : 0);
                    ls = (ls == std::string_view::npos || u.range.start == 0) ? 0 : ls + 1;
                    uint32_t le = line_content_end(text, uint32_t(ls));
                    size_t b = text.substr(ls, le - ls).rfind(']');
                    if (b != std::string_view::npos) p = uint32_t(ls + b);
                    break;
                }
                case K::TypeAliasStatement: p = line_content_end(text, u.range.start); break;
                case K::TemplateStrings: {
                    uint32_t le = line_content_end(text, u.range.start);
                    // Points at the last character of the line instead of just past it. The test
                    // for zero keeps the unsigned value from wrapping.
                    p = le > 0 ? le - 1 : 0;
                    break;
                }
                default: break;
            }
            // The range covers one byte, or is empty when p is at the end of the text, so it never
            // reaches past the text.
            range = {p, p < text.size() ? p + 1 : p};
        } else {
            // The parser's own wording: the construct, the version asked for,
            // and the version that added or removed the syntax.
            std::string rendered = u.render();
            // Splits the rendering at its last " (" and drops the closing parenthesis, so it must
            // end in a parenthesised part. A text of the shape "A b (added in 3.15)" has paren 3,
            // and the 13 bytes from offset 5 give "added in 3.15" for the new parenthesis.
            size_t paren = rendered.rfind(" (");
            message = fmt::format("{} on Python 3.{} (syntax was {})", rendered.substr(0, paren), popts.minor,
                                  rendered.substr(paren + 2, rendered.size() - paren - 3));
            range = u.range;
        }
        LocatedSyntaxError e;
        e.filename = source->name;
        e.error = parser::ParseErrorType::other(message);
        auto [s, en] = source_range_locations(source, range.start, range.end);
        e.start = s;
        e.end = en;
        e.range = range;
        return e;
    }
    return std::nullopt;
}

// Builds an error from byte offsets into the record's text. The same offsets give the line and
// column locations and the stored range, so the two cannot disagree.
LocatedSyntaxError feature_error(parser::SharedSource* source, std::string_view message, uint32_t start,
                                 uint32_t end) {
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = parser::ParseErrorType::other(std::string(message));
    auto [s, en] = source_range_locations(source, start, end);
    e.start = s;
    e.end = en;
    e.range = {start, end};
    return e;
}

// The checks for Python 3.4 and 3.5 (`minor` below 6): a scan of the text
// line by line, made before the parse. It reads the code part of each line
// (up to its first "#") by plain text rules, so a "#" or an "@" inside a
// string literal counts as the text says.
std::optional<LocatedSyntaxError> old_feature_scan(parser::SharedSource* source, uint8_t minor) {
    std::string_view text = source->text;
    constexpr const char* kAsyncDef = "Async functions are only supported in Python 3.5 and greater";
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v' || ch == '\r' || ch == '\n'; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    auto word = [&](char ch) {
        return digit(ch) || ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    };
    auto starts = [](std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; };
    // An "async def" error is only kept here and returned after the whole scan, so another finding
    // on a later line wins over it. The other findings return at once.
    std::optional<LocatedSyntaxError> recorded;
    // A header with no body on its own line is reported at the next line that has code. This flag
    // holds that state for "async def", and pending holds the message for "async for" and "async
    // with". Blank and comment lines leave both waiting.
    bool async_def_pending = false;
    const char* pending = nullptr;
    size_t u = 0;
    while (u < text.size()) {
        size_t nl = text.find('\n', u);
        size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(u, next - u);
        // The length of the line without its line end. Unlike code below, it still includes a
        // trailing comment, so positions at the line end fall after the comment.
        size_t content = line.size();
        while (content > 0 && (line[content - 1] == '\n' || line[content - 1] == '\r')) --content;
        std::string_view code = line.substr(0, line.find('#'));
        size_t lead = 0;
        while (lead < code.size() && blank(code[lead])) ++lead;
        std::string_view trimmed = code.substr(lead);
        bool has_code = !trimmed.empty() && std::any_of(trimmed.begin(), trimmed.end(), [&](char ch) { return !blank(ch); });
        auto at_line_end = [&](const char* msg) {
            // Marks the byte just after the content, which is normally the line end itself. On a
            // last line without a line end the range is empty.
            uint32_t p = uint32_t(u + content);
            return feature_error(source, msg, p, p < text.size() ? p + 1 : p);
        };
        // The line's content has non-blank text after its last ":".
        auto inline_body_error = [&](const char* msg) -> std::optional<LocatedSyntaxError> {
            std::string_view c = line.substr(0, content);
            // The last colon is used so that colons in the parameters do not matter. "async def
            // f(x: int):" has nothing after it and gives none, while "async def f(): pass" is
            // reported on its own line.
            size_t colon = c.rfind(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string_view after = c.substr(colon + 1);
            if (std::all_of(after.begin(), after.end(), blank)) return std::nullopt;
            return at_line_end(msg);
        };
        // For "async def f():\n    pass\n" the second line starts at 15 and its content ends at
        // 23, so the recorded range is 23 to 24. This runs before the line's own checks, which may
        // set the flag again for a nested function.
        if (async_def_pending && has_code) {
            if (!recorded) recorded = at_line_end(kAsyncDef);
            async_def_pending = false;
        }
        if (pending && has_code) return at_line_end(pending);
        if (minor < 5) {
            if (!recorded && starts(trimmed, "async def ")) {
                if (auto e = inline_body_error(kAsyncDef))
                    recorded = std::move(e);
                else
                    async_def_pending = true;
            }
            for (auto [prefix, msg] : {std::pair<std::string_view, const char*>{"async for ", "Async for loops are only supported in Python 3.5 and greater"},
                                       {"async with ", "Async with statements are only supported in Python 3.5 and greater"}}) {
                if (!starts(trimmed, prefix)) continue;
                if (auto e = inline_body_error(msg)) return e;
                pending = msg;
            }
            if (starts(trimmed, "await ")) return at_line_end("Await expressions are only supported in Python 3.5 and greater");
            // A line that starts with "@" is a decorator and is left alone. For "a @= b" the range
            // covers the two operator bytes, 2 to 4. A plain "@" is reported at the line end.
            size_t at = code.find('@');
            if (at != std::string_view::npos && !starts(trimmed, "@")) {
                const char* msg = "The '@' operator is only supported in Python 3.5 and greater";
                if (at + 1 < code.size() && code[at + 1] == '=') return feature_error(source, msg, uint32_t(u + at), uint32_t(u + at + 2));
                return at_line_end(msg);
            }
        }
        // This check and the next apply to 3.5 as well as 3.4. The space before "async" and the
        // test of the line's start keep a loop statement from being taken for a comprehension.
        if (!starts(trimmed, "async for ") && code.find(" async for ") != std::string_view::npos) {
            uint32_t p = uint32_t(content == 0 ? u : u + content - 1);
            return feature_error(source, "Async comprehensions are only supported in Python 3.6 and greater", p,
                                 p < text.size() ? p + 1 : p);
        }
        // Searches for a digit, an underscore and a digit, then widens the match to the whole
        // word. In "n = 1_000" the match at 4 widens to the range 4 to 9. A word such as "x1_0"
        // starts with a letter, so it is a name and is passed over. Writing i + 2 on the left
        // avoids an unsigned wrap on short lines.
        for (size_t i = 0; i + 2 < code.size(); ++i) {
            if (code[i + 1] != '_' || !digit(code[i]) || !digit(code[i + 2])) continue;
            size_t s = i;
            while (s > 0 && word(code[s - 1])) --s;
            size_t e = i + 3;
            while (e < code.size() && word(code[e])) ++e;
            if (digit(code[s]))
                return feature_error(source, "Underscores in numeric literals are only supported in Python 3.6 and greater",
                                     uint32_t(u + s), uint32_t(u + e));
        }
        u = next;
    }
    return recorded;
}

// Whether every parse error is the "invalid syntax" that the parser gives
// the import keyword right after a `lazy` it has recorded.
bool only_lazy_import_errors(const parser::Parsed& parsed, std::string_view text) {
    if (parsed.errors.empty()) return false;
    for (const parser::ParseError& err : parsed.errors) {
        if (err.message() != "invalid syntax") return false;
        bool after_lazy = false;
        for (const parser::UnsupportedSyntax& u : parsed.unsupported_syntax) {
            // Entries that end after the error starts are skipped, which also keeps the
            // subtraction below from wrapping.
            if (u.kind != parser::UnsupportedSyntaxKind::LazyImportStatement || u.range.end > err.range.start) continue;
            // Blanks, form feeds, backslashes and line feeds may stand between the two, which
            // covers a backslash continuation. An empty gap passes too.
            std::string_view gap = text.substr(u.range.end, err.range.start - u.range.end);
            if (gap.find_first_not_of(" \t\f\\\n") == std::string_view::npos) after_lazy = true;
        }
        if (!after_lazy) return false;
    }
    return true;
}

// The first annotated assignment of the statements, for Python 3.5 and older.
const ast::Stmt* first_annotated_assignment(const ast::ThinNodeList<ast::Stmt>& body) {
    // Walks the statements depth first, and the blocks of each compound statement in the order
    // they are written, so the result is the earliest one in the text. Once found is set the
    // helper does nothing, so later blocks cannot replace it.
    for (const ast::Stmt& s : body) {
        const ast::Stmt* found = nullptr;
        auto in = [&](const ast::ThinNodeList<ast::Stmt>& b) {
            if (!found) found = first_annotated_assignment(b);
        };
        switch (s.kind) {
            case ast::StmtKind::AnnAssign: return &s;
            case ast::StmtKind::FunctionDef: in(s.function_def.body); break;
            case ast::StmtKind::ClassDef: in(s.class_def.body); break;
            case ast::StmtKind::For: in(s.for_.body); in(s.for_.orelse); break;
            case ast::StmtKind::While: in(s.while_.body); in(s.while_.orelse); break;
            case ast::StmtKind::If:
                in(s.if_.body);
                for (const ast::ElifElseClause& c : s.if_.elif_else_clauses) in(c.body);
                break;
            case ast::StmtKind::With: in(s.with.body); break;
            case ast::StmtKind::Match:
                for (const ast::MatchCase& c : s.match.cases) in(c.body);
                break;
            case ast::StmtKind::Try:
                in(s.try_.body);
                for (const ast::ExceptHandler& h : s.try_.handlers) in(h.body);
                in(s.try_.orelse);
                in(s.try_.finalbody);
                break;
            default: break;
        }
        if (found) return found;
    }
    return nullptr;
}

// ---- type comments (compile with PyCF_TYPE_COMMENTS) ----

struct CommentLine {
    std::string_view line;  // terminator included
    uint32_t start = 0;
    int64_t hash = -1;      // column of the comment's "#", -1 without one
};

// Splits the text into lines and walks the comment tokens alongside, so the tokens must be in text
// order with offsets into this text. A line takes at most one comment, as a comment runs to the
// line end. The "#" comes from the lexer, so one inside a string literal is not mistaken for a
// comment. "x = 1  # type: int" gets hash 7.
std::vector<CommentLine> comment_lines(std::string_view text, const std::vector<parser::Token>& tokens) {
    std::vector<CommentLine> out;
    size_t next = 0;
    while (next < tokens.size() && tokens[next].kind != parser::TokenKind::Comment) ++next;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        CommentLine l{text.substr(pos, end - pos), uint32_t(pos), -1};
        if (next < tokens.size() && tokens[next].start < end) {
            l.hash = int64_t(tokens[next].start) - int64_t(pos);
            ++next;
            while (next < tokens.size() && tokens[next].kind != parser::TokenKind::Comment) ++next;
        }
        out.push_back(l);
        pos = end;
    }
    return out;
}

std::string_view strip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view after_hash(const CommentLine& l) {
    std::string_view s = l.line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    // A hash of -1 would return the whole line, so callers test for a comment first. The size test
    // covers a hash that lies at or past the stripped end.
    return size_t(l.hash + 1) <= s.size() ? s.substr(size_t(l.hash + 1)) : std::string_view();
}

bool is_type_comment(const CommentLine& l) {
    return l.hash >= 0 && trim_ascii_whitespace(after_hash(l)).starts_with("type:");
}

// The text after "type:", or none.
std::optional<std::string_view> type_comment_text(const CommentLine& l) {
    if (l.hash < 0) return std::nullopt;
    std::string_view body = strip_blanks(after_hash(l));
    if (!body.starts_with("type:")) return std::nullopt;
    return strip_blanks(body.substr(5));
}

// Tells an "ignore" comment from a type whose name merely begins that way. "ignore" and
// "ignore[x]" match, "ignored" does not. A byte of 0x80 or above belongs to a non-ASCII character
// and counts as part of the word. The cast to unsigned char is needed because std::isalnum is
// undefined for negative values.
bool is_ignore(std::string_view t) {
    if (!t.starts_with("ignore")) return false;
    if (t.size() == 6) return true;
    unsigned char c = static_cast<unsigned char>(t[6]);
    return !(std::isalnum(c) || c >= 0x80);
}

bool has_plain_type_comment(const CommentLine& l) {
    std::optional<std::string_view> t = type_comment_text(l);
    return t && !is_ignore(*t);
}

std::string_view line_code(const CommentLine& l) {
    // The type comment is cut off first, so a line holding nothing else comes back empty.
    // check_type_comments relies on that to recognise a comment standing alone.
    std::string_view s = is_type_comment(l) ? l.line.substr(0, size_t(l.hash)) : l.line;
    return trim_ascii_whitespace(s);
}

// Returns openings minus closings, without matching the kinds. "def f(a," gives 1 and "b):" gives
// -1, so the sum over the header's lines reaches 0 where the header can end.
int bracket_balance(std::string_view s) {
    int d = 0;
    for (char c : s) d += (c == '(' || c == '[' || c == '{') - (c == ')' || c == ']' || c == '}');
    return d;
}

// Looks for an "=" that is not part of a longer operator. In "x == 1" the first is rejected by the
// character after it and the second by the one before it. "x += 1" and "x := 1" are rejected by
// the character before.
bool holds_assignment(std::string_view code) {
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] != '=') continue;
        if (i > 0 && std::string_view("!%&*+-/:<=>^|").find(code[i - 1]) != std::string_view::npos) continue;
        if (i + 1 < code.size() && code[i + 1] == '=') continue;
        return true;
    }
    return false;
}

// Every type comment stands where one may: after an assignment, a for or
// with header, a function header, or alone on the line after a header.
std::optional<LocatedSyntaxError> check_type_comments(parser::SharedSource* source,
                                                      const std::vector<parser::Token>& tokens) {
    std::vector<CommentLine> lines = comment_lines(source->text, tokens);
    // The state carried from line to line. after_def means a finished header may still take a
    // comment on a line of its own, def_has_comment that it already has one, and in_header that a
    // header is still open. depth has meaning only while a header is being read.
    bool after_def = false, def_has_comment = false, in_header = false;
    int depth = 0;
    auto error = [&](const CommentLine& l, std::string_view msg) {
        // The range runs from the "#" through the line's terminator. It needs a line with a
        // comment, which holds because the calls stand inside the is_type_comment branch.
        return feature_error(source, msg, l.start + uint32_t(l.hash), l.start + uint32_t(l.line.size()));
    };
    for (const CommentLine& l : lines) {
        std::string_view code = line_code(l);
        std::string_view trimmed = trim_ascii_whitespace(l.line);
        bool def_line = trimmed.starts_with("def ") || trimmed.starts_with("async def ");
        bool plain = has_plain_type_comment(l);
        if (is_type_comment(l)) {
            if (code == "*" || code.ends_with("*,")) return error(l, "bare * has associated type comment");
            if (def_has_comment && code.empty()) return error(l, "Cannot have two type comments on def");
            // An "ignore" comment is not plain and so may stand anywhere. Inside an open header a
            // plain one belongs to a parameter and is accepted without looking at the code.
            if (plain && !in_header) {
                bool header = (code.starts_with("for ") || code.starts_with("async for ") ||
                               code.starts_with("with ") || code.starts_with("async with ")) &&
                              code.ends_with(":");
                if (!header && !holds_assignment(code) && !def_line && !(after_def && code.empty()))
                    return error(l, "invalid syntax");
            }
        }
        // Reads depth by reference, so depth must be updated for the current line before the call.
        // A colon inside brackets, as in a parameter's annotation, does not end the header.
        auto ends_header = [&](std::string_view c) {
            while (!c.empty() && (c.back() == ' ' || c.back() == '\t')) c.remove_suffix(1);
            return depth <= 0 && c.ends_with(":");
        };
        if (def_line && !in_header) {
            depth = bracket_balance(code);
            if (ends_header(code)) {
                // A header that carries its own comment cannot take a second. The next comment
                // standing alone then meets def_has_comment and gets the "two type comments"
                // error.
                after_def = !plain;
                def_has_comment = plain;
                in_header = false;
            } else {
                after_def = def_has_comment = false;
                in_header = true;
            }
        } else if (in_header) {
            // For "def f(a," followed by "b):" depth goes from 1 to 0 and the colon closes the
            // header. A plain comment on this closing line counts as the function's own.
            depth += bracket_balance(code);
            if (ends_header(code)) {
                in_header = false;
                after_def = !plain;
                def_has_comment = plain;
            }
        } else if (plain && code.empty() && after_def) {
            // The lone comment uses up the header's one chance, so another directly below it is an
            // "invalid syntax". Empty lines fall into the next branch and keep the state, so they
            // may separate the header from its comment.
            after_def = def_has_comment = in_header = false;
        } else if (code.empty()) {
        } else {
            after_def = def_has_comment = in_header = false;
        }
    }
    return std::nullopt;
}

CompileResult fail(CompileFailure f) {
    CompileResult r;
    r.failure = std::move(f);
    return r;
}

}  // namespace

CompileResult compile_source(VirtualMachine& vm, std::string_view source, CompileMode mode,
                             std::string_view filename, const CompileOptions& options, SourceForm form) {
    // An owned copy, moved either into the failure just below or into the source record. After the
    // record exists this string must not be read, which is why later code uses record->name.
    std::string name(filename);
    if (source.size() > kMaxSourceBytes) {
        // Positions are 32-bit byte offsets: a longer text cannot be
        // compiled. The failure carries the exception to raise as it is.
        WarningRaisedError too_long;
        // The exception object is built here and carried in the failure type that also serves
        // raised warnings, so the caller has one way to raise a ready exception.
        too_long.filename = std::move(name);
        too_long.exception = new_memory_error(vm).take();
        return fail(std::move(too_long));
    }
    // A byte-order mark is legal in front of bytes and its three bytes are dropped. For a str it
    // is kept, so that the test further down can refuse it.
    if (form == SourceForm::Bytes && parser::text_starts_with_bom(source)) source.remove_prefix(3);

    // Runs on the text as given, before the parse, so a number warning turned into an exception
    // comes ahead of any syntax error.
    if (auto w = number_literal_warning_scan(vm, source, name)) return fail(std::move(*w));

    parser::SharedSource* record = parser::shared_source_new(std::move(name), normalise_line_ends(source));
    SourceGuard guard{record};
    std::string_view text = record->text;
    if (form == SourceForm::Text && parser::text_starts_with_bom(text)) {
        // The escape-sequence warnings still come before the error.
        if (auto w = escape_sequence_warning_pass(vm, source, record->name)) return fail(std::move(*w));
        return fail(leading_bom_error(record));
    }

    // The parser's default feature level is the current language version.
    parser::ParseOptions popts;
    // Single mode is parsed as a module. Its own rules, an input that is not blank and a single
    // statement, are enforced after the parse.
    popts.mode = mode == CompileMode::Eval ? parser::Mode::Expression : parser::Mode::Module;
    popts.minor = options.feature_minor;
    // Python 3.4 and 3.5 are checked on the text before it is parsed.
    if (options.tree_consumer && popts.minor < 6)
        if (auto e = old_feature_scan(record, popts.minor)) return fail(std::move(*e));
    // The parser reads prepass.text, which can differ from text when the source was rewritten.
    // Errors are still located through record.
    BarryPrepass prepass = prepare_barry_source(text, popts, (options.flags & kFutureBarryAsBdfl) != 0);
    // A parse error is not returned yet. The escape-sequence warnings, the operator check and the
    // type comments come first and may each replace it.
    parser::ParseResult parsed = parser::parse_source(prepass.text, popts);
    if (auto w = escape_sequence_warnings(vm, source, text, prepass.text, parsed, popts.mode, record->name))
        return fail(std::move(*w));
    if (auto e = check_barry_operators(prepass, parsed.error ? &*parsed.error : nullptr, record))
        return fail(std::move(*e));
    // Misplaced type comments are reported before any parse error; a failed
    // parse keeps no tokens, so the text is lexed again for its comments.
    if (options.type_comments) {
        if (parsed.ok()) {
            if (auto e = check_type_comments(record, parsed.parsed.tokens)) return fail(std::move(*e));
        } else {
            parser::Parsed again = parser::parse_unchecked(prepass.text, popts);
            if (auto e = check_type_comments(record, again.tokens)) return fail(std::move(*e));
        }
    }
    // A `lazy` import is refused by the parser with "invalid syntax" as well
    // as recorded as syntax newer than this version; when those refusals are
    // the only errors, the tree road words it as that newer syntax.
    if (parsed.error && options.tree_consumer) {
        // parsed.error holds one error, while the test needs the complete list together with the
        // recorded newer syntax, hence the second parse.
        parser::Parsed again = parser::parse_unchecked(prepass.text, popts);
        if (only_lazy_import_errors(again, prepass.text))
            if (auto e = unsupported_syntax_error(again.unsupported_syntax, record, popts)) return fail(std::move(*e));
    }
    if (parsed.error) return fail(diagnose_parse_failure(std::move(*parsed.error), record, uint8_t(mode)));

    if (mode == CompileMode::Single) {
        // An empty module parses without error, so blank input has to be refused here for single
        // mode.
        if (is_blank_or_comment_source(text)) return fail(blank_source_error(record));
        if (options.dont_imply_dedent)
            if (auto e = check_incomplete_input(record)) return fail(std::move(*e));
    }
    if (options.tree_consumer)
        if (auto e = unsupported_syntax_error(parsed.parsed.unsupported_syntax, record, popts)) return fail(std::move(*e));
    // Needs the tokens, as does the loop that collects comment starts. Both must stay ahead of
    // parse_output_take_tree, which is given the whole parse output by move.
    if (auto e = scan_accepted_source(record, parsed.parsed.tokens, options.digit_limit)) return fail(std::move(*e));
    if (options.comment_starts)
        for (const parser::Token& t : parsed.parsed.tokens)
            if (t.kind == parser::TokenKind::Comment) options.comment_starts->push_back(t.start);
    ast::Mod tree = parse_output_take_tree(std::move(parsed));
    if (auto e = validate_parsed_tree(tree, record)) return fail(std::move(*e));
    // In the normal compile this error waits until code generation is over, so a generator error
    // or a raised warning is reported in its place. A tree consumer runs no generator here, so for
    // it the error is returned at once.
    std::optional<LocatedSyntaxError> held;
    if (mode == CompileMode::Single && tree.kind == ast::ModKind::Module)
        held = check_single_statement(tree.module.body, record);
    if (options.tree_consumer) {
        if (held) return fail(std::move(*held));
        // The other checks for these versions read the text, but an annotated assignment is found
        // in the tree, so this one waits for a successful parse. It marks the byte just after the
        // statement.
        if (popts.minor < 6 && tree.kind == ast::ModKind::Module)
            if (const ast::Stmt* s = first_annotated_assignment(tree.module.body)) {
                uint32_t end = s->range().end;
                return fail(feature_error(record, "Variable annotation syntax is only supported in Python 3.6 and greater",
                                          end, end < text.size() ? end + 1 : end));
            }
        // The consumer takes over the tree but only borrows the record, which the guard releases
        // when this function returns.
        ObjResult r = options.tree_consumer(vm, std::move(tree), record, options.consumer_ctx);
        if (r.is_err()) {
            // An exception from the consumer travels unchanged in the failure, like the memory
            // error above.
            WarningRaisedError raised;
            raised.filename = record->name;
            raised.exception = r.take_err().take();
            return fail(std::move(raised));
        }
        CompileResult done;
        done.code = r.take();
        return done;
    }

    // The sink borrows record->name and the interpreter. Its fields must be set before the first
    // warning, which can come from the finally check before any code is generated.
    CompileWarningSink sink;
    sink.filename = record->name;
    sink.vm = &vm;
    sink.ops = &kCompileWarningSinkOps;
    // Control flow leaving a `finally` block warns before code generation.
    if (tree.kind == ast::ModKind::Module) warn_finally_control_flow(tree.module.body, text, sink);
    // The tree is moved here, after its last reader in this function. If a warning was already
    // raised, generation is skipped and the empty result falls through to the test below.
    CodegenResult generated = sink.raised ? CodegenResult{} : compile_tree(std::move(tree), record, mode, options, sink);

    // Tested before generated.error: a raised warning stops the generator by way of an error, and
    // the kept exception is the one to report.
    if (sink.raised) {
        // The code record, if any, cannot be converted yet and is never made.
        DZ_ASSERT(!generated.code);
        return fail(std::move(*sink.raised));
    }
    if (generated.error) return fail(std::move(*generated.error));
    if (held) return fail(std::move(*held));
    // Neither an error nor a code record came back. This turns the case into a failure, so the
    // dereference below never meets a null pointer.
    if (!generated.code) {
        CodegenError e;
        e.text = std::string(kCodegenUnavailableMessage);
        e.source_path = record->name;
        return fail(std::move(e));
    }
    // The record becomes the code object (constants, interned names).
    CompileResult done;
    done.code = make_code_object(vm, *generated.code);
    return done;
}

CompileResult compile_source_with_defaults(VirtualMachine& vm, std::string_view source, CompileMode mode,
                                           std::string_view filename, SourceForm form) {
    CompileOptions o;
    // The two limits come from the interpreter at the time of the call. Options not set in this
    // function keep the defaults of CompileOptions.
    o.digit_limit = vm.int_max_str_digits;
    o.recursion_limit = vm.recursion_limit;
    // The optimisation level and the settings flag live in the interpreter
    // settings, which the lifecycle adds; until then both are 0.
    o.optimize = 0;
    o.settings_flag = 0;
    return compile_source(vm, source, mode, filename, o, form);
}

}  // namespace dz
