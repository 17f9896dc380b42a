// Expression code generation: the dispatcher and the operators, displays,
// slices, lambdas, await and yield.
//
// Every case leaves exactly one value on the stack. Sub-expressions move
// current_range to their own range and leave it there, so each case sets the
// range back to its node before it emits its own instructions.
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/expr/expr_internal.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

using namespace ast;

namespace {

// Turns expression trees into stack bytecode in the current unit by recursive descent.
// compile_expression is the entry point and compile_expression_impl switches on the node kind;
// both the cases here and those implemented elsewhere receive the same Compiler, whose current
// unit, context and range are the shared state. Operand code must be emitted before the
// instruction that consumes it, so emission order is also evaluation order. Displays and dict runs
// switch to incremental building above kStackUseGuideline, which bounds stack depth. Await and
// yield from share one send loop, and the context's function_kind decides which suspension forms
// are legal.
CompileStatus compile_expression_impl(Compiler& c, const Expr& e);

}  // namespace

// ---- Predicates and tables --------------------------------------------------------

std::optional<CompileConstant> expr_constant_value(const Expr& expr) {
    // Only Constant nodes are answered; the separate literal kinds, such as NumberLiteral, give
    // nullopt here even though is_constant_like accepts them.
    if (expr.kind != ExprKind::Constant) return std::nullopt;
    return constant_from_ast_value(*expr.constant.value);
}

// Looks at the node kind alone, so a tuple display made of constants, such as (1, 2), is not
// constant-like, while a Constant node holding a tuple is.
bool is_constant_like(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Constant:
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: return true;
        default: return false;
    }
}

// Tells whether an operand makes sense on either side of an identity test. Singletons do, and so
// does anything that is not a constant, because identity is then a property of a real object.
bool is_operand_ok(const Expr& e) {
    switch (e.kind) {
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: return true;
        case ExprKind::Constant: {
            ConstantKind k = e.constant.value->kind;
            return k == ConstantKind::Boolean || k == ConstantKind::None || k == ConstantKind::Ellipsis;
        }
        case ExprKind::Tuple:
            // One non-constant element makes the whole tuple acceptable: (x, 1) passes, while (1,
            // 2) and the empty tuple fall through to false and lead to a warning in check_compare.
            for (const Expr& el : e.tuple.elts)
                if (!is_constant_like(el)) return true;
            return false;
        default: return !is_constant_like(e);
    }
}

// Maps an expression to the type its value is certain to have from syntax alone. LtUnknown means
// the type cannot be told, as for a name or a call, and check_compare then stays silent.
uint8_t literal_type(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Constant:
            switch (e.constant.value->kind) {
                case ConstantKind::Tuple: return LtTuple;
                case ConstantKind::Integer: return LtInt;
                case ConstantKind::Float: return LtFloat;
                case ConstantKind::Complex: return LtComplex;
                case ConstantKind::Boolean: return LtBool;
                case ConstantKind::Str: return LtStr;
                case ConstantKind::Bytes: return LtBytes;
                case ConstantKind::Frozenset: return LtFrozenset;
                case ConstantKind::None: return LtNone;
                case ConstantKind::Ellipsis: return LtEllipsis;
            }
            return LtUnknown;
        case ExprKind::Lambda: return LtFunction;
        case ExprKind::Dict:
        case ExprKind::DictComp: return LtDict;
        case ExprKind::Set:
        case ExprKind::SetComp: return LtSet;
        case ExprKind::List:
        case ExprKind::ListComp: return LtList;
        case ExprKind::Generator: return LtGenerator;
        case ExprKind::FString:
        case ExprKind::StringLiteral: return LtStr;
        case ExprKind::TString: return LtTemplate;
        case ExprKind::BytesLiteral: return LtBytes;
        case ExprKind::NumberLiteral:
            switch (e.number_literal.value.kind) {
                case NumberKind::Int: return LtInt;
                case NumberKind::Float: return LtFloat;
                case NumberKind::Complex: return LtComplex;
            }
            return LtUnknown;
        case ExprKind::BooleanLiteral: return LtBool;
        case ExprKind::NoneLiteral: return LtNone;
        case ExprKind::EllipsisLiteral: return LtEllipsis;
        case ExprKind::Tuple: return LtTuple;
        case ExprKind::Slice: return LtSlice;
        default: return LtUnknown;
    }
}

