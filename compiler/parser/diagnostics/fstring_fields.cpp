// The checks of f-string and t-string replacement fields after a failed
// parse: each field's raw text is examined and the failure worded with the
// "f-string: " or "t-string: " prefix, at the offending byte.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

namespace {

using Found = std::optional<Diagnostic>;

// Fields nest through format specifications, so this bounds the recursion between field() and
// format_spec(). The outermost field is level 0, and fields at levels 1 to 31 are checked.
constexpr uint32_t kMaxSpecLevel = 32;

bool is_field_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

uint32_t line_number(Text t, uint32_t offset) {
    uint32_t line = 1;
    for (uint32_t i = 0; i < offset && i < t.size(); ++i)
        if (t[i] == '\n' || (t[i] == '\r' && at(t, i + 1) != '\n')) ++line;
    return line;
}

// Expects an offset outside nested brackets. A '!' that begins "!=" does not end the expression,
// and an '=' does so only when it stands alone: neither '=' of {a==b} is a terminator, the one in
// {a=} is.
bool is_terminator(Text t, uint32_t i) {
    char c = t[i];
    if (c == '}' || c == ':') return true;
    if (c == '!') return at(t, i + 1) != '=';
    if (c == '=') {
        if (at(t, i + 1) == '=') return false;
        char b = i > 0 ? t[i - 1] : 0;
        return std::string_view("!%&*+-/:<=>@^|").find(b) == std::string_view::npos || b == 0;
    }
    return false;
}

// Offset of the field's terminator, walking the expression from `s`
// (strings, comments and brackets skipped), or none before `end`.
std::optional<uint32_t> find_terminator(Text t, uint32_t s, uint32_t end) {
    // Brackets are counted without regard to their kind, so in {(a} the '}' lowers the depth from
    // 1 to 0 and is no terminator; the mismatch is left to the bracket check of field().
    uint32_t depth = 0;
    return find_in_code(t, s, end, [&](uint32_t i) {
        char c = t[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || (c == '}' && depth > 0)) {
            if (depth > 0) --depth;
        } else if (depth == 0 && is_terminator(t, i)) {
            return true;
        }
        return false;
    });
}

// Offset just past the '}' that closes the field opened at `brace`.
uint32_t field_end(Text t, uint32_t brace, uint32_t end) {
    // The depth becomes 1 at the opening brace itself: {a[1]} goes 1, 2, 1, 0 and yields the
    // offset after the last byte. A field that never closes yields end.
    uint32_t depth = 0;
    for (uint32_t i = brace; i < end;) {
        char c = t[i];
        if (is_quote(c) && depth > 0) {
            i = skip_any_string(t, i);
            continue;
        }
        if (is_open_bracket(c))
            ++depth;
        else if (is_close_bracket(c) && depth > 0 && --depth == 0)
            return i + 1;
        ++i;
    }
    return end;
}

// A leading dot counts only before a digit, as in .5. Keywords such as "if" also pass, being
// identifier bytes, so the missing-comma check rules out the operator words itself.
bool starts_operand(Text t, uint32_t i) {
    uint32_t c = at(t, i);
    return is_ident_byte(c) || is_quote(static_cast<char>(c)) || is_open_bracket(static_cast<char>(c)) ||
           (c == '.' && is_digit(at(t, i + 1)));
}

bool is_word(Text t, uint32_t i, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word_at(t, i, w)) return true;
    return false;
}

// End of an operand at `i`: a string with its prefix, a name, a number or
// (for a second operand) an opening bracket.
uint32_t operand_end(Text t, uint32_t i) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    if (is_quote(t[i])) return skip_any_string(t, i);
    if (is_ident_start(at(t, i))) {
        uint32_t e = identifier_end(t, i);
        // A word of one or two letters touching a quote is taken as a string prefix, so rb"x" is
        // one operand through its closing quote.
        if (e - i <= 2 && is_quote(static_cast<char>(at(t, e)))) return skip_any_string(t, e);
        return e;
    }
    if (is_digit(at(t, i)) || at(t, i) == '.') {
        uint32_t e = i;
        while (e < n && (is_word_byte(at(t, e)) || t[e] == '.')) ++e;
        return e;
    }
    if (is_open_bracket(t[i])) {
        std::optional<uint32_t> close = matching_bracket_end(t, i, n);
        return close ? *close : n;
    }
    return i;
}

