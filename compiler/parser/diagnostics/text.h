// Text routines shared by the diagnostics layer's scans: strings, comments,
// words and brackets over raw UTF-8 source text. Every routine is bounded by
// the text length; an unclosed string runs to the end of the text.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compiler/parser/ast.h"

namespace dz::diag {

using Text = std::string_view;

inline bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// `_`, an ASCII letter or digit.
inline bool is_word_byte(unsigned char c) { return c == '_' || is_ascii_letter(c) || is_digit(c); }
// A byte that can belong to an identifier (non-ASCII bytes included).
inline bool is_ident_byte(unsigned char c) { return is_word_byte(c) || c >= 0x80; }
inline bool is_ident_start(unsigned char c) { return c == '_' || is_ascii_letter(c) || c >= 0x80; }
inline bool is_quote(char c) { return c == '\'' || c == '"'; }
inline bool is_inline_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }
inline bool is_open_bracket(char c) { return c == '(' || c == '[' || c == '{'; }
inline bool is_close_bracket(char c) { return c == ')' || c == ']' || c == '}'; }
inline char partner_of(char close) { return close == ')' ? '(' : close == ']' ? '[' : '{'; }

inline uint32_t at(Text t, uint32_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u; }

// Kind of the string whose quote is at `quote`, judged by the letters before
// it: 'f' or 't' (an f-string or t-string, possibly raw), 0 otherwise.
char string_prefix_kind(Text t, uint32_t quote);
// Offset of the first prefix letter of the string whose quote is at `quote`.
uint32_t string_prefix_start(Text t, uint32_t quote);
// Past the closing quote of the plain literal opening at `quote`, or the
// text end. A backslash skips the byte after it.
uint32_t skip_string_literal(Text t, uint32_t quote);
// Past the closing quote, or none when the literal is not closed.
std::optional<uint32_t> string_literal_close(Text t, uint32_t quote);
// Past the closing quote of the f-string or t-string opening at `quote`
// (replacement fields followed), or none when it is not closed.
std::optional<uint32_t> find_fstring_end(Text t, uint32_t quote, uint32_t depth = 0);
// Either of the two by the literal's prefix; the text end when unclosed.
uint32_t skip_any_string(Text t, uint32_t quote);
// True when `word` stands at `i` as a whole word.
bool word_at(Text t, uint32_t i, std::string_view word);
uint32_t skip_blanks(Text t, uint32_t i);      // spaces, tabs, form feeds
uint32_t skip_all_blanks(Text t, uint32_t i);  // and CR, LF
// Offset of the next line end (LF or CR), or the text end.
uint32_t next_line_end(Text t, uint32_t i);
uint32_t identifier_end(Text t, uint32_t i);
ast::TextRange trim_blanks_range(Text t, ast::TextRange r);
// Offset of the opening quote(s) and body bounds of the literal whose
// quote is at `quote` and whose source ends at `end`.
struct Body {
    uint32_t start, end;
    bool triple;
};
Body literal_body(Text t, uint32_t quote, uint32_t end);

// Skips a string or comment starting at `i`: returns the offset after it, or
// `i` when neither starts there.
uint32_t skip_trivia(Text t, uint32_t i);

// First top-level occurrence (outside strings, comments and brackets opened
// after `from`) of `word`, `c` or a ':' that is not part of ':=', before
// `limit`. A comment at the top level ends the search; so does a closing
// bracket that closes a bracket opened before `from`.
std::optional<uint32_t> find_top_level_word(Text t, uint32_t from, uint32_t limit, std::string_view word);
std::optional<uint32_t> find_top_level_char(Text t, uint32_t from, uint32_t limit, char c);
std::optional<uint32_t> find_top_level_colon(Text t, uint32_t from, uint32_t limit);

// A '=' at `i` that assigns or binds (not part of '==', '!=', ':=', '<=' or
// '>=').
bool single_equal_at(Text t, uint32_t i);
// The first such '=' in t[s, e) outside strings, comments and brackets;
// a lambda's parameters (their defaults) are skipped.
std::optional<uint32_t> first_top_level_single_equal(Text t, uint32_t s, uint32_t e);

