// The parameter-list rules of `def` and `lambda` after a failed parse.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

namespace {

using Found = std::optional<Diagnostic>;

// End of the item starting at `i`: the next top-level comma or the list end.
uint32_t item_end(Text t, uint32_t i, uint32_t end) { return find_top_level_char(t, i, end, ',').value_or(end); }

// A "==" is passed over two bytes at a time, so its second '=' is not taken for the one that
// starts a default; in "a: x == y = 1" the last '=' is returned.
std::optional<uint32_t> item_equal(Text t, uint32_t i, uint32_t end) {
    std::optional<uint32_t> eq = find_top_level_char(t, i, end, '=');
    while (eq && at(t, *eq + 1) == '=') eq = find_top_level_char(t, *eq + 2, end, '=');
    return eq;
}

// Walks the list item by item from s to e, which excludes the enclosing brackets or the lambda's
// colon, and returns the first finding. The flags carry what earlier items allow later ones.
Found check_parameter_list(Text t, uint32_t s, uint32_t e, bool lambda) {
    bool seen_default = false, seen_slash = false, seen_kwarg = false, seen_star = false;
    const char* after_kwarg = "arguments cannot follow var-keyword argument";
    // Reports an '=' with no value before the item's end. A lambda whose list ends right there, as
    // in lambda x=: x, gets the plain wording.
    auto empty_default = [&](uint32_t eq, uint32_t end) -> Found {
        uint32_t v = skip_all_blanks(t, eq + 1);
        char c = static_cast<char>(at(t, v));
        if (v < end && c != ')' && c != ',' && c != ':') return std::nullopt;
        if (lambda && c == ':') return make_diagnostic("invalid syntax", eq, eq + 1);
        return make_diagnostic("expected default value expression", eq, eq + 1);
    };
    for (uint32_t i = s; i < e;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (is_blank(c) || c == ',') {
            ++i;
            continue;
        }
        if (is_ident_start(static_cast<unsigned char>(c))) {
            uint32_t name_end = identifier_end(t, i);
            // Nothing may follow the double-starred parameter, so names, stars and slashes test
            // this before their own rules.
            if (seen_kwarg) return make_diagnostic(after_kwarg, i, name_end);
            uint32_t end = item_end(t, i, e);
            if (std::optional<uint32_t> eq = item_equal(t, name_end, end)) {
                if (Found d = empty_default(*eq, end)) return d;
                seen_default = true;
            } else if (seen_default && !seen_star) {
                // In def f(a=1, b) this marks b. After a star the parameters are passed by
                // keyword, so def f(a=1, *, b) is accepted.
                return make_diagnostic("parameter without a default follows parameter with a default", i, name_end);
            }
            // Jumps past the annotation and default too, so that names inside them are not read as
            // parameters.
            i = std::max(end, i + 1);
            continue;
        }
        if (c == '(') {
            // Without a closing bracket at most two bytes are marked, and not past the list's end.
            std::optional<uint32_t> close = matching_bracket_end(t, i, e);
            return make_diagnostic(lambda ? "Lambda expression parameters cannot be parenthesized"
                                          : "Function parameters cannot be parenthesized",
                                   i, close ? *close : std::min(i + 2, e));
        }
        if (c == '*') {
            const bool two = at(t, i + 1) == '*';
            const uint32_t star_end = i + (two ? 2 : 1);
            if (seen_kwarg) return make_diagnostic(after_kwarg, i, star_end);
            uint32_t n = skip_blanks(t, star_end);
            uint32_t ne = identifier_end(t, n);
            Text name = t.substr(n, ne - n);
            if (name == "True" || name == "False" || name == "None") return make_diagnostic("invalid syntax", n, ne);
            uint32_t end = item_end(t, i, e);
            std::optional<uint32_t> eq = item_equal(t, star_end, end);
            if (two) {
                if (eq) return make_diagnostic("var-keyword argument cannot have default value", i, star_end);
                seen_kwarg = true;
            } else {
                if (ne == n) {
                    // A bare star needs a named parameter after it.
                    uint32_t k = skip_all_blanks(t, star_end);
                    char nc = static_cast<char>(at(t, k));
                    bool bare_end = k >= e || nc == ')' || nc == ':';
                    if (nc == ',') {
                        uint32_t m = skip_all_blanks(t, k + 1);
                        // A trailing comma or a double star does not supply the named parameter,
                        // so (*,) and (*, **k) are reported as well as (*).
                        bare_end = m >= e || t.substr(m, 2) == "**";
                    }
                    if (bare_end) return make_diagnostic("named arguments must follow bare *", i, star_end);
                }
                if (eq) return make_diagnostic("var-positional argument cannot have default value", i, star_end);
                seen_star = true;
            }
            i = std::max(end, i + 1);
            continue;
        }
        if (c == '/') {
            if (seen_kwarg) return make_diagnostic(after_kwarg, i, i + 1);
            if (seen_slash) return make_diagnostic("/ may appear only once", i, i + 1);
            uint32_t k = skip_blanks(t, i + 1);
            if (at(t, k) == '*') return make_diagnostic("expected comma between / and *", k, k + 1);
            seen_slash = true;
            ++i;
            continue;
        }
        // Named and starred items jump past their own '=', so one met here follows no parameter
        // name.
        if (c == '=') {
            if (Found d = empty_default(i, e)) return d;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace

// Finds each def and lambda keyword in code, works out where its list begins and ends, and hands
// the inside to check_parameter_list; the first finding stops the walk.
Found check_parameter_lists(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    Found found;
    walk_code(t, [&](uint32_t i) -> uint32_t {
        if (!is_ident_start(static_cast<unsigned char>(t[i]))) return i + 1;
        uint32_t we = identifier_end(t, i);
        if (word_at(t, i, "def")) {
            // The name, optional type parameters, then the list.
            uint32_t k = skip_blanks(t, identifier_end(t, skip_blanks(t, we)));
            if (at(t, k) == '[') {
                std::optional<uint32_t> close = matching_bracket_end(t, k, n);
                k = skip_blanks(t, close ? *close : n);
            }
            if (at(t, k) == '(') {
                std::optional<uint32_t> close = matching_bracket_end(t, k, n);
                // The bracket's end is the offset after ')', so one is taken off to leave it out;
                // an unclosed list runs to the end of the text.
                uint32_t end = close ? *close - 1 : n;
                found = check_parameter_list(t, k + 1, end, false);
            }
        } else if (word_at(t, i, "lambda")) {
            std::optional<uint32_t> colon = find_top_level_colon(t, we, n);
            // With no colon the list is taken to end with the line.
            uint32_t end = colon ? *colon : line_end_from(t, we);
            found = check_parameter_list(t, we, end, true);
        }
        // Resuming right after the keyword, and not after the list, lets a lambda inside a default
        // value be checked on its own.
        return found ? UINT32_MAX : we;
    });
    return found;
}

}  // namespace dz::diag
