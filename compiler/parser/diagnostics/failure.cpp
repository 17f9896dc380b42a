// The failure analysis: after a failed parse, what the tokenizer would have
// reported first (numbers, prefixes, characters, brackets, strings), else
// the grammar-level rules, else the core parser's own error.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

namespace {

using parser::LexicalErrorKind;
using parser::ParseErrorKind;

// A finding together with the class analyse_failure consults later: a held class 0 finding
// suppresses the print/exec hint, and a held class 2 finding still lets a never-closed bracket
// compete.
struct Candidate {
    Diagnostic d;
    uint8_t cls = 0;  // 0 tokenizer level, 1 inside literals, 2 print/exec hint
};

// Keeps the candidate that starts earliest in the text. The order of the offers matters only as a
// tie-break.
struct Best {
    std::optional<Candidate> held;
    void offer(std::optional<Diagnostic> d, uint8_t cls) {
        if (!d) return;
        // The comparison is strict, so of two findings with the same start the one offered first
        // stays.
        if (!held || d->range.start < held->d.range.start) held = Candidate{std::move(*d), cls};
    }
};

// The outer kind is tested first; the lexical detail is read only for an error that is lexical.
bool is_lexical(const parser::ParseError& e, LexicalErrorKind k) {
    return e.error.kind == ParseErrorKind::Lexical && e.error.lexical.kind == k;
}

// ---- phase 1: numbers ------------------------------------------------------------------

const char* const kNumberFollowWords[] = {"and", "else", "for", "if", "in", "is", "or", "not"};

// A plain prefix test with no check for a word end: after `1` both `if x` and `iffy` count as
// starting with a keyword, and neither makes the number invalid.
bool starts_with_keyword(Text t, uint32_t i) {
    for (const char* w : kNumberFollowWords) {
        std::string_view s(w);
        if (t.substr(i, s.size()) == s) return true;
    }
    return false;
}

bool digit_of(uint32_t c, int base) {
    // Or-ing 0x20 folds ASCII capitals onto small letters, so A to F and a to f share one range
    // test.
    if (base == 16) return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if (base == 8) return c >= '0' && c <= '7';
    if (base == 2) return c == '0' || c == '1';
    return is_digit(c);
}

// Digits of `base` with single underscores between them, from `k`. Sets
// `bad` at an underscore that no digit follows.
uint32_t digit_run(Text t, uint32_t k, int base, std::optional<uint32_t>& bad) {
    while (k < t.size()) {
        uint32_t c = at(t, k);
        if (c == '_') {
            // With `1__0` the underscore at offset 1 is followed by another underscore, so `bad`
            // becomes 1 and the run stops there. The caller turns that offset into the error
            // position.
            if (!digit_of(at(t, k + 1), base)) {
                bad = k;
                return k;
            }
            ++k;
        } else if (digit_of(c, base)) {
            ++k;
        } else {
            break;
        }
    }
    return k;
}

// A diagnostic with a zero-width range: start and end are both `i`.
std::optional<Diagnostic> empty_at(std::string message, uint32_t i) {
    return make_diagnostic(std::move(message), i, i);
}

// One number at `i`; `end` gets the offset after it.
std::optional<Diagnostic> check_number(Text t, uint32_t i, uint32_t& end) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    const char* kind = "decimal";
    uint32_t k = i;
    // The second character in lower case, so `0X1F` and `0x1F` take the same branch below.
    uint32_t p = at(t, i + 1) | 0x20;
    if (t[i] == '0' && (p == 'x' || p == 'o' || p == 'b')) {
        int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
        kind = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
        k = i + 2;
        bool any = false;
        while (k < n) {
            uint32_t c = at(t, k);
            if (c == '_') {
                // An underscore must be followed by a digit of the base. In `0b1_2` the character
                // after it is a decimal digit, so the error names the '2' at offset 4; in `0b1_z`
                // it is not, and the error sits on the underscore at offset 3.
                if (!digit_of(at(t, k + 1), base)) {
                    end = k;
                    if (is_digit(at(t, k + 1)))
                        return empty_at(fmt::format("invalid digit '{}' in {} literal", t[k + 1], kind), k + 1);
                    return empty_at(fmt::format("invalid {} literal", kind), k);
                }
                ++k;
            } else if (digit_of(c, base)) {
                any = true;
                ++k;
            } else if (is_digit(c)) {
                // A decimal digit too large for the base, as the 8 at offset 3 of `0o18`. A letter
                // does not come here; it ends the loop and is judged by the check after the
                // number.
                end = k;
                return empty_at(fmt::format("invalid digit '{}' in {} literal", t[k], kind), k);
            } else {
                break;
            }
        }
        end = k;
        // A base prefix with no digit behind it, as in `0xg`, is reported on the base letter at
        // offset i + 1.
        if (!any) return empty_at(fmt::format("invalid {} literal", kind), i + 1);
    } else {
        // Set by the first misplaced underscore. The later parts are skipped once it is set, so
        // the first one is what gets reported.
        std::optional<uint32_t> bad;
        if (t[i] == '0') {
            // Leading zeros: a non-zero digit in the first run, unless the
            // number goes on as a float or an imaginary.
            uint32_t r = i;
            // For `0012` the loop ends with r = 4 and nonzero = 2, giving the range 0 to 2, which
            // covers just the zeros. `000` has no non-zero digit and passes, and `0012.5` passes
            // because of the '.' after the run.
            std::optional<uint32_t> nonzero;
            while (r < n && (is_digit(at(t, r)) || at(t, r) == '_')) {
                if (!nonzero && is_digit(at(t, r)) && t[r] != '0') nonzero = r;
                ++r;
            }
            uint32_t after = at(t, r);
            if (nonzero && after != '.' && (after | 0x20) != 'e' && (after | 0x20) != 'j') {
                end = r;
                return make_diagnostic(
                    "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
                    i, *nonzero);
            }
        }
        // A number such as `.5` has no integer part; the fraction step below then starts at its
        // dot.
        if (t[i] != '.') k = digit_run(t, i, 10, bad);
        if (!bad && at(t, k) == '.') k = digit_run(t, k + 1, 10, bad);
        // The keyword test keeps the 'e' of `1else` from being read as an exponent.
        if (!bad && (at(t, k) | 0x20) == 'e' && !starts_with_keyword(t, k)) {
            uint32_t m = k + 1;
            bool sign = at(t, m) == '+' || at(t, m) == '-';
            if (sign) ++m;
            // An exponent needs a digit. For `1e+` the error goes on the sign at offset 2 (k is 1,
            // so k + 1); for `1e` without a sign it goes on the digit before the 'e', offset 0.
            if (!is_digit(at(t, m))) {
                end = m;
                return empty_at("invalid decimal literal", sign ? k + 1 : k - 1);
            }
            k = digit_run(t, m, 10, bad);
        }
        if (bad) {
            // The end is set past the underscore, while the error itself points at the underscore.
            end = *bad + 1;
            return empty_at("invalid decimal literal", *bad);
        }
        if ((at(t, k) | 0x20) == 'j') {
            // Changes the wording for what follows: `1jx` is an invalid imaginary literal, not a
            // decimal one.
            kind = "imaginary";
            ++k;
        }
        end = k;
    }
    // What follows the number.
    if (t.substr(end, 3) == "\xE2\x81\x84") return empty_at("invalid character '\xE2\x81\x84' (U+2044)", end);
    // A letter or underscore glued to the number is an error at the number's last character:
    // `12ab` has end = 2 and is reported at offset 1. Keywords are exempt, so `1if x else y`
    // passes.
    uint32_t c = at(t, end);
    if (end < n && (is_ascii_letter(c) || c == '_') && !starts_with_keyword(t, end))
        return empty_at(fmt::format("invalid {} literal", kind), end - 1);
    return std::nullopt;
}

