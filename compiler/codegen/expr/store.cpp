// Assignment targets: stores, unpacking and the descriptions of targets.
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

using namespace ast;

// Gives the words that store_impl puts into its error when an expression cannot be assigned to.
std::string expr_description(const Expr& e) {
    switch (e.kind) {
        case ExprKind::BoolOp:
        case ExprKind::BinOp:
        case ExprKind::UnaryOp: return "operator";
        case ExprKind::Named: return "named expression";
        case ExprKind::Lambda: return "lambda";
        case ExprKind::If: return "conditional expression";
        case ExprKind::Dict: return "dict display";
        case ExprKind::Set: return "set display";
        case ExprKind::ListComp: return "list comprehension";
        case ExprKind::SetComp: return "set comprehension";
        case ExprKind::DictComp: return "dict comprehension";
        case ExprKind::Generator: return "generator expression";
        case ExprKind::Await: return "await expression";
        case ExprKind::Yield:
        case ExprKind::YieldFrom: return "yield expression";
        case ExprKind::Compare: return "comparison";
        case ExprKind::Call: return "function call";
        case ExprKind::FString: return "f-string expression";
        case ExprKind::TString: return "t-string expression";
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral: return "literal";
        case ExprKind::BooleanLiteral: return e.boolean_literal.value ? "True" : "False";
        case ExprKind::NoneLiteral: return "None";
        case ExprKind::EllipsisLiteral: return "ellipsis";
        case ExprKind::Constant:
            // A Constant node carries its kind in the value, so it is looked up there to give the
            // same words as the dedicated literal nodes; strings, bytes and numbers all end up as
            // "literal".
            switch (e.constant.value->kind) {
                case ConstantKind::None: return "None";
                case ConstantKind::Boolean: return e.constant.value->boolean ? "True" : "False";
                case ConstantKind::Tuple: return "tuple";
                case ConstantKind::Ellipsis: return "ellipsis";
                default: return "literal";
            }
        case ExprKind::Attribute: return "attribute";
        case ExprKind::Subscript: return "subscript";
        case ExprKind::Starred: return "starred";
        case ExprKind::Name: return "name";
        case ExprKind::List: return "list";
        case ExprKind::Tuple: return "tuple";
        case ExprKind::Slice: return "slice";
        case ExprKind::IpyEscapeCommand: return "expression";
    }
    return "expression";
}

namespace {

// Records `self.name = ...` in the nearest enclosing class body's static
// attributes.
void note_static_attribute(Compiler& c, const ExprAttribute& attr) {
    // The match is on the spelling `self` alone, not on the first parameter of the method. Deeper
    // targets such as `self.a.b` do not count, since their value is an attribute and not a name.
    if (attr.value->kind != ExprKind::Name || attr.value->name.id != std::string_view("self")) return;
    // Units are searched from the innermost outwards, so a store in a function nested inside a
    // method still reaches the class. The search stops at the first unit that has the set, leaving
    // outer classes untouched.
    for (size_t i = c.units.size(); i-- > 0;) {
        if (c.units[i].static_attributes) {
            c.units[i].static_attributes->insert(attr.attr.id);
            return;
        }
    }
}

// Emits one unpack instruction for the value on the stack, then stores the pieces from left to
// right, the order in which unpacking leaves them from the top down.
CompileStatus store_sequence(Compiler& c, const std::vector<Expr>& elts) {
    size_t n = elts.size();
    bool seen_star = false;
    for (size_t i = 0; i < n; ++i) {
        if (elts[i].kind != ExprKind::Starred) continue;
        if (seen_star) return compile_error(c, CompileErrorKind::MultipleStarArgs);
        seen_star = true;
        size_t after = n - i - 1;
        // The count before the star has to fit in the low byte of the operand, and the count after
        // it in the bits above, with the result staying below 2^31.
        if (i >= 256 || after > 0x7FFFFE) return compile_error(c, CompileErrorKind::TooManyStarUnpack);
        // For `a, *b, c, d` the star is at i = 1 with two targets after it, so the operand is 1 |
        // (2 << 8) = 513.
        emit_arg(c, Opcode::UNPACK_EX, uint32_t(i | (after << 8)));
    }
    if (!seen_star) emit_arg(c, Opcode::UNPACK_SEQUENCE, uint32_t(n));
    for (const Expr& e : elts)
        DZ_CG_TRY(compile_store(c, e.kind == ExprKind::Starred ? *e.starred.value : e));
    return {};
}

CompileStatus store_impl(Compiler& c, const Expr& target) {
    c.current_range = target.range();
    switch (target.kind) {
        case ExprKind::Attribute: {
            const ExprAttribute& attr = target.attribute;
            note_static_attribute(c, attr);
            // The value to store is already on the stack, and the object is pushed above it, as
            // STORE_ATTR requires.
            DZ_CG_TRY(compile_expression(c, *attr.value));
            // The range is set again after the object is compiled, so that the store is reported
            // at the attribute and not at the whole target.
            c.current_range = attr_location(c, attr);
            emit_arg(c, Opcode::STORE_ATTR, attr_name_index(c, attr.attr));
            return {};
        }
        case ExprKind::Subscript:
            return compile_subscript(c, *target.subscript.value, *target.subscript.slice, target.subscript.ctx);
        case ExprKind::Starred:
            return syntax_error(c, "starred assignment target must be in a list or tuple");
        case ExprKind::Name: return store_name(c, target.name.id);
        case ExprKind::List: return store_sequence(c, target.list.elts);
        case ExprKind::Tuple: return store_sequence(c, target.tuple.elts);
        default: return compile_error(c, CompileErrorKind::Assign, expr_description(target));
    }
}

}  // namespace

// Expects the value to assign on top of the stack. Nested targets such as `(a, (b, c))` come back
// through here, so the depth guard bounds their recursion.
CompileStatus compile_store(Compiler& c, const Expr& target) {
    RangeSaver keep(c);
    DepthGuard guard(c);
    return guard.run([&] { return store_impl(c, target); });
}

// Evaluates the expression for its effects and errors only; the pop leaves the stack as deep as it
// was before.
CompileStatus compile_discard(Compiler& c, const Expr& expr) {
    DZ_CG_TRY(compile_expression(c, expr));
    c.current_range = expr.range();
    emit(c, Opcode::POP_TOP);
    return {};
}

// Evaluates the parts of a subscript one at a time without building a tuple or slice object. For
// `x[a:b, c]` it evaluates and drops a, then b, then c.
CompileStatus check_annotation_subscript(Compiler& c, const Expr& slice) {
    if (slice.kind == ExprKind::Tuple) {
        for (const Expr& e : slice.tuple.elts) {
            DepthGuard guard(c);
            DZ_CG_TRY(guard.run([&] { return check_annotation_subscript(c, e); }));
        }
        return {};
    }
    if (slice.kind == ExprKind::Slice) {
        // Lower, upper and step are each optional; an absent one is a null box and is skipped.
        for (const Box<Expr>* b : {&slice.slice.lower, &slice.slice.upper, &slice.slice.step})
            if (*b) DZ_CG_TRY(compile_discard(c, **b));
        return {};
    }
    return compile_discard(c, slice);
}

}  // namespace dz::codegen