// Checks one literal's fields. The methods call each other: field() goes on to conversion() or
// format_spec(), conversion() to format_spec(), and format_spec() back to field() for nested
// fields. Offsets are into the whole text t, so findings need no shifting, and an empty result
// means no rule matched.
struct FieldChecker {
    Text t;
    std::string kind;

    Found msg(const std::string& m, uint32_t s, uint32_t e) { return make_diagnostic(m, s, e); }
    std::string k(const char* rest) { return kind + ": " + rest; }

    // Here bang is the offset of the '!' and end the limit of the literal's body. Only s, r and a
    // are accepted, followed directly by '}' or by a format specification.
    Found conversion(uint32_t bang, uint32_t end, uint32_t level) {
        uint32_t i = bang + 1;
        if (i >= end) return msg(k("expecting '}'"), bang, bang + 1);
        char c = t[i];
        if (is_field_blank(c)) {
            // The byte after the blanks picks the wording: {x! r} has its letter in the wrong
            // place, {x! } has none.
            uint32_t m = skip_all_blanks(t, i);
            bool name = m < t.size() && (is_ascii_letter(at(t, m)) || t[m] == '_');
            return msg(
                k(name ? "conversion type must come right after the exclamation mark" : "missing conversion character"),
                i, i + 1);
        }
        if (c == ':' || c == '}') return msg(k("missing conversion character"), i, i + 1);
        if (at(t, i) >= 0x80) {
            // Takes the UTF-8 continuation bytes, those of the form 10xxxxxx, so that the message
            // quotes a whole character instead of a broken sequence.
            uint32_t e = i + 1;
            while (e < t.size() && (at(t, e) & 0xC0) == 0x80) ++e;
            return msg(fmt::format("{}: invalid conversion character '{}': expected 's', 'r', or 'a'", kind,
                                   t.substr(i, e - i)),
                       i, e);
        }
        if (is_ascii_letter(at(t, i)) || c == '_') {
            // The whole word is read before it is compared, so {x!rr} is reported with 'rr' and
            // not accepted for its first letter.
            uint32_t e = i;
            while (e < end && is_word_byte(at(t, e))) ++e;
            if (e >= end) return std::nullopt;
            Text name = t.substr(i, e - i);
            if (name == "s" || name == "r" || name == "a") {
                if (t[e] == ':') return format_spec(e, end, level);
                if (t[e] == '}') return std::nullopt;
                return msg(k("expecting ':' or '}'"), e, e + 1);
            }
            return msg(fmt::format("{}: invalid conversion character '{}': expected 's', 'r', or 'a'", kind, name), i,
                       e);
        }
        return msg(k("invalid conversion character"), i, i + 1);
    }

    // Scans from the colon to the '}' that closes the field. Reaching end first is reported at the
    // colon.
    Found format_spec(uint32_t colon, uint32_t end, uint32_t level) {
        for (uint32_t i = colon + 1; i < end;) {
            char c = t[i];
            if (is_quote(c)) {
                i = skip_any_string(t, i);
                continue;
            }
            if (c == '{') {
                if (level + 1 < kMaxSpecLevel)
                    if (Found d = field(i, end, level + 1)) return d;
                // Jumping past the nested field keeps its '}' from being taken as the end of this
                // specification.
                i = field_end(t, i, end);
                continue;
            }
            if (c == '}') return std::nullopt;
            ++i;
        }
        return msg(k("expecting '}', or format specs"), colon, colon + 1);
    }

