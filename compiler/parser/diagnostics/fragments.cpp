// Fragment parsing and the names of expression kinds in messages; the
// call-argument scan that serves both the accepted-text scans and the
// failure rules.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

// An end before start collapses to an empty range at start, so no caller gets an inverted range.
std::optional<Diagnostic> make_diagnostic(std::string message, uint32_t start, uint32_t end) {
    Diagnostic d;
    d.message = std::move(message);
    d.range = {start, std::max(start, end)};
    return d;
}

// A range with e at or before s is parsed as the empty string, since e - s would wrap in unsigned
// arithmetic.
Fragment parse_fragment(Text t, uint32_t s, uint32_t e) {
    Fragment f;
    f.base = s;
    f.result = parser::parse_expression_source(t.substr(s, e > s ? e - s : 0));
    // Callers take expr() once ok() holds, and expr() dereferences the body unchecked, so a parse
    // that yields no expression body is turned into an error here.
    if (f.result.ok() &&
        (f.result.parsed.syntax.kind != ast::ModKind::Expression || !f.result.parsed.syntax.expression.body))
        f.result.error = parser::ParseError{parser::ParseErrorType::other("no expression"), {0, 0}};
    return f;
}

// pattern_target_kind_error compares the result with "expression" and "subscript", so changing
// either word also changes which pattern targets are reported.
std::string expr_kind_word(const ast::Expr& e) {
    using K = ast::ExprKind;
    switch (e.kind) {
        case K::BoolOp:
        case K::BinOp:
        case K::UnaryOp:
        case K::Slice:
        case K::IpyEscapeCommand: return "expression";
        case K::Named: return "named expression";
        case K::Lambda: return "lambda";
        case K::If: return "conditional expression";
        case K::Dict: return "dict literal";
        case K::Set: return "set display";
        case K::ListComp: return "list comprehension";
        case K::SetComp: return "set comprehension";
        case K::DictComp: return "dict comprehension";
        case K::Generator: return "generator expression";
        case K::Await: return "await expression";
        case K::Yield:
        case K::YieldFrom: return "yield expression";
        case K::Compare: return "comparison";
        case K::Call: return "function call";
        case K::FString: return "f-string expression";
        case K::TString: return "t-string expression";
        case K::StringLiteral:
        case K::BytesLiteral:
        case K::NumberLiteral: return "literal";
        case K::BooleanLiteral: return e.boolean_literal.value ? "True" : "False";
        case K::NoneLiteral: return "None";
        case K::EllipsisLiteral: return "ellipsis";
        // A Constant keeps its real kind in its value and gets the same words as the dedicated
        // literal kinds: None gives "None" either way.
        case K::Constant:
            switch (e.constant.value->kind) {
                case ast::ConstantKind::None: return "None";
                case ast::ConstantKind::Boolean: return e.constant.value->boolean ? "True" : "False";
                case ast::ConstantKind::Tuple: return "tuple";
                case ast::ConstantKind::Ellipsis: return "ellipsis";
                default: return "literal";
            }
        case K::Attribute: return "attribute";
        case K::Subscript: return "subscript";
        case K::Starred: return "starred";
        case K::Name: return "name";
        case K::List: return "list";
        case K::Tuple: return "tuple";
    }
    return "expression";
}

// Parses the range alone and words the error from the kind found: "f(x)" gives "cannot use
// function call as pattern target", while a name or text that does not parse gives nothing.
std::optional<Diagnostic> pattern_target_kind_error(Text t, uint32_t s, uint32_t e) {
    Fragment f = parse_fragment(t, s, e);
    if (!f.ok() || f.expr().kind == ast::ExprKind::Name) return std::nullopt;
    std::string kind = expr_kind_word(f.expr());
    if (kind == "expression" || kind == "subscript") return std::nullopt;
    // The parse saw only the fragment, so its offsets are shifted by s to point into t.
    ast::TextRange r = f.source_range(f.expr());
    return make_diagnostic(fmt::format("cannot use {} as pattern target", kind), r.start, r.end);
}

// ---- call arguments -------------------------------------------------------------------