std::optional<Diagnostic> phase_numbers(Text t) {
    std::optional<Diagnostic> found;
    walk_code(t, [&](uint32_t i) -> uint32_t {
        uint32_t c = at(t, i);
        // Names are stepped over whole, so the digit in `x1` is not taken for the start of a
        // number.
        if (is_ident_start(c)) return identifier_end(t, i);
        // A dot begins a number only when a digit follows it, which leaves attribute dots alone.
        if (is_digit(c) || (c == '.' && is_digit(at(t, i + 1)))) {
            uint32_t end = i + 1;
            found = check_number(t, i, end);
            // UINT32_MAX as the next offset ends the walk, so the first bad number in the text is
            // the one returned.
            if (found) return UINT32_MAX;
            return end;
        }
        return i + 1;
    });
    return found;
}

// ---- phase 2: string prefixes ----------------------------------------------------------

std::optional<Diagnostic> phase_prefixes(Text t) {
    std::optional<Diagnostic> found;
    each_string_literal(t, [&](uint32_t i, uint32_t) {
        // The scan runs backwards from the quote over letters that can form a prefix; `p` ends on
        // the first of them.
        uint32_t p = i;
        while (p > 0 && std::string_view("bfrtuBFRTU").find(t[p - 1]) != std::string_view::npos) --p;
        // Guards against ordinary names that end in prefix letters: in `sub"x"` the scan stops
        // after the 's', which is a letter, so 'u' and 'b' are not treated as a prefix.
        bool longer_name = p > 0 && (t[p - 1] == '_' || is_ascii_letter(static_cast<unsigned char>(t[p - 1])));
        if (p < i && !longer_name) {
            // Indexed by lower-cased letter. The scan above admits ASCII letters alone, so the
            // index stays below 128. A repeated letter, as in `bb""`, gives no finding here.
            bool seen[128] = {};
            bool twice = false;
            for (uint32_t k = p; k < i; ++k) {
                char l = static_cast<char>(t[k] | 0x20);
                if (seen[int(l)]) twice = true;
                seen[int(l)] = true;
            }
            // The order of the table decides the message when several pairs clash: `ubf""` reports
            // 'u' and 'b'. The 'r' combinations with 'b', 'f' and 't' are missing because they are
            // legal.
            static const char pairs[][2] = {{'u', 'b'}, {'u', 'r'}, {'u', 'f'}, {'u', 't'},
                                            {'b', 'f'}, {'b', 't'}, {'f', 't'}};
            if (!twice)
                for (const auto& pr : pairs)
                    if (seen[int(pr[0])] && seen[int(pr[1])]) {
                        found = make_diagnostic(fmt::format("'{}' and '{}' prefixes are incompatible", pr[0], pr[1]), p,
                                                p + 1);
                        break;
                    }
        }
        // Returning false stops the iteration at the first clash.
        return !found;
    });
    return found;
}

