// The grammar-level rules of the failure analysis: each looks for one
// construct Python rejects with a specific message, re-parsing the piece of
// text it found to learn its kind. They run in a fixed order; the first
// finding is the verdict.
#include <algorithm>

#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

namespace {

using parser::ParseErrorKind;
using Found = std::optional<Diagnostic>;

// Reads t[i] directly, so i must lie inside the text. A CR LF pair counts once, at its LF: in
// "a\r\nb" index 1 gives false and index 2 gives true, so line counters do not advance twice. A
// lone CR is a line end of its own.
bool is_line_end(Text t, uint32_t i) { return t[i] == '\n' || (t[i] == '\r' && at(t, i + 1) != '\n'); }

// Lines that do not start inside a string, with the bracket depth at
// their start; a line that continues the one before it (a backslash before
// the line end) counts one level deeper, as it starts no statement.
struct Line {
    uint32_t start, end;  // end: the line end (LF or CR) or the text end
    uint32_t depth;
    Text first_word;  // the identifier after the leading blanks
    // Offset of first_word, set even when no identifier stands there and first_word is empty. Its
    // distance from start is the indentation that rule_elif_after_else compares.
    uint32_t word_start;
};

// One pass over the text that keeps the bracket depth. A Line is opened when the scan reaches the
// first character after a line end, so a line end jumped over inside a string opens nothing. For
// "f(\n  a)\n" the result is a line at 0 with depth 0, one at 3 with depth 1, and an empty one at
// 8 with depth 0.
std::vector<Line> code_lines(Text t) {
    std::vector<Line> out;
    const uint32_t n = static_cast<uint32_t>(t.size());
    uint32_t depth = 0;
    uint32_t start = 0;
    bool in_line_start = true;
    bool continued = false;
    uint32_t backslash_at = UINT32_MAX;  // the last backslash outside strings and comments
    auto open_line = [&](uint32_t s) {
        Line l;
        l.start = s;
        l.end = line_end_from(t, s);
        l.depth = depth + (continued ? 1 : 0);
        l.word_start = skip_blanks(t, s);
        // Becomes an empty view when the line starts with something other than an identifier, so
        // the keyword comparisons of the line rules simply fail for it.
        l.first_word = t.substr(l.word_start, identifier_end(t, l.word_start) - l.word_start);
        out.push_back(l);
    };
    for (uint32_t i = 0; i < n;) {
        if (in_line_start) {
            open_line(start);
            in_line_start = false;
        }
        char c = t[i];
        // Strings and comments are jumped as a whole. Brackets inside them must not change depth,
        // and a backslash inside them must not mark the next line as continued.
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (c == '\\') backslash_at = i;
        if (is_open_bracket(c))
            ++depth;
        else if (is_close_bracket(c) && depth > 0)
            --depth;
        if (is_line_end(t, i)) {
            // For CR LF the line end is noticed at the LF, so the position is moved back to the CR
            // before looking for the backslash. In "a\\\r\n" the LF is at 3, before becomes 2, and
            // the backslash at 1 equals before - 1, which marks the next line as continued.
            const uint32_t before = (c == '\n' && i > 0 && t[i - 1] == '\r') ? i - 1 : i;
            // The test before > 0 also keeps before - 1 from wrapping round to UINT32_MAX, the
            // value that means no backslash has been seen.
            continued = before > 0 && backslash_at == before - 1;
            start = i + 1;
            in_line_start = true;
        }
        ++i;
    }
    // Adds the last, empty line of a text that ends in a line end, and the one line of an empty
    // text. The result therefore has at least one entry.
    if (in_line_start) open_line(start);
    // A string spanning lines may leave a line end before the next start.
    for (Line& l : out) l.end = std::max(l.end, l.start);
    return out;
}

// The first part of a target that cannot be assigned (or deleted).
const ast::Expr* first_invalid_part(const ast::Expr& e, bool del);

// Nested targets continue on fresh stack segments, as the parser did.
const ast::Expr* first_invalid_part_guarded(const ast::Expr& e, bool del) {
    const ast::Expr* out = nullptr;
    // The recursion of first_invalid_part goes through this function at each level of nesting, so
    // the stack check is made per level. Calling first_invalid_part directly from its own cases
    // would leave deeply nested lists and tuples on the caller's stack.
    maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { out = first_invalid_part(e, del); });
    return out;
}

// Walks depth first and left to right, so for the target `a, 1, f()` the result is the node of
// `1`. Null means that the whole target is acceptable, which includes an empty list or tuple. The
// result points into the tree of e, so the Fragment that owns the tree must outlive it.
const ast::Expr* first_invalid_part(const ast::Expr& e, bool del) {
    using K = ast::ExprKind;
    switch (e.kind) {
        case K::Name:
        case K::Attribute:
        case K::Subscript: return nullptr;
        // For `del` the star itself is the offending part. For an assignment the star is accepted
        // and its value is judged instead, so `*a` passes and `*f()` yields the call.
        case K::Starred: return del ? &e : first_invalid_part_guarded(*e.starred.value, del);
        case K::List:
            for (const ast::Expr& c : e.list.elts)
                if (const ast::Expr* p = first_invalid_part_guarded(c, del)) return p;
            return nullptr;
        case K::Tuple:
            for (const ast::Expr& c : e.tuple.elts)
                if (const ast::Expr* p = first_invalid_part_guarded(c, del)) return p;
            return nullptr;
        // Kinds that are not listed are refused, so a kind added to ExprKind later counts as an
        // invalid target until it gets a case of its own.
        default: return &e;
    }
}

// Tells which kinds get the longer message with "here" and the hint about '=='.
// rule_assignment_targets asks it only when the bad node is the whole target: `f() = 1` gets the
// hint, while `a, f() = 1` gets the plain "cannot assign to" form.
bool here_kind(const ast::Expr& e) {
    using K = ast::ExprKind;
    switch (e.kind) {
        case K::BoolOp:
        case K::BinOp:
        case K::UnaryOp:
        case K::Dict:
        case K::Set:
        case K::Yield:
        case K::YieldFrom:
        case K::Call:
        case K::FString:
        case K::TString:
        case K::StringLiteral:
        case K::BytesLiteral:
        case K::NumberLiteral:
        case K::EllipsisLiteral: return true;
        default: return false;
    }
}

Found over(std::string message, ast::TextRange r) { return make_diagnostic(std::move(message), r.start, r.end); }

// ---- B1 ---------------------------------------------------------------------------------

const char* const kBlockNames[][2] = {
    {"`if` statement", "'if' statement"},           {"`elif` clause", "'elif' statement"},
    {"`else` clause", "'else' statement"},          {"`for` statement", "'for' statement"},
    {"`with` statement", "'with' statement"},       {"`while` statement", "'while' statement"},
    {"`try` statement", "'try' statement"},         {"`except` clause", "'except' statement"},
    {"`finally` clause", "'finally' statement"},    {"`match` statement", "'match' statement"},
    {"`case` block", "'case' statement"},           {"`class` definition", "class definition"},
    {"function definition", "function definition"},
};

}  // namespace

// Recognises the error by the wording of the core parser, since its kind is the general
// OtherError. The text after the fixed head must equal a first column of kBlockNames exactly. If
// the parser's wording changes without the table, the function returns nothing and the later rules
// decide.
Found indented_block_rule(Text t, const parser::ParseError& core) {
    if (core.error.kind != ParseErrorKind::OtherError) return std::nullopt;
    constexpr std::string_view head = "Expected an indented block after ";
    Text text = core.error.text;
    if (text.substr(0, head.size()) != head) return std::nullopt;
    Text name = text.substr(head.size());
    const char* statement = nullptr;
    for (const auto& row : kBlockNames)
        if (name == row[0]) statement = row[1];
    if (!statement) return std::nullopt;
    // The last non-blank line before the error.
    uint32_t k = std::min<uint32_t>(core.range.start, static_cast<uint32_t>(t.size()));
    // Lines holding only a comment count as blank.
    while (true) {
        while (k > 0 && is_blank(t[k - 1])) --k;
        // ls goes back to the start of the line that ends at k. If its first character after the
        // blanks is '#', k moves to that start and the search goes on upwards. A comment after
        // code, as in `if x:  # note`, does not make the line blank, because the line does not
        // begin with the '#'.
        uint32_t ls = k;
        while (ls > 0 && t[ls - 1] != '\n' && t[ls - 1] != '\r') --ls;
        if (k == 0 || at(t, skip_blanks(t, ls)) != '#') break;
        k = ls;
    }
    uint32_t line = 1, line_start = 0;
    // Only line ends before the last non-blank character are counted, which gives the 1-based line
    // of the statement. For "x\nif a:\n" with the error at 8, k becomes 7 and last 6. The line end
    // at 1 is the only one passed, so line is 2 and line_start is 2.
    const uint32_t last = k > 0 ? k - 1 : 0;
    for (uint32_t i = 0; i < last; ++i)
        if (is_line_end(t, i)) {
            ++line;
            line_start = i + 1;
        }
    // The parser uses one name for both forms of the clause, so the star has to be read from the
    // source line found above. It is seen directly after the keyword or after a single space.
    if (name == "`except` clause") {
        uint32_t s = skip_blanks(t, line_start);
        Text l = t.substr(s);
        if (l.substr(0, 7) == "except*" || l.substr(0, 8) == "except *") statement = "'except*' statement";
    }
    // The message names the line of the statement, while the range stays that of the core error,
    // where the block was expected.
    return make_diagnostic(fmt::format("expected an indented block after {} on line {}", statement, line),
                           core.range.start, core.range.end);
}

