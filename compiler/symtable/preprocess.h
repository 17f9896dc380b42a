// The rewriting pass that runs over every compiled tree before its symbol
// table is built: reads of `__debug__` become constants of the optimisation
// level, `%`-formatting of a string literal with a tuple becomes an f-string,
// negative and complex number literals in match patterns are folded,
// docstrings go at optimisation level 2, and a generator expression that is
// a call's only argument takes the call's parentheses as its range.
// No rewrite fails: one whose conditions are not met leaves the node as it is.
//
// Nesting: the pass counts depth as the symbol-table builder does (one per
// statement, expression and pattern) and stops descending at the depth
// limit or when the native stack runs low. It then returns false, and the
// caller reports "maximum recursion depth exceeded during compilation" (the
// builder, given the same limit, fails on such a tree anyway).
#pragma once
#include <cstdint>

#include "compiler/parser/ast.h"

namespace dz {

struct PreprocessOptions {
    bool annotations_deferred = false;  // `from __future__ import annotations`: leave annotations alone
    bool rewrite = true;                // false: only the generator range and docstrings
    uint8_t optimize = 0;               // 0, 1 or 2
    uint32_t depth_limit = UINT32_MAX;  // the recursion limit of the compile options
};

// Each returns true when the whole tree was walked.
bool preprocess_expr(const PreprocessOptions& opts, ast::Expr& expr);
bool preprocess_stmt(const PreprocessOptions& opts, ast::Stmt& stmt);
// A module, class or function body: docstring handling, then every statement.
bool preprocess_body(const PreprocessOptions& opts, ast::ThinNodeList<ast::Stmt>& body);

// The code generator's entry points. `annotations_deferred` is bit 0x1000000
// of the compile flags combined with the module's own future flags.
bool preprocess_module(ast::Mod& mod, uint8_t optimize, bool annotations_deferred, bool check_only,
                       uint32_t depth_limit = UINT32_MAX);
// A module compiled in "single" mode: each statement, no docstring handling.
bool preprocess_stmts(ast::ThinNodeList<ast::Stmt>& body, uint8_t optimize, bool annotations_deferred,
                      bool check_only, uint32_t depth_limit = UINT32_MAX);

}  // namespace dz
