// The findings behind the compile-time syntax warnings: number literals run
// into keywords, invalid escape sequences, and control flow leaving a
// `finally` block. The driver issues the warnings.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"
#include "compiler/parser/diagnostics/tree_walk.h"

namespace dz::diag {

Position text_offset_position(Text t, uint32_t offset) {
    offset = std::min<uint32_t>(offset, static_cast<uint32_t>(t.size()));
    uint32_t line = 1, line_start = 0;
    for (uint32_t i = 0; i < offset; ++i) {
        if (t[i] == '\n' || (t[i] == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n'))) {
            ++line;
            line_start = i + 1;
        }
    }
    uint32_t column = 1;
    for (uint32_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++column;
    return {line, column};
}

// ---- number literals -------------------------------------------------------------------

namespace {

bool base_digit(uint32_t c, int base) {
    if (base == 16) return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if (base == 8) return c >= '0' && c <= '7';
    if (base == 2) return c == '0' || c == '1';
    return is_digit(c);
}

uint32_t digits(Text t, uint32_t k, int base) {
    while (k < t.size()) {
        uint32_t c = at(t, k);
        if (base_digit(c, base))
            ++k;
        else if (c == '_' && base_digit(at(t, k + 1), base))
            ++k;
        else
            break;
    }
    return k;
}

bool keyword_follows(Text t, uint32_t i) {
    for (std::string_view w : {"and", "else", "for", "if", "in", "is", "or", "not"})
        if (t.substr(i, w.size()) == w) return true;
    return false;
}

}  // namespace

void scan_number_literals(Text t, const WarningCallback& warn) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (uint32_t i = 0; i < n;) {
        uint32_t c = at(t, i);
        if (is_quote(static_cast<char>(c))) {
            // f-strings and t-strings are skipped whole, so a string of the
            // same quote inside a replacement field does not end them.
            i = std::max(skip_any_string(t, i), i + 1);
            continue;
        }
        if (c == '#') {
            i = next_line_end(t, i);
            continue;
        }
        if (is_ident_start(c)) {
            while (i < n && is_ident_byte(at(t, i))) ++i;
            continue;
        }
        if (c == '.' && !is_digit(at(t, i + 1))) {
            ++i;
            continue;
        }
        if (!is_digit(c) && c != '.') {
            ++i;
            continue;
        }
        const uint32_t start = i;
        const char* kind = "decimal";
        uint32_t k;
        uint32_t p = at(t, i + 1) | 0x20;
        if (c == '0' && (p == 'b' || p == 'o' || p == 'x')) {
            int base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
            kind = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
            k = digits(t, i + 2, base);
        } else {
            k = c == '.' ? i : digits(t, i, 10);
            if (at(t, k) == '.') k = digits(t, k + 1, 10);
            if ((at(t, k) | 0x20) == 'e') {
                uint32_t m = k + 1;
                if (at(t, m) == '+' || at(t, m) == '-') ++m;
                if (is_digit(at(t, m))) k = digits(t, m, 10);
            }
            if ((at(t, k) | 0x20) == 'j') {
                kind = "imaginary";
                ++k;
            }
        }
        if (keyword_follows(t, k)) {
            WarningFinding f;
            f.message = fmt::format("invalid {} literal", kind);
            f.offset = start;
            if (!warn(f)) return;
        }
        i = std::max(k, start + 1);
    }
}

// ---- escape sequences ------------------------------------------------------------------

namespace {

struct EscapeFinding {
    uint32_t offset;     // the backslash
    std::string escape;  // the escape character, or the three octal digits
    bool octal = false;
};

uint32_t utf8_length(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

std::optional<EscapeFinding> find_invalid_escape(Text t, uint32_t s, uint32_t e, bool bytes) {
    for (uint32_t i = s; i < e; ++i) {
        if (t[i] != '\\') continue;
        if (i + 1 >= e) return std::nullopt;
        const uint32_t b = i;
        char c = t[++i];
        switch (c) {
            case '\n':
            case '\\':
            case '\'':
            case '"':
            case 'a':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
            case 'v': continue;
            case '\r':
                if (i + 1 < e && t[i + 1] == '\n') ++i;
                continue;
            case 'x':
            case 'u':
            case 'U': {
                if (bytes && c != 'x') return EscapeFinding{b, std::string(1, c)};
                uint32_t count = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                for (uint32_t k = 0; k < count && i + 1 < e && base_digit(at(t, i + 1), 16); ++k) ++i;
                continue;
            }
            case 'N':
                if (bytes) return EscapeFinding{b, "N"};
                if (i + 1 < e && t[i + 1] == '{') {
                    size_t close = t.substr(0, e).find('}', i + 2);
                    i = close == Text::npos ? e : static_cast<uint32_t>(close);
                }
                continue;
            default: break;
        }
        if (c >= '0' && c <= '7') {
            uint32_t k = i;
            uint32_t value = 0;
            while (k < e && k < i + 3 && t[k] >= '0' && t[k] <= '7') value = value * 8 + (t[k++] - '0');
            if (k == i + 3 && value > 0377) return EscapeFinding{b, std::string(t.substr(i, 3)), true};
            i = k - 1;
            continue;
        }
        uint32_t len = utf8_length(static_cast<unsigned char>(c));
        return EscapeFinding{b, std::string(t.substr(i, std::min(len, e - i)))};
    }
    return std::nullopt;
}

WarningFinding escape_warning(const EscapeFinding& f) {
    WarningFinding w;
    w.offset = f.offset;
    if (f.octal) {
        w.message = fmt::format(
            "\"\\{0}\" is an invalid octal escape sequence. Such sequences will not work in the "
            "future. Did you mean \"\\\\{0}\"? A raw string is also an option.",
            f.escape);
        w.error_message = fmt::format(
            "\"\\{0}\" is an invalid octal escape sequence. Did you mean \"\\\\{0}\"? A raw string is also an option.",
            f.escape);
    } else {
        w.message = fmt::format(
            "\"\\{0}\" is an invalid escape sequence. Such sequences will not work in the "
            "future. Did you mean \"\\\\{0}\"? A raw string is also an option.",
            f.escape);
        w.error_message = fmt::format(
            "\"\\{0}\" is an invalid escape sequence. Did you mean \"\\\\{0}\"? A raw string is also an option.",
            f.escape);
    }
    return w;
}

// A literal segment of an f-string: the escape rules, and a backslash run of
// odd length right before a replacement field's brace.
std::optional<EscapeFinding> check_literal_segment(Text t, uint32_t s, uint32_t e) {
    if (auto f = find_invalid_escape(t, s, e, false)) return f;
    uint32_t run = 0;
    while (run < e - s && t[e - 1 - run] == '\\') ++run;
    if (run % 2 == 1 && (at(t, e) == '{' || at(t, e) == '}')) return EscapeFinding{e - 1, std::string(1, t[e])};
    return std::nullopt;
}

// Reports escape findings until the callback says stop; both ways of
// finding them (the tree walk and the text scan) report through it.
struct EscapeReporter {
    Text t;
    const WarningCallback& warn;
    bool stop = false;

    bool report(std::optional<EscapeFinding> f) {
        if (!f) return true;
        if (!warn(escape_warning(*f))) stop = true;
        return !stop;
    }
};

struct EscapeWalker : EscapeReporter {

    bool body(ast::TextRange r, bool bytes) {
        // The first quote in the range opens the literal.
        uint32_t q = r.start;
        while (q < r.end && !is_quote(t[q])) ++q;
        if (q >= r.end) return true;
        Body b = literal_body(t, q, r.end);
        return report(find_invalid_escape(t, b.start, b.end, bytes));
    }

    bool elements(const std::vector<ast::InterpolatedStringElement>& els) {
        for (const ast::InterpolatedStringElement& el : els) {
            if (el.kind == ast::InterpolatedStringElementKind::Literal) {
                if (!report(check_literal_segment(t, el.literal.range.start, el.literal.range.end))) return false;
            } else if (el.interpolation.format_spec) {
                if (!elements(el.interpolation.format_spec->elements)) return false;
            }
        }
        return true;
    }

    bool stmt(const ast::Stmt&) { return !stop; }

    bool expr(const ast::Expr& e) {
        if (stop) return false;
        switch (e.kind) {
            case ast::ExprKind::StringLiteral:
                for (const ast::StringLiteral& s : e.string_literal.value.parts())
                    if (s.flags.prefix().kind != ast::StringLiteralPrefixKind::Raw && !body(s.range, false))
                        return false;
                break;
            case ast::ExprKind::BytesLiteral:
                for (const ast::BytesLiteral& s : e.bytes_literal.value.parts())
                    if (!s.flags.prefix().raw && !body(s.range, true)) return false;
                break;
            case ast::ExprKind::FString:
                for (const ast::FStringPart& part : e.fstring.value.parts()) {
                    if (part.kind == ast::FStringPartKind::Literal) {
                        if (part.literal.flags.prefix().kind != ast::StringLiteralPrefixKind::Raw &&
                            !body(part.literal.range, false))
                            return false;
                    } else if (!part.fstring.flags.prefix().raw && !elements(part.fstring.elements)) {
                        return false;
                    }
                }
                break;
            default: break;
        }
        return !stop;
    }
};

// The text scan when the source does not parse.
struct StringScan : EscapeReporter {

    // An interpolated body from `s` to `e`.
    void interpolated(uint32_t s, uint32_t e, bool raw, uint32_t depth) {
        uint32_t seg = s;
        for (uint32_t i = s; i < e && !stop;) {
            char c = t[i];
            if (c == '\\') {
                i += 2;
                continue;
            }
            if ((c == '{' || c == '}') && at(t, i + 1) == static_cast<unsigned char>(c)) {
                i += 2;
                continue;
            }
            if (c != '{') {
                ++i;
                continue;
            }
            if (!raw && !report(check_literal_segment(t, seg, i))) return;
            // The field runs to its closing '}'.
            uint32_t level = 0;
            uint32_t j = i + 1;
            for (; j < e; ++j) {
                char d = t[j];
                if (is_quote(d)) {
                    j = std::min(skip_any_string(t, j), e) - 1;
                    continue;
                }
                if (d == '#') {
                    j = std::min(next_line_end(t, j), e) - 1;
                    continue;
                }
                if (is_open_bracket(d))
                    ++level;
                else if (is_close_bracket(d)) {
                    if (level == 0) break;
                    --level;
                }
            }
            if (depth < 64) field(i + 1, std::min(j, e), raw, depth + 1);
            i = j + 1;
            seg = i;
        }
        if (!stop && !raw && seg < e) report(check_literal_segment(t, seg, e));
    }

    // A replacement field's text: the expression, then the format spec.
    void field(uint32_t s, uint32_t e, bool raw, uint32_t depth) {
        uint32_t level = 0;
        for (uint32_t i = s; i < e && !stop;) {
            char c = t[i];
            if (c == '#') {
                i = next_line_end(t, i);
                continue;
            }
            if (is_quote(c)) {
                i = literal(i, e, depth);
                continue;
            }
            if (is_open_bracket(c))
                ++level;
            else if (is_close_bracket(c) && level > 0)
                --level;
            else if (c == ':' && level == 0) {
                interpolated(i + 1, e, raw, depth);
                return;
            }
            ++i;
        }
    }

    // The literal whose quote is at `q`; returns the offset after it.
    uint32_t literal(uint32_t q, uint32_t limit, uint32_t depth) {
        uint32_t p = q;
        while (p > 0 && q - p < 2 && std::string_view("bBfFrRtTuU").find(t[p - 1]) != Text::npos) --p;
        uint32_t end = std::min(skip_any_string(t, q), std::max(limit, q + 1));
        bool plain_name = p > 0 && (t[p - 1] == '_' || is_ascii_letter(at(t, p - 1)) || at(t, p - 1) >= 0x80);
        bool bytes = false, interp = false, raw = false;
        if (!plain_name && p < q) {
            char a = static_cast<char>(t[p] | 0x20);
            char b = q - p == 2 ? static_cast<char>(t[p + 1] | 0x20) : 0;
            if (!b) {
                bytes = a == 'b';
                interp = a == 'f' || a == 't';
                raw = a == 'r';
            } else if ((a == 'r') != (b == 'r')) {
                char other = a == 'r' ? b : a;
                if (other != 'b' && other != 'f' && other != 't') return end;
                raw = true;
                bytes = other == 'b';
                interp = other == 'f' || other == 't';
            } else {
                return end;
            }
        }
        Body body = literal_body(t, q, end);
        if (interp)
            interpolated(body.start, body.end, raw, depth);
        else if (!raw)
            report(find_invalid_escape(t, body.start, body.end, bytes));
        return std::max(end, q + 1);
    }

    void whole() {
        const uint32_t n = static_cast<uint32_t>(t.size());
        for (uint32_t i = 0; i < n && !stop;) {
            char c = t[i];
            if (c == '#') {
                i = next_line_end(t, i);
                continue;
            }
            if (is_quote(c)) {
                i = literal(i, n, 0);
                continue;
            }
            ++i;
        }
    }
};

}  // namespace

void scan_invalid_escapes(Text t, const WarningCallback& warn) {
    parser::ParseResult parsed = parser::parse_source(t, parser::ParseOptions{parser::Mode::Module, 3, 10});
    if (parsed.ok())
        scan_invalid_escapes_in_tree(t, parsed.parsed.syntax, warn);
    else
        scan_invalid_escapes_in_text(t, warn);
}

void scan_invalid_escapes_in_tree(Text t, const ast::Mod& tree, const WarningCallback& warn) {
    EscapeWalker v{{t, warn}};
    TreeWalk<EscapeWalker> walk(v);
    if (tree.kind == ast::ModKind::Module)
        walk.stmts(tree.module.body);
    else
        walk.expr(*tree.expression.body);
}

void scan_invalid_escapes_in_text(Text t, const WarningCallback& warn) {
    StringScan scan{{t, warn}};
    scan.whole();
}

// ---- control flow leaving a finally block --------------------------------------------

namespace {

struct FinallyWalk {
    const WarningCallback& warn;
    // The innermost block: 'f' finally body, 'd' function body, 'l' loop
    // body; 0 at module level.
    std::vector<char> stack;
    bool stop = false;

    void in_block(const ast::ThinNodeList<ast::Stmt>& body, char kind) {
        stack.push_back(kind);
        stmts(body);
        stack.pop_back();
    }

    void stmts(const ast::ThinNodeList<ast::Stmt>& body) {
        for (const ast::Stmt& s : body) {
            if (stop) return;
            maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { stmt(s); });
        }
    }

    void emit(const char* keyword, uint32_t offset) {
        WarningFinding f;
        f.message = fmt::format("'{}' in a 'finally' block", keyword);
        f.offset = offset;
        if (!warn(f)) stop = true;
    }

    void stmt(const ast::Stmt& s) {
        using ast::StmtKind;
        const char top = stack.empty() ? 0 : stack.back();
        switch (s.kind) {
            case StmtKind::FunctionDef: in_block(s.function_def.body, 'd'); break;
            case StmtKind::ClassDef: stmts(s.class_def.body); break;
            case StmtKind::For:
                in_block(s.for_.body, 'l');
                stmts(s.for_.orelse);
                break;
            case StmtKind::While:
                in_block(s.while_.body, 'l');
                stmts(s.while_.orelse);
                break;
            case StmtKind::If:
                stmts(s.if_.body);
                for (const ast::ElifElseClause& c : s.if_.elif_else_clauses) stmts(c.body);
                break;
            case StmtKind::With: stmts(s.with.body); break;
            case StmtKind::Match:
                for (const ast::MatchCase& c : s.match.cases) stmts(c.body);
                break;
            case StmtKind::Try:
                stmts(s.try_.body);
                for (const ast::ExceptHandler& h : s.try_.handlers) stmts(h.body);
                stmts(s.try_.orelse);
                in_block(s.try_.finalbody, 'f');
                break;
            case StmtKind::Return:
                if (top == 'f') emit("return", s.range().start);
                break;
            case StmtKind::Break:
                if (top == 'f') emit("break", s.range().start);
                break;
            case StmtKind::Continue:
                if (top == 'f') emit("continue", s.range().start);
                break;
            default: break;
        }
    }
};

}  // namespace

void check_finally_control_flow(const ast::ThinNodeList<ast::Stmt>& body, const WarningCallback& warn) {
    FinallyWalk w{warn};
    w.stmts(body);
}

}  // namespace dz::diag