namespace {

// ---- B3: comprehension element ------------------------------------------------------------

Found rule_comprehension_element(Text t) {
    // Visits each opening bracket outside strings and comments and looks at what stands in front
    // of a top-level `for` inside it. The callback returns true to go on and false to stop with
    // the finding, a convention shared by the other first_in_code rules here.
    return first_in_code(t, [&](uint32_t i, Found& found) {
        char c = t[i];
        if (!is_open_bracket(c)) return true;
        std::optional<uint32_t> close = matching_bracket_end(t, i, static_cast<uint32_t>(t.size()));
        // matching_bracket_end gives the position after the closing bracket, so one is subtracted
        // to get the end of the content. With no closing bracket the content runs to the end of
        // the text, which keeps the rule working on unfinished input.
        uint32_t end = close ? *close - 1 : static_cast<uint32_t>(t.size());
        std::optional<uint32_t> f = find_top_level_word(t, i + 1, end, "for");
        if (!f) return true;
        uint32_t s = skip_all_blanks(t, i + 1);
        if (at(t, s) == '*' && at(t, s + 1) == '*') {
            // The same two stars get a different verdict for each bracket. `{**d for ...}` is
            // reported on both stars, `(**d for ...)` on the word `for`, and `[**d for ...]` on
            // the first star only, with the wording for a single star.
            if (c == '{')
                found = make_diagnostic("dict unpacking cannot be used in dict comprehension", s, s + 2);
            else if (c == '(')
                found = make_diagnostic("invalid syntax", *f, *f + 3);
            else
                found = make_diagnostic("iterable unpacking cannot be used in comprehension", s, s + 1);
            return false;
        }
        if (at(t, s) == '*') {
            found = make_diagnostic("iterable unpacking cannot be used in comprehension", s, s + 1);
            return false;
        }
        // In `[a, b for a, b in x]` the comma at 2 stands before the `for`, so the range is 1 to 3
        // and covers `a,`. Parentheses are left out because there the comma may separate call
        // arguments. A top-level colon before the `for`, as in a dict comprehension, also rules
        // the message out.
        if (c != '(' && !find_top_level_colon(t, i + 1, *f)) {
            if (std::optional<uint32_t> comma = find_top_level_char(t, i + 1, *f, ',')) {
                found = make_diagnostic("did you forget parentheses around the comprehension target?", s, *comma + 1);
                return false;
            }
        }
        return true;
    });
}

// ---- B2 and B11: type parameter lists of definitions ---------------------------------------

// The `[` of a type parameter list: after `def`, `class` or `type` and a name.
std::optional<uint32_t> type_params_open(Text t, uint32_t kw, uint32_t kw_len) {
    uint32_t n = skip_blanks(t, kw + kw_len);
    uint32_t ne = identifier_end(t, n);
    // No identifier after the keyword means that it is not a definition here. `type(x)` and `type
    // = 1`, where `type` is an ordinary name, drop out at this point.
    if (ne == n) return std::nullopt;
    uint32_t b = skip_blanks(t, ne);
    if (at(t, b) != '[') return std::nullopt;
    return b;
}

// Looks for a bound on a starred type parameter, such as `*Ts: int` or `**P: int`. An unstarred
// `T: int` is legal and is passed over. Both callbacks return !found, so the first finding ends
// the inner walk over the items and then the outer walk over the text.
Found rule_type_param_bounds(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        uint32_t len = word_at(t, i, "def") ? 3 : word_at(t, i, "class") ? 5 : word_at(t, i, "type") ? 4 : 0;
        if (!len) return true;
        std::optional<uint32_t> open = type_params_open(t, i, len);
        if (!open) return true;
        std::optional<uint32_t> close = matching_bracket_end(t, *open, static_cast<uint32_t>(t.size()));
        uint32_t end = close ? *close - 1 : static_cast<uint32_t>(t.size());
        each_top_level_item(t, *open + 1, end, [&](uint32_t item, uint32_t item_end) {
            uint32_t s = skip_all_blanks(t, item);
            if (at(t, s) == '*') {
                const bool two = at(t, s + 1) == '*';
                uint32_t n = skip_blanks(t, s + (two ? 2 : 1));
                uint32_t ne = identifier_end(t, n);
                uint32_t colon = skip_blanks(t, ne);
                // The name must not be empty, and the colon must lie inside this item. Otherwise a
                // colon beyond the end of the item could be taken for its bound.
                if (ne > n && at(t, colon) == ':' && colon < item_end) {
                    const char* what = two ? "ParamSpec" : "TypeVarTuple";
                    ast::TextRange bound = trim_blanks_range(t, {colon + 1, item_end});
                    Fragment f = parse_fragment(t, bound.start, bound.end);
                    // A bound that parses as a tuple is called constraints, and anything else,
                    // including an empty or unparsable one, is called a bound. `def f[**P: (int,
                    // str)]()` therefore gives "cannot use constraints with ParamSpec", placed on
                    // the colon.
                    bool tuple = bound.start < bound.end && f.ok() && f.expr().kind == ast::ExprKind::Tuple;
                    found = make_diagnostic(fmt::format("cannot use {} with {}", tuple ? "constraints" : "bound", what),
                                            colon, colon + 1);
                }
            }
            return !found;
        });
        return !found;
    });
}

// When the brackets after a function name do not hold type parameters, the error is that '(' was
// expected where the '[' stands. The rule applies only if the list is closed and a '(' follows it.
// `def f[1]()` is reported on the '[', and `def f[T: int]()` is not.
Found rule_function_type_params(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (!word_at(t, i, "def")) return true;
        std::optional<uint32_t> open = type_params_open(t, i, 3);
        if (!open) return true;
        std::optional<uint32_t> close = matching_bracket_end(t, *open, static_cast<uint32_t>(t.size()));
        if (!close || at(t, skip_blanks(t, *close)) != '(') return true;
        // An empty list has its own message from the parser.
        const uint32_t end = *close - 1;
        if (skip_all_blanks(t, *open + 1) >= end) return true;
        // Each item: a name, optionally starred, with an optional bound and
        // an optional default.
        bool valid = true;
        each_top_level_item(t, *open + 1, end, [&](uint32_t item, uint32_t item_end) {
            uint32_t s = skip_all_blanks(t, item);
            if (at(t, s) == '*') s += at(t, s + 1) == '*' ? 2 : 1;
            s = skip_all_blanks(t, s);
            uint32_t ne = identifier_end(t, s);
            uint32_t after = skip_all_blanks(t, ne);
            // `T`, `T: int` and `T = int` pass. `1` fails because no name is read (ne equals s),
            // and `a.b` fails at the dot. The comparison with item_end comes first, so that
            // t[after] is read only for a position inside the item.
            valid = ne > s && (after >= item_end || t[after] == ':' || t[after] == '=');
            return valid;
        });
        if (valid) return true;
        found = make_diagnostic("expected '('", *open, *open + 1);
        return false;
    });
}

// ---- B4: star after a colon in parentheses ---------------------------------------------

