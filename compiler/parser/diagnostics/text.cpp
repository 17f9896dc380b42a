/*
 * Scans raw Python-style source by byte offset, with no token stream, to find where strings,
 * comments, words and brackets end. The string skippers are the base: a caller stands on an
 * opening quote, the prefix is read backwards from it, and f or t literals go to a scanner that
 * follows replacement fields while others get a plain search for the closing quote. The top-level
 * searches and the bracket matcher hop over strings and comments this way, so brackets and
 * operators inside quotes don't count as code. Nothing is kept between calls. For an unclosed
 * string the finders return nullopt, while the skippers return the text size.
 */
#include "compiler/parser/diagnostics/text.h"
#include <algorithm>

namespace dz::diag {

namespace {

// Bounds the recursion in find_fstring_end, where each level keeps a 64-entry field array on the
// stack.
constexpr uint32_t kMaxStringNesting = 256;

bool prefix_letter(char c) {
    switch (c | 0x20) {
        case 'b':
        case 'f':
        case 'r':
        case 't':
        case 'u': return true;
        default: return false;
    }
}

}  // namespace

// Walks back over at most two prefix letters and does not check what stands before them;
// string_prefix_kind makes that check.
uint32_t string_prefix_start(Text t, uint32_t quote) {
    uint32_t p = quote;
    while (p > 0 && quote - p < 2 && prefix_letter(t[p - 1])) --p;
    return p;
}

// Returns lowercase 'f' or 't' when the literal has replacement fields, and 0 for plain, raw,
// bytes and invalid prefixes. For `Rf"` both letters are accepted and the result is 'f'; for `bf"`
// the 'b' gives 0.
char string_prefix_kind(Text t, uint32_t quote) {
    uint32_t p = string_prefix_start(t, quote);
    if (p == quote) return 0;
    // The letters are the tail of a longer name, as in `abf"`, so they are no prefix.
    if (p > 0 && is_ident_byte(static_cast<unsigned char>(t[p - 1]))) return 0;
    char kind = 0;
    for (uint32_t i = p; i < quote; ++i) {
        char c = static_cast<char>(t[i] | 0x20);
        if (c == 'f' || c == 't') {
            if (kind) return 0;
            kind = c;
        } else if (c != 'r') {
            return 0;
        }
    }
    if (quote - p == 2 && (t[p] | 0x20) != 'r' && (t[p + 1] | 0x20) != 'r') return 0;
    return kind;
}

std::optional<uint32_t> string_literal_close(Text t, uint32_t quote) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    const char q = t[quote];
    // An empty `""` must not pass for a triple quote, hence the test of the third byte. With `""`
    // at 0 the scan starts at 1, sees the closing quote and returns 2.
    const bool triple = quote + 2 < n && t[quote + 1] == q && t[quote + 2] == q;
    uint32_t i = quote + (triple ? 3 : 1);
    while (i < n) {
        char c = t[i];
        if (c == '\\') {
            // The byte after a backslash can't close the literal, and this holds for raw strings
            // too. The step may pass n, which just ends the loop.
            i += 2;
            continue;
        }
        if (c == q) {
            if (!triple) return i + 1;
            if (i + 2 < n && t[i + 1] == q && t[i + 2] == q) return i + 3;
        }
        ++i;
    }
    return std::nullopt;
}

uint32_t skip_string_literal(Text t, uint32_t quote) {
    std::optional<uint32_t> e = string_literal_close(t, quote);
    return e ? *e : static_cast<uint32_t>(t.size());
}