    // Applies the rules in a fixed order and returns the first finding, so the order decides the
    // message when several rules match. Here brace is the offset of the '{' and end the limit of
    // the body.
    Found field(uint32_t brace, uint32_t end, uint32_t level) {
        // The expression start: blanks and comments skipped.
        uint32_t s = brace + 1;
        while (s < end) {
            if (is_field_blank(t[s]))
                ++s;
            else if (t[s] == '#')
                s = next_line_end(t, s);
            else
                break;
        }
        std::optional<uint32_t> term = find_terminator(t, s, end);
        // With no terminator the checks run to the end of the body, and a missing '}' is reported
        // only if none of the earlier rules match.
        const uint32_t limit = term.value_or(end);
        // 1. A backslash outside strings.
        if (std::optional<uint32_t> i = find_in_code(t, s, limit, [&](uint32_t k) { return t[k] == '\\'; }))
            return msg("unexpected character after line continuation character", *i, *i + 2);
        // 2. A string that does not end inside the expression.
        std::optional<uint32_t> open;
        walk_quotes(t, s, limit, [&](uint32_t i) {
            // A literal left open runs to the end of the text: it never ends
            // before the limit, even when the limit is the text end too.
            std::optional<uint32_t> close =
                string_prefix_kind(t, i) ? find_fstring_end(t, i) : string_literal_close(t, i);
            uint32_t e = close.value_or(static_cast<uint32_t>(t.size()));
            if ((close && e <= limit) || t.substr(i + 1, limit - i - 1).find(t[i]) != Text::npos) return e;
            open = i;
            return UINT32_MAX;
        });
        if (open)
            return msg(fmt::format("unterminated string literal (detected at line {})", line_number(t, *open)), *open,
                       *open + 1);
        // 3. Brackets of the expression.
        {
            struct Open {
                char c;
                uint32_t at;
            };
            std::vector<Open> stack;
            for (uint32_t i = s; i < limit; ++i) {
                char c = t[i];
                if (is_quote(c)) {
                    i = skip_any_string(t, i) - 1;
                    continue;
                }
                if (is_open_bracket(c)) {
                    stack.push_back({c, i});
                } else if (is_close_bracket(c)) {
                    if (stack.empty()) {
                        if (c == '}') break;
                        return msg(fmt::format("{}: unmatched '{}'", kind, c), i, i + 1);
                    }
                    // In {(a} the stack holds '(' when '}' arrives, whose partner is '{', so the
                    // mismatch is reported.
                    if (stack.back().c != partner_of(c)) {
                        uint32_t ol = line_number(t, stack.back().at), cl = line_number(t, i);
                        std::string where = ol != cl ? fmt::format(" on line {}", ol) : "";
                        return msg(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'{}", c,
                                               stack.back().c, where),
                                   i, i + 1);
                    }
                    stack.pop_back();
                }
            }
        }
        // 4. A comment that runs to the body end.
        for (uint32_t i = brace + 1; i < limit;) {
            if (is_quote(t[i])) {
                i = skip_any_string(t, i);
                continue;
            }
            if (t[i] == '#') {
                // With no line feed left in the body, the comment swallows the closing brace too.
                if (t.substr(i, end - i).find('\n') == Text::npos) {
                    Found d = msg("'{' was never closed", brace, brace + 1);
                    d->open_bracket = true;
                    return d;
                }
                i = next_line_end(t, i);
                continue;
            }
            ++i;
        }
        // 5. Nothing after the brace.
        if (s >= end) return msg(k("expecting '}'"), brace, brace + 1);
        // 6. The first byte of the expression.
        const char first = t[s];
        // Covers {}, {!r} and {:x}. It has to come before the bad-start test, which also lists '!'
        // and '=' and would word them differently.
        if (term && *term == s)
            return msg(fmt::format("{}: valid expression required before '{}'", kind, first), s, s + 1);
        if (first == '{') {
            // The inner brace opens a dict or set, so what follows must close it, begin an
            // operand, or be a sign or star: { {*a} } passes.
            uint32_t m = skip_all_blanks(t, s + 1);
            if (at(t, m) != '}' && !starts_operand(t, m) &&
                std::string_view("+-~*").find(static_cast<char>(at(t, m))) == std::string_view::npos)
                return msg(k("expecting a valid expression after '{'"), s, s + 1);
        }
        // In {lambda x: 1} the lambda's colon would be read as the start of a format
        // specification, so the lambda needs parentheses.
        if (word_at(t, s, "lambda")) return msg(k("lambda expressions are not allowed without parentheses"), s, s + 6);
        bool bad_start = std::string_view("!%&*,/<=>@^|$?`").find(first) != std::string_view::npos ||
                         (first == '.' && !is_digit(at(t, s + 1))) ||
                         is_word(t, s, {"and", "as", "else", "for", "if", "in", "is", "or"});
        if ((first == '+' || first == '-' || first == '~')) {
            // A sign is judged by what follows it: {-x} and {--x} pass, {+} and {-*a} are
            // reported.
            uint32_t m = skip_all_blanks(t, s + 1);
            uint32_t mc = at(t, m);
            bad_start = !(starts_operand(t, m) || mc == '+' || mc == '-' || mc == '~');
        }
        if (bad_start) return msg(k("expecting a valid expression after '{'"), brace, brace + 1);
        // Looks for two operands with only blanks between them. The words yield, await and not are
        // left out because an operand properly follows them, and a leading quote because adjacent
        // string literals join.
        if (!is_word(t, s, {"yield", "await", "not"}) && starts_operand(t, s) && !is_quote(first)) {
            uint32_t e1 = operand_end(t, s);
            uint32_t m = e1;
            while (m < limit && is_field_blank(t[m])) ++m;
            // For {a b} the operand a ends at e1, the blank puts m on b, and the range runs from a
            // through b. The listed words continue the expression, as in {a if b else c}.
            if (m > e1 && m < limit && starts_operand(t, m) &&
                !is_word(t, m, {"and", "else", "for", "if", "in", "is", "or", "not"})) {
                uint32_t e2 = is_open_bracket(t[m]) ? m + 1 : operand_end(t, m);
                return msg("invalid syntax. Perhaps you forgot a comma?", s, e2);
            }
        }
        // 7. Characters that cannot appear in an expression.
        if (std::optional<uint32_t> i = find_in_code(t, s, limit, [&](uint32_t j) {
                return t[j] == '$' || t[j] == '?' || t[j] == '`';
            }))
            return msg(k("expecting '=', or '!', or ':', or '}'"), *i, *i + 1);
        // 8. No terminator.
        if (!term) return msg(k("expecting '}'"), brace, brace + 1);
        // 9. An expression ending in an operator.
        {
            uint32_t e = *term;
            while (e > s && is_field_blank(t[e - 1])) --e;
            uint32_t ws = e;
            while (ws > s && is_word_byte(at(t, ws - 1))) --ws;
            Text last = t.substr(ws, e - ws);
            bool word = last == "and" || last == "for" || last == "if" || last == "in" || last == "is" ||
                        last == "not" || last == "or";
            if (word && (ws == s || !is_word_byte(at(t, ws - 1)))) {
                uint32_t start = ws;
                // `not in` and `is not` are one operator.
                uint32_t p = ws;
                while (p > s && is_field_blank(t[p - 1])) --p;
                // The lower bounds keep the look back inside the expression. {a not in} is marked
                // at "not" and {a is not} at "is".
                if ((last == "in" && p >= s + 3 && word_at(t, p - 3, "not")) ||
                    (last == "not" && p >= s + 2 && word_at(t, p - 2, "is")))
                    start = last == "in" ? p - 3 : p - 2;
                return msg(k("expecting '=', or '!', or ':', or '}'"), start, start + 1);
            }
            if (e > s && std::string_view("!%&*+-./<=>@^~|").find(t[e - 1]) != std::string_view::npos) {
                uint32_t r = e;
                while (r > s && std::string_view("!%&*+-./<=>@^~|").find(t[r - 1]) != std::string_view::npos) --r;
                Text run = t.substr(r, e - r);
                bool dots = run.find_first_not_of('.') == Text::npos;
                // Dots in threes are an ellipsis and a single dot after a digit ends a number, so
                // {x, ...} and {1.} are complete expressions.
                bool counts = !(dots && run.size() % 3 == 0) && !(run == "." && r > s && is_digit(at(t, r - 1)));
                if (counts) return msg(k("expecting '=', or '!', or ':', or '}'"), r, r + 1);
            }
        }
        // 10. A lambda starting a top-level item.
        for (uint32_t i = s; i < *term;) {
            // The first item was tested above; this finds later ones, as in {a, lambda x: 1},
            // where the terminator is the lambda's own colon.
            uint32_t item = skip_all_blanks(t, i);
            if (word_at(t, item, "lambda"))
                return msg(k("lambda expressions are not allowed without parentheses"), item, item + 6);
            std::optional<uint32_t> comma = find_top_level_char(t, item, *term, ',');
            if (!comma) break;
            i = *comma + 1;
        }
        // 11. By the terminator.
        switch (t[*term]) {
            case ':':
                // The expression is parsed alone before its specification is looked at, so an
                // error on the left of the colon wins and marks the whole expression.
                if (!parse_fragment(t, s, *term).ok()) return msg("invalid syntax", s, *term);
                return format_spec(*term, end, level);
            case '!': return conversion(*term, end, level);
            case '=': {
                // Blanks may follow the `=` of the debugging form.
                uint32_t nx = skip_all_blanks(t, *term + 1);
                char next = static_cast<char>(at(t, nx));
                // A conversion or specification may still follow, as in {x=!r} and {x=:>5}; for
                // {x=y} the two bytes from the '=' are marked.
                if (next == '!') return conversion(nx, end, level);
                if (next == ':') return format_spec(nx, end, level);
                if (next == '}') return std::nullopt;
                return msg(k("expecting '!', or ':', or '}'"), *term, *term + 2);
            }
            default: return std::nullopt;
        }
    }
};

}  // namespace

