/*
 * Turns a failed compile into the Python exception object that the caller raises. A failure record
 * enters through compile_failure_to_exception, which sorts it into a raised warning, a parser
 * error or a code generator error. The two error kinds go through the same order of steps: pick
 * the exception class, word the message for that class, work out the end position and the source
 * line, then hand the results to one shared builder. A parser error takes its line from the source
 * in memory, while a code generator error reads it back from the file on disk. Text passes through
 * a lossy UTF-8 conversion before it becomes a Python string, so malformed bytes cannot stop the
 * report.
 */
#include "compiler/driver/compile_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "compiler/driver/front_end_checks.h"
#include "compiler/symtable/symtable.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "types/text/unicode/ucd.h"
#include "types/text/wtf8.h"

namespace dz {

const char* codegen_error_kind_name(CodegenErrorKind k) {
    // The kind list macro expands to one case per kind, each returning its own spelling, so a kind
    // added to the list gets its name here without an edit. Only a value outside the list reaches
    // the "?" below.
    switch (k) {
#define DZ_X(K) \
    case CodegenErrorKind::K: return #K;
        DZ_CODEGEN_ERROR_KINDS(DZ_X)
#undef DZ_X
    }
    return "?";
}

// The cast in codegen_error_message carries a kind across by number alone. This compares the
// number of one enumerator, so an entry added ahead of it in just one list stops the build; the
// order of the other entries has to be kept in step by hand.
static_assert(uint8_t(CodegenErrorKind::BreakContinueReturnInExceptStar) ==
                  uint8_t(codegen::CompileErrorKind::BreakContinueReturnInExceptStar),
              "the driver's and the code generator's error kinds must stay one list");

// The code generator words its own errors; the kinds of the two records are
// the same list in the same order.
std::string codegen_error_message(const CodegenError& e) {
    codegen::CompileError ce;
    ce.kind = codegen::CompileErrorKind(uint8_t(e.kind));
    ce.text = e.text;
    return codegen::compile_error_message(ce);
}

std::string codegen_error_message(const LocatedSyntaxError& e) { return e.error.render(); }

// Replaces each malformed stretch with U+FFFD and keeps the rest. For the bytes 'a', 0xFF, 'b' the
// valid prefix is 1 and the bad length 1, so 'a' and U+FFFD are written, two bytes are dropped,
// and the next round appends 'b' and ends. Valid input is returned as a plain copy.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    size_t bad_len = 0;
    size_t ok = utf8_valid_prefix(bytes, &bad_len);
    if (ok == bytes.size()) return std::string(bytes);
    out.reserve(bytes.size() + 8);
    while (true) {
        out.append(bytes.substr(0, ok));
        if (ok == bytes.size()) break;
        out.append("\xEF\xBF\xBD");
        if (bad_len == 0) break;  // the input ends inside a character
        bytes.remove_prefix(ok + bad_len);
        ok = utf8_valid_prefix(bytes, &bad_len);
    }
    return out;
}