Found rule_star_after_colon(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    Found found;
    // Uses walk_code rather than first_in_code because the callback chooses where to go on. After
    // a pair of parentheses it continues behind the closing one, so pairs nested inside are not
    // examined by themselves. UINT32_MAX ends the walk once there is a finding.
    walk_code(t, [&](uint32_t i) -> uint32_t {
        if (t[i] != '(') return i + 1;
        std::optional<uint32_t> close = matching_bracket_end(t, i, n);
        uint32_t end = close ? *close - 1 : n;
        each_top_level_item(t, i + 1, end, [&](uint32_t item, uint32_t item_end) {
            // A starred parameter may carry a starred annotation.
            if (at(t, skip_all_blanks(t, item)) != '*')
                if (std::optional<uint32_t> colon = find_top_level_colon(t, item, item_end)) {
                    // Examines the first thing after the colon: `def f(x: *int)` is reported on
                    // the star. In `def f(*args: *Ts)` the item itself begins with a star, so this
                    // point is not reached.
                    uint32_t v = skip_all_blanks(t, *colon + 1);
                    if (at(t, v) == '*') found = make_diagnostic("invalid syntax", v, v + 1);
                }
            return !found;
        });
        return found ? UINT32_MAX : close ? *close : n;
    });
    return found;
}

// ---- B9, B15, B16: '=' inside brackets -----------------------------------------------------

// The start of the item holding `eq`: after the bracket or the last
// top-level comma before it.
uint32_t item_start(Text t, uint32_t open, uint32_t eq) {
    // The position returned is directly after the comma, with blanks still in front of the item.
    // For `(a, b = 1)` with open at 0 and eq at 6 the result is 3, and equal_in_bracket trims the
    // blank itself.
    uint32_t s = open + 1;
    for (std::optional<uint32_t> c = find_top_level_char(t, s, eq, ','); c; c = find_top_level_char(t, *c + 1, eq, ','))
        s = *c + 1;
    return s;
}

// Reads backwards from the bracket: blanks, a name, blanks, then the keyword. For `def f[` the
// bracket is at 5, the name starts at 4, and j ends at 3, so "def" is tested at 0. This lets
// rule_equal_in_brackets leave type parameter defaults such as `[T = int]` alone.
bool after_definition_name(Text t, uint32_t open) {
    uint32_t j = open;
    while (j > 0 && is_inline_blank(t[j - 1])) --j;
    uint32_t ne = j;
    while (j > 0 && is_ident_byte(at(t, j - 1))) --j;
    // No name in front of the bracket means that it cannot belong to a definition.
    if (j == ne) return false;
    while (j > 0 && is_inline_blank(t[j - 1])) --j;
    // Each length test comes before its subtraction, since j is unsigned and would wrap near the
    // start of the text.
    return (j >= 3 && word_at(t, j - 3, "def")) || (j >= 5 && word_at(t, j - 5, "class")) ||
           (j >= 4 && word_at(t, j - 4, "type"));
}

// Judges the text to the left of a single '=' between open and end. With whole_rule false, only an
// expression, attribute or subscript is reported, and the search ends after the first '='. With
// whole_rule true, the other left sides get the general message, and an '=' behind a colon is
// passed over in favour of the next one.
Found equal_in_bracket(Text t, uint32_t open, uint32_t end, bool whole_rule) {
    std::optional<uint32_t> eq = first_top_level_single_equal(t, open + 1, end);
    while (eq) {
        uint32_t s = item_start(t, open, *eq);
        uint32_t ls = s, le = *eq;
        while (ls < le && is_blank(t[ls])) ++ls;
        while (le > ls && is_blank(t[le - 1])) --le;
        // A top-level colon on the left means that the text before '=' is not one plain
        // expression, as in `{a: b = 1}`, so no message is chosen for this '='.
        if (!find_top_level_colon(t, ls, le)) {
            Fragment f = parse_fragment(t, ls, le);
            using K = ast::ExprKind;
            // A list or tuple on the left ends the check of the whole bracket without a finding,
            // even if another '=' follows.
            if (f.ok() && (f.expr().kind == K::List || f.expr().kind == K::Tuple)) return std::nullopt;
            // Text that does not parse gets an empty word, matches none of the three kinds, and
            // falls through to the general message.
            std::string kind = f.ok() ? expr_kind_word(f.expr()) : "";
            if (kind == "expression" || kind == "attribute" || kind == "subscript")
                return over(fmt::format("cannot assign to {} here. Maybe you meant '==' instead of '='?", kind),
                            f.source_range(f.expr()));
            if (!whole_rule) return std::nullopt;
            // The range runs from the start of the item through the '='. In `(a b = 1)` the left
            // side does not parse, ls is 1 and the '=' is at 5, so the range is 1 to 6.
            return make_diagnostic("invalid syntax. Maybe you meant '==' or ':=' instead of '='?", ls, *eq + 1);
        }
        if (!whole_rule) return std::nullopt;
        eq = first_top_level_single_equal(t, *eq + 1, end);
    }
    return std::nullopt;
}

// B9: brackets that are not nested in another; B15: any bracket.
Found rule_equal_in_brackets(Text t, bool nested) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (!is_open_bracket(c)) {
            ++i;
            continue;
        }
        std::optional<uint32_t> close = matching_bracket_end(t, i, n);
        const uint32_t end = close ? *close - 1 : n;
        // An '=' directly inside call parentheses is a keyword argument, so the call itself is not
        // judged.
        const bool call = c == '(' && follows_operand(t, i);
        const bool type_params = c == '[' && after_definition_name(t, i);
        if (!call && !type_params)
            if (Found d = equal_in_bracket(t, i, end, !nested)) return d;
        // Calls are entered in both passes, because their arguments may contain brackets that do
        // need the check, as in `f((a b = 1))`.
        if (nested || call) {
            ++i;
            continue;
        }
        // Jumps behind the bracket, so what is nested in it waits for the second pass. An unclosed
        // bracket ends this pass.
        i = close ? *close : n;
    }
    return std::nullopt;
}

// ---- B22: with targets -----------------------------------------------------------------

Found rule_with_targets(Text t, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        uint32_t w = l.word_start;
        // Moves past the five letters of `async` and the blanks after it, so that `async with` is
        // handled like `with`.
        if (l.first_word == "async") w = skip_blanks(t, w + 5);
        if (!word_at(t, w, "with")) continue;
        for (uint32_t i = w + 4; i < l.end;) {
            char c = t[i];
            if (c == '#') break;
            if (is_quote(c)) {
                i = skip_any_string(t, i);
                continue;
            }
            if (!word_at(t, i, "as")) {
                i = is_ident_start(static_cast<unsigned char>(c)) ? identifier_end(t, i) : i + 1;
                continue;
            }
            uint32_t s = skip_blanks(t, i + 2);
            uint32_t e = s, depth = 0;
            bool ended = false;
            while (e < l.end) {
                char d = t[e];
                if (is_quote(d)) {
                    e = skip_any_string(t, e);
                    continue;
                }
                // The ')' is tested before the depth is lowered. A parenthesis opened before the
                // `as` is not counted in depth, so in `with (a as b):` the ')' at depth 0 ends the
                // target.
                if (depth == 0 && (d == ',' || d == ')' || d == ':')) {
                    ended = true;
                    break;
                }
                if (depth == 0 && d == '#') break;
                if (is_open_bracket(d))
                    ++depth;
                else if (is_close_bracket(d) && depth > 0)
                    --depth;
                ++e;
            }
            // The line ended before a delimiter, so the target is not complete on it and is not
            // judged. The scan goes on with the next line.
            if (!ended) break;
            ast::TextRange r = trim_blanks_range(t, {s, e});
            Fragment f = parse_fragment(t, r.start, r.end);
            if (f.ok())
                if (const ast::Expr* bad = first_invalid_part(f.expr(), false))
                    return over(fmt::format("cannot assign to {}", expr_kind_word(*bad)), f.source_range(*bad));
            // Goes on from the delimiter, so that later items such as the second one in `with a as
            // b, c as f():` are examined too.
            i = e;
        }
    }
    return std::nullopt;
}

// ---- B8: dict displays -------------------------------------------------------------------