const char* literal_type_name(uint8_t type) {
    // The entries must stay in the order of LiteralType, since the enum value is the index:
    // LtTuple is 0 and LtSlice is 16, the last of the 17 names. LtUnknown is 255 and so takes the
    // empty-string branch below.
    static const char* const names[] = {
        "tuple", "list",  "dict",    "set",     "frozenset", "generator", "function", "string.templatelib.Template",
        "str",   "bytes", "int",     "float",   "complex",   "bool",      "NoneType", "ellipsis",
        "slice",
    };
    return type < sizeof names / sizeof names[0] ? names[type] : "";
}

bool contains_await(const Expr& expr) { return expr_contains_await(expr); }

bool generators_contain_await(const std::vector<Comprehension>& generators) {
    for (size_t i = 0; i < generators.size(); ++i) {
        // The first iterable is skipped because Python evaluates it in the enclosing scope, before
        // the comprehension's own code runs. In [x for x in await f()] the await belongs to the
        // surrounding function, whereas an await in a later iterable or in a condition belongs to
        // the comprehension.
        if (i > 0 && contains_await(generators[i].iter)) return true;
        for (const Expr& cond : generators[i].ifs)
            if (contains_await(cond)) return true;
    }
    return false;
}

// ---- Operators -----------------------------------------------------------------------

void emit_binop(Compiler& c, Operator op, bool inplace) {
    uint32_t nb = 0;
    switch (op) {
        case Operator::Add: nb = NB_ADD; break;
        case Operator::BitAnd: nb = NB_AND; break;
        case Operator::FloorDiv: nb = NB_FLOOR_DIVIDE; break;
        case Operator::LShift: nb = NB_LSHIFT; break;
        case Operator::MatMult: nb = NB_MATRIX_MULTIPLY; break;
        case Operator::Mult: nb = NB_MULTIPLY; break;
        case Operator::Mod: nb = NB_REMAINDER; break;
        case Operator::BitOr: nb = NB_OR; break;
        case Operator::Pow: nb = NB_POWER; break;
        case Operator::RShift: nb = NB_RSHIFT; break;
        case Operator::Sub: nb = NB_SUBTRACT; break;
        case Operator::Div: nb = NB_TRUE_DIVIDE; break;
        case Operator::BitXor: nb = NB_XOR; break;
    }
    // In-place codes follow the plain ones in the same order, and NB_ADD is the first plain code,
    // so adding NB_INPLACE_ADD shifts each operator to its in-place twin. Reordering either group
    // would break this sum.
    if (inplace) nb += NB_INPLACE_ADD;
    emit_arg(c, Opcode::BINARY_OP, nb);
}

// Expects the left operand below the right one. The six ordering and equality operators differ by
// the index given to compare_oparg, while identity and membership have their own opcodes, where an
// argument of 1 negates the result.
void emit_compare(Compiler& c, CmpOperator op) {
    switch (op) {
        case CmpOperator::Lt: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(0)); return;
        case CmpOperator::LtE: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(1)); return;
        case CmpOperator::Eq: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(2)); return;
        case CmpOperator::NotEq: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(3)); return;
        case CmpOperator::Gt: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(4)); return;
        case CmpOperator::GtE: emit_arg(c, Opcode::COMPARE_OP, compare_oparg(5)); return;
        case CmpOperator::Is: emit_arg(c, Opcode::IS_OP, 0); return;
        case CmpOperator::IsNot: emit_arg(c, Opcode::IS_OP, 1); return;
        case CmpOperator::In: emit_arg(c, Opcode::CONTAINS_OP, 0); return;
        case CmpOperator::NotIn: emit_arg(c, Opcode::CONTAINS_OP, 1); return;
    }
}

// Walks the chain pairwise, so in a is b is 1 the second link is checked with b as its left side.
// The first finding ends the walk, so one chain yields at most one warning, and the status of that
// warning is returned so that a failure stops compilation.
CompileStatus check_compare(Compiler& c, const ExprCompare& cmp) {
    const Expr* left = cmp.left.get();
    size_t n = std::min<size_t>(cmp.ops.size(), cmp.comparators.size());
    for (size_t i = 0; i < n; ++i) {
        CmpOperator op = cmp.ops[i];
        const Expr* right = &cmp.comparators[i];
        if (op == CmpOperator::Is || op == CmpOperator::IsNot) {
            bool left_bad = !is_operand_ok(*left);
            if (left_bad || !is_operand_ok(*right)) {
                // When both operands are unsuitable the left one is named: 1 is 'a' reports int,
                // not str.
                uint8_t type = literal_type(left_bad ? *left : *right);
                if (type != LtUnknown) {
                    bool is = op == CmpOperator::Is;
                    return emit_compile_warning(
                        c, cmp.range,
                        fmt::format("\"{}\" with '{}' literal. Did you mean \"{}\"?", is ? "is" : "is not",
                                    literal_type_name(type), is ? "==" : "!="));
                }
            }
        }
        left = right;
    }
    return {};
}

