// A depth-first walk over a syntax tree, for the checks that look at every
// statement and expression (the validation walk and the invalid-escape
// warnings). The children and their order are those of `ast::Children`
// (shared with the rewriting pass before the symbol tables). Deep trees
// continue on fresh stack segments, as the parser that built them did.
#pragma once
#include "compiler/parser/ast.h"
#include "compiler/parser/walk_children.h"
#include "runtime/support/fault.h"

namespace dz::diag {

// V has `bool stmt(const ast::Stmt&)` and `bool expr(const ast::Expr&)`;
// either returning false stops the walk (children are visited only when
// the node's own call returned true).
template <class V>
class TreeWalk {
    using Children = ast::Children<true>;

public:
    explicit TreeWalk(V& v) : v_(v) {}
    bool stopped() const { return stopped_; }

    void stmts(const ast::ThinNodeList<ast::Stmt>& list) {
        for (const ast::Stmt& s : list) {
            if (stopped_) return;
            stmt(s);
        }
    }
    void body(const ast::ThinNodeList<ast::Stmt>& list) { stmts(list); }

    void expr(const ast::Expr& e) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] {
            if (!v_.expr(e))
                stopped_ = true;
            else
                Children::expr(*this, e);
        });
    }
    void annotation(const ast::Expr& e) { expr(e); }

    void stmt(const ast::Stmt& s) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] {
            if (!v_.stmt(s))
                stopped_ = true;
            else
                Children::stmt(*this, s);
        });
    }

    void pattern(const ast::Pattern& p) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { Children::pattern(*this, p); });
    }

private:
    V& v_;
    bool stopped_ = false;
};

}  // namespace dz::diag