// ---- phase 3: invalid characters -----------------------------------------------------

std::optional<Diagnostic> phase_characters(Text t) {
    std::optional<Diagnostic> found;
    walk_code(t, [&](uint32_t i) -> uint32_t {
        uint32_t c = at(t, i);
        // Tab, line feed, form feed and carriage return are the control characters allowed in
        // code; the rest of the range below 0x20 and DEL (0x7F) are rejected.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) {
            found = make_diagnostic(fmt::format("invalid non-printable character U+{:04X}", c), i, i + 1);
            return UINT32_MAX;
        }
        // U+0080 to U+009F are encoded in UTF-8 as 0xC2 followed by a byte equal to the code
        // point, so the second byte can be printed directly and the range covers two bytes.
        if (c == 0xC2 && at(t, i + 1) >= 0x80 && at(t, i + 1) <= 0x9F) {
            found = make_diagnostic(fmt::format("invalid non-printable character U+{:04X}", at(t, i + 1)), i, i + 2);
            return UINT32_MAX;
        }
        return i + 1;
    });
    return found;
}

// ---- phase 4: brackets ---------------------------------------------------------------

struct BracketFindings {
    // The two findings are kept apart because analyse_failure offers them at different times: a
    // mismatch competes at once, a bracket left open only after the stronger candidates are known.
    std::optional<Diagnostic> mismatch;
    std::optional<Diagnostic> never_closed;
};