Found rule_dict_displays(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (t[i] != '{') return true;
        std::optional<uint32_t> close = matching_bracket_end(t, i, static_cast<uint32_t>(t.size()));
        uint32_t end = close ? *close - 1 : static_cast<uint32_t>(t.size());
        if (!find_top_level_colon(t, i + 1, end) || find_top_level_word(t, i + 1, end, "for")) return true;
        bool seen_colon = false;
        each_top_level_item(t, i + 1, end, [&](uint32_t item, uint32_t item_end) {
            ast::TextRange r = trim_blanks_range(t, {item, item_end});
            // Comment lines before an item (or after the last comma) are no part
            // of it.
            while (r.start < r.end && t[r.start] == '#')
                r = trim_blanks_range(t, {next_line_end(t, r.start), r.end});
            // `**d` has no key. An item with a top-level `lambda` is skipped, since the lambda has
            // a colon of its own that could be taken for the one after the key.
            if (r.start < r.end && t.substr(r.start, 2) != "**" && !find_top_level_word(t, r.start, r.end, "lambda")) {
                std::optional<uint32_t> colon = find_top_level_colon(t, r.start, r.end);
                if (colon) {
                    // An item without a colon counts as a mistake only after an earlier item had
                    // one. In `{1: 2, 3}` the `3` is reported with the range 7 to 8, while the
                    // first item of `{3, 1: 2}` is passed over.
                    seen_colon = true;
                    ast::TextRange v = trim_blanks_range(t, {*colon + 1, r.end});
                    if (v.start == v.end) {
                        found = make_diagnostic("expression expected after dictionary key and ':'", *colon, *colon + 1);
                    } else if (t[v.start] == '*') {
                        found = make_diagnostic("cannot use a starred expression in a dictionary value", v.start,
                                                v.start + 1);
                    } else if (!parse_fragment(t, v.start, v.end).ok()) {
                        // The range is empty and marks only the place where the value starts,
                        // because the fragment parse gives no more exact position here.
                        found = make_diagnostic("invalid syntax", v.start, v.start);
                    }
                } else if (seen_colon) {
                    found = make_diagnostic("':' expected after dictionary key", r.end - 1, r.end);
                }
            }
            return !found;
        });
        return !found;
    });
}

// ---- B10: starred expression alone in parentheses ----------------------------------------

Found rule_starred_in_parens(Text t) {
    // Looks for a star that stands alone in grouping parentheses. Parentheses after an operand are
    // a call, where a star is legal. A top-level comma makes a tuple, and text with a colon or
    // `for` is left to other rules. Unclosed parentheses are not judged.
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (t[i] != '(' || follows_operand(t, i)) return true;
        std::optional<uint32_t> close = matching_bracket_end(t, i, static_cast<uint32_t>(t.size()));
        if (!close) return true;
        ast::TextRange r = trim_blanks_range(t, {i + 1, *close - 1});
        if (r.start == r.end || find_top_level_char(t, r.start, r.end, ',') ||
            find_top_level_colon(t, r.start, r.end) || find_top_level_word(t, r.start, r.end, "for"))
            return true;
        // The two-star test has to come first, as the test for a single star below would also
        // match `**`.
        if (t.substr(r.start, 2) == "**") {
            found = make_diagnostic("cannot use double starred expression here", r.start, r.start + 2);
            return false;
        }
        if (t[r.start] == '*') {
            found = make_diagnostic("cannot use starred expression here", r.start, r.start + 1);
            return false;
        }
        return true;
    });
}

bool is_keyword_word(Text w);

// ---- B12: name between strings -----------------------------------------------------------

Found rule_name_between_strings(Text t) {
    // For each string literal, looks at the operand that follows it and then at what follows that
    // operand. `"a" b "c"` is reported on `b`. me equal to m stands for no middle operand, and the
    // branches below set it back to m to withdraw one.
    const uint32_t n = static_cast<uint32_t>(t.size());
    Found found;
    each_string_literal(t, [&](uint32_t, uint32_t e) {
        uint32_t m = skip_all_blanks(t, e);
        uint32_t me = m;
        // The middle operand is a name or a number: adjacent string literals
        // are one concatenated literal.
        if (is_ident_start(at(t, m))) {
            me = identifier_end(t, m);
            if (is_quote(static_cast<char>(at(t, me)))) me = m;  // a prefixed literal
            // A keyword starts a statement or an operator, not a stray name.
            if (is_keyword_word(t.substr(m, me - m)) || word_at(t, m, "case") || word_at(t, m, "match") ||
                word_at(t, m, "type"))
                me = m;
        } else if (is_digit(at(t, m))) {
            while (me < n && (is_word_byte(at(t, me)) || t[me] == '.')) ++me;
        }
        // Blanks are required before the middle operand here and after it in the test below, so an
        // operand that touches either string is not reported.
        if (me > m && m > e) {
            uint32_t k = skip_all_blanks(t, me);
            uint32_t ke = identifier_end(t, k);
            // The next string may start with its quote or with a prefix of one or two letters that
            // touches the quote, such as `rb"x"`.
            bool next_string = is_quote(static_cast<char>(at(t, k))) ||
                               (ke > k && ke - k <= 2 && is_quote(static_cast<char>(at(t, ke))));
            if (k > me && next_string) {
                found = make_diagnostic("invalid syntax. Is this intended to be part of the string?", m, me);
                return false;
            }
        }
        return true;
    });
    return found;
}

// ---- B13: missing comma ------------------------------------------------------------------

bool is_excluded_word(Text w) {
    // Words that may follow an operand without a comma, as in `a if b` or `x for x in y`. The list
    // is shorter than the one of is_keyword_word: a word such as `lambda` is missing here and
    // therefore counts as the start of a second operand.
    static const char* const words[] = {"and", "else", "for", "if", "in", "is", "or", "not", "as", "async", "from"};
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

bool is_keyword_word(Text w) {
    // True, False and None are not listed, so they count as ordinary operands. `match`, `case` and
    // `type` are not listed either, because they can also be names, and rule_name_between_strings
    // tests them separately.
    static const char* const words[] = {
        "and",      "as",     "assert",  "async", "await", "break",  "class", "continue", "def",  "del",  "elif",
        "else",     "except", "finally", "for",   "from",  "global", "if",    "import",   "in",   "is",   "lambda",
        "nonlocal", "not",    "or",      "pass",  "raise", "return", "try",   "while",    "with", "yield"};
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

// Looks inside brackets for a name or number that is followed, after blanks, by the start of
// another operand. For `f(a b)` the first operand is at 2 to 3 and the second at 4 to 5, so the
// range is 2 to 5. The first such pair is returned.
Found rule_missing_comma(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    uint32_t depth = 0;
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (word_at(t, i, "class")) {
            // The base list of a class is not examined.
            uint32_t k = identifier_end(t, skip_blanks(t, i + 5));
            if (at(t, k) == '(') {
                std::optional<uint32_t> close = matching_bracket_end(t, k, n);
                i = close ? *close : n;
                continue;
            }
        }
        if (is_open_bracket(c)) {
            ++depth;
            ++i;
            continue;
        }
        if (is_close_bracket(c)) {
            if (depth > 0) --depth;
            ++i;
            continue;
        }
        // True after a dot and also in the middle of a word or number. Such a position does not
        // start an operand, so an attribute name is not taken as the first half of a pair.
        const bool after_dot = i > 0 && (t[i - 1] == '.' || is_word_byte(at(t, i - 1)));
        uint32_t e = i;
        if (is_ident_start(at(t, i)))
            e = identifier_end(t, i);
        else if (is_digit(at(t, i)) && !after_dot)
            while (e < n && is_word_byte(at(t, e))) ++e;
        if (e == i) {
            ++i;
            continue;
        }
        Text w = t.substr(i, e - i);
        // Outside brackets two adjacent words may be a statement, so depth must be above zero.
        // Keywords are excluded, and so is a word that touches a quote, since that is a string
        // prefix.
        if (depth > 0 && !after_dot && !is_keyword_word(w) && !is_quote(static_cast<char>(at(t, e)))) {
            uint32_t k = skip_all_blanks(t, e);
            if (k > e && k < n) {
                uint32_t ke = identifier_end(t, k);
                Text w2 = t.substr(k, ke - k);
                bool operand = false;
                uint32_t op_end = k;
                if (ke > k && !is_excluded_word(w2)) {
                    operand = true;
                    op_end = ke;
                    // A short word that touches a quote is a string prefix, so the range is
                    // stretched to the end of that string instead of ending after the prefix.
                    if (is_quote(static_cast<char>(at(t, ke))) && ke - k <= 2) op_end = skip_any_string(t, ke);
                } else if (is_digit(at(t, k))) {
                    operand = true;
                    op_end = k;
                    while (op_end < n && is_word_byte(at(t, op_end))) ++op_end;
                } else if (is_quote(t[k])) {
                    operand = true;
                    op_end = skip_any_string(t, k);
                } else if (is_open_bracket(t[k])) {
                    operand = true;
                    op_end = k + 1;
                }
                if (operand) return make_diagnostic("invalid syntax. Perhaps you forgot a comma?", i, op_end);
            }
        }
        // Goes on after the whole word, so that its tail is not examined as a word of its own.
        i = e;
    }
    return std::nullopt;
}

// ---- B14: walrus target ------------------------------------------------------------------

Found rule_walrus_target(Text t) {
    // Finds the text to the left of `:=` and reports it if it parses as something other than a
    // name. For `(a.b := 1)` the walk back stops at the '(' and leaves 1 to 4, the attribute
    // `a.b`. Text that does not parse gives no finding.
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (t[i] != ':' || at(t, i + 1) != '=') return true;
        uint32_t k = i;
        uint32_t depth = 0;
        // The walk goes backwards, so closing brackets raise the depth and opening ones lower it.
        // An opening bracket at depth 0 encloses the walrus and ends the target, as do a line
        // feed, a comma and a semicolon at that depth.
        while (k > 0) {
            char c = t[k - 1];
            if (is_close_bracket(c))
                ++depth;
            else if (is_open_bracket(c)) {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && (c == '\n' || c == ',' || c == ';'))
                break;
            --k;
        }
        ast::TextRange r = trim_blanks_range(t, {k, i});
        Fragment f = parse_fragment(t, r.start, r.end);
        if (f.ok() && f.expr().kind != ast::ExprKind::Name) {
            found = over(fmt::format("cannot use assignment expressions with {}", expr_kind_word(f.expr())),
                         f.source_range(f.expr()));
            return false;
        }
        return true;
    });
}

