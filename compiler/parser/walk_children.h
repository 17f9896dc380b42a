// The children of every statement, expression and pattern, in one order, for
// the walks over a syntax tree: the read-only walks of the diagnostics layer
// (`Children<true>`) and the rewriting pass that runs before the symbol
// tables (`Children<false>`). Included only by the walkers' sources.
//
// The order is Python's evaluation order where there is one (an assignment's
// value before its targets, a comprehension's generators before its element,
// a `for` statement's iterable before its target) and source order
// elsewhere; the diagnostics report the first finding in this order.
//
// The walker W owns stopping, depth and stack, and is called back for each
// child (const references in the read-only form):
//   w.expr(Expr&), w.stmt(Stmt&), w.pattern(Pattern&)  one node
//   w.stmts(ThinNodeList<Stmt>&)                        a block of statements
//   w.body(ThinNodeList<Stmt>&)                         a function or class body
//   w.annotation(Expr&)                                 an annotation
#pragma once
#include <type_traits>

#include "compiler/parser/ast.h"

namespace dz::ast {

// Hands a walker the direct children of one node: stmt, expr and pattern switch on the node's kind
// and call back into W for each child. They do not descend further themselves; the walker does
// that by calling Children again from its callbacks, which is how it can stop or limit depth.
// Parts that are no statement, expression or pattern of their own, such as parameters, arguments,
// comprehension clauses and string interpolations, are flattened by the private helpers into the
// expressions they hold. There is no state here, so the sequence of callbacks is the whole result.
template <bool Const>
struct Children {
    // Adds const to a node type in the read-only form and leaves it alone in the rewriting one, so
    // a single body serves both. Loops over child lists must use R, or one of the two forms fails
    // to compile.
    template <class T>
    using R = std::conditional_t<Const, const T, T>;

    template <class W>
    static void stmt(W& w, R<Stmt>& s) {
        switch (s.kind) {
            case StmtKind::FunctionDef: {
                R<StmtFunctionDef>& f = s.function_def;
                for (R<Decorator>& d : f.decorator_list) w.expr(d.expression);
                type_params(w, f.type_params);
                if (f.parameters) parameters(w, *f.parameters);
                if (f.returns) w.annotation(*f.returns);
                // The body goes through body rather than stmts, so a walker can tell a new scope
                // from a nested block. Decorators, defaults and the return annotation have been
                // handed out before it, as they belong to the definition and not to a call.
                w.body(f.body);
                break;
            }
            case StmtKind::ClassDef: {
                R<StmtClassDef>& c = s.class_def;
                for (R<Decorator>& d : c.decorator_list) w.expr(d.expression);
                type_params(w, c.type_params);
                if (c.arguments) arguments(w, *c.arguments);
                w.body(c.body);
                break;
            }
            case StmtKind::Return: opt(w, s.return_.value); break;
            case StmtKind::Delete:
                for (R<Expr>& t : s.delete_.targets) w.expr(t);
                break;
            // The value comes before the type parameters it may refer to, so a walker that needs
            // those names first must read them from the node itself.
            case StmtKind::TypeAlias:
                opt(w, s.type_alias.value);
                type_params(w, s.type_alias.type_params);
                opt(w, s.type_alias.name);
                break;
            // For `a = b = f()` the walker gets f(), then a, then b.
            case StmtKind::Assign:
                opt(w, s.assign.value);
                for (R<Expr>& t : s.assign.targets) w.expr(t);
                break;
            case StmtKind::AugAssign:
                opt(w, s.aug_assign.value);
                opt(w, s.aug_assign.target);
                break;
            // `x: int = 1` gives 1, int, x; a bare `x: int` has no value and starts with the
            // annotation.
            case StmtKind::AnnAssign:
                opt(w, s.ann_assign.value);
                if (s.ann_assign.annotation) w.annotation(*s.ann_assign.annotation);
                opt(w, s.ann_assign.target);
                break;
            case StmtKind::For:
                opt(w, s.for_.iter);
                opt(w, s.for_.target);
                w.stmts(s.for_.body);
                w.stmts(s.for_.orelse);
                break;
            case StmtKind::While:
                opt(w, s.while_.test);
                w.stmts(s.while_.body);
                w.stmts(s.while_.orelse);
                break;
            case StmtKind::If:
                opt(w, s.if_.test);
                w.stmts(s.if_.body);
                // The elif and else branches form a flat list, not nested If statements, and a
                // clause without a test is the else. `if a … elif b … else …` gives a, block, b,
                // block, block.
                for (R<ElifElseClause>& c : s.if_.elif_else_clauses) {
                    if (c.test) w.expr(*c.test);
                    w.stmts(c.body);
                }
                break;
            case StmtKind::With:
                // Each item is finished before the next, since a later context may use an earlier
                // name: `with a as x, b as y` gives a, x, b, y.
                for (R<WithItem>& item : s.with.items) {
                    w.expr(item.context_expr);
                    opt(w, item.optional_vars);
                }
                w.stmts(s.with.body);
                break;
            case StmtKind::Match:
                opt(w, s.match.subject);
                for (R<MatchCase>& c : s.match.cases) {
                    // The pattern precedes the guard because the guard can read the names that the
                    // pattern binds.
                    w.pattern(c.pattern);
                    opt(w, c.guard);
                    w.stmts(c.body);
                }
                break;
            case StmtKind::Raise:
                opt(w, s.raise.exc);
                opt(w, s.raise.cause);
                break;
            case StmtKind::Try:
                w.stmts(s.try_.body);
                for (R<ExceptHandler>& h : s.try_.handlers) {
                    // A bare `except:` has no type, so only its block is handed out.
                    opt(w, h.type_);
                    w.stmts(h.body);
                }
                w.stmts(s.try_.orelse);
                w.stmts(s.try_.finalbody);
                break;
            case StmtKind::Assert:
                opt(w, s.assert_.test);
                opt(w, s.assert_.msg);
                break;
            case StmtKind::Expr: opt(w, s.expr.value); break;
            // The remaining kinds count as leaves. A new statement kind with children also lands
            // here without a compiler warning, so it needs its own case above.
            default: break;
        }
    }