// Matches brackets with a stack and stops at the first mismatch, so `never_closed` is filled only
// when the whole text was scanned without one.
BracketFindings phase_brackets(Text t) {
    BracketFindings out;
    struct Open {
        char c;
        uint32_t offset, line;
    };
    std::vector<Open> stack;
    uint32_t line = 1;
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            uint32_t e = skip_trivia(t, i);
            // Line feeds inside a skipped string still count, otherwise the "on line" part of a
            // later message would be wrong. A CR before an LF is not counted, so CR LF is one line
            // end.
            for (uint32_t k = i; k < e; ++k)
                if (t[k] == '\n' || (t[k] == '\r' && at(t, k + 1) != '\n')) ++line;
            i = e;
            continue;
        }
        if (c == '\n' || (c == '\r' && at(t, i + 1) != '\n')) ++line;
        if (is_open_bracket(c)) {
            // The nesting limit holds for failed parses too; it also keeps
            // the rules' bracket scans linear.
            if (stack.size() >= 200) {
                out.mismatch = make_diagnostic("too many nested parentheses", i, i + 1);
                return out;
            }
            stack.push_back({c, i, line});
        } else if (is_close_bracket(c)) {
            // A closer with nothing open. The message carries no line, as there is no opener to
            // refer to.
            if (stack.empty()) {
                out.mismatch = empty_at(fmt::format("unmatched '{}'", c), i);
                return out;
            }
            if (stack.back().c != partner_of(c)) {
                std::string where = stack.back().line != line ? fmt::format(" on line {}", stack.back().line) : "";
                out.mismatch =
                    empty_at(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'{}", c,
                                         stack.back().c, where),
                             i);
                return out;
            }
            stack.pop_back();
        }
        ++i;
    }
    // The innermost open bracket is reported: for `f([1` that is the '[' at offset 2, not the '('.
    if (!stack.empty()) {
        out.never_closed = make_diagnostic(fmt::format("'{}' was never closed", stack.back().c), stack.back().offset,
                                           stack.back().offset + 1);
        out.never_closed->open_bracket = true;
    }
    return out;
}

// ---- phase 5: \N escapes ---------------------------------------------------------------

bool prefix_has(Text t, uint32_t quote, char letter) {
    // The range from the prefix start up to the quote is compared in lower case, so `letter` must
    // be passed as a small letter.
    for (uint32_t k = string_prefix_start(t, quote); k < quote; ++k)
        if ((t[k] | 0x20) == letter) return true;
    return false;
}

// Looks for a \N that has no complete {name} after it. Whether the name between the braces exists
// is not checked here.
std::optional<Diagnostic> check_named_escapes(Text t, uint32_t quote, uint32_t end) {
    // Raw and bytes literals do not interpret \N, so there is nothing to check.
    if (prefix_has(t, quote, 'r') || prefix_has(t, quote, 'b')) return std::nullopt;
    const bool interpolated = string_prefix_kind(t, quote) != 0;
    Body b = literal_body(t, quote, end);
    // Depth of open replacement fields. Backslashes inside a field belong to an expression and are
    // skipped.
    uint32_t field = 0;
    for (uint32_t k = b.start; k < b.end; ++k) {
        char c = t[k];
        if (interpolated) {
            if (c == '{') {
                // A doubled brace outside a field is a literal brace, so both characters are
                // consumed without opening one.
                if (field == 0 && at(t, k + 1) == '{') {
                    ++k;
                    continue;
                }
                ++field;
                continue;
            }
            if (c == '}' && field > 0) {
                --field;
                continue;
            }
            if (field > 0) continue;
        }
        if (c != '\\') continue;
        // Another escape is skipped as a pair. Without this, the second backslash of `\\N` would
        // look like the start of a \N escape.
        if (at(t, k + 1) != 'N') {
            ++k;
            continue;
        }
        // Positions in the message are byte offsets within the literal's body. For `"ab\Nc"` the
        // body starts at 1 and k is 3, which gives 2-3.
        uint32_t a = k - b.start;
        uint32_t last;
        if (at(t, k + 2) != '{') {
            last = k + 1 - b.start;
        } else {
            // The search is cut at the body's end so a brace later in the text cannot close the
            // name. Jumping to the closing brace also keeps the name's braces out of the field
            // count.
            size_t close = t.substr(0, b.end).find('}', k + 3);
            if (close != Text::npos) {
                k = static_cast<uint32_t>(close);
                continue;
            }
            // With the brace left open the range runs to the body's last byte: `"\N{ab"` gives
            // 0-4.
            last = b.end - 1 - b.start;
        }
        return make_diagnostic(fmt::format("(unicode error) 'unicodeescape' codec can't decode bytes in position "
                                           "{}-{}: malformed \\N character escape",
                                           a, last),
                               quote, quote + 1);
    }
    return std::nullopt;
}