// Returns the offset past the closing quote, or nullopt if the literal doesn't close or a nesting
// limit is hit. In `f"{x:{w}}"` with the quote at 1, the first '{' pushes a field at depth 1, ':'
// turns it to its specification, the second '{' pushes depth 2, the two '}' pop both, and the
// quote at 9 gives 10.
std::optional<uint32_t> find_fstring_end(Text t, uint32_t quote, uint32_t depth) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    if (depth > kMaxStringNesting) return std::nullopt;
    const char q = t[quote];
    const bool triple = quote + 2 < n && t[quote + 1] == q && t[quote + 2] == q;
    uint32_t i = quote + (triple ? 3 : 1);
    // Brackets open inside replacement fields; a field's own depth is where
    // its '{' sits, and `spec` marks a field in its format specification.
    struct Field {
        uint32_t depth;
        bool spec;
    };
    Field fields[64];
    uint32_t nfields = 0;
    uint32_t brackets = 0;
    auto closes_here = [&](uint32_t k) {
        if (t[k] != q) return false;
        return !triple || (k + 2 < n && t[k + 1] == q && t[k + 2] == q);
    };
    while (i < n) {
        char c = t[i];
        // Bytes count as literal text outside all fields and also in a format specification, since
        // a specification can hold nested fields but no bare expression.
        const bool in_literal = nfields == 0 || (fields[nfields - 1].spec && brackets == fields[nfields - 1].depth);
        if (in_literal) {
            if (c == '\\') {
                i += 2;
                continue;
            }
            // This also applies within a specification, so the enclosing quote ends the literal
            // there even though its field is still open.
            if (closes_here(i)) return i + (triple ? 3 : 1);
            if (!triple && (c == '\n' || c == '\r')) return std::nullopt;
            if (c == '{') {
                // A doubled brace is an escape only outside fields; within a specification each
                // '{' opens a nested field.
                if (nfields == 0 && i + 1 < n && t[i + 1] == '{') {
                    i += 2;
                    continue;
                }
                if (nfields == 64) return std::nullopt;
                ++brackets;
                // The depth is stored after the increment, so it counts the field's own brace. The
                // field is back at its own level whenever brackets equals that value.
                fields[nfields++] = {brackets, false};
                ++i;
                continue;
            }
            if (c == '}') {
                if (nfields == 0) {
                    // A lone '}' outside any field is passed over as text instead of failing the
                    // scan.
                    i += (i + 1 < n && t[i + 1] == '}') ? 2 : 1;
                    continue;
                }
                --nfields;
                --brackets;
                ++i;
                continue;
            }
            ++i;
            continue;
        }
        // Inside a replacement field's expression.
        Field& f = fields[nfields - 1];
        if (is_quote(c)) {
            // Inside a field every quote opens a nested literal, even the
            // quote of the enclosing one.
            if (string_prefix_kind(t, i)) {
                std::optional<uint32_t> e = find_fstring_end(t, i, depth + 1);
                if (!e) return std::nullopt;
                i = *e;
            } else {
                i = skip_string_literal(t, i);
            }
            continue;
        }
        if (c == '#') {
            // Quotes and braces in a comment must not be counted. The scan resumes on the line
            // break itself.
            i = next_line_end(t, i);
            continue;
        }
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++brackets;
        } else if (c == ')' || c == ']') {
            // A stray closer can't take the count below the field's depth, which would break the
            // comparisons that recognise its closing brace.
            if (brackets > f.depth) --brackets;
        } else if (c == '}') {
            if (brackets > f.depth) {
                --brackets;
            } else {
                --nfields;
                --brackets;
            }
        } else if (c == ':' && brackets == f.depth && !(i + 1 < n && t[i + 1] == '=')) {
            // Only a colon at the field's own depth gets here, so the one in `a[1:2]` or in a dict
            // display remains part of the expression.
            f.spec = true;
        } else if (c == '!' && brackets == f.depth && !(i + 1 < n && t[i + 1] == '=')) {
            // A conversion: the field goes on to ':' or '}'.
        } else if (!triple && c == '\n' && brackets == f.depth) {
            // A single-quoted literal may hold line breaks only inside brackets.
        }
        ++i;
    }
    return std::nullopt;
}

uint32_t skip_any_string(Text t, uint32_t quote) {
    if (string_prefix_kind(t, quote)) {
        std::optional<uint32_t> e = find_fstring_end(t, quote);
        return e ? *e : static_cast<uint32_t>(t.size());
    }
    return skip_string_literal(t, quote);
}