// ---- B17: annotation target ------------------------------------------------------------

Found rule_annotation_target(Text t, const std::vector<Line>& lines) {
    // A line that begins with one of these words can have a colon that ends a header or belongs to
    // a lambda, so its colon must not be read as an annotation.
    static const char* const skip[] = {"async", "case", "class", "def", "elif",  "else", "except", "finally",
                                       "for",   "if",   "match", "try", "while", "with", "lambda"};
    for (const Line& l : lines) {
        // A line that starts inside a bracket or continues another one does not start a statement.
        // Its colon may belong to a slice or a dict.
        if (l.depth != 0) continue;
        bool skipped = false;
        for (const char* w : skip) skipped |= l.first_word == w;
        if (skipped) continue;
        std::optional<uint32_t> colon = find_top_level_colon(t, l.word_start, l.end);
        if (!colon || at(t, *colon + 1) == ':') continue;
        ast::TextRange r = trim_blanks_range(t, {l.word_start, *colon});
        if (r.start == r.end) continue;
        Fragment f = parse_fragment(t, r.start, r.end);
        if (!f.ok()) continue;
        using K = ast::ExprKind;
        K k = f.expr().kind;
        // These three kinds are legal annotation targets. Only this line is finished, and the
        // search goes on with the next one.
        if (k == K::Attribute || k == K::Subscript || k == K::Name) continue;
        const char* msg = k == K::List    ? "only single target (not list) can be annotated"
                          : k == K::Tuple ? "only single target (not tuple) can be annotated"
                                          : "illegal target for annotation";
        return over(msg, f.source_range(f.expr()));
    }
    return std::nullopt;
}

// ---- B18: assignment targets -----------------------------------------------------------

Found rule_assignment_targets(Text t) {
    // prev is the start of the current target and moves only past an '=', which handles chains: in
    // `a = f() = 1` the first target is `a`, prev becomes 3, and the second target is `f()`. A
    // target can reach back over earlier lines. Such text often does not parse as one expression
    // and then gives no finding.
    uint32_t prev = 0;
    Found found;
    uint32_t depth = 0;
    const uint32_t n = static_cast<uint32_t>(t.size());
    for (uint32_t i = 0; i < n && !found;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (is_open_bracket(c))
            ++depth;
        else if (is_close_bracket(c) && depth > 0)
            --depth;
        else if (depth == 0 && single_equal_at(t, i)) {
            ast::TextRange r = trim_blanks_range(t, {prev, i});
            prev = i + 1;
            if (r.start < r.end) {
                // A `yield` that ends one statement is not the target of the next
                // one: the check holds for a target within one line.
                if (word_at(t, r.start, "yield") &&
                    t.substr(r.start, r.end - r.start).find_first_of("\r\n") == Text::npos) {
                    // The range covers just the word `yield`, without its operand.
                    found = make_diagnostic("assignment to yield expression not possible", r.start, r.start + 5);
                    break;
                }
                Fragment f = parse_fragment(t, r.start, r.end);
                if (!f.ok()) {
                    // `x: yield = 1` style: the target after a top-level ':'.
                    std::optional<uint32_t> colon = find_top_level_colon(t, r.start, r.end);
                    if (colon) {
                        // y looks past opening parentheses to learn whether a `yield` follows the
                        // colon. A bare `x: yield = 1` is reported at once. For `x: (yield) = 1`
                        // the word does not stand at s, so the part after the colon is parsed
                        // again and judged by the code below.
                        uint32_t y = skip_all_blanks(t, *colon + 1);
                        while (at(t, y) == '(') y = skip_all_blanks(t, y + 1);
                        if (word_at(t, y, "yield")) {
                            ast::TextRange r2 = trim_blanks_range(t, {*colon + 1, r.end});
                            uint32_t s = skip_all_blanks(t, r2.start);
                            if (word_at(t, s, "yield") && t.substr(s, r2.end - s).find_first_of("\r\n") == Text::npos) {
                                found = make_diagnostic("assignment to yield expression not possible", s, s + 5);
                                break;
                            }
                            f = parse_fragment(t, r2.start, r2.end);
                        }
                    }
                }
                if (f.ok()) {
                    if (const ast::Expr* bad = first_invalid_part(f.expr(), false)) {
                        std::string kind = expr_kind_word(*bad);
                        // The comparison of addresses tells whether the whole target is bad or
                        // just a part of it. The hint about '==' makes sense only for the whole,
                        // as a tuple on the left shows that an assignment was meant.
                        if (bad == &f.expr() && here_kind(*bad))
                            found = over(
                                fmt::format("cannot assign to {} here. Maybe you meant '==' instead of '='?", kind),
                                f.source_range(*bad));
                        else
                            found = over(fmt::format("cannot assign to {}", kind), f.source_range(*bad));
                    }
                }
            }
        }
        ++i;
    }
    return found;
}

// ---- B19: '=' in conditions -----------------------------------------------------------