std::optional<Diagnostic> phase_named_escapes(Text t) {
    std::optional<Diagnostic> found;
    each_string_literal(t, [&](uint32_t q, uint32_t e) {
        found = check_named_escapes(t, q, e);
        return !found;
    });
    return found;
}

// ---- phase 7: mixed literals -----------------------------------------------------------

std::optional<Diagnostic> phase_mixed_literals(Text t, const parser::ParseError& core) {
    // Applies only to the core parser's error about mixed bytes literals; the rest of the work is
    // choosing between two wordings for it.
    if (core.error.kind != ParseErrorKind::OtherError ||
        !ascii_iequal(core.error.text, "bytes literal cannot be mixed with non-bytes literals"))
        return std::nullopt;
    bool bytes = false, other = false;
    for (uint32_t i = core.range.start; i < core.range.end && i < t.size();) {
        if (!is_quote(t[i])) {
            ++i;
            continue;
        }
        // A t-string ends the scan. The bytes wording is used only if both a bytes and a non-bytes
        // literal were seen before that point; otherwise the t-string wording is used.
        if (prefix_has(t, i, 't')) break;
        (prefix_has(t, i, 'b') ? bytes : other) = true;
        // Taking at least i + 1 guarantees progress whatever the skip returns.
        i = std::max(skip_any_string(t, i), i + 1);
    }
    return make_diagnostic(bytes && other ? "cannot mix bytes and nonbytes literals"
                                          : "cannot mix t-string literals with string or bytes literals",
                           core.range.start, core.range.end);
}

// ---- phase 8: unterminated strings -----------------------------------------------------

std::string unterminated_message(const char* kind, uint32_t line, bool triple, bool escaped_quote) {
    if (triple) return fmt::format("unterminated triple-quoted {} literal (detected at line {})", kind, line);
    if (escaped_quote)
        return fmt::format("unterminated {} literal (detected at line {}); perhaps you escaped the end quote?", kind,
                           line);
    return fmt::format("unterminated {} literal (detected at line {})", kind, line);
}

// Whether an open literal at the end of the text may be finished by more
// input, as the compile mode sees it.
bool open_literal_allowed(Text t, uint32_t quote, bool triple, uint8_t mode) {
    // In "single" mode an open literal may be continued. In "exec" mode a single-quoted one may be
    // only when the text ends in a backslash, while a triple-quoted one may be regardless.
    if (mode == 2) return true;
    if (mode == 0) return triple || (!t.empty() && t.back() == '\\');
    // "eval": no assignment '=' at depth 0 before the literal.
    return !first_top_level_single_equal(t, 0, quote);
}

