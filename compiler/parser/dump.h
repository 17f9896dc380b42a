// A compact one-line text form of syntax trees, for tests and debugging:
// nodes as parenthesised prefix forms, names bare (":S" store, ":D" delete).
#pragma once
#include <string>

#include "compiler/parser/ast.h"

namespace dz::parser {

std::string dump_expr(const ast::Expr& e);
std::string dump_stmt(const ast::Stmt& s);
std::string dump_pattern(const ast::Pattern& p);
// A module's statements separated by "; ", or the expression of an
// expression tree.
std::string dump_mod(const ast::Mod& m);

}  // namespace dz::parser