// The offset just past the bracket matching the one at `open` (strings and
// comments skipped), or none.
std::optional<uint32_t> matching_bracket_end(Text t, uint32_t open, uint32_t limit);

// True when the last non-blank byte before `i` (spaces, tabs, form feeds
// skipped) ends an operand: an identifier byte, ')' or ']'.
bool follows_operand(Text t, uint32_t i, uint32_t floor = 0);

}  // namespace dz::diag

namespace dz::diag {

// Calls f(i) at every offset of t[from, to) outside strings and comments; f
// returns the offset to go on from (at least the next byte), or UINT32_MAX to
// stop. The scans of the layer that step through code are built on it.
template <class F>
void walk_code(Text t, uint32_t from, uint32_t to, F f) {
    to = std::min<uint32_t>(to, static_cast<uint32_t>(t.size()));
    for (uint32_t i = from; i < to;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        uint32_t next = f(i);
        if (next == UINT32_MAX) return;
        i = std::max(next, i + 1);
    }
}
template <class F>
void walk_code(Text t, F f) {
    walk_code(t, 0, static_cast<uint32_t>(t.size()), f);
}

// The first offset of t[from, to) outside strings and comments where
// pred(i) holds, stepping one byte at a time; none when there is none.
template <class P>
std::optional<uint32_t> find_in_code(Text t, uint32_t from, uint32_t to, P pred) {
    std::optional<uint32_t> found;
    walk_code(t, from, to, [&](uint32_t i) -> uint32_t {
        if (!pred(i)) return i + 1;
        found = i;
        return UINT32_MAX;
    });
    return found;
}

// The offset after the token that starts at `i`, as far as the scans step:
// a whole identifier, else one byte.
inline uint32_t code_step(Text t, uint32_t i) {
    return is_ident_start(static_cast<unsigned char>(t[i])) ? std::max(identifier_end(t, i), i + 1) : i + 1;
}

// Calls f(i) at every offset of t[from, to) outside strings and comments;
// identifiers are visited at their first byte only. f returns false to stop.
template <class F>
void each_code_offset(Text t, uint32_t from, uint32_t to, F f) {
    walk_code(t, from, to, [&](uint32_t i) { return f(i) ? code_step(t, i) : UINT32_MAX; });
}

// Calls f(start, end) for each comma-separated item of t[s, e), split at the
// top-level commas only (not inside brackets, strings or comments); a
// trailing comma leaves an empty last item. f returns false to stop.
template <class F>
void each_top_level_item(Text t, uint32_t s, uint32_t e, F f) {
    for (uint32_t item = s;;) {
        std::optional<uint32_t> comma = find_top_level_char(t, item, e, ',');
        if (!f(item, comma.value_or(e)) || !comma) return;
        item = *comma + 1;
    }
}

// Calls f(i) at the opening quote of each string literal of t[from, to)
// outside comments (with `comments` false a '#' is an ordinary byte, as in
// the body of a literal); f returns the offset to go on from (at least the
// next byte), or UINT32_MAX to stop.
template <class F>
void walk_quotes(Text t, uint32_t from, uint32_t to, F f, bool comments = true) {
    to = std::min<uint32_t>(to, static_cast<uint32_t>(t.size()));
    for (uint32_t i = from; i < to;) {
        char c = t[i];
        if (c == '#' && comments) {
            i = next_line_end(t, i);
            continue;
        }
        if (!is_quote(c)) {
            ++i;
            continue;
        }
        uint32_t next = f(i);
        if (next == UINT32_MAX) return;
        i = std::max(next, i + 1);
    }
}

// Calls f(quote, end) for every string literal outside comments, in order,
// with the offset of its opening quote and the offset after it. f returns
// false to stop.
template <class F>
void each_string_literal(Text t, F f) {
    walk_quotes(t, 0, static_cast<uint32_t>(t.size()), [&](uint32_t i) {
        uint32_t e = std::max(skip_any_string(t, i), i + 1);
        return f(i, e) ? e : UINT32_MAX;
    });
}

// ASCII letters compared without regard to case.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace dz::diag