// Needs n of at least 1 and the left operand already on the stack. Each middle operand is
// evaluated once and kept for the next link. The target of a false link must remove that kept
// operand: it finds [b, result] with keep_value and just [b] without it.
CompileStatus compile_compare_links(Compiler& c, const ExprCompare& cmp, size_t n, BlockId cleanup, bool keep_value) {
    TextRange range = cmp.range;
    for (size_t i = 0; i + 1 < n; ++i) {
        DZ_CG_TRY(compile_expression(c, cmp.comparators[i]));
        c.current_range = range;
        // For a < b < c the stack goes [a, b], then [b, a] after SWAP, then [b, a, b] after COPY,
        // and the comparison leaves [b, result]. The spare b is the left operand of the next link.
        emit_arg(c, Opcode::SWAP, 2);
        emit_arg(c, Opcode::COPY, 2);
        emit_compare(c, cmp.ops[i]);
        // TO_BOOL and the jump use up one copy of the result. The other survives as the value of
        // the whole chain if the link is false, and is dropped by the POP_TOP below if it is true.
        if (keep_value) emit_arg(c, Opcode::COPY, 1);
        emit(c, Opcode::TO_BOOL);
        emit_jump(c, Opcode::POP_JUMP_IF_FALSE, cleanup);
        if (keep_value) emit(c, Opcode::POP_TOP);
    }
    DZ_CG_TRY(compile_expression(c, cmp.comparators[n - 1]));
    c.current_range = range;
    emit_compare(c, cmp.ops[n - 1]);
    return {};
}

namespace {

CompileStatus compile_compare(Compiler& c, const ExprCompare& cmp) {
    TextRange range = cmp.range;
    DZ_CG_TRY(check_compare(c, cmp));
    size_t n = std::min<size_t>(cmp.ops.size(), cmp.comparators.size());
    if (n == 0) fatal_fault("comparison without operators");
    DZ_CG_TRY(compile_expression(c, *cmp.left));
    // A single comparison has no middle link, so the loop in compile_compare_links never runs and
    // the missing cleanup block is never used as a target.
    if (n == 1) return compile_compare_links(c, cmp, 1, kNoBlock, true);
    BlockId cleanup = new_block(c);
    DZ_CG_TRY(compile_compare_links(c, cmp, n, cleanup, true));
    BlockId end = new_block(c);
    // The success path holds one value here and must skip the cleanup code, which expects two.
    emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
    set_no_location(c);
    switch_to_block(c, cleanup);
    // A failed link arrives with [operand, result]. Swapping and popping leaves only the result,
    // so both paths reach the end block at the same depth.
    emit_arg(c, Opcode::SWAP, 2);
    emit(c, Opcode::POP_TOP);
    switch_to_block(c, end);
    return {};
}

CompileStatus compile_bool_op(Compiler& c, const ExprBoolOp& b) {
    if (b.values.empty()) fatal_fault("boolean operation without values");
    TextRange range = b.range;
    BlockId end = new_block(c);
    // These pseudo jumps test the top value without removing it. When the jump is taken, that
    // value is the result, as in a and b with a false a; when it is not, the POP_TOP after the
    // jump discards it before the next operand.
    PseudoOp jump = b.op == BoolOperator::And ? PseudoOp::JUMP_IF_FALSE : PseudoOp::JUMP_IF_TRUE;
    for (size_t i = 0; i + 1 < b.values.size(); ++i) {
        DZ_CG_TRY(compile_expression(c, b.values[i]));
        c.current_range = range;
        emit_jump(c, jump, end);
        emit(c, Opcode::POP_TOP);
    }
    DZ_CG_TRY(compile_expression(c, b.values.back()));
    switch_to_block(c, end);
    return {};
}

CompileStatus compile_if_expr(Compiler& c, const ExprIf& e) {
    BlockId end = new_block(c);
    BlockId orelse = new_block(c);
    // The test is compiled straight into a branch, going to orelse when it is false, so it leaves
    // nothing on the stack. Only one of the two arms then runs and supplies the single result.
    DZ_CG_TRY(compile_jump_if(c, *e.test, false, orelse));
    DZ_CG_TRY(compile_expression(c, *e.body));
    emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
    set_no_location(c);
    switch_to_block(c, orelse);
    DZ_CG_TRY(compile_expression(c, *e.orelse));
    switch_to_block(c, end);
    return {};
}

CompileStatus compile_unary(Compiler& c, const ExprUnaryOp& u) {
    DZ_CG_TRY(compile_expression(c, *u.operand));
    c.current_range = u.range;
    switch (u.op) {
        case UnaryOperator::Invert: emit(c, Opcode::UNARY_INVERT); break;
        case UnaryOperator::Not:
            // UNARY_NOT works on an actual bool, so the operand is converted first. Other unary
            // operators take the operand as it is.
            emit(c, Opcode::TO_BOOL);
            emit(c, Opcode::UNARY_NOT);
            break;
        case UnaryOperator::UAdd: emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_UNARY_POSITIVE); break;
        case UnaryOperator::USub: emit(c, Opcode::UNARY_NEGATIVE); break;
    }
    return {};
}

