// Conditions compiled straight into conditional jumps, and the if chain.
//
// A tested value is never built: `and`, `or`, `not`, conditional
// expressions and comparison chains become jumps that consume what they test.
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/expr/expr_internal.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

using namespace ast;

// Both callers in this file emit TO_BOOL first, because the jump opcode expects an exact bool on
// top of the stack; it pops that value whether or not it jumps.
void emit_pop_jump_if(Compiler& c, bool condition, BlockId target) {
    emit_jump(c, condition ? Opcode::POP_JUMP_IF_TRUE : Opcode::POP_JUMP_IF_FALSE, target);
}

namespace {

// Emits code that goes to `target` when the truth of `test` equals `condition` and otherwise runs
// on into whatever is emitted next. Operands recurse through compile_jump_if, so every level of
// nesting is counted by the depth guard.
CompileStatus jump_if_impl(Compiler& c, const Expr& test, bool condition, BlockId target,
                           std::optional<TextRange> location) {
    c.current_range = location ? *location : test.range();
    switch (test.kind) {
        case ExprKind::BoolOp: {
            const ExprBoolOp& b = test.bool_op;
            if (b.values.empty()) fatal_fault("boolean operation without values");
            bool operand_condition = b.op == BoolOperator::Or;
            // An operand that settles the result early must leave the whole test. For `a and b`
            // with condition false, a false `a` already means a jump, so it goes to `target`; with
            // condition true, a false `a` must skip `b` and not jump, so it goes to a fresh block
            // placed after the last operand.
            BlockId next = operand_condition == condition ? target : new_block(c);
            for (size_t i = 0; i + 1 < b.values.size(); ++i)
                DZ_CG_TRY(compile_jump_if(c, b.values[i], operand_condition, next, location));
            DZ_CG_TRY(compile_jump_if(c, b.values.back(), condition, target, location));
            if (next != target) switch_to_block(c, next);
            return {};
        }
        case ExprKind::UnaryOp:
            // `not` costs no instruction: the operand is compiled with the opposite condition and
            // the same target.
            if (test.unary_op.op == UnaryOperator::Not)
                return compile_jump_if(c, *test.unary_op.operand, !condition, target, location);
            break;
        case ExprKind::If: {
            const ExprIf& e = test.if_;
            BlockId end = new_block(c);
            BlockId orelse = new_block(c);
            DZ_CG_TRY(compile_jump_if(c, *e.test, false, orelse, location));
            DZ_CG_TRY(compile_jump_if(c, *e.body, condition, target, location));
            // Reached when the body did not jump to `target`; without this jump control would run
            // into the else operand and test that too.
            emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
            set_no_location(c);
            switch_to_block(c, orelse);
            DZ_CG_TRY(compile_jump_if(c, *e.orelse, condition, target, location));
            switch_to_block(c, end);
            return {};
        }
        case ExprKind::Compare: {
            const ExprCompare& cmp = test.compare;
            size_t n = std::min<size_t>(cmp.ops.size(), cmp.comparators.size());
            // A single comparison has no middle operand to keep, so it takes the general path
            // below the switch.
            if (n <= 1) break;
            TextRange range = test.range();
            c.current_range = range;
            DZ_CG_TRY(check_compare(c, cmp));
            // A link that fails early arrives at `cleanup` with one operand still on the stack.
            // The path through the last link has no such leftover, so it must jump over this block
            // or its POP_TOP would remove a value belonging to surrounding code.
            BlockId cleanup = new_block(c);
            DZ_CG_TRY(compile_expression(c, *cmp.left));
            DZ_CG_TRY(compile_compare_links(c, cmp, n, cleanup, false));
            emit(c, Opcode::TO_BOOL);
            emit_pop_jump_if(c, condition, target);
            BlockId end = new_block(c);
            emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
            set_no_location(c);
            switch_to_block(c, cleanup);
            emit(c, Opcode::POP_TOP);
            // A failed link makes the chain false. With condition false that is a jump to
            // `target`; with condition true it simply falls through into `end`.
            if (!condition) {
                emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, target);
                set_no_location(c);
            }
            switch_to_block(c, end);
            return {};
        }
        default: break;
    }
    DZ_CG_TRY(compile_expression(c, test));
    // Compiling the expression may have moved the current range, so it is set again for the truth
    // test and the jump.
    c.current_range = test.range();
    emit(c, Opcode::TO_BOOL);
    emit_pop_jump_if(c, condition, target);
    return {};
}

}  // namespace

CompileStatus compile_jump_if(Compiler& c, const Expr& test, bool condition, BlockId target,
                              std::optional<TextRange> location) {
    RangeSaver keep(c);
    DepthGuard guard(c);
    return guard.run([&] { return jump_if_impl(c, test, condition, target, location); });
}

CompileStatus compile_jump_if_false(Compiler& c, const Expr& test, BlockId target) {
    return compile_jump_if(c, test, false, target);
}

namespace {

// The if statement: each elif clause is a chain of its own inside the
// previous one's else part; the chain is walked in a loop (a long elif
// chain is not deep code) and the end blocks are entered innermost first.
CompileStatus if_chain(Compiler& c, const StmtIf& s) {
    const std::vector<ElifElseClause>& clauses = s.elif_else_clauses;
    std::vector<BlockId> ends;
    const Expr* test = s.test.get();
    const ThinNodeList<Stmt>* body = &s.body;
    TextRange range = s.range;
    for (size_t i = 0;; ++i) {
        BlockId end = new_block(c);
        ends.push_back(end);
        bool more = i < clauses.size();
        // With no clause left, a false test goes straight to `end`, and the body falls into it
        // without a jump.
        BlockId next = more ? new_block(c) : end;
        DZ_CG_TRY(compile_jump_if(c, *test, false, next, range));
        DZ_CG_TRY(compile_statements(c, *body));
        if (!more) break;
        emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
        set_no_location(c);
        switch_to_block(c, next);
        // Pass i compiles the test and body picked on the pass before, then looks at clause i. An
        // else has no test, so its body is emitted here and the loop ends.
        const ElifElseClause& clause = clauses[i];
        if (!clause.test) {
            DZ_CG_TRY(compile_statements(c, clause.body));
            break;
        }
        test = &*clause.test;
        body = &clause.body;
        range = clause.range;
    }
    // For `if a / elif b / else` the list is [end0, end1]; end1 is entered first and falls through
    // into end0.
    for (size_t i = ends.size(); i-- > 0;) switch_to_block(c, ends[i]);
    return {};
}

}  // namespace

CompileStatus compile_if_chain(Compiler& c, const StmtIf& s) { return if_chain(c, s); }

}  // namespace dz::codegen