// Walks the text literal by literal, keeping the line number in step, and returns the first
// literal that does not close. The range is empty and sits on the opening quote, after any prefix.
std::optional<Diagnostic> find_unterminated_string(Text t, uint8_t mode) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    uint32_t line = 1;
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (c == '\n' || (c == '\r' && at(t, i + 1) != '\n')) {
            ++line;
            ++i;
            continue;
        }
        if (c == '#') {
            i = next_line_end(t, i);
            continue;
        }
        if (!is_quote(c)) {
            ++i;
            continue;
        }
        const char ik = string_prefix_kind(t, i);
        const char* kind = ik == 'f' ? "f-string" : ik == 't' ? "t-string" : "string";
        const bool triple = i + 2 < n && t[i + 1] == c && t[i + 2] == c;
        uint32_t end;
        if (ik) {
            // A closed f-string or t-string is jumped over whole, after its line ends have been
            // counted.
            std::optional<uint32_t> e = find_fstring_end(t, i);
            if (e) {
                for (uint32_t k = i; k < *e; ++k)
                    if (t[k] == '\n' || (t[k] == '\r' && at(t, k + 1) != '\n')) ++line;
                i = *e;
                continue;
            }
            // An open bracket of a replacement field on the literal's line.
            uint32_t stop = triple ? n : line_end_from(t, i);
            // Offsets of the brackets still open, the field's own '{' first; `field` is the
            // matching depth. For an unclosed `f"{a[1` the stack is 2, 4 and the '[' at offset 4
            // is reported.
            std::vector<uint32_t> open;
            uint32_t field = 0;
            for (uint32_t k = i + (triple ? 3 : 1); k < stop; ++k) {
                char ch = t[k];
                if (field == 0) {
                    if (ch == '{' && at(t, k + 1) != '{') {
                        field = 1;
                        open.push_back(k);
                    } else if (ch == '{') {
                        ++k;
                    }
                    continue;
                }
                // Inside a field a quote starts a nested string, whose brackets must not be
                // counted. The minus one makes up for the loop's own increment.
                if (is_quote(ch)) {
                    k = skip_string_literal(t, k) - 1;
                    continue;
                }
                if (is_open_bracket(ch)) {
                    ++field;
                    open.push_back(k);
                } else if (is_close_bracket(ch) && !open.empty()) {
                    open.pop_back();
                    --field;
                }
            }
            // An open field takes precedence over the unterminated-literal message, but only on a
            // single-line literal; a triple-quoted one falls through to the wording below.
            if (!open.empty() && !triple) {
                auto d =
                    make_diagnostic(fmt::format("'{}' was never closed", t[open.back()]), open.back(), open.back());
                d->open_bracket = true;
                return d;
            }
            end = stop;
        } else {
            end = skip_string_literal(t, i);
            // A triple-quoted literal is closed when it ends in three quotes
            // after its opening ones.
            bool closed = triple && string_literal_close(t, i).has_value();
            // A single-quoted literal also ends, unterminated, at a line feed.
            if (!triple) {
                // Scans for the closing quote by hand, so that escaped quotes are noticed and each
                // backslash-continued line advances `line`.
                uint32_t k = i + 1;
                bool escaped_quote = false;
                while (k < n && t[k] != c && t[k] != '\n' && !(t[k] == '\r' && at(t, k + 1) != '\n')) {
                    if (t[k] == '\\') {
                        // Remembered for the hint: in `'abc\'` the last quote is escaped, so the
                        // literal runs on and the message asks about the end quote.
                        if (at(t, k + 1) == static_cast<unsigned char>(c)) escaped_quote = true;
                        // For a backslash before CR LF, this step moves onto the CR so that the
                        // following jump of two lands after the LF and the pair counts as one
                        // line.
                        if (k + 1 < n && t[k + 1] == '\r' && at(t, k + 2) == '\n') ++k;
                        if (k + 1 < n && (t[k + 1] == '\n' || t[k + 1] == '\r')) ++line;
                        k += 2;
                        continue;
                    }
                    ++k;
                }
                if (k < n && t[k] == c) {
                    i = k + 1;
                    continue;
                }
                auto d = make_diagnostic(unterminated_message(kind, line, false, escaped_quote), i, i);
                // The mark needs the scan to have reached the end of the text; a literal stopped
                // by a line end cannot be completed by more input. The test is >= because a final
                // backslash can carry k past n.
                d->open_literal = k >= n && open_literal_allowed(t, i, false, mode);
                return d;
            }
            if (closed) {
                for (uint32_t k = i; k < end; ++k)
                    if (t[k] == '\n' || (t[k] == '\r' && at(t, k + 1) != '\n')) ++line;
                i = end;
                continue;
            }
        }
        // Unclosed to the end of the text (or, for a single-quoted
        // interpolated literal, to its line end).
        if (!triple) {
            // Reached by single-line f-strings and t-strings with no field left open. They do not
            // get the `open_literal` mark.
            auto d = make_diagnostic(unterminated_message(kind, line, false, false), i, i);
            return d;
        }
        uint32_t last_line = line;
        for (uint32_t k = i; k < n; ++k)
            if (t[k] == '\n' || (t[k] == '\r' && at(t, k + 1) != '\n')) ++last_line;
        auto d = make_diagnostic(unterminated_message(kind, last_line, true, false), i, i);
        d->open_literal = open_literal_allowed(t, i, true, mode);
        return d;
    }
    return std::nullopt;
}

// ---- phase 10: print and exec without parentheses ----------------------------------------