CompileStatus compile_named(Compiler& c, const ExprNamed& n) {
    CompileUnit& u = current_unit(c);
    if (u.in_inlined_comprehension && n.target->kind == ExprKind::Name) {
        // The walrus target belongs to the enclosing scope: it is neither a
        // hidden local of the comprehension nor marked hidden in the code.
        ast::Name mangled = mangle_name(c, n.target->name.id);
        // The set is keyed by mangled names, so the target must be mangled before the erase. This
        // has to precede compile_store, which would otherwise still find the name marked hidden.
        u.fasthidden.erase(std::string(mangled.view()));
    }
    DZ_CG_TRY(compile_expression(c, *n.value));
    c.current_range = n.range;
    // The store consumes one copy and the other remains as the value of the walrus expression.
    emit_arg(c, Opcode::COPY, 1);
    return compile_store(c, *n.target);
}

// ---- Displays ------------------------------------------------------------------------

Opcode build_opcode(CollectionKind kind) {
    switch (kind) {
        case CollectionKind::Tuple: return Opcode::BUILD_TUPLE;
        case CollectionKind::List: return Opcode::BUILD_LIST;
        case CollectionKind::Set: return Opcode::BUILD_SET;
    }
    return Opcode::BUILD_TUPLE;
}

// Cuts the items into runs of key/value pairs separated by ** entries, which have a null key. The
// first run becomes the dict itself, and later runs and unpacked mappings are merged into it in
// source order, so a later duplicate key wins.
CompileStatus compile_dict(Compiler& c, const ExprDict& d) {
    TextRange range = d.range;
    const std::vector<DictItem>& items = d.items;
    bool have_dict = false;
    size_t run_begin = 0;
    // Builds items [run_begin, end) as a dict. If one already lies beneath it, DICT_UPDATE 1 folds
    // the new one in, so exactly one dict remains either way. Moving run_begin to end keeps any
    // item from being compiled twice.
    auto flush = [&](size_t end) -> CompileStatus {
        DZ_CG_TRY(compile_subdict(c, items, run_begin, end, range));
        if (have_dict) {
            c.current_range = range;
            emit_arg(c, Opcode::DICT_UPDATE, 1);
        }
        have_dict = true;
        run_begin = end;
        return {};
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const DictItem& item = items[i];
        if (!item.key) {
            // Pairs waiting before a ** entry must be emitted first, to keep evaluation and
            // override order. In {'x': 1, **m} this flushes item 0, and m then updates that dict.
            if (i > run_begin) DZ_CG_TRY(flush(i));
            // A leading ** entry has nothing to update yet, so {**m} starts from an empty map.
            // This also makes the result a fresh dict instead of m itself.
            if (!have_dict) {
                c.current_range = range;
                emit_arg(c, Opcode::BUILD_MAP, 0);
                have_dict = true;
            }
            DZ_CG_TRY(compile_expression(c, item.value));
            c.current_range = range;
            emit_arg(c, Opcode::DICT_UPDATE, 1);
            run_begin = i + 1;
        } else if (2 * (i - run_begin) > kStackUseGuideline) {
            DZ_CG_TRY(flush(i + 1));
        }
    }
    if (items.size() > run_begin) DZ_CG_TRY(flush(items.size()));
    // Reached without a dict only when there are no items at all, which is the empty display.
    if (!have_dict) {
        c.current_range = range;
        emit_arg(c, Opcode::BUILD_MAP, 0);
    }
    return {};
}