// Goes from literal to literal and checks only those with an f or t prefix; the first finding ends
// the walk. A literal is handled whole, and the offset returned to the walk is where it resumes.
Found check_fstring_fields(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    Found found;
    walk_quotes(t, 0, n, [&](uint32_t i) -> uint32_t {
        const char c = t[i];
        const char kind_letter = string_prefix_kind(t, i);
        if (!kind_letter) return skip_string_literal(t, i);
        std::optional<uint32_t> close = find_fstring_end(t, i);
        const bool triple = i + 2 < n && t[i + 1] == c && t[i + 2] == c;
        const uint32_t body_start = i + (triple ? 3 : 1);
        // An unclosed literal still gets a body: to the end of the text when triple-quoted,
        // otherwise to the end of its line.
        const uint32_t body_end = close ? *close - (triple ? 3 : 1) : (triple ? n : line_end_from(t, i));
        FieldChecker checker{t, kind_letter == 'f' ? "f-string" : "t-string"};
        // Calls check(brace) for each replacement field of the literal.
        auto each_field = [&](auto check) -> Found {
            for (uint32_t k = body_start; k < body_end;) {
                char b = t[k];
                if (b == '\\') {
                    k += 2;
                    continue;
                }
                // A doubled brace stands for a literal '{' and opens no field.
                if (b == '{' && at(t, k + 1) == '{') {
                    k += 2;
                    continue;
                }
                if (b != '{') {
                    ++k;
                    continue;
                }
                if (Found d = check(k)) return d;
                // field_end gives body_end for a field that never closes, which ends the loop; the
                // maximum makes sure each pass moves forward.
                k = std::max(field_end(t, k, body_end), k + 1);
            }
            return std::nullopt;
        };
        // First a line feed in a format specification of a one-line literal
        // (the field may run past the line end the literal stops at), then
        // the field rules.
        if (!triple)
            found = each_field([&](uint32_t k) -> Found {
                    // Measured to the end of the text, since body_end may stop at the very line
                    // feed being looked for.
                    const uint32_t whole = field_end(t, k, n);
                    std::optional<uint32_t> colon = find_terminator(t, k + 1, whole);
                    if (colon && t[*colon] == ':' && t.substr(*colon, whole - *colon).find('\n') != Text::npos)
                        return make_diagnostic(fmt::format("{0}: newlines are not allowed in format specifiers for "
                                                           "single quoted {0}s",
                                                           checker.kind),
                                               i, i + 1);
                return std::nullopt;
            });
        if (!found) found = each_field([&](uint32_t k) { return checker.field(k, body_end, 0); });
        if (found) return UINT32_MAX;
        // An unclosed literal has no end to resume from, so the walk goes on one byte past its
        // body.
        return close ? *close : body_end + 1;
    });
    return found;
}

}  // namespace dz::diag