    template <class W>
    static void expr(W& w, R<Expr>& e) {
        switch (e.kind) {
            case ExprKind::BoolOp:
                for (R<Expr>& c : e.bool_op.values) w.expr(c);
                break;
            case ExprKind::Named:
                w.expr(*e.named.value);
                w.expr(*e.named.target);
                break;
            case ExprKind::BinOp:
                w.expr(*e.bin_op.left);
                w.expr(*e.bin_op.right);
                break;
            case ExprKind::UnaryOp: w.expr(*e.unary_op.operand); break;
            case ExprKind::Lambda:
                if (e.lambda.parameters) parameters(w, *e.lambda.parameters);
                w.expr(*e.lambda.body);
                break;
            // The test comes first, as it runs first: `a if t else b` gives t, a, b.
            case ExprKind::If:
                w.expr(*e.if_.test);
                w.expr(*e.if_.body);
                w.expr(*e.if_.orelse);
                break;
            case ExprKind::Dict:
                for (R<DictItem>& item : e.dict.items) {
                    // An entry such as `**m` has no key; its mapping is the value.
                    if (item.key) w.expr(*item.key);
                    w.expr(item.value);
                }
                break;
            case ExprKind::Set:
                for (R<Expr>& c : e.set.elts) w.expr(c);
                break;
            // The generators bind the names that the element reads, so they go first: `[x for x in
            // a if c]` gives a, x, c and then the element.
            case ExprKind::ListComp:
                comprehensions(w, e.list_comp.generators);
                w.expr(*e.list_comp.elt);
                break;
            case ExprKind::SetComp:
                comprehensions(w, e.set_comp.generators);
                w.expr(*e.set_comp.elt);
                break;
            case ExprKind::DictComp:
                comprehensions(w, e.dict_comp.generators);
                // The key may be absent and is checked, while the value is dereferenced directly
                // and must be set.
                opt(w, e.dict_comp.key);
                w.expr(*e.dict_comp.value);
                break;
            case ExprKind::Generator:
                comprehensions(w, e.generator.generators);
                w.expr(*e.generator.elt);
                break;
            case ExprKind::Await: w.expr(*e.await.value); break;
            case ExprKind::Yield: opt(w, e.yield.value); break;
            case ExprKind::YieldFrom: w.expr(*e.yield_from.value); break;
            case ExprKind::Compare:
                w.expr(*e.compare.left);
                for (R<Expr>& c : e.compare.comparators) w.expr(c);
                break;
            case ExprKind::Call:
                w.expr(*e.call.func);
                arguments(w, e.call.arguments);
                break;
            case ExprKind::FString:
                // Implicit concatenation can mix plain and formatted strings, as in `"a" f"{x}"`;
                // plain parts hold no expressions and are skipped.
                for (const FStringPart& part : e.fstring.value.parts())
                    if (part.kind == FStringPartKind::FString) interpolations(w, part.fstring.elements);
                break;
            case ExprKind::TString:
                for (const TString& part : e.tstring.value.parts()) interpolations(w, part.elements);
                break;
            case ExprKind::Attribute: w.expr(*e.attribute.value); break;
            case ExprKind::Subscript:
                w.expr(*e.subscript.value);
                w.expr(*e.subscript.slice);
                break;
            case ExprKind::Starred: w.expr(*e.starred.value); break;
            case ExprKind::List:
                for (R<Expr>& c : e.list.elts) w.expr(c);
                break;
            case ExprKind::Tuple:
                for (R<Expr>& c : e.tuple.elts) w.expr(c);
                break;
            // Each bound is optional: the slice in `a[::2]` hands out only 2.
            case ExprKind::Slice:
                opt(w, e.slice.lower);
                opt(w, e.slice.upper);
                opt(w, e.slice.step);
                break;
            default: break;
        }
    }