namespace {

bool is_blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Line `n` (one-based) of a text, without its line end; none when the text
// has fewer lines.
std::optional<std::string_view> nth_line(std::string_view text, uint32_t n) {
    // Walks from line start to line start, n - 1 times. Both 0 and 1 give the first line, because
    // the loop body runs for neither.
    size_t pos = 0;
    for (uint32_t i = 1; i < n; ++i) {
        size_t next = source_line_bounds(text, pos).second;
        if (next == std::string_view::npos) return std::nullopt;
        pos = next;
    }
    if (pos > text.size()) return std::nullopt;
    return text.substr(pos, source_line_bounds(text, pos).first - pos);
}

// Takes off the whole run of trailing carriage returns, not just one. Callers add their own '\n'
// afterwards where they want one.
std::string_view strip_trailing_cr(std::string_view s) {
    while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// Takes the value by ownership and releases it on return, after the attribute is set. The object
// is one this code has just built, so a failed store is treated as a broken runtime rather than an
// error to report.
void set_attribute(VirtualMachine& vm, ObjectHeader* exc, std::string_view name, OwnedRef value) {
    VoidResult r = set_attr(vm, exc, intern_str(name), value.get());
    if (!r.ok()) fatal_fault("setting an attribute of a new SyntaxError failed");
}

OwnedRef str_or_none(VirtualMachine& vm, const std::optional<std::string>& s) {
    if (!s) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str(utf8_lossy(*s));
}

// Indentation that mixes tabs and spaces in lines 1..last: one line whose
// leading white space holds both, or one line indented with spaces and
// another with tabs. Blank lines, comment lines and unindented lines do not
// count.
bool indentation_mixes_tabs_and_spaces(std::string_view source, uint32_t last) {
    bool seen_spaces = false, seen_tabs = false;
    size_t pos = 0;
    for (uint32_t line = 1; line <= last && pos <= source.size(); ++line) {
        auto [line_end, next] = source_line_bounds(source, pos);
        std::string_view l = source.substr(pos, line_end - pos);
        size_t ws = 0;
        bool sp = false, tab = false;
        while (ws < l.size() && (l[ws] == ' ' || l[ws] == '\t')) {
            (l[ws] == ' ' ? sp : tab) = true;
            ++ws;
        }
        // ws == l.size() is a blank line, which also keeps the read of l[ws] in bounds, so that
        // test has to come first.
        bool skip = ws == l.size() || l[ws] == '#' || ws == 0;
        if (!skip) {
            if (sp && tab) return true;
            seen_spaces |= sp;
            seen_tabs |= tab;
            if (seen_spaces && seen_tabs) return true;
        }
        if (next == std::string_view::npos) break;
        pos = next;
    }
    return false;
}

// Whether the character that ends just before `end` is "_" or a letter or
// digit, ASCII or not.
bool word_character_before(std::string_view s, size_t end) {
    // Needs end to be at least 1. Steps back over continuation bytes (10xxxxxx) to the lead byte,
    // looking at no more than four bytes, the longest UTF-8 sequence.
    size_t b = end - 1;
    while (b > 0 && end - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::string_view ch = s.substr(b, end - b);
    unsigned char c = static_cast<unsigned char>(ch[0]);
    if (c < 0x80) return c == '_' || ucd::is_alnum_char(c);
    if (utf8_valid_prefix(ch) != ch.size()) return false;
    // The lead byte keeps 5, 4 or 3 payload bits for a sequence of 2, 3 or 4 bytes, and each later
    // byte adds 6. For 0xC3 0xA9: 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9.
    uint32_t cp = ch.size() == 2 ? (c & 0x1F) : ch.size() == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
    return ucd::is_alnum_char(cp);
}

// Accepts f or t alone, or either of them paired with r in any order and any letter case: "Rf" and
// "tr" pass, "rb" and "u" do not.
bool is_interpolated_prefix(std::string_view p) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (p.size() == 1) return lower(p[0]) == 'f' || lower(p[0]) == 't';
    if (p.size() == 2) {
        char a = lower(p[0]), b = lower(p[1]);
        return (a == 'r' && (b == 'f' || b == 't')) || ((a == 'f' || a == 't') && b == 'r');
    }
    return false;
}

// An unterminated string literal with incomplete input allowed: true when
// more input could finish it (an open triple-quoted string, or a plain
// single-quoted one that runs to the end of the text).
bool unterminated_string_is_incomplete(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        // A quote inside a comment opens no string, so the scan jumps to the next line. A comment
        // that runs to the end of the text leaves nothing open.
        if (c == '#') {
            size_t lf = s.find('\n', i);
            if (lf == std::string_view::npos) return false;
            i = lf + 1;
            continue;
        }
        if (c != '\'' && c != '"') {
            ++i;
            continue;
        }
        const size_t quote = i;
        if (i + 2 < n && s[i + 1] == c && s[i + 2] == c) {
            i += 3;
            bool closed = false;
            while (i < n) {
                if (s[i] == '\\') {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // close the string. This may move i past n, which is why the loops test i < n
                    // and not equality.
                    i += 2;
                } else if (s[i] == c && i + 2 < n && s[i + 1] == c && s[i + 2] == c) {
                    i += 3;
                    closed = true;
                    break;
                } else {
                    ++i;
                }
            }
            if (!closed) return true;
            continue;
        }
        ++i;
        bool at_lf = false, closed = false;
        while (i < n) {
            // The pair skipped here may be a backslash and a line feed, so a continued line does
            // not count as the string stopping at a line end.
            if (s[i] == '\\') {
                i += 2;
            } else if (s[i] == c) {
                ++i;
                closed = true;
                break;
            } else if (s[i] == '\n') {
                at_lf = true;
                break;
            } else {
                ++i;
            }
        }
        if (closed) continue;
        // Unterminated: an f-string or t-string prefix makes it an error.
        for (size_t len : {size_t(2), size_t(1)}) {
            // The two-letter prefix is tried first so that rf"..." is seen whole; with the single
            // letter first, the r before the f would look like part of a name.
            if (quote < len) continue;
            std::string_view p = s.substr(quote - len, len);
            if (!is_interpolated_prefix(p)) continue;
            size_t start = quote - len;
            if (start == 0) return false;
            // A word character just ahead means the letters are the tail of a longer name, not a
            // prefix. The string is then judged as a plain one: it is incomplete if it ran to the
            // end of the text, and an error if it stopped at a line feed.
            if (!word_character_before(s, start)) return false;
            break;
        }
        return !at_lf;
    }
    return false;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The tests run from specific to general and the first match decides. Indentation kinds come
// first, then input that ended with something open, then errors known only by their text, and
// SyntaxError is what remains. With allow_incomplete false, the incomplete-input class is never
// chosen.
ObjectHeader* class_by_kind(VirtualMachine& vm, const LocatedSyntaxError& e, std::optional<std::string_view> source,
                            bool allow_incomplete) {
    CoreContext& ctx = *vm.ctx;
    using PK = parser::ParseErrorKind;
    using LK = parser::LexicalErrorKind;
    const parser::ParseErrorType& t = e.error;
    const bool lexical = t.kind == PK::Lexical;
    const LK lk = t.lexical.kind;
    ObjectHeader* syntax_or_incomplete = allow_incomplete ? ctx.exc__IncompleteInputError : ctx.exc_SyntaxError;

    if (t.kind == PK::UnexpectedIndentation ||
        (lexical && (lk == LK::UnindentMismatch || lk == LK::TooDeepIndentation))) {
        // Only lines up to the error are searched, so mixed indentation further down does not turn
        // this into a TabError. Without the source the mix cannot be seen and the general class is
        // used.
        if (source && indentation_mixes_tabs_and_spaces(*source, e.start.line)) return ctx.exc_TabError;
        return ctx.exc_IndentationError;
    }
    if ((lexical && lk == LK::UnexpectedEof) || e.open_bracket || e.open_literal) return syntax_or_incomplete;
    const bool other_text = t.kind == PK::OtherError || t.kind == PK::OtherStaticError;
    if (other_text && (starts_with(t.text, "Expected an indented block after") ||
                       starts_with(t.text, "expected an indented block after"))) {
        if (!allow_incomplete) return ctx.exc_IndentationError;
        if (!source) return ctx.exc__IncompleteInputError;
        // The offsets are cut to the source size before indexing. If the error range covers
        // nothing but white space, the block may still be typed and the input is incomplete; any
        // other byte there means a real statement stands where the block should be.
        size_t b = std::min<size_t>(e.range.start, source->size());
        size_t en = std::min<size_t>(e.range.end, source->size());
        for (size_t i = b; i < en; ++i)
            if (!is_blank_byte((*source)[i])) return ctx.exc_IndentationError;
        return ctx.exc__IncompleteInputError;
    }
    ObjectHeader* cls = ctx.exc_SyntaxError;
    if (other_text) {
        if (allow_incomplete) {
            // These tests match the exact wording of the parser's messages, so a change of wording
            // there changes the class chosen here. The EOF message counts as incomplete only when
            // the error reaches the end of a source that does not end in a line feed.
            if (t.text == "incomplete input") cls = ctx.exc__IncompleteInputError;
            else if (t.text == "unexpected EOF while parsing" && source && e.range.end >= source->size() &&
                     (source->empty() || source->back() != '\n'))
                cls = ctx.exc__IncompleteInputError;
        }
    } else if (lexical && lk == LK::UnclosedQuote) {
        if (allow_incomplete && source && unterminated_string_is_incomplete(*source))
            cls = ctx.exc__IncompleteInputError;
    } else if (lexical && (lk == LK::FStringLexError || lk == LK::TStringLexError) &&
               t.lexical.inner == parser::InterpolatedStringErrorType::UnterminatedTripleQuotedString) {
        cls = syntax_or_incomplete;
    }
    return cls;
}

// The class for a located error: by its kind, except that any failure of a
// blank text is incomplete input when that is allowed.
ObjectHeader* choose_class(VirtualMachine& vm, const LocatedSyntaxError& e, std::optional<std::string_view> source,
                           bool allow_incomplete) {
    // Comes before the kind is looked at, so a text of only blanks and comments asks for more
    // input whatever error the parser gave.
    if (allow_incomplete && source && is_blank_or_comment_source(*source)) return vm.ctx->exc__IncompleteInputError;
    return class_by_kind(vm, e, source, allow_incomplete);
}

// The `text` of a code generator error: the line read back from the file
// the error names. Only a regular file is read, and only as far as the line
// (and the two lines a coding declaration may sit on) reaches.
std::optional<std::string> source_line_from_file(const std::string& path, uint32_t line) {
    if (path.find('\0') != std::string::npos || line == 0) return std::nullopt;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The file type can then be checked on the descriptor
    // itself, so the file checked is the one read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const uint32_t wanted = std::max<uint32_t>(line, 2);
    std::string bytes;
    uint32_t lines_seen = 0;
    char buf[16384];
    while (lines_seen < wanted) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) lines_seen += buf[i] == '\n';
        bytes.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);

