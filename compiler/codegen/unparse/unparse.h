// The unparser: an expression of the syntax tree written back as Python
// source text, with parentheses only where precedence needs them and
// literals in their repr form. Used for annotations under
// `from __future__ import annotations` and for messages that show an
// expression.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace dz {
namespace ast {
struct Expr;
}

// Precedence levels, loosest first.
enum class UnparseLevel : unsigned {
    Tuple = 0, Test, Or, And, Not, Compare, BitOr, BitXor, BitAnd, Shift, Arith, Term, Factor,
    Power, Await, Atom
};

// Appends the text of `e` as required at `level`. `source` is the text the
// tree was parsed from (f- and t-strings copy parts of it). False when the
// expression nests too deeply for the native stack; `out` then holds a
// partial text.
bool unparse_expr(std::string& out, const ast::Expr& e, UnparseLevel level,
                  std::string_view source);

// The text of a whole annotation (level Test); nothing when it nests too
// deeply (the caller reports RecursionError).
std::optional<std::string> unparse_annotation(const ast::Expr& e, std::string_view source);

}  // namespace dz