    template <class W>
    static void pattern(W& w, R<Pattern>& p) {
        // There is no default here, so a compiler that checks switches can report a pattern kind
        // that lacks a case. Only expressions and subpatterns are handed out; a walker that tracks
        // captured names must take them from the pattern node.
        switch (p.kind) {
            case PatternKind::MatchValue: opt(w, p.match_value.value); break;
            case PatternKind::MatchSingleton:
            case PatternKind::MatchStar: break;
            case PatternKind::MatchSequence:
                for (R<Pattern>& c : p.match_sequence.patterns) w.pattern(c);
                break;
            case PatternKind::MatchMapping:
                // All keys come before all subpatterns, not in pairs: `{"a": x, "b": y}` gives
                // "a", "b", x, y.
                for (R<Expr>& k : p.match_mapping.keys) w.expr(k);
                for (R<Pattern>& c : p.match_mapping.patterns) w.pattern(c);
                break;
            case PatternKind::MatchClass:
                opt(w, p.match_class.cls);
                for (R<Pattern>& c : p.match_class.arguments.patterns) w.pattern(c);
                for (R<PatternKeyword>& k : p.match_class.arguments.keywords) w.pattern(k.pattern);
                break;
            case PatternKind::MatchAs:
                // A plain capture or `_` has no inner pattern.
                if (p.match_as.pattern) w.pattern(*p.match_as.pattern);
                break;
            case PatternKind::MatchOr:
                for (R<Pattern>& c : p.match_or.patterns) w.pattern(c);
                break;
        }
    }

private:
    // Skips an empty box, so callers can pass optional children unchecked. The box is const in
    // both forms, yet the rewriting walker still gets a node it can change, because constness of
    // the box does not reach its contents.
    template <class W>
    static void opt(W& w, const Box<Expr>& e) {
        if (e) w.expr(*e);
    }

    // Every default first, then the annotations.
    template <class W>
    static void parameters(W& w, R<Parameters>& p) {
        // Python allows no default on `*args` or `**kwargs`, so these three lists cover them all.
        // `def f(a: A = 1, *, b: B = 2)` gives 1, 2, A, B.
        for (R<ParameterWithDefault>& d : p.posonlyargs) opt(w, d.default_);
        for (R<ParameterWithDefault>& d : p.args) opt(w, d.default_);
        for (R<ParameterWithDefault>& d : p.kwonlyargs) opt(w, d.default_);
        ParameterIterator it(p);
        AnyParameterRef ref;
        while (it.next(ref))
            if (ref.parameter().annotation) w.annotation(*ref.parameter().annotation);
    }

    template <class W>
    static void type_params(W& w, const Box<TypeParams>& tp) {
        if (!tp) return;
        for (R<TypeParam>& p : tp->type_params) {
            // Only a TypeVar can carry a bound, but each kind may have a default: `[T: int = str]`
            // gives int, then str. Both go to expr, not to annotation.
            if (p.kind == TypeParamKind::TypeVar) opt(w, p.type_var.bound);
            opt(w, p.default_());
        }
    }

    template <class W>
    static void comprehensions(W& w, R<std::vector<Comprehension>>& gens) {
        // Clauses run left to right, and each one's conditions follow its target because they may
        // read it. A later iterable can likewise use an earlier target.
        for (R<Comprehension>& g : gens) {
            w.expr(g.iter);
            w.expr(g.target);
            for (R<Expr>& c : g.ifs) w.expr(c);
        }
    }

    template <class W>
    static void arguments(W& w, R<Arguments>& a) {
        // Positional arguments precede keywords even where the source mixes them: `f(k=1, *a)`
        // gives the starred a before 1, which is also the order Python evaluates them in.
        for (R<Expr>& c : a.args) w.expr(c);
        for (R<Keyword>& k : a.keywords) w.expr(k.value);
    }

    // The replacement fields' expressions, nested format specifications
    // included. The parts of a string are read-only records; their
    // expressions are reached through boxes, which hand out the node itself.
    template <class W>
    static void interpolations(W& w, const std::vector<InterpolatedStringElement>& elements) {
        for (const InterpolatedStringElement& el : elements) {
            if (el.kind != InterpolatedStringElementKind::Interpolation) continue;
            const InterpolatedElement& i = el.interpolation;
            // The expression precedes its format specification: `f"{x:{n}}"` gives x, then n.
            w.expr(*i.expression);
            if (i.format_spec) {
                const std::vector<InterpolatedStringElement>& inner = i.format_spec->elements;
                // This recursion does not pass through the walker, whose own depth and stack
                // checks therefore never see it. Deeply nested specifications would exhaust the
                // stack without the check made here.
                maybe_grow_stack(kStackRedZone, kStackSegment, [&] { interpolations(w, inner); });
            }
            opt(w, i.runtime_interpolation_format_spec);
            opt(w, i.runtime_formatted_value_format_spec);
        }
    }
};

}  // namespace dz::ast