Found rule_condition_assignment(Text t, const std::vector<Line>& lines, const parser::ParseError& core) {
    for (const Line& l : lines) {
        if (l.first_word != "if" && l.first_word != "elif" && l.first_word != "while") continue;
        uint32_t kw_end = l.word_start + static_cast<uint32_t>(l.first_word.size());
        // The colon is searched for up to the end of the text, because a condition in brackets may
        // span lines. Without a colon the header ends with its line.
        std::optional<uint32_t> colon = find_top_level_colon(t, kw_end, static_cast<uint32_t>(t.size()));
        uint32_t header_end = colon ? *colon : l.end;
        if (core.range.start < l.word_start || core.range.start > header_end) continue;
        uint32_t cs = skip_blanks(t, kw_end);
        // The first '=' not hidden by a call or a lambda.
        std::vector<bool> hides;
        for (uint32_t i = cs; i < header_end;) {
            char c = t[i];
            if (is_quote(c) || c == '#') {
                i = skip_trivia(t, i);
                continue;
            }
            if (word_at(t, i, "lambda")) {
                // Skips the parameters of a lambda, so that the '=' in `lambda x=1: x` is not
                // taken for an assignment. Without a colon nothing further in the header is
                // examined.
                std::optional<uint32_t> lc = find_top_level_colon(t, i + 6, header_end);
                i = lc ? *lc + 1 : header_end;
                continue;
            }
            if (is_open_bracket(c)) {
                bool call = false;
                if (c == '(') {
                    uint32_t j = i;
                    while (j > cs && is_inline_blank(t[j - 1])) --j;
                    if (j > cs) {
                        char b = t[j - 1];
                        // A '(' after a closing bracket or a name is a call. After one of the
                        // words in ops it only groups, so the '=' in `if not (a = 1):` is still
                        // found.
                        if (b == ')' || b == ']')
                            call = true;
                        else if (is_ident_byte(static_cast<unsigned char>(b))) {
                            uint32_t ws = j;
                            while (ws > cs && is_ident_byte(static_cast<unsigned char>(t[ws - 1]))) --ws;
                            Text w = t.substr(ws, j - ws);
                            static const char* const ops[] = {"if",  "in",   "is",    "or",    "and",
                                                              "not", "elif", "while", "await", "lambda"};
                            call = true;
                            for (const char* o : ops) call &= w != o;
                        }
                    }
                }
                // Each opening bracket adds an entry, including those that hide nothing, so that
                // the pop at a closing bracket removes the right one. An '=' counts when none of
                // the open entries is true: `if (a = 1):` is reported and `if f(a = 1):` is not.
                hides.push_back(call);
            } else if (is_close_bracket(c)) {
                if (!hides.empty()) hides.pop_back();
            } else if (single_equal_at(t, i) && std::find(hides.begin(), hides.end(), true) == hides.end()) {
                // The left side is everything from the start of the condition. In `if (a = 1):` it
                // is `(a`, which does not parse, so the general message covers 3 to 7. In `if x.y
                // = 1:` it parses as an attribute and is named in the message.
                ast::TextRange left = trim_blanks_range(t, {cs, i});
                Fragment f = parse_fragment(t, left.start, left.end);
                if (!f.ok() || f.expr().kind == ast::ExprKind::Name)
                    return make_diagnostic("invalid syntax. Maybe you meant '==' or ':=' instead of '='?", cs, i + 1);
                return over(fmt::format("cannot assign to {} here. Maybe you meant '==' instead of '='?",
                                        expr_kind_word(f.expr())),
                            f.source_range(f.expr()));
            }
            i = is_ident_start(static_cast<unsigned char>(c)) ? identifier_end(t, i) : i + 1;
        }
    }
    return std::nullopt;
}

// ---- B20: augmented assignment ---------------------------------------------------------

Found rule_augmented_assignment(Text t, const std::vector<Line>& lines) {
    // The three-character operators need entries of their own. Without "//=", the line `x //= 1`
    // would match "/=" one character later and leave `x /` as the target.
    static const char* const ops[] = {"//=", "**=", "<<=", ">>=", "+=", "-=", "*=", "/=", "%=", "@=", "&=", "|=", "^="};
    for (const Line& l : lines) {
        if (l.depth != 0) continue;
        std::optional<uint32_t> hit;
        size_t len = 0;
        for (uint32_t i = l.word_start; i < l.end && !hit;) {
            char c = t[i];
            if (is_quote(c) || c == '#') {
                if (c == '#') break;
                i = skip_trivia(t, i);
                continue;
            }
            // Jumps over a whole bracket group, as an operator inside it is not the one of this
            // statement. The jump may pass the end of the line, which ends the loop.
            if (is_open_bracket(c)) {
                std::optional<uint32_t> close = matching_bracket_end(t, i, static_cast<uint32_t>(t.size()));
                i = close ? *close : l.end;
                continue;
            }
            for (const char* o : ops) {
                std::string_view op(o);
                if (t.substr(i, op.size()) == op) {
                    hit = i;
                    len = op.size();
                    break;
                }
            }
            ++i;
        }
        if (!hit) continue;
        (void)len;
        // The target is the text between the start of the line and the first operator: for `f() +=
        // 1` the operator is at 4 and the trimmed target is 0 to 3. Targets that do not parse are
        // left to the other rules.
        ast::TextRange r = trim_blanks_range(t, {l.word_start, *hit});
        Fragment f = parse_fragment(t, r.start, r.end);
        if (!f.ok()) continue;
        using K = ast::ExprKind;
        K k = f.expr().kind;
        if (k == K::Name || k == K::Attribute || k == K::Subscript) continue;
        return over(fmt::format("'{}' is an illegal expression for augmented assignment", expr_kind_word(f.expr())),
                    f.source_range(f.expr()));
    }
    return std::nullopt;
}

// ---- B21: for targets ------------------------------------------------------------------

Found rule_for_targets(Text t) {
    // Applies to `for` statements and comprehensions alike, since it starts from the word `for`
    // anywhere in the code. An empty or unparsable target is passed over.
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (!word_at(t, i, "for")) return true;
        uint32_t s = i + 3;
        uint32_t stop = line_end_from(t, s);
        // A target inside brackets may span lines.
        std::optional<uint32_t> in = find_top_level_word(t, s, static_cast<uint32_t>(t.size()), "in");
        std::optional<uint32_t> colon = find_top_level_colon(t, s, static_cast<uint32_t>(t.size()));
        // A missing `in` or colon counts as UINT32_MAX, so the minimum picks the one that exists.
        // If both are missing, the target runs to the end of the line.
        uint32_t e = std::min(in.value_or(UINT32_MAX), colon.value_or(UINT32_MAX));
        if (e == UINT32_MAX) e = stop;
        ast::TextRange r = trim_blanks_range(t, {s, e});
        if (r.start == r.end) return true;
        Fragment f = parse_fragment(t, r.start, r.end);
        if (!f.ok()) return true;
        // The target stops before a top-level `in`, so a comparison here comes from another
        // operator. In `for a < b in c:` the target is 4 to 9 and the '<' at 6 is reported with
        // the range 6 to 7. Strings and brackets are skipped to find the operator at the outer
        // level.
        if (f.expr().kind == ast::ExprKind::Compare && f.expr().compare.ops[0] != ast::CmpOperator::In) {
            for (uint32_t k = r.start; k < r.end;) {
                char c = t[k];
                if (is_quote(c)) {
                    k = skip_any_string(t, k);
                    continue;
                }
                if (is_open_bracket(c)) {
                    std::optional<uint32_t> close = matching_bracket_end(t, k, r.end);
                    k = close ? *close : r.end;
                    continue;
                }
                if (t.substr(k, 2) == "!=" || t.substr(k, 2) == "==" || c == '<' || c == '>' || word_at(t, k, "is") ||
                    word_at(t, k, "not")) {
                    found = make_diagnostic("invalid syntax", k, k + 1);
                    return false;
                }
                ++k;
            }
        }
        // Also reached by a comparison for which the loop above found no operator. The comparison
        // is then reported as an invalid target itself.
        if (const ast::Expr* bad = first_invalid_part(f.expr(), false)) {
            found = over(fmt::format("cannot assign to {}", expr_kind_word(*bad)), f.source_range(*bad));
            return false;
        }
        return true;
    });
}

// ---- B23: del targets ------------------------------------------------------------------

Found rule_del_targets(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (!word_at(t, i, "del") || !is_inline_blank(static_cast<char>(at(t, i + 3)))) return true;
        uint32_t s = i + 3;
        uint32_t depth = 0, e = s;
        const uint32_t n = static_cast<uint32_t>(t.size());
        while (e < n) {
            char c = t[e];
            if (is_quote(c)) {
                e = skip_any_string(t, e);
                continue;
            }
            // At depth 0 a line end, a semicolon or a comment ends the statement. Inside brackets
            // the target may go on over several lines.
            if (depth == 0 && (c == '\n' || c == ';' || c == '#' || c == '\r')) break;
            if (is_open_bracket(c))
                ++depth;
            else if (is_close_bracket(c) && depth > 0)
                --depth;
            ++e;
        }
        ast::TextRange r = trim_blanks_range(t, {s, e});
        if (r.start == r.end) return true;
        if (t[r.start] == '*') {
            found = make_diagnostic("cannot delete starred", r.start, r.start + 1);
            return false;
        }
        // Handles one pair of parentheses that encloses the whole target and holds a single
        // starred item, as in `del (*a)`. With a comma, as in `del (*a, b)`, the content is a
        // tuple, and first_invalid_part then finds the starred element.
        if (t[r.start] == '(') {
            std::optional<uint32_t> close = matching_bracket_end(t, r.start, r.end);
            if (close && *close == r.end) {
                uint32_t in = skip_all_blanks(t, r.start + 1);
                if (at(t, in) == '*' && !find_top_level_char(t, r.start + 1, r.end - 1, ',')) {
                    found = over("cannot use starred expression here", r);
                    return false;
                }
            }
        }
        Fragment f = parse_fragment(t, r.start, r.end);
        if (!f.ok()) return true;
        // Passing true makes a starred element count as invalid, whatever its value is.
        if (const ast::Expr* bad = first_invalid_part(f.expr(), true)) {
            found = bad->kind == ast::ExprKind::FString
                        ? over("invalid syntax", f.source_range(*bad))
                        : over(fmt::format("cannot delete {}", expr_kind_word(*bad)), f.source_range(*bad));
            return false;
        }
        return true;
    });
}