CompileStatus compile_starred(Compiler& c, const ExprStarred& s) {
    // Starred elements of displays are unpacked by compile_starunpack and do not come here. A star
    // that does arrive is valid only inside an annotation, where the inner expression is compiled
    // as it stands.
    if (!c.ctx.in_annotation) return compile_error(c, CompileErrorKind::InvalidStarExpr);
    return compile_expression(c, *s.value);
}

// A slice whose bounds are all constant or absent becomes one constant: x[1:2] loads a ready
// slice. Otherwise it is built at run time: x[a:] pushes a and None, then BUILD_SLICE 2.
CompileStatus compile_slice(Compiler& c, const ExprSlice& s) {
    TextRange range = s.range;
    const Box<Expr>* bounds[3] = {&s.lower, &s.upper, &s.step};
    bool all_constant = true;
    for (const Box<Expr>* b : bounds)
        if (*b && !is_constant_like(**b)) all_constant = false;
    if (all_constant) {
        CompileConstant values[3];
        bool folded = true;
        for (int i = 0; i < 3 && folded; ++i) {
            // An absent bound keeps the default-constructed entry and does not prevent folding.
            if (!*bounds[i]) continue;
            std::optional<CompileConstant> v;
            DZ_CG_TRY(eval_constant_expr(c, **bounds[i], v));
            if (v) values[i] = std::move(*v);
            else folded = false;
        }
        if (folded) {
            c.current_range = range;
            emit_load_const(c, CompileConstant::of_slice(std::move(values[0]), std::move(values[1]),
                                                         std::move(values[2])));
            return {};
        }
    }
    // Lower and upper always need a stack slot, so None fills in for an absent one. The step is
    // optional, and the BUILD_SLICE count of 2 or 3 tells whether it was pushed.
    for (int i = 0; i < 2; ++i) {
        if (*bounds[i]) {
            DZ_CG_TRY(compile_expression(c, **bounds[i]));
        } else {
            c.current_range = range;
            emit_load_const(c, CompileConstant::none());
        }
    }
    if (s.step) DZ_CG_TRY(compile_expression(c, *s.step));
    c.current_range = range;
    emit_arg(c, Opcode::BUILD_SLICE, s.step ? 3 : 2);
    return {};
}

// ---- Lambda ----------------------------------------------------------------------------

CompileStatus compile_lambda(Compiler& c, const ExprLambda& l) {
    TextRange range = l.range;
    const Parameters* params = l.parameters.get();
    DZ_CG_TRY(check_duplicate_params(c, params));
    c.current_range = range;
    // The saved fields are put back on both the failing and the normal path after the body;
    // otherwise code following the lambda would be compiled under its function kind.
    CompileContext saved = c.ctx;
    auto restore = [&] {
        c.ctx.in_class = saved.in_class;
        c.ctx.in_async_scope = saved.in_async_scope;
        c.ctx.function_kind = saved.function_kind;
    };
    uint32_t flags = 0;
    if (params) {
        uint32_t defaults = 0;
        // Positional-only and ordinary parameters share one defaults tuple in declaration order:
        // lambda a=1, /, b=2: a ends with BUILD_TUPLE 2.
        for (const auto* list : {&params->posonlyargs, &params->args})
            for (const ParameterWithDefault& p : *list)
                if (p.default_) {
                    DZ_CG_TRY(compile_expression(c, *p.default_));
                    ++defaults;
                }
        if (defaults) {
            c.current_range = range;
            emit_arg(c, Opcode::BUILD_TUPLE, defaults);
            flags |= kFnDefaults;
        }
        uint32_t kwdefaults = 0;
        for (const ParameterWithDefault& p : params->kwonlyargs) {
            if (!p.default_) continue;
            c.current_range = range;
            // The key is mangled as the parameter name is, so a private name inside a class still
            // matches its parameter. The range is reset on each round because the previous default
            // moved it.
            emit_load_const(c, CompileConstant::of_str(std::string(mangle_name(c, p.parameter.name.id).view())));
            DZ_CG_TRY(compile_expression(c, *p.default_));
            ++kwdefaults;
        }
        if (kwdefaults) {
            c.current_range = range;
            emit_arg(c, Opcode::BUILD_MAP, kwdefaults);
            flags |= kFnKwDefaults;
        }
    }
    c.current_range = range;
    DZ_CG_TRY(enter_function_with_params(c, params, ast::Name("<lambda>")));
    c.ctx.in_async_scope = false;
    // With kind 1 an await in the body is rejected even inside an async function, and a yield
    // makes a plain generator.
    c.ctx.function_kind = 1;
    CompileStatus st = compile_expression(c, *l.body);
    if (!st.ok()) {
        restore();
        return st;
    }
    // mark_generator sets this flag while the body is being compiled, so it can be read only
    // afterwards, and before exit_scope leaves the lambda's unit.
    if (current_unit(c).flags & kCoGenerator) {
        emit_return_value(c);
        set_no_location(c);
    } else {
        c.current_range = l.body->range();
        emit_return_value(c);
        emit_return_const(c, CompileConstant::none());
    }
    // The scope must be closed first, so that make_closure emits into the enclosing unit, where
    // the defaults are waiting.
    CodeRef code = exit_scope(c);
    restore();
    c.current_range = range;
    return make_closure(c, code, flags);
}