std::optional<Diagnostic> phase_print_exec(Text t) {
    std::optional<Diagnostic> found;
    walk_code(t, [&](uint32_t i) -> uint32_t {
        if (!is_ident_start(at(t, i))) return i + 1;
        uint32_t e = identifier_end(t, i);
        Text w = t.substr(i, e - i);
        // An attribute such as `obj.print` is a different name and gets no hint.
        if ((w != "print" && w != "exec") || (i > 0 && t[i - 1] == '.')) return e;
        if (!is_inline_blank(t[e])) return e;
        uint32_t o = skip_blanks(t, e);
        uint32_t c = at(t, o);
        // The operand must start like a name, number, string, list or braces. `print (x)` and
        // `print -1` are valid expressions and so must not match.
        bool operand = is_ident_byte(c) || is_quote(static_cast<char>(c)) || c == '[' || c == '{';
        // A keyword here means `print` is being used as a plain name, as in `print if x else y`.
        if (!operand || word_at(t, o, "if") || word_at(t, o, "in") || word_at(t, o, "is") || word_at(t, o, "and") ||
            word_at(t, o, "or") || word_at(t, o, "for") || word_at(t, o, "else") || word_at(t, o, "not") ||
            word_at(t, o, "as"))
            return e;
        // A bracketed operand with a '.' directly before a closing bracket, blanks aside, gets no
        // hint, as in `print [a.]`. If the operand's bracket does not close, the search runs to
        // the end of the text.
        if (c == '[' || c == '{') {
            std::optional<uint32_t> close = matching_bracket_end(t, o, static_cast<uint32_t>(t.size()));
            uint32_t limit = close ? *close : static_cast<uint32_t>(t.size());
            for (uint32_t k = o + 1; k < limit; ++k) {
                if (is_quote(t[k]) || t[k] == '#') {
                    k = skip_trivia(t, k) - 1;
                    continue;
                }
                if (t[k] == '.') {
                    uint32_t m = skip_blanks(t, k + 1);
                    if (is_close_bracket(static_cast<char>(at(t, m)))) return e;
                }
            }
        }
        // The range covers just the word `print` or `exec`, not its operand.
        found = make_diagnostic(fmt::format("Missing parentheses in call to '{0}'. Did you mean {0}(...)?", w), i, e);
        return UINT32_MAX;
    });
    return found;
}

}  // namespace

// More lenient than phase_brackets: a closer removes the top of the stack without comparing kinds,
// and one with nothing open is ignored. `([)` therefore yields the '(' at offset 0.
std::optional<std::pair<char, uint32_t>> find_unclosed_bracket(Text t) {
    std::vector<std::pair<char, uint32_t>> stack;
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = c == '#' ? next_line_end(t, i) : skip_string_literal(t, i);
            continue;
        }
        if (is_open_bracket(c))
            stack.push_back({c, i});
        else if (is_close_bracket(c) && !stack.empty())
            stack.pop_back();
        ++i;
    }
    if (stack.empty()) return std::nullopt;
    return stack.back();
}