namespace {

// Whether the '(' at `open` follows a function name written after `def`
// (trailing subscripts of the name, as in a type parameter list, included).
bool follows_def_name(Text t, uint32_t open) {
    uint32_t j = open;
    while (j > 0 && is_inline_blank(t[j - 1])) --j;
    // Each pass steps back over one bracket group. For "def f[T](" the open parenthesis is at 8,
    // the group is left at j = 5, the name starts at 4, and the final test looks for "def" at 0.
    while (j > 0 && t[j - 1] == ']') {
        uint32_t depth = 0;
        uint32_t k = j;
        while (k > 0) {
            char c = t[k - 1];
            if (c == ']')
                ++depth;
            else if (c == '[' && --depth == 0)
                break;
            --k;
        }
        if (k == 0) return false;
        j = k - 1;
        while (j > 0 && is_inline_blank(t[j - 1])) --j;
    }
    uint32_t name_end = j;
    while (j > 0 && is_ident_byte(static_cast<unsigned char>(t[j - 1]))) --j;
    if (j == name_end) return false;
    while (j > 0 && is_inline_blank(t[j - 1])) --j;
    // The bound on j keeps the unsigned j - 3 from wrapping near the start of the text.
    return j >= 3 && word_at(t, j - 3, "def");
}

uint32_t line_start_before(Text t, uint32_t i) {
    while (i > 0 && t[i - 1] != '\n' && t[i - 1] != '\r') --i;
    return i;
}

// Keywords pass too, so scan_call_arguments tests True, False and None before it asks this.
bool is_one_identifier(Text s) {
    if (s.empty() || !is_ident_start(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!is_ident_byte(static_cast<unsigned char>(c))) return false;
    return true;
}

// One entry per open '('. Grouping parentheses and parameter lists get one too, with examined
// false, so that each ')' pops its own entry.
struct CallEntry {
    bool examined;
    uint32_t arg_start;
    // Counts all three bracket kinds, this parenthesis included; a larger current depth means the
    // scan is inside a nested bracket.
    uint32_t depth;
};

}  // namespace

// One pass from left to right that returns at the first finding. The depth counts all brackets but
// the stack holds only parentheses: the comma in f([x, y]) is at depth 2 while the entry has depth
// 1, so it starts no new argument.
std::optional<Diagnostic> scan_call_arguments(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    std::vector<CallEntry> stack;
    uint32_t depth = 0;
    for (uint32_t i = 0; i < n;) {
        char c = t[i];
        if (is_quote(c) || c == '#') {
            i = skip_trivia(t, i);
            continue;
        }
        if (is_ident_start(static_cast<unsigned char>(c))) {
            if (word_at(t, i, "lambda")) {
                // A lambda's parameters are jumped over through the colon, so the '=' in f(lambda
                // x=1: x) is not read as a keyword argument. Without a colon only the six-letter
                // word is passed.
                std::optional<uint32_t> colon = find_top_level_colon(t, i + 6, n);
                i = colon ? *colon + 1 : i + 6;
                continue;
            }
            i = identifier_end(t, i);
            continue;
        }
        const bool in_call = !stack.empty() && stack.back().depth == depth && stack.back().examined;
        switch (c) {
            case '(': {
                // A definition's list looks like a call, and its defaults would be read as keyword
                // arguments without the second test.
                bool call = follows_operand(t, i) && !follows_def_name(t, i);
                ++depth;
                stack.push_back({call, i + 1, depth});
                break;
            }
            case '[':
            case '{': ++depth; break;
            case ')':
            case ']':
            case '}':
                // The pop comes before the decrement because the entry was stored with the depth
                // after its own '('.
                if (c == ')' && !stack.empty() && stack.back().depth == depth) stack.pop_back();
                if (depth > 0) --depth;
                break;
            case ',':
                if (!stack.empty() && stack.back().depth == depth) stack.back().arg_start = i + 1;
                break;
            case '*':
                // Only a star that begins the argument counts, so the product in f(a * b) is
                // passed over, while f(*) and f(*, a) are reported.
                if (in_call && skip_all_blanks(t, stack.back().arg_start) == i) {
                    uint32_t j = skip_all_blanks(t, i + 1);
                    char next = static_cast<char>(at(t, j));
                    if (next == ')' || next == ',' || next == ':')
                        return make_diagnostic("Invalid star expression", i, i + 1);
                }
                break;
            case '=': {
                if (!in_call || !single_equal_at(t, i)) break;
                // When an argument spans lines, only the part on the line of the '=' is judged and
                // marked.
                uint32_t from = std::max(stack.back().arg_start, line_start_before(t, i));
                ast::TextRange arg = trim_blanks_range(t, {from, i});
                if (arg.start == arg.end) break;
                Text a = t.substr(arg.start, arg.end - arg.start);
                uint32_t v = skip_blanks(t, i + 1);
                char vc = static_cast<char>(at(t, v));
                if (v >= n || vc == ',' || vc == ')')
                    return make_diagnostic("expected argument value expression", arg.start, i + 1);
                // The double star is tested first, since the single-star test below matches it as
                // well.
                if (a.substr(0, 2) == "**")
                    return make_diagnostic("cannot assign to keyword argument unpacking", arg.start, v);
                if (a[0] == '*') return make_diagnostic("cannot assign to iterable argument unpacking", arg.start, v);
                if (a == "True" || a == "False" || a == "None")
                    return make_diagnostic(fmt::format("cannot assign to {}", a), arg.start, arg.end);
                if (is_one_identifier(a)) {
                    // A keyword argument: its value may not hold a bare `for`.
                    uint32_t d = 0;
                    // The walk ends at the call's own ')' or at a comma or colon outside brackets,
                    // so f(x=y for y in z) is reported and f(x=[y for y in z]) is not.
                    for (uint32_t k = i + 1; k < n;) {
                        char ch = t[k];
                        if (is_quote(ch) || ch == '#') {
                            k = skip_trivia(t, k);
                            continue;
                        }
                        if (is_open_bracket(ch)) {
                            ++d;
                        } else if (is_close_bracket(ch)) {
                            if (d == 0) break;
                            --d;
                        } else if (d == 0 && (ch == ',' || ch == ':')) {
                            break;
                        } else if (d == 0 && word_at(t, k, "for")) {
                            return make_diagnostic("invalid syntax. Maybe you meant '==' or ':=' instead of '='?",
                                                   arg.start, i + 1);
                        }
                        k = is_ident_start(static_cast<unsigned char>(ch)) ? identifier_end(t, k) : k + 1;
                    }
                    // The keyword argument is acceptable; the outer scan goes on right after its
                    // '=', so the value is still examined for nested calls.
                    break;
                }
                return make_diagnostic("expression cannot contain assignment, perhaps you meant \"==\"?", arg.start, i);
            }
            default: break;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace dz::diag