// ---- Await and yield -------------------------------------------------------------------

CompileStatus compile_await(Compiler& c, const ExprAwait& a) {
    // Await is accepted in an async function (kind 2), or outside functions when top_level_await
    // is on and the code is not in a class body.
    bool allowed = c.ctx.function_kind == 2 ||
                   (c.ctx.function_kind == 0 && c.options.top_level_await && !c.ctx.in_class);
    if (!allowed) return compile_error(c, CompileErrorKind::InvalidAwait);
    DZ_CG_TRY(compile_expression(c, *a.value));
    c.current_range = a.range;
    // The awaitable's iterator and an initial None form the two-value stack that
    // compile_yield_from_loop starts from. Unlike yield, await does not call mark_generator, so
    // the function stays a coroutine.
    emit_arg(c, Opcode::GET_AWAITABLE, 0);
    emit_load_const(c, CompileConstant::none());
    compile_yield_from_loop(c, true);
    return {};
}

CompileStatus compile_yield(Compiler& c, const ExprYield& y) {
    if (c.ctx.function_kind == 0) return compile_error(c, CompileErrorKind::InvalidYield);
    mark_generator(c);
    if (y.value) {
        DZ_CG_TRY(compile_expression(c, *y.value));
        c.current_range = y.range;
    } else {
        // A bare yield produces None. No sub-expression has run, so the range still is that of the
        // yield.
        emit_load_const(c, CompileConstant::none());
    }
    // An async generator has to wrap each yielded value, so that the runtime can tell it from
    // values passed through by an inner await.
    if (c.ctx.function_kind == 2) emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_ASYNC_GEN_WRAP);
    emit_arg(c, Opcode::YIELD_VALUE, 0);
    emit_arg(c, Opcode::RESUME, 1);
    return {};
}

// Both checks come before mark_generator, so a rejected yield from does not change the unit's
// flags.
CompileStatus compile_yield_from(Compiler& c, const ExprYieldFrom& y) {
    if (c.ctx.function_kind == 2) return compile_error(c, CompileErrorKind::AsyncYieldFrom);
    if (c.ctx.function_kind == 0) return compile_error(c, CompileErrorKind::InvalidYieldFrom);
    mark_generator(c);
    DZ_CG_TRY(compile_expression(c, *y.value));
    c.current_range = y.range;
    // Turns the operand into an iterator first; the None pushed next is the first value sent to
    // it.
    emit(c, Opcode::GET_YIELD_FROM_ITER);
    emit_load_const(c, CompileConstant::none());
    compile_yield_from_loop(c, false);
    return {};
}

// ---- Dispatch --------------------------------------------------------------------------