// ---- line rules: except, import, elif --------------------------------------------------

uint32_t except_keyword_length(Text t, const Line& l) {
    // The result says which form the clause has and also serves as the length of the reported
    // range. Zero means that the line is not an except clause, so callers can use it as a
    // condition.
    if (l.first_word != "except") return 0;
    return at(t, l.word_start + 6) == '*' ? 7 : 6;
}

// Reports an `except` that appears before any `try`. The first `try` ends the whole check, so
// later clauses are not matched with their own statements. Depth here means brackets, so indented
// lines are examined as well.
Found rule_stray_except(Text t, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (l.depth != 0) continue;
        if (l.first_word == "try") return std::nullopt;
        if (uint32_t len = except_keyword_length(t, l))
            return make_diagnostic("invalid syntax", l.word_start, l.word_start + len);
    }
    return std::nullopt;
}

Found rule_import_from(Text t, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (l.depth != 0 || l.first_word != "import") continue;
        // The search starts after the six letters of `import`. `import a from b` is reported on
        // the word `import`, while a line that begins with `from` does not get here.
        if (find_top_level_word(t, l.word_start + 6, l.end, "from"))
            return make_diagnostic("Did you mean to use 'from ... import ...' instead?", l.word_start,
                                   l.word_start + 6);
    }
    return std::nullopt;
}

// Checks that the target of `as` is a plain name in imports and except clauses, as opposed to
// `import a as b.c`. One loop serves both, with import choosing the message and the handling of
// comments.
Found rule_as_targets(Text t, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (l.depth != 0) continue;
        const bool import = l.first_word == "import" || l.first_word == "from";
        const uint32_t except_len = except_keyword_length(t, l);
        if (!import && !except_len) continue;
        // For an import in parentheses the end moves to the closing one, so names on the following
        // lines are examined too. Without a closing parenthesis the end of the line stays the
        // limit.
        uint32_t stmt_end = l.end;
        if (import) {
            // Continued in parentheses.
            std::optional<uint32_t> open = find_top_level_char(t, l.word_start, l.end, '(');
            if (open)
                if (std::optional<uint32_t> close = matching_bracket_end(t, *open, static_cast<uint32_t>(t.size())))
                    stmt_end = *close - 1;
        }
        for (uint32_t i = l.word_start; i < stmt_end;) {
            char c = t[i];
            if (is_quote(c) || c == '#') {
                // A comment ends an except clause, which stays on its line. In an import it may
                // stand between the names in parentheses, so it is only skipped.
                if (c == '#' && !import) break;
                i = skip_trivia(t, i);
                continue;
            }
            if (!word_at(t, i, "as")) {
                i = is_ident_start(static_cast<unsigned char>(c)) ? identifier_end(t, i) : i + 1;
                continue;
            }
            uint32_t s = skip_blanks(t, i + 2);
            uint32_t e = s;
            uint32_t depth = 0;
            while (e < stmt_end) {
                char d = t[e];
                if (depth == 0 && (d == ',' || d == ')' || d == ':' || d == '\n' || d == ';' || d == '#')) break;
                if (is_open_bracket(d))
                    ++depth;
                else if (is_close_bracket(d) && depth > 0)
                    --depth;
                ++e;
            }
            ast::TextRange r = trim_blanks_range(t, {s, e});
            Fragment f = parse_fragment(t, r.start, r.end);
            if (f.ok() && f.expr().kind != ast::ExprKind::Name) {
                std::string kind = expr_kind_word(f.expr());
                if (import) return over(fmt::format("cannot use {} as import target", kind), f.source_range(f.expr()));
                return over(
                    fmt::format("cannot use {} statement with {}", except_len == 7 ? "except*" : "except", kind),
                    f.source_range(f.expr()));
            }
            // Goes on from the delimiter, and in any case past the two letters of `as`, so the
            // loop makes progress even when the target is empty.
            i = std::max(e, i + 2);
        }
    }
    return std::nullopt;
}

// An `if` that comes before `in`, or without one, shows that the `in` is missing. For `[x for x if
// y]` the `if` at 9 gives the range 9 to 11. The search stays within the line of the `for`.
Found rule_missing_in(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (!word_at(t, i, "for")) return true;
        uint32_t end = line_end_from(t, i);
        std::optional<uint32_t> in = find_top_level_word(t, i + 3, end, "in");
        std::optional<uint32_t> if_ = find_top_level_word(t, i + 3, end, "if");
        if (if_ && (!in || *if_ < *in)) {
            found = make_diagnostic("'in' expected after for-loop variables", *if_, std::min(*if_ + 2, end));
            return false;
        }
        return true;
    });
}

// Finds lines with a conditional expression that has a statement as one of its branches. An `if`
// without an `else` on the same line is passed over, which leaves out ordinary `if` headers.
Found rule_statement_around_if(Text t, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        std::optional<uint32_t> if_ = find_top_level_word(t, l.word_start, l.end, "if");
        if (!if_) continue;
        std::optional<uint32_t> else_ = find_top_level_word(t, *if_ + 2, l.end, "else");
        if (!else_) continue;
        uint32_t b = *if_;
        while (b > l.start && is_inline_blank(t[b - 1])) --b;
        uint32_t ws = b;
        while (ws > l.start && is_word_byte(at(t, ws - 1))) --ws;
        // The word directly before the `if`. The three words tested are complete statements, so `x
        // = pass if a else b` is reported on `pass`.
        Text before = t.substr(ws, b - ws);
        if (before == "pass" || before == "break" || before == "continue")
            return make_diagnostic("expected expression before 'if', but statement is given", ws, b);
        uint32_t a = skip_blanks(t, *else_ + 4);
        static const char* const stmts[] = {"pass",   "return", "raise",    "del",    "yield",
                                            "assert", "break",  "continue", "import", "from"};
        for (const char* w : stmts)
            if (word_at(t, a, w)) {
                // The range covers the statement up to a semicolon or comment: in `x = 1 if c else
                // return y` it is `return y`.
                uint32_t e = a;
                while (e < l.end && t[e] != ';' && t[e] != '#') ++e;
                ast::TextRange r = trim_blanks_range(t, {a, e});
                return make_diagnostic("expected expression after 'else', but statement is given", r.start, r.end);
            }
    }
    return std::nullopt;
}

Found rule_elif_after_else(Text t, const std::vector<Line>& lines) {
    // Indentations at which an `else` has been seen, used as a stack that strictly increases:
    // deeper entries are removed first, and an equal one is not added again. With an `else:` at 0
    // and its body at 2, the 0 stays, so an `elif` at 0 is reported. Any other statement at 0
    // removes it.
    std::vector<uint32_t> remembered;
    for (const Line& l : lines) {
        if (l.word_start >= l.end) continue;  // blank line
        if (t[l.word_start] == '#' || l.depth != 0) continue;
        // The width is counted in bytes, so a tab counts as one.
        uint32_t indent = l.word_start - l.start;
        // Any other statement at the same depth ends the `if` whose `else`
        // was remembered there.
        const bool clause = l.first_word == "elif" || l.first_word == "else";
        while (!remembered.empty() && (remembered.back() > indent || (!clause && remembered.back() == indent)))
            remembered.pop_back();
        if (l.first_word == "elif" && std::find(remembered.begin(), remembered.end(), indent) != remembered.end())
            return make_diagnostic("'elif' block follows an 'else' block", l.word_start, l.word_start + 4);
        if (l.first_word == "else" && find_top_level_colon(t, l.word_start + 4, l.end)) {
            if (remembered.empty() || remembered.back() != indent) remembered.push_back(indent);
        }
    }
    return std::nullopt;
}

// last holds the keyword length of the previous handler, or 0 when none has been seen since the
// last `try`. After `except A:` it is 6, so a following `except* B:` with length 7 is reported on
// its keyword.
Found rule_mixed_except(Text t, const std::vector<Line>& lines) {
    uint32_t last = 0;
    for (const Line& l : lines) {
        if (l.depth != 0) continue;
        // A new `try` starts a new set of handlers.
        if (l.first_word == "try") last = 0;
        uint32_t len = except_keyword_length(t, l);
        if (!len) continue;
        if (last && last != len)
            return make_diagnostic("cannot have both 'except' and 'except*' on the same 'try'", l.word_start,
                                   l.word_start + len);
        last = len;
    }
    return std::nullopt;
}

