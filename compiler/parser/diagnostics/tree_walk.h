// A depth-first walk over a syntax tree in source order, for the checks
// that look at every statement and expression (the validation walk and the
// invalid-escape warnings). Deep trees continue on fresh stack segments, as
// the parser that built them did.
#pragma once
#include "compiler/parser/ast.h"
#include "runtime/support/fault.h"

namespace dz::diag {

// V has `bool stmt(const ast::Stmt&)` and `bool expr(const ast::Expr&)`;
// either returning false stops the walk (children are visited only when
// the node's own call returned true).
template <class V>
class TreeWalk {
public:
    explicit TreeWalk(V& v) : v_(v) {}
    bool stopped() const { return stopped_; }

    void stmts(const ast::ThinNodeList<ast::Stmt>& list) {
        for (const ast::Stmt& s : list) {
            if (stopped_) return;
            stmt(s);
        }
    }

    void expr(const ast::Expr& e) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { expr_inner(e); });
    }

    void stmt(const ast::Stmt& s) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { stmt_inner(s); });
    }

    void opt(const ast::Box<ast::Expr>& e) {
        if (e) expr(*e);
    }

private:
    void parameters(const ast::Parameters& p) {
        for (const ast::ParameterWithDefault& d : p.posonlyargs) opt(d.default_);
        for (const ast::ParameterWithDefault& d : p.args) opt(d.default_);
        for (const ast::ParameterWithDefault& d : p.kwonlyargs) opt(d.default_);
        ast::ParameterIterator it(p);
        ast::AnyParameterRef ref;
        while (it.next(ref)) opt(ref.parameter().annotation);
    }

    void type_params(const ast::Box<ast::TypeParams>& tp) {
        if (!tp) return;
        for (const ast::TypeParam& p : tp->type_params) {
            if (p.kind == ast::TypeParamKind::TypeVar) opt(p.type_var.bound);
            opt(p.default_());
        }
    }

    void comprehensions(const std::vector<ast::Comprehension>& gens) {
        for (const ast::Comprehension& g : gens) {
            expr(g.iter);
            expr(g.target);
            for (const ast::Expr& c : g.ifs) expr(c);
        }
    }

    void interpolations(const std::vector<ast::InterpolatedStringElement>& elements) {
        for (const ast::InterpolatedStringElement& el : elements) {
            if (el.kind != ast::InterpolatedStringElementKind::Interpolation) continue;
            expr(*el.interpolation.expression);
            if (el.interpolation.format_spec) {
                const std::vector<ast::InterpolatedStringElement>& inner = el.interpolation.format_spec->elements;
                maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { interpolations(inner); });
            }
        }
    }

    void pattern(const ast::Pattern& p) {
        if (stopped_) return;
        maybe_grow_stack(ast::kStackRedZone, ast::kStackSegment, [&] { pattern_inner(p); });
    }

    void pattern_inner(const ast::Pattern& p) {
        using ast::PatternKind;
        switch (p.kind) {
            case PatternKind::MatchValue: opt(p.match_value.value); break;
            case PatternKind::MatchSingleton: break;
            case PatternKind::MatchSequence:
                for (const ast::Pattern& c : p.match_sequence.patterns) pattern(c);
                break;
            case PatternKind::MatchMapping:
                for (const ast::Expr& k : p.match_mapping.keys) expr(k);
                for (const ast::Pattern& c : p.match_mapping.patterns) pattern(c);
                break;
            case PatternKind::MatchClass:
                opt(p.match_class.cls);
                for (const ast::Pattern& c : p.match_class.arguments.patterns) pattern(c);
                for (const ast::PatternKeyword& k : p.match_class.arguments.keywords) pattern(k.pattern);
                break;
            case PatternKind::MatchStar: break;
            case PatternKind::MatchAs:
                if (p.match_as.pattern) pattern(*p.match_as.pattern);
                break;
            case PatternKind::MatchOr:
                for (const ast::Pattern& c : p.match_or.patterns) pattern(c);
                break;
        }
    }

    void arguments(const ast::Arguments& a) {
        for (const ast::Expr& c : a.args) expr(c);
        for (const ast::Keyword& k : a.keywords) expr(k.value);
    }

    void expr_inner(const ast::Expr& e) {
        if (!v_.expr(e)) {
            stopped_ = true;
            return;
        }
        using ast::ExprKind;
        switch (e.kind) {
            case ExprKind::BoolOp:
                for (const ast::Expr& c : e.bool_op.values) expr(c);
                break;
            case ExprKind::Named:
                expr(*e.named.value);
                expr(*e.named.target);
                break;
            case ExprKind::BinOp:
                expr(*e.bin_op.left);
                expr(*e.bin_op.right);
                break;
            case ExprKind::UnaryOp: expr(*e.unary_op.operand); break;
            case ExprKind::Lambda:
                if (e.lambda.parameters) parameters(*e.lambda.parameters);
                expr(*e.lambda.body);
                break;
            case ExprKind::If:
                expr(*e.if_.test);
                expr(*e.if_.body);
                expr(*e.if_.orelse);
                break;
            case ExprKind::Dict:
                for (const ast::DictItem& item : e.dict.items) {
                    if (item.key) expr(*item.key);
                    expr(item.value);
                }
                break;
            case ExprKind::Set:
                for (const ast::Expr& c : e.set.elts) expr(c);
                break;
            case ExprKind::ListComp:
                comprehensions(e.list_comp.generators);
                expr(*e.list_comp.elt);
                break;
            case ExprKind::SetComp:
                comprehensions(e.set_comp.generators);
                expr(*e.set_comp.elt);
                break;
            case ExprKind::DictComp:
                comprehensions(e.dict_comp.generators);
                opt(e.dict_comp.key);
                expr(*e.dict_comp.value);
                break;
            case ExprKind::Generator:
                comprehensions(e.generator.generators);
                expr(*e.generator.elt);
                break;
            case ExprKind::Await: expr(*e.await.value); break;
            case ExprKind::Yield: opt(e.yield.value); break;
            case ExprKind::YieldFrom: expr(*e.yield_from.value); break;
            case ExprKind::Compare:
                expr(*e.compare.left);
                for (const ast::Expr& c : e.compare.comparators) expr(c);
                break;
            case ExprKind::Call:
                expr(*e.call.func);
                arguments(e.call.arguments);
                break;
            case ExprKind::FString:
                for (const ast::FStringPart& part : e.fstring.value.parts())
                    if (part.kind == ast::FStringPartKind::FString) interpolations(part.fstring.elements);
                break;
            case ExprKind::TString:
                for (const ast::TString& part : e.tstring.value.parts()) interpolations(part.elements);
                break;
            case ExprKind::Attribute: expr(*e.attribute.value); break;
            case ExprKind::Subscript:
                expr(*e.subscript.value);
                expr(*e.subscript.slice);
                break;
            case ExprKind::Starred: expr(*e.starred.value); break;
            case ExprKind::List:
                for (const ast::Expr& c : e.list.elts) expr(c);
                break;
            case ExprKind::Tuple:
                for (const ast::Expr& c : e.tuple.elts) expr(c);
                break;
            case ExprKind::Slice:
                opt(e.slice.lower);
                opt(e.slice.upper);
                opt(e.slice.step);
                break;
            default: break;
        }
    }

    void stmt_inner(const ast::Stmt& s) {
        if (!v_.stmt(s)) {
            stopped_ = true;
            return;
        }
        using ast::StmtKind;
        switch (s.kind) {
            case StmtKind::FunctionDef: {
                const ast::StmtFunctionDef& f = s.function_def;
                for (const ast::Decorator& d : f.decorator_list) expr(d.expression);
                type_params(f.type_params);
                if (f.parameters) parameters(*f.parameters);
                opt(f.returns);
                stmts(f.body);
                break;
            }
            case StmtKind::ClassDef: {
                const ast::StmtClassDef& c = s.class_def;
                for (const ast::Decorator& d : c.decorator_list) expr(d.expression);
                type_params(c.type_params);
                if (c.arguments) arguments(*c.arguments);
                stmts(c.body);
                break;
            }
            case StmtKind::Return: opt(s.return_.value); break;
            case StmtKind::Delete:
                for (const ast::Expr& t : s.delete_.targets) expr(t);
                break;
            case StmtKind::TypeAlias:
                opt(s.type_alias.value);
                type_params(s.type_alias.type_params);
                opt(s.type_alias.name);
                break;
            case StmtKind::Assign:
                opt(s.assign.value);
                for (const ast::Expr& t : s.assign.targets) expr(t);
                break;
            case StmtKind::AugAssign:
                opt(s.aug_assign.value);
                opt(s.aug_assign.target);
                break;
            case StmtKind::AnnAssign:
                opt(s.ann_assign.value);
                opt(s.ann_assign.annotation);
                opt(s.ann_assign.target);
                break;
            case StmtKind::For:
                opt(s.for_.iter);
                opt(s.for_.target);
                stmts(s.for_.body);
                stmts(s.for_.orelse);
                break;
            case StmtKind::While:
                opt(s.while_.test);
                stmts(s.while_.body);
                stmts(s.while_.orelse);
                break;
            case StmtKind::If:
                opt(s.if_.test);
                stmts(s.if_.body);
                for (const ast::ElifElseClause& c : s.if_.elif_else_clauses) {
                    if (c.test) expr(*c.test);
                    stmts(c.body);
                }
                break;
            case StmtKind::With:
                for (const ast::WithItem& w : s.with.items) {
                    expr(w.context_expr);
                    opt(w.optional_vars);
                }
                stmts(s.with.body);
                break;
            case StmtKind::Match:
                opt(s.match.subject);
                for (const ast::MatchCase& c : s.match.cases) {
                    pattern(c.pattern);
                    opt(c.guard);
                    stmts(c.body);
                }
                break;
            case StmtKind::Raise:
                opt(s.raise.exc);
                opt(s.raise.cause);
                break;
            case StmtKind::Try:
                stmts(s.try_.body);
                for (const ast::ExceptHandler& h : s.try_.handlers) {
                    opt(h.type_);
                    stmts(h.body);
                }
                stmts(s.try_.orelse);
                stmts(s.try_.finalbody);
                break;
            case StmtKind::Assert:
                opt(s.assert_.test);
                opt(s.assert_.msg);
                break;
            case StmtKind::Expr: opt(s.expr.value); break;
            default: break;
        }
    }

    V& v_;
    bool stopped_ = false;
};

}  // namespace dz::diag