CompileStatus compile_expression_impl(Compiler& c, const Expr& e) {
    c.current_range = e.range();
    // Settled ahead of the switch because these nodes need only a single load.
    if (e.kind == ExprKind::Constant) {
        emit_load_const(c, constant_from_ast_value(*e.constant.value));
        return {};
    }
    switch (e.kind) {
        case ExprKind::BoolOp: return compile_bool_op(c, e.bool_op);
        case ExprKind::Named: return compile_named(c, e.named);
        case ExprKind::BinOp:
            // Left is compiled before right, giving Python's evaluation order and the operand
            // order emit_binop expects.
            DZ_CG_TRY(compile_expression(c, *e.bin_op.left));
            DZ_CG_TRY(compile_expression(c, *e.bin_op.right));
            c.current_range = e.bin_op.range;
            emit_binop(c, e.bin_op.op, false);
            return {};
        case ExprKind::UnaryOp: return compile_unary(c, e.unary_op);
        case ExprKind::Lambda: return compile_lambda(c, e.lambda);
        case ExprKind::If: return compile_if_expr(c, e.if_);
        case ExprKind::Dict: return compile_dict(c, e.dict);
        case ExprKind::Set: return compile_collection(c, e.set.elts, CollectionKind::Set);
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::DictComp:
        case ExprKind::Generator: return compile_comprehension(c, e);
        case ExprKind::Await: return compile_await(c, e.await);
        case ExprKind::Yield: return compile_yield(c, e.yield);
        case ExprKind::YieldFrom: return compile_yield_from(c, e.yield_from);
        case ExprKind::Compare: return compile_compare(c, e.compare);
        case ExprKind::Call: return compile_call(c, e.call);
        case ExprKind::FString: return compile_fstring(c, e.fstring);
        case ExprKind::TString: return compile_tstring(c, e.tstring);
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: {
            std::optional<CompileConstant> value;
            DZ_CG_TRY(eval_constant_expr(c, e, value));
            emit_load_const(c, std::move(*value));
            return {};
        }
        case ExprKind::Constant: return {};  // taken above
        case ExprKind::Attribute: return compile_attribute(c, e.attribute);
        case ExprKind::Subscript: {
            // Compiled as an expression, a subscript is a read whatever context the node carries;
            // only Invalid is passed on unchanged.
            ExprContext ctx = e.subscript.ctx == ExprContext::Invalid ? ExprContext::Invalid : ExprContext::Load;
            return compile_subscript(c, *e.subscript.value, *e.subscript.slice, ctx);
        }
        case ExprKind::Starred: return compile_starred(c, e.starred);
        case ExprKind::Name: return compile_name(c, e.name.id, NameUsage::Load);
        case ExprKind::List: return compile_collection(c, e.list.elts, CollectionKind::List);
        case ExprKind::Tuple: return compile_collection(c, e.tuple.elts, CollectionKind::Tuple);
        case ExprKind::Slice: return compile_slice(c, e.slice);
        case ExprKind::IpyEscapeCommand: return syntax_error(c, "invalid syntax");
    }
    return {};
}

}  // namespace

CompileStatus compile_expression(Compiler& c, const Expr& expr) {
    // Nested expressions come back through this function, so each level of nesting passes the
    // guard before the dispatcher runs.
    DepthGuard guard(c);
    return guard.run([&] { return compile_expression_impl(c, expr); });
}

// ---- Displays (shared with calls) ------------------------------------------------------

CompileStatus compile_starunpack(Compiler& c, std::span<const Expr> elts, const ast::Name* injected, uint32_t pushed,
                                 CollectionKind kind) {
    TextRange range = c.current_range;
    size_t n = elts.size();
    // Exactly 30 values are still pushed together and built at once; the 31st switches to
    // incremental building.
    bool big = n + pushed + (injected ? 1 : 0) > kStackUseGuideline;
    bool has_starred = false;
    for (const Expr& e : elts)
        if (e.kind == ExprKind::Starred) {
            has_starred = true;
            break;
        }
    if (!has_starred && !big) {
        for (const Expr& e : elts) DZ_CG_TRY(compile_expression(c, e));
        c.current_range = range;
        if (injected) DZ_CG_TRY(compile_name(c, *injected, NameUsage::Load));
        c.current_range = range;
        emit_arg(c, build_opcode(kind), uint32_t(n + pushed + (injected ? 1 : 0)));
        return {};
    }
    // Built one item at a time: tuples as a list converted at the end.
    bool is_set = kind == CollectionKind::Set;
    Opcode build = is_set ? Opcode::BUILD_SET : Opcode::BUILD_LIST;
    Opcode add = is_set ? Opcode::SET_ADD : Opcode::LIST_APPEND;
    Opcode extend = is_set ? Opcode::SET_UPDATE : Opcode::LIST_EXTEND;
    bool built = false;
    if (big) {
        // A large display opens its container at once, absorbing the pushed values, so that no
        // element waits on the stack.
        emit_arg(c, build, pushed);
        built = true;
    }
    uint32_t on_stack = 0;
    for (const Expr& e : elts) {
        if (e.kind == ExprKind::Starred) {
            if (!built) {
                c.current_range = range;
                // Elements before the first star were left on the stack and are gathered now. For
                // [1, *a, 2] this emits BUILD_LIST 1 after the 1, then LIST_EXTEND for a and
                // LIST_APPEND for the 2.
                emit_arg(c, build, pushed + on_stack);
                built = true;
            }
            DZ_CG_TRY(compile_expression(c, *e.starred.value));
            c.current_range = range;
            emit_arg(c, extend, 1);
        } else {
            DZ_CG_TRY(compile_expression(c, e));
            if (built) {
                c.current_range = range;
                emit_arg(c, add, 1);
            } else {
                ++on_stack;
            }
        }
    }
    if (injected) {
        c.current_range = range;
        DZ_CG_TRY(compile_name(c, *injected, NameUsage::Load));
        c.current_range = range;
        // The container exists by now: this path is taken only for a big display, which built it
        // up front, or for one with a star, which built it at the star.
        emit_arg(c, add, 1);
    }
    c.current_range = range;
    // The runtime has no growable tuple, so the finished list is converted; lists and sets are
    // already in their final form.
    if (kind == CollectionKind::Tuple) emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_LIST_TO_TUPLE);
    return {};
}