Found rule_case_patterns(Text t) {
    std::vector<uint32_t> lines = code_line_starts(t);
    // The mapping check goes first, so its finding wins when a text has both mistakes. Both checks
    // work on the same line starts.
    if (auto d = check_mapping_rest_target(t, lines)) return d;
    return check_case_as_targets(t, lines);
}

// ---- checks of accepted text that the core parser already refuses ------------------------

// A class whose base list is one unparenthesised generator expression:
// "invalid syntax" over its first `for` clause.
Found rule_class_base_generator(Text t) {
    return first_in_code(t, [&](uint32_t i, Found& found) {
        if (!word_at(t, i, "class")) return true;
        uint32_t open = skip_blanks(t, identifier_end(t, skip_blanks(t, i + 5)));
        if (at(t, open) != '(') return true;
        std::optional<uint32_t> close = matching_bracket_end(t, open, static_cast<uint32_t>(t.size()));
        if (!close) return true;
        const uint32_t end = *close - 1;
        // One positional argument: every later item is a keyword argument.
        std::optional<uint32_t> comma = find_top_level_char(t, open + 1, end, ',');
        for (std::optional<uint32_t> c = comma; c;) {
            uint32_t s = skip_all_blanks(t, *c + 1);
            std::optional<uint32_t> next = find_top_level_char(t, s, end, ',');
            uint32_t ie = skip_blanks(t, identifier_end(t, s));
            // An item counts as a keyword argument when a name is followed by a single '=', so `a
            // == b` does not qualify. `**kw` and the empty place after a trailing comma are
            // accepted too. Anything else means a second positional argument, and the rule does
            // not apply.
            bool keyword = (ie > s && at(t, ie) == '=' && at(t, ie + 1) != '=') || t.substr(s, 2) == "**" || s >= end;
            if (!keyword) return true;
            c = next;
        }
        const uint32_t elem_end = comma.value_or(end);
        std::optional<uint32_t> f = find_top_level_word(t, open + 1, elem_end, "for");
        if (!f) return true;
        // The clause ends at the next `for`, `if` or `async`, whichever comes first, or at the end
        // of the element. For `class C(x for x in y if z):` the `for` is at 10 and the `if` at 21,
        // so the trimmed range is 10 to 20.
        uint32_t clause_end = elem_end;
        for (std::string_view w : {"for", "if", "async"})
            if (std::optional<uint32_t> k = find_top_level_word(t, *f + 3, elem_end, w))
                clause_end = std::min(clause_end, *k);
        ast::TextRange r = trim_blanks_range(t, {*f, clause_end});
        found = make_diagnostic("invalid syntax", r.start, r.end);
        return false;
    });
}

// ---- B36 to B38: the core error itself -----------------------------------------------------

Found rule_core_error(Text t, const parser::ParseError& core) {
    const ast::TextRange r = core.range;
    // The start is limited to the text size because substr throws for a position beyond the end.
    // An end that lies too far is cut off by substr.
    Text text = t.substr(std::min<size_t>(r.start, t.size()), r.end - r.start);
    switch (core.error.kind) {
        case ParseErrorKind::InvalidAssignmentTarget: {
            Fragment f = parse_fragment(t, r.start, r.end);
            std::string msg;
            if (!f.ok()) {
                msg = text == "yield" ? "assignment to yield expression not possible"
                                      : fmt::format("cannot assign to {}", text);
            } else {
                using K = ast::ExprKind;
                switch (f.expr().kind) {
                    case K::BinOp: msg = "cannot assign to expression"; break;
                    case K::If: msg = "cannot assign to conditional expression"; break;
                    case K::Generator: msg = "cannot assign to generator expression"; break;
                    case K::Yield:
                    case K::YieldFrom:
                        msg = "cannot assign to yield expression here. Maybe you meant '==' instead of '='?";
                        break;
                    case K::Call: msg = "cannot assign to function call"; break;
                    case K::FString: msg = "invalid syntax"; break;
                    case K::StringLiteral:
                    case K::BytesLiteral:
                    case K::NumberLiteral:
                        msg = "cannot assign to literal here. Maybe you meant '==' instead of '='?";
                        break;
                    case K::EllipsisLiteral:
                        msg = "cannot assign to ellipsis here. Maybe you meant '==' instead of '='?";
                        break;
                    // The source text itself stands in for the kind, which suits constants:
                    // assigning to True gives "cannot assign to True".
                    default: msg = fmt::format("cannot assign to {}", text); break;
                }
            }
            return make_diagnostic(std::move(msg), r.start, r.end);
        }
        case ParseErrorKind::InvalidNamedTarget:
            return make_diagnostic(fmt::format("cannot use assignment expressions with {}", text), r.start, r.end);
        case ParseErrorKind::ExpectedExpression:
        case ParseErrorKind::UnexpectedExpressionToken: return make_diagnostic("invalid syntax", r.start, r.end);
        default: return std::nullopt;
    }
}

}  // namespace

// Returns at the first finding, so the order of the calls is part of the result. `(a b = 1)` fits
// both the rule for '=' in brackets and the one for a missing comma, and the earlier call decides.
// A new rule must be placed with the ones it overlaps in mind. With mode 1 the '=' rules and the
// whole group working on lines are left out.
Found apply_grammar_rules(Text t, const parser::ParseError& core, uint8_t mode) {
    if (auto d = indented_block_rule(t, core)) return d;
    if (auto d = rule_type_param_bounds(t)) return d;
    if (auto d = rule_comprehension_element(t)) return d;
    if (auto d = rule_star_after_colon(t)) return d;
    if (auto d = check_parameter_lists(t)) return d;
    if (auto d = scan_call_arguments(t)) return d;
    // Uses the error of the core parser directly: it wanted a comma and met an integer. This
    // stands before the later rules, so they do not get to judge such a text.
    if (core.error.kind == ParseErrorKind::ExpectedToken && core.error.expected == parser::TokenKind::Comma &&
        core.error.found == parser::TokenKind::Int)
        return make_diagnostic("invalid syntax. Perhaps you forgot a comma?", core.range.start, core.range.end);
    if (auto d = rule_dict_displays(t)) return d;
    if (mode != 1)
        if (auto d = rule_equal_in_brackets(t, false)) return d;
    if (auto d = rule_starred_in_parens(t)) return d;
    if (auto d = rule_function_type_params(t)) return d;
    if (auto d = rule_name_between_strings(t)) return d;
    if (auto d = rule_missing_comma(t)) return d;
    if (auto d = rule_walrus_target(t)) return d;
    if (mode != 1) {
        // The lines are split once and shared by the rules that take them. They hold views into t,
        // so t must stay alive while these rules run.
        std::vector<Line> lines = code_lines(t);
        // The second pass over brackets, now including nested ones. It must stay behind the first,
        // which may give the general message that this pass withholds.
        if (auto d = rule_equal_in_brackets(t, true)) return d;
        if (auto d = rule_annotation_target(t, lines)) return d;
        if (auto d = rule_assignment_targets(t)) return d;
        if (auto d = rule_condition_assignment(t, lines, core)) return d;
        if (auto d = rule_augmented_assignment(t, lines)) return d;
        if (auto d = rule_for_targets(t)) return d;
        if (auto d = rule_with_targets(t, lines)) return d;
        if (auto d = rule_del_targets(t)) return d;
        if (auto d = rule_stray_except(t, lines)) return d;
        if (auto d = rule_import_from(t, lines)) return d;
        if (auto d = rule_as_targets(t, lines)) return d;
        if (auto d = rule_case_patterns(t)) return d;
        if (auto d = rule_missing_in(t)) return d;
        if (auto d = rule_statement_around_if(t, lines)) return d;
        if (auto d = rule_elif_after_else(t, lines)) return d;
        if (auto d = rule_mixed_except(t, lines)) return d;
    }
    // The core parser refuses these itself; their wording and range are those
    // of the checks after a successful parse.
    if (auto d = rule_class_base_generator(t)) return d;
    if (auto d = check_yield_after_comma(t)) return d;
    if (auto d = check_parenthesized_star_import(t)) return d;
    return rule_core_error(t, core);
}

}  // namespace dz::diag