    std::optional<std::string> coding = find_coding_cookie(bytes);
    std::string text;
    if (!coding || *coding == "utf-8") {
        // The last block read may stop inside a character, but that lies beyond the line feed
        // ending the wanted line, so the replacement character it causes does not show in the
        // result.
        text = utf8_lossy(bytes);
    } else if (*coding == "iso-8859-1") {
        text.reserve(bytes.size());
        for (unsigned char c : bytes) {
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else {
                // Latin-1 byte values equal their code points, so each high byte becomes two UTF-8
                // bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                text.push_back(static_cast<char>(0xC0 | (c >> 6)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    } else {
        // Other encodings need the codec registry, which cannot be reached
        // from here yet: the line is reported as unavailable.
        return std::nullopt;
    }
    std::string_view v = text;
    if (starts_with(v, "\xEF\xBB\xBF")) v.remove_prefix(3);
    std::optional<std::string_view> l = nth_line(v, line);
    if (!l) return std::nullopt;
    std::string_view s = *l;
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return std::string(s);
}

// Compared with the start of the finished message in syntax_error_from_failure. An entry has to
// follow the message wording letter for letter, or the end offset rule tied to it stops applying
// without any sign.
const char* const kWhitespaceSensitivePrefixes[] = {
    "Async functions are", "Async for loops are", "Async with statements are", "Exception groups are",
    "except expressions without parentheses are", "Pattern matching is",
};

// Steps shared by both failure kinds once class, message, positions and
// text are known.
OwnedRef build_syntax_error(VirtualMachine& vm, ObjectHeader* cls, const std::string& message,
                            const std::string& filename, SourcePosition start,
                            std::optional<std::pair<uint32_t, int32_t>> end, const std::optional<std::string>& text,
                            std::optional<std::string_view> source) {
    OwnedRef exc = new_exception_msg(vm, cls, utf8_lossy(message)).take();
    ObjectHeader* o = exc.get();
    // An error without a line reports offset 0, whatever column it carries.
    uint32_t column = start.line == 0 ? 0 : start.column;
    set_attribute(vm, o, "lineno", new_int_u32(start.line));
    set_attribute(vm, o, "offset", new_int_u32(column));
    // Without an end position the two end attributes are not set at all, which differs from
    // storing None in them.
    if (end) {
        set_attribute(vm, o, "end_lineno", new_int_u32(end->first));
        set_attribute(vm, o, "end_offset", new_int_i32(end->second));
    }
    set_attribute(vm, o, "text", str_or_none(vm, text));
    set_attribute(vm, o, "filename", new_str(utf8_lossy(filename)));
    if (source) {
        std::vector<OwnedRef> items;
        items.push_back(new_int_u32(0));
        items.push_back(new_int_u32(0));
        items.push_back(new_str(utf8_lossy(*source)));
        set_attribute(vm, o, "_metadata", new_tuple_from_vec(std::move(items)));
    }
    return exc;
}

}  // namespace

OwnedRef syntax_error_from_failure(VirtualMachine& vm, const LocatedSyntaxError& e,
                                   std::optional<std::string_view> source, bool allow_incomplete) {
    // The class comes first because the message wording takes it as input, and the text and end
    // offset below are in turn chosen by the message.
    ObjectHeader* cls = choose_class(vm, e, source, allow_incomplete);
    std::string message = failure_message(vm, e, cls);

    std::optional<std::string> text;
    if (source && e.start.line > 0) {
        if (std::optional<std::string_view> l = nth_line(*source, e.start.line)) {
            text = std::string(strip_trailing_cr(*l));
            // The line gets its line feed back even if it was the last one and had none, except
            // for an unterminated triple-quoted string.
            if (!starts_with(message, "unterminated triple-quoted")) text->push_back('\n');
        }
    }

    // The parser's own end position holds unless one of the cases below replaces it; the first
    // that matches wins. An end offset can be -1, which is why it is signed while the columns are
    // not.
    int32_t end_offset = static_cast<int32_t>(e.end.column);
    uint32_t end_line = e.end.line;
    using PK = parser::ParseErrorKind;
    bool ws_sensitive = false;
    for (const char* p : kWhitespaceSensitivePrefixes) ws_sensitive |= starts_with(message, p);
    if (message == "unexpected EOF while parsing") {
        end_offset = -1;
    } else if (ws_sensitive && text && !text->empty() && is_blank_byte((*text)[0])) {
        end_offset = -1;
    } else if (e.open_bracket) {
        end_offset = 0;
    } else if (starts_with(message, "The '@' operator is") && e.end.column == e.start.column) {
        end_offset = static_cast<int32_t>(e.end.column) + 1;
    } else if (e.error.kind == PK::MisplacedStarred || e.error.kind == PK::MisplacedStarPattern) {
        // The range is cut to one character on the starting line, so a starred expression at
        // column 3 is reported as 3 to 4 even if it runs over several lines.
        end_line = e.start.line;
        end_offset = static_cast<int32_t>(e.start.column) + 1;
    }
    return build_syntax_error(vm, cls, message, e.filename, e.start, std::pair{end_line, end_offset}, text, source);
}

OwnedRef syntax_error_from_failure(VirtualMachine& vm, const CodegenError& e,
                                   std::optional<std::string_view> source, bool allow_incomplete) {
    // Running out of depth is not a fault in the syntax, so it leaves as a RecursionError with no
    // position, text or filename.
    if (e.kind == CodegenErrorKind::RecursionError)
        return new_recursion_error(vm, kCompileRecursionMessage).take();
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* cls = ctx.exc_SyntaxError;
    if (allow_incomplete && source && is_blank_or_comment_source(*source)) cls = ctx.exc__IncompleteInputError;
    std::string message = failure_message(vm, e, cls);
    std::optional<std::pair<uint32_t, int32_t>> end;
    if (e.end_location.line != 0) end = std::pair{e.end_location.line, static_cast<int32_t>(e.end_location.column)};
    std::optional<std::string> text;
    // The line is read from the named file even when source is given; source serves here only for
    // the blank-text test and the metadata. For a name that is no readable regular file, text
    // becomes None.
    if (e.location.line != 0) text = source_line_from_file(e.source_path, e.location.line);
    return build_syntax_error(vm, cls, message, e.source_path, e.location, end, text, source);
}

OwnedRef compile_failure_to_exception(VirtualMachine& vm, CompileFailure failure,
                                      std::optional<std::string_view> source, bool allow_incomplete) {
    if (auto* w = std::get_if<WarningRaisedError>(&failure)) {
        ObjectHeader* raised = w->exception.get();
        DZ_ASSERT(raised);
        // A warning filter may turn a warning into an exception of another class, and that one is
        // passed on untouched. Only a SyntaxWarning is rebuilt as a SyntaxError with a position.
        if (!object_is_instance_of_type(raised, vm.ctx->exc_SyntaxWarning)) return std::move(w->exception);
        std::string message;
        if (w->message) {
            message = *w->message;
        } else {
            // Without a recorded message the wording comes from str() of the warning, which can
            // itself fail; the original exception is then returned instead.
            ObjResult s = object_str(vm, raised);
            if (!s.ok()) return std::move(w->exception);
            message = std::string(wtf8_to_utf8_lossy(as_wtf8(s.value())).view());
        }
        OwnedRef exc = new_exception_msg(vm, vm.ctx->exc_SyntaxError, utf8_lossy(message)).take();
        ObjectHeader* o = exc.get();
        set_attribute(vm, o, "lineno", new_int_u32(w->line));
        set_attribute(vm, o, "offset", new_int_u32(w->column));
        // The end attributes are set only with a recorded message, and the range stays on one
        // line, so both line attributes hold the same number.
        if (w->message) {
            set_attribute(vm, o, "end_lineno", new_int_u32(w->line));
            set_attribute(vm, o, "end_offset", new_int_u32(w->end_column));
        }
        set_attribute(vm, o, "filename", new_str(utf8_lossy(w->filename)));
        std::optional<std::string> text;
        if (source) {
            if (std::optional<std::string_view> l = nth_line(*source, std::max<uint32_t>(w->line, 1))) {
                text = std::string(strip_trailing_cr(*l));
                text->push_back('\n');
            }
        }
        set_attribute(vm, o, "text", str_or_none(vm, text));
        return exc;
    }
    if (auto* l = std::get_if<LocatedSyntaxError>(&failure))
        return syntax_error_from_failure(vm, *l, source, allow_incomplete);
    // The two other alternatives have been ruled out above, so this std::get cannot throw for a
    // failure that holds a value. A new alternative in CompileFailure needs its own branch before
    // it.
    return syntax_error_from_failure(vm, std::get<CodegenError>(failure), source, allow_incomplete);
}

// For callers that always have the source and never accept incomplete input, so none of the
// incomplete-input choices apply.
OwnedRef compile_failure_to_exception_plain(VirtualMachine& vm, CompileFailure failure, std::string_view source) {
    return compile_failure_to_exception(vm, std::move(failure), source, false);
}

}  // namespace dz