CompileStatus compile_collection(Compiler& c, std::span<const Expr> elts, CollectionKind kind) {
    return compile_starunpack(c, elts, nullptr, 0, kind);
}

// Compiles items [begin, end), none of which may be a ** entry, since every key is dereferenced.
// One new dict is left on the stack.
CompileStatus compile_subdict(Compiler& c, const std::vector<DictItem>& items, size_t begin, size_t end,
                              TextRange range) {
    size_t n = end - begin;
    // Each pair takes two slots, so 15 pairs (30 values) are built together, while 16 pairs start
    // from an empty map and are added one by one.
    bool big = 2 * n > kStackUseGuideline;
    if (big) {
        c.current_range = range;
        emit_arg(c, Opcode::BUILD_MAP, 0);
    }
    for (size_t i = begin; i < end; ++i) {
        DZ_CG_TRY(compile_expression(c, *items[i].key));
        DZ_CG_TRY(compile_expression(c, items[i].value));
        if (big) {
            c.current_range = range;
            emit_arg(c, Opcode::MAP_ADD, 1);
        }
    }
    if (!big) {
        c.current_range = range;
        emit_arg(c, Opcode::BUILD_MAP, uint32_t(n));
    }
    return {};
}

// ---- Generators and coroutines ------------------------------------------------------------

void mark_generator(Compiler& c) {
    CompileUnit& u = current_unit(c);
    if (c.ctx.function_kind == 2)
        u.flags = (u.flags & ~kCoCoroutine) | kCoAsyncGenerator;
    else
        u.flags |= kCoGenerator;
}

// Expects [iterator, value to send] on the stack and leaves only the final result. Each round
// sends the value, yields what comes back, and resumes with the caller's next value on top for
// another SEND.
void compile_yield_from_loop(Compiler& c, bool is_await) {
    BlockId send = new_block(c);
    BlockId fail = new_block(c);
    BlockId exit = new_block(c);
    switch_to_block(c, send);
    // When the iterator finishes, SEND jumps to exit with the return value on top; otherwise the
    // yielded value takes its place and the loop goes on.
    emit_jump(c, Opcode::SEND, exit);
    // The handler covers just the suspension point, so an exception thrown in while suspended
    // reaches CLEANUP_THROW. That turns a StopIteration into its value and falls into exit, and
    // raises anything else again.
    emit_jump(c, PseudoOp::SETUP_FINALLY, fail);
    emit_arg(c, Opcode::YIELD_VALUE, 1);
    emit_pseudo(c, PseudoOp::POP_BLOCK);
    set_no_location(c);
    // The argument tells the interpreter what kind of suspension it resumes from: 3 after an
    // await, 2 after a yield from, and compile_yield uses 1 for a plain yield.
    emit_arg(c, Opcode::RESUME, is_await ? 3 : 2);
    emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, send);
    switch_to_block(c, fail);
    emit(c, Opcode::CLEANUP_THROW);
    switch_to_block(c, exit);
    // Removes the iterator from beneath the result, which both the normal and the throw path leave
    // on top.
    emit(c, Opcode::END_SEND);
}

}  // namespace dz::codegen