// Both neighbours must be non-word bytes, so `in` is not found inside `print`.
bool word_at(Text t, uint32_t i, std::string_view word) {
    if (i + word.size() > t.size() || t.substr(i, word.size()) != word) return false;
    if (i > 0 && is_word_byte(static_cast<unsigned char>(t[i - 1]))) return false;
    return !is_word_byte(static_cast<unsigned char>(at(t, i + static_cast<uint32_t>(word.size()))));
}

uint32_t skip_blanks(Text t, uint32_t i) {
    while (i < t.size() && is_inline_blank(t[i])) ++i;
    return i;
}

uint32_t skip_all_blanks(Text t, uint32_t i) {
    while (i < t.size() && is_blank(t[i])) ++i;
    return i;
}

// Returns the offset of the line break, not the one after it, or the text size on the last line.
// For a CR LF pair that is the CR.
uint32_t next_line_end(Text t, uint32_t i) {
    size_t lf = t.find_first_of("\r\n", i);
    return lf == Text::npos ? static_cast<uint32_t>(t.size()) : static_cast<uint32_t>(lf);
}

// A result equal to i means no identifier starts there, which includes a leading digit if
// is_ident_start rejects it.
uint32_t identifier_end(Text t, uint32_t i) {
    if (i >= t.size() || !is_ident_start(static_cast<unsigned char>(t[i]))) return i;
    while (i < t.size() && is_ident_byte(static_cast<unsigned char>(t[i]))) ++i;
    return i;
}

// A range of blanks only collapses to an empty one at its original end, because the first loop
// runs up to e.
ast::TextRange trim_blanks_range(Text t, ast::TextRange r) {
    uint32_t s = r.start, e = r.end;
    while (s < e && is_blank(t[s])) ++s;
    while (e > s && is_blank(t[e - 1])) --e;
    return {s, e};
}

// Takes the opening quote and the offset past the literal, and returns the range between the
// delimiters. For an unclosed `"abc` with end 4, the last byte is 'c' and not a quote, so the body
// is 1 to 4 rather than 1 to 3.
Body literal_body(Text t, uint32_t quote, uint32_t end) {
    const char q = t[quote];
    const bool triple = quote + 2 < t.size() && t[quote + 1] == q && t[quote + 2] == q;
    const uint32_t w = triple ? 3 : 1;
    uint32_t s = quote + w;
    uint32_t e = end >= s + w ? end - w : s;
    if (end > t.size()) e = static_cast<uint32_t>(t.size());
    // An unclosed literal's body runs to its end.
    bool closed = end >= s + w && t.substr(end - w, w) == std::string_view(&t[quote], w);
    if (!closed) e = std::max(s, std::min<uint32_t>(end, static_cast<uint32_t>(t.size())));
    return {s, e, triple};
}

// Returns i unchanged when neither a string nor a comment starts there, so a loop must test for
// those first or advance by itself.
uint32_t skip_trivia(Text t, uint32_t i) {
    if (i >= t.size()) return i;
    if (is_quote(t[i])) return skip_any_string(t, i);
    if (t[i] == '#') return next_line_end(t, i);
    return i;
}

