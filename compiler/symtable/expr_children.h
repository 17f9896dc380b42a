// Direct child expressions of an expression, for the walkers that treat
// every kind alike. Included only by the walkers' sources.
#pragma once
#include "compiler/parser/ast.h"

namespace dz {

// Calls f(child) for every interpolation expression of the elements, the
// nested format specifications included.
template <class F>
void for_each_interpolation_expr(const std::vector<ast::InterpolatedStringElement>& elements, F& f) {
    for (const ast::InterpolatedStringElement& el : elements) {
        // Literal elements hold text and no expression.
        if (el.kind != ast::InterpolatedStringElementKind::Interpolation) continue;
        const ast::InterpolatedElement& i = el.interpolation;
        f(*i.expression);
        // The specification is itself a list of elements, so the walk recurses: f"{x:{w}}" gives
        // x, then w.
        if (i.format_spec) for_each_interpolation_expr(i.format_spec->elements, f);
        // These two forms hold the specification as one whole expression, so it goes straight to
        // the callback without recursion.
        if (i.runtime_interpolation_format_spec) f(*i.runtime_interpolation_format_spec);
        if (i.runtime_formatted_value_format_spec) f(*i.runtime_formatted_value_format_spec);
    }
}

// Defaults come group by group, and parameters without one are skipped: `a, b=1, *, c=2` gives 1,
// then 2. Annotations are not visited here.
template <class F>
void for_each_parameter_default(const ast::Parameters& p, F& f) {
    for (const ast::ParameterWithDefault& d : p.posonlyargs)
        if (d.default_) f(*d.default_);
    for (const ast::ParameterWithDefault& d : p.args)
        if (d.default_) f(*d.default_);
    for (const ast::ParameterWithDefault& d : p.kwonlyargs)
        if (d.default_) f(*d.default_);
}

// Each clause gives its target, its iterable, then its conditions: `for x in xs if p if q` gives
// x, xs, p, q. The first iterable gets no special treatment, so a walker that cares about scopes
// must handle comprehensions itself.
template <class F>
void for_each_comprehension_expr(const std::vector<ast::Comprehension>& gens, F& f) {
    for (const ast::Comprehension& g : gens) {
        f(g.target);
        f(g.iter);
        for (const ast::Expr& c : g.ifs) f(c);
    }
}

// Every direct child of `e`, in source order. The callback receives a
// mutable reference: the tree's boxes hand out mutable children, and the
// rewriting pass needs them; read-only walkers simply do not modify.
template <class F>
void for_each_child_expr(const ast::Expr& e, F&& fn) {
    using namespace ast;
    // A named lambda, because the helpers above take the callback as an lvalue reference. The
    // const_cast makes writing valid only if the tree was not created const. The callback may
    // assign to the child it gets, but must not add or remove entries in the list being iterated.
    auto f = [&fn](const Expr& c) { fn(const_cast<Expr&>(c)); };
    switch (e.kind) {
        case ExprKind::BoolOp:
            for (const Expr& c : e.bool_op.values) f(c);
            break;
        case ExprKind::Named:
            f(*e.named.target);
            f(*e.named.value);
            break;
        case ExprKind::BinOp:
            f(*e.bin_op.left);
            f(*e.bin_op.right);
            break;
        case ExprKind::UnaryOp: f(*e.unary_op.operand); break;
        case ExprKind::Lambda:
            // A lambda without parameters has a null pointer here. Otherwise all defaults come
            // first, then the annotations, then the body.
            if (e.lambda.parameters) {
                const Parameters& p = *e.lambda.parameters;
                for_each_parameter_default(p, f);
                ParameterIterator it(p);
                AnyParameterRef ref;
                while (it.next(ref))
                    if (ref.parameter().annotation) f(*ref.parameter().annotation);
            }
            f(*e.lambda.body);
            break;
        case ExprKind::If:
            // The test is visited before the body: `a if t else b` gives t, a, b.
            f(*e.if_.test);
            f(*e.if_.body);
            f(*e.if_.orelse);
            break;
        case ExprKind::Dict:
            for (const DictItem& item : e.dict.items) {
                // As in Python's ast, an item without a key is a `**mapping` entry, and only its
                // value is visited.
                if (item.key) f(*item.key);
                f(item.value);
            }
            break;
        case ExprKind::Set:
            for (const Expr& c : e.set.elts) f(c);
            break;
        case ExprKind::ListComp:
            f(*e.list_comp.elt);
            for_each_comprehension_expr(e.list_comp.generators, f);
            break;
        case ExprKind::SetComp:
            f(*e.set_comp.elt);
            for_each_comprehension_expr(e.set_comp.generators, f);
            break;
        case ExprKind::DictComp:
            // A missing key is skipped, while the value is dereferenced unchecked and must be
            // present.
            if (e.dict_comp.key) f(*e.dict_comp.key);
            f(*e.dict_comp.value);
            for_each_comprehension_expr(e.dict_comp.generators, f);
            break;
        case ExprKind::Generator:
            f(*e.generator.elt);
            for_each_comprehension_expr(e.generator.generators, f);
            break;
        case ExprKind::Await: f(*e.await.value); break;
        case ExprKind::Yield:
            if (e.yield.value) f(*e.yield.value);
            break;
        case ExprKind::YieldFrom: f(*e.yield_from.value); break;
        case ExprKind::Compare:
            // The first operand is stored apart from the rest: `a < b < c` gives a, then b and c
            // from the comparators.
            f(*e.compare.left);
            for (const Expr& c : e.compare.comparators) f(c);
            break;
        case ExprKind::Call:
            f(*e.call.func);
            // Positional arguments, starred ones included, come before all keyword values: `f(k=a,
            // *b)` gives f, b, a.
            for (const Expr& c : e.call.arguments.args) f(c);
            for (const Keyword& k : e.call.arguments.keywords) f(k.value);
            break;
        case ExprKind::FString:
            // The two loops are not alternatives: expressions of a program-built string are
            // visited when present, and the parts are walked in either case.
            if (e.fstring.runtime_joined_str)
                for (const Expr& v : *e.fstring.runtime_joined_str) f(v);
            // An implicit concatenation may mix in plain string parts, which hold no expressions.
            for (const FStringPart& part : e.fstring.value.parts())
                if (part.kind == FStringPartKind::FString) for_each_interpolation_expr(part.fstring.elements, f);
            break;
        case ExprKind::TString:
            if (e.tstring.runtime_template_str)
                for (const Expr& v : *e.tstring.runtime_template_str) f(v);
            for (const TString& part : e.tstring.value.parts()) for_each_interpolation_expr(part.elements, f);
            break;
        case ExprKind::Attribute: f(*e.attribute.value); break;
        case ExprKind::Subscript:
            f(*e.subscript.value);
            f(*e.subscript.slice);
            break;
        case ExprKind::Starred: f(*e.starred.value); break;
        case ExprKind::List:
            for (const Expr& c : e.list.elts) f(c);
            break;
        case ExprKind::Tuple:
            for (const Expr& c : e.tuple.elts) f(c);
            break;
        case ExprKind::Slice:
            // Each bound may be absent, so `x[::2]` gives only the step.
            if (e.slice.lower) f(*e.slice.lower);
            if (e.slice.upper) f(*e.slice.upper);
            if (e.slice.step) f(*e.slice.step);
            break;
        // The leaves are listed by name and there is no default label, so a compiler that warns
        // about unhandled enumerators will point here when an ExprKind is added.
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral:
        case ExprKind::Constant:
        case ExprKind::Name:
        case ExprKind::IpyEscapeCommand: break;
    }
}

}  // namespace dz