// Works in two stages. Stage A collects findings from independent scans and returns the earliest;
// stage B runs only when none was found and goes by the core error's kind. If nothing applies, the
// default verdict keeps the core error.
FailureVerdict analyse_failure(const parser::ParseError& core, parser::SharedSource* source, uint8_t mode) {
    Text t = source->text;
    FailureVerdict v;
    // Fills the shared verdict `v` and returns a copy. The positions are computed before the
    // diagnostic is moved away.
    auto located = [&](Diagnostic d) {
        v.kind = VerdictKind::Message;
        v.start = offset_position(source, d.range.start);
        v.end = offset_position(source, d.range.end);
        v.diagnostic = std::move(d);
        return v;
    };

    // Stage A: tokenizer-level candidates, the earliest wins.
    Best best;
    best.offer(phase_numbers(t), 0);
    best.offer(phase_prefixes(t), 0);
    best.offer(phase_characters(t), 0);
    BracketFindings brackets = phase_brackets(t);
    best.offer(std::move(brackets.mismatch), 0);
    // These three checks form a chain, not a contest: the first one that finds something supplies
    // the candidate, even if a later check would have found something earlier in the text.
    std::optional<Diagnostic> literal_finding = phase_named_escapes(t);
    if (!literal_finding) literal_finding = check_fstring_fields(t);
    if (!literal_finding) literal_finding = phase_mixed_literals(t, core);
    const bool literal_phases_found = literal_finding.has_value();
    best.offer(std::move(literal_finding), 1);
    // Skipped for a line-continuation error, which stage B words itself, and when a literal check
    // has already found a fault.
    if (!literal_phases_found && !is_lexical(core, LexicalErrorKind::LineContinuation))
        best.offer(find_unterminated_string(t, mode), 1);
    // Computed here although it is reported only in stage B, because a missing indented block also
    // suppresses the print/exec hint. Errors that are already about indentation do not ask for it.
    std::optional<Diagnostic> block;
    if (core.error.kind != ParseErrorKind::UnexpectedIndentation &&
        !is_lexical(core, LexicalErrorKind::UnindentMismatch))
        block = indented_block_rule(t, core);
    // A tokenizer-level finding rules the hint out wherever it stands; a finding inside a literal
    // merely competes with it by position.
    if (!block && !(best.held && best.held->cls == 0)) best.offer(phase_print_exec(t), 2);
    // An open bracket is offered only against nothing or the hint, and then the earlier start
    // wins: in `foo(print x` the '(' at 3 beats the hint at 4, while in `print [1` the hint at 0
    // stays.
    if (!literal_phases_found && (!best.held || best.held->cls == 2)) best.offer(std::move(brackets.never_closed), 0);
    if (best.held) return located(std::move(best.held->d));

    // Stage B.
    if (is_lexical(core, LexicalErrorKind::LineContinuation)) {
        v.kind = VerdictKind::Message;
        // In "exec" mode an error that starts on the last byte of the text is an end of input,
        // placed at the line's end. Otherwise the error is placed one byte after the core error's
        // start.
        if (mode == 0 && !t.empty() && core.range.start + 1 >= t.size()) {
            v.diagnostic.message = "unexpected EOF while parsing";
            v.start = v.end = line_end_position(source, core.range.start);
        } else {
            v.diagnostic.message = "unexpected character after line continuation character";
            v.start = v.end = offset_position(source, core.range.start + 1);
        }
        v.diagnostic.range = {core.range.start, core.range.start};
        return v;
    }
    if (auto d = find_unterminated_string(t, mode)) return located(std::move(*d));
    if (block) return located(std::move(*block));
    if (is_lexical(core, LexicalErrorKind::UnexpectedEof)) {
        if (auto b = find_unclosed_bracket(t)) {
            Diagnostic d;
            d.message = fmt::format("'{}' was never closed", b->first);
            d.range = {b->second, b->second};
            d.open_bracket = true;
            located(std::move(d));
            // The diagnostic's range is empty, so the end is widened by hand to cover the bracket,
            // one column on the same line.
            v.end = {v.start.line, v.start.column + 1};
            return v;
        }
        // With no bracket open the core error keeps its kind and moves to the end of its line.
        v.kind = VerdictKind::KeepCoreRelocated;
        v.start = v.end = line_end_position(source, core.range.start);
        return v;
    }
    // Tried only after the lexical cases above, so a grammar rule does not replace one of their
    // messages.
    if (auto d = apply_grammar_rules(t, core, mode)) return located(std::move(*d));
    // Rewording and relocation of the remaining core errors.
    if (is_lexical(core, LexicalErrorKind::NonAsciiBytes)) {
        uint32_t s = core.range.start;
        // The literal holding the error start.
        bool found = false;
        each_string_literal(t, [&](uint32_t q, uint32_t e) {
            // Literals ending before the error are passed over, and one starting after it stops
            // the search. The one that contains it gives the new range, prefix included.
            if (q > s || s >= e) return q <= s;
            v.kind = VerdictKind::KeepCoreRelocated;
            v.start = offset_position(source, string_prefix_start(t, q));
            v.end = offset_position(source, e);
            found = true;
            return false;
        });
        if (found) return v;
    }
    if (is_lexical(core, LexicalErrorKind::UnindentMismatch)) {
        v.kind = VerdictKind::KeepCoreRelocated;
        // An unindent mismatch is shown at the end of the offending line, not at the core error's
        // start.
        v.start = v.end = line_end_position(source, core.range.start);
        return v;
    }
    return v;
}

}  // namespace dz::diag