namespace {

// Walks top-level bytes from `from` to `limit`, calling `hit(i)` at each one
// outside strings, comments and brackets opened after `from`.
template <class F>
std::optional<uint32_t> top_level_walk(Text t, uint32_t from, uint32_t limit, F hit) {
    limit = std::min<uint32_t>(limit, static_cast<uint32_t>(t.size()));
    uint32_t depth = 0;
    uint32_t i = from;
    while (i < limit) {
        char c = t[i];
        if (is_quote(c)) {
            // The predicate sees the opening quote before the string is skipped, so a search can
            // stop on a quote.
            if (depth == 0 && hit(i)) return i;
            i = skip_any_string(t, i);
            continue;
        }
        if (c == '#') {
            // A comment at top level ends the search; one inside brackets is skipped, since the
            // bracketed code goes on below it.
            if (depth == 0) return std::nullopt;
            i = next_line_end(t, i);
            continue;
        }
        // Testing before the depth changes lets a search find a top-level bracket, even the
        // unmatched closer that would otherwise end the walk.
        if (depth == 0 && hit(i)) return i;
        if (is_open_bracket(c)) {
            ++depth;
        } else if (is_close_bracket(c)) {
            if (depth == 0) return std::nullopt;
            --depth;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace

// The limit applies to the first byte of the word; the rest may lie beyond it.
std::optional<uint32_t> find_top_level_word(Text t, uint32_t from, uint32_t limit, std::string_view word) {
    return top_level_walk(t, from, limit, [&](uint32_t i) { return word_at(t, i, word); });
}

std::optional<uint32_t> find_top_level_char(Text t, uint32_t from, uint32_t limit, char c) {
    return top_level_walk(t, from, limit, [&](uint32_t i) { return t[i] == c; });
}

// Skips the walrus operator: in `x:=1:` the colon at 1 is passed over and 4 is returned.
std::optional<uint32_t> find_top_level_colon(Text t, uint32_t from, uint32_t limit) {
    return top_level_walk(t, from, limit, [&](uint32_t i) { return t[i] == ':' && at(t, i + 1) != '='; });
}

// The offset must be that of an opening bracket, as depth is unsigned and a closer seen first
// would wrap it. Bracket kinds are not compared. For `(a[1])` at 0 the result is 6.
std::optional<uint32_t> matching_bracket_end(Text t, uint32_t open, uint32_t limit) {
    limit = std::min<uint32_t>(limit, static_cast<uint32_t>(t.size()));
    uint32_t depth = 0;
    uint32_t i = open;
    while (i < limit) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (is_open_bracket(c)) {
            ++depth;
        } else if (is_close_bracket(c)) {
            if (--depth == 0) return i + 1;
        }
        ++i;
    }
    return std::nullopt;
}

// Judges only the last non-blank byte between floor and i, and answers false when there is none.
bool follows_operand(Text t, uint32_t i, uint32_t floor) {
    while (i > floor && is_inline_blank(t[i - 1])) --i;
    if (i <= floor) return false;
    unsigned char c = static_cast<unsigned char>(t[i - 1]);
    return is_ident_byte(c) || c == ')' || c == ']';
}

}  // namespace dz::diag

namespace dz::diag {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The next byte rules out the first half of `==`, the previous byte its second half and also `!=`,
// `:=`, `<=` and `>=`. An augmented `+=` does count.
bool single_equal_at(Text t, uint32_t i) {
    if (t[i] != '=' || at(t, i + 1) == '=') return false;
    if (i == 0) return true;
    char b = t[i - 1];
    return b != '!' && b != ':' && b != '<' && b != '=' && b != '>';
}

// Finds the assignment sign in a slice of source: `f(a=1) = 2` gives 7, because the first '=' is
// inside brackets. The end is not clamped here, so e must not exceed the text size.
std::optional<uint32_t> first_top_level_single_equal(Text t, uint32_t s, uint32_t e) {
    uint32_t depth = 0;
    for (uint32_t i = s; i < e;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (depth == 0 && word_at(t, i, "lambda")) {
            // Parameter defaults as in `lambda a=1: a` would look like assignments, so the scan
            // jumps past the lambda's colon. With no colon before e, the search ends empty.
            std::optional<uint32_t> colon = find_top_level_colon(t, i + 6, e);
            i = colon ? *colon + 1 : e;
            continue;
        }
        if (is_open_bracket(c))
            ++depth;
        else if (is_close_bracket(c) && depth > 0)
            --depth;
        else if (depth == 0 && single_equal_at(t, i))
            return i;
        ++i;
    }
    return std::nullopt;
}

}  // namespace dz::diag
