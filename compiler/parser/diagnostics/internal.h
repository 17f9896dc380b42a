// Pieces shared between the diagnostics layer's sources.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/diagnostics/text.h"
#include "compiler/parser/parser.h"

namespace dz::diag {

// Starts of the lines that do not begin inside a string literal.
std::vector<uint32_t> code_line_starts(Text t);
uint32_t line_end_from(Text t, uint32_t i);
// The offset of `case` when the line at `line_start` opens a case clause.
std::optional<uint32_t> case_clause_keyword(Text t, uint32_t line_start);

// The call-argument scan ('=' and '*' in call arguments).
std::optional<Diagnostic> scan_call_arguments(Text t);
// "cannot use {kind} as pattern target" when t[s, e) parses as an
// expression other than a name, a subscript or a plain expression.
std::optional<Diagnostic> pattern_target_kind_error(Text t, uint32_t s, uint32_t e);
// The two checks of `case` clauses: `{**_}` and the `as` targets.
std::optional<Diagnostic> check_mapping_rest_target(Text t, const std::vector<uint32_t>& lines);
std::optional<Diagnostic> check_case_as_targets(Text t, const std::vector<uint32_t>& lines);
// `yield` right after a comma; a star in a parenthesised import list.
std::optional<Diagnostic> check_yield_after_comma(Text t);
std::optional<Diagnostic> check_parenthesized_star_import(Text t);

// The word an expression kind has in messages ("function call", ...).
std::string expr_kind_word(const ast::Expr& e);

// A fragment t[s, e) parsed alone as an expression; ranges in the result are
// relative to `s`.
struct Fragment {
    parser::ParseResult result;
    uint32_t base = 0;
    bool ok() const { return result.ok(); }
    const ast::Expr& expr() const { return *result.parsed.syntax.expression.body; }
    ast::TextRange source_range(const ast::Expr& e) const {
        ast::TextRange r = e.range();
        return {r.start + base, r.end + base};
    }
};
Fragment parse_fragment(Text t, uint32_t s, uint32_t e);

std::optional<Diagnostic> make_diagnostic(std::string message, uint32_t start, uint32_t end);

// The field checks of f-strings and t-strings, over every field of every
// literal of the text.
std::optional<Diagnostic> check_fstring_fields(Text t);
// The parameter-list rules over every `def` and `lambda` of the text.
std::optional<Diagnostic> check_parameter_lists(Text t);
// The grammar-level rules, in their order.
std::optional<Diagnostic> apply_grammar_rules(Text t, const parser::ParseError& core, uint8_t mode);
// The indented-block wording of a core error, when it is one.
std::optional<Diagnostic> indented_block_rule(Text t, const parser::ParseError& core);

// A scan over every code offset (as each_code_offset visits them): visit(i,
// found) returns false to stop and leaves its finding in `found`.
template <class F>
std::optional<Diagnostic> first_in_code(Text t, F visit) {
    std::optional<Diagnostic> found;
    each_code_offset(t, 0, static_cast<uint32_t>(t.size()), [&](uint32_t i) { return visit(i, found); });
    return found;
}

}  // namespace dz::diag
