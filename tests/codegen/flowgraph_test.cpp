// The instruction sequence, the graph builder and utilities, single passes,
// and the optimiser's rewrites seen through assembly.
#include <gtest/gtest.h>

#include "tests/codegen/assemble_test_util.h"

namespace dz {
namespace {

using namespace testing_asm;
using O = Opcode;
using P = PseudoOp;
using Lines = std::vector<std::string>;

// Feeds small hand-written instruction sequences and graphs to the code generator's back end and
// checks what comes out. SeqBuilder collects instructions and labels, cfg_from_sequence splits
// them into blocks, and translate_jump_labels then links jumps to their target blocks, so the
// tests of single passes do both steps before they call a pass. Some tests fill the instructions
// of a block directly to get a shape the builder would not give. The optimiser tests run the whole
// path through assemble_listing and compare complete listings, in which constant indexes and jump
// distances are already final.
Instr at_line(AnyInstruction op, uint32_t arg, int32_t line) {
    return Instr(op, arg, SourceLocation::range(line, 1, line, 2));
}

// Drops arguments and locations, so that a block can be compared by its opcodes alone.
std::vector<AnyInstruction> ops_of(const BasicBlock& b) {
    std::vector<AnyInstruction> out;
    for (const Instr& in : b.instrs) out.push_back(in.op);
    return out;
}

// A label stands for the slot of the instruction added next: two instructions precede
// use_label(25), so label 25 resolves to 2.
TEST(InstructionSequence, LabelsResolveToInstructionIndices) {
    InstructionSequence seq;
    SourceLocation loc = SourceLocation::range(1, 1, 1, 2);
    seq.addop(O::NOP, 0, loc);
    seq.addop(P::JUMP, 25, loc);  // a label far beyond the first map size
    seq.use_label(25);
    seq.addop(O::RETURN_VALUE, 0, loc);
    EXPECT_EQ(seq.label_target(25), 2);
    // Label 3 lies inside the grown map but was never bound.
    EXPECT_EQ(seq.label_target(3), kUnboundLabel);
    // Rewrites the jump's argument from label 25 to index 2 and drops the map, so the lookups by
    // label have to come before it.
    seq.apply_label_map();
    EXPECT_EQ(seq[1].arg, 2u);
    EXPECT_FALSE(seq.has_label_map());
    EXPECT_EQ(seq.next_instr_slot(), 3);
}

TEST(CfgBuilder, LabelsAndBlockStarts) {
    {
        // An empty unlabelled block takes the first label; the second label
        // then needs a block of its own.
        Cfg g;
        g.use_label(1);
        g.use_label(2);
        g.addop(at_line(O::NOP, 0, 1));
        ASSERT_EQ(g.size(), 2);
        EXPECT_EQ(g[0].label, 1);
        EXPECT_TRUE(g[0].empty());
        EXPECT_EQ(g[1].label, 2);
        // Blocks are linked by index in layout order, so the empty first block falls through to
        // the second.
        EXPECT_EQ(g[0].next, 1);
    }
    {
        // After a return a new block starts even without a label.
        Cfg g;
        g.addop(at_line(O::RETURN_VALUE, 0, 1));
        g.addop(at_line(O::NOP, 0, 1));
        ASSERT_EQ(g.size(), 2);
        // -1 marks a block without a label.
        EXPECT_EQ(g[1].label, -1);
        EXPECT_EQ(g[1].instrs.size(), 1u);
    }
}

// The placeholder is replaced by the nested annotation code, which moves the instructions behind
// it, and labels must move along. The rounds cover no nested sequence (-1), an empty one (0) and
// one of two instructions.
TEST(CfgBuilder, FromSequenceWithAnnotationPlaceholder) {
    for (int nested : {-1, 0, 2}) {
        SCOPED_TRACE(nested);
        SeqBuilder b;
        // Sequence indexes: NOP 0, placeholder 1, LOAD_NAME 2, POP_JUMP_IF_TRUE 3, JUMP 4,
        // LOAD_CONST 5, RETURN_VALUE 6. Label 7 is therefore bound to 5 and label 8 to 7, one past
        // the last instruction.
        b.op(O::NOP).op(P::ANNOTATIONS_PLACEHOLDER).op(O::LOAD_NAME, 0).op(O::POP_JUMP_IF_TRUE, 7);
        b.op(P::JUMP, 8).label(7).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE).label(8);
        if (nested >= 0) {
            b.seq.annotations = std::make_unique<InstructionSequence>();
            for (int i = 0; i < nested; ++i) b.seq.annotations->addop(O::NOP, 0, SourceLocation::none());
        }
        Cfg g;
        ASSERT_FALSE(cfg_from_sequence(b.seq, g));
        ASSERT_FALSE(translate_jump_labels(g));
        // Original index of the target: 5; shifted by the inlined code.
        int32_t shift = nested <= 0 ? -1 : nested - 1;
        std::vector<int32_t> order = g.layout();
        ASSERT_EQ(order.size(), 4u);  // body, jump, target, empty final block
        const Instr& jump = g[order[0]].instrs.back();
        EXPECT_EQ(jump.op, O::POP_JUMP_IF_TRUE);
        // The argument is the target's index in the sequence, which also serves as the block's
        // label, while the target field holds the block's number in the graph.
        EXPECT_EQ(int32_t(jump.arg), 5 + shift);
        EXPECT_EQ(jump.target, order[2]);
        EXPECT_EQ(g[order[2]].label, 5 + shift);
        // NOP, LOAD_NAME and the conditional jump, plus the inlined NOPs.
        EXPECT_EQ(g[order[0]].instrs.size(), size_t(3 + std::max(nested, 0)));
        EXPECT_TRUE(g[order[3]].empty());  // the label bound at the very end
    }
}

// The jump skips LOAD_NAME and POP_TOP. Their block stays in the layout but loses its
// instructions, so code that walks the layout must accept empty blocks.
TEST(CfgUtilities, UnreachableCodeIsEmptied) {
    SeqBuilder b;
    b.op(O::NOP).op(P::JUMP, 1).op(O::LOAD_NAME, 0).op(O::POP_TOP);
    b.label(1).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    Cfg g;
    ASSERT_FALSE(cfg_from_sequence(b.seq, g));
    ASSERT_FALSE(translate_jump_labels(g));
    mark_reachable(g);
    std::vector<int32_t> order = g.layout();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(g[order[1]].predecessors, 0);
    EXPECT_TRUE(g[order[1]].empty());
    EXPECT_EQ(g[order[2]].predecessors, 1);
    // The entry block counts one predecessor although no jump leads to it, which keeps it from
    // looking unreachable.
    EXPECT_EQ(g[order[0]].predecessors, 1);
    // A jump behind a jump is refused.
    EXPECT_TRUE(block_add_jump(g, order[0], P::JUMP, order[2], SourceLocation::none()));
}

TEST(CfgUtilities, RedundantNops) {
    Cfg g;
    g[0].instrs = {at_line(O::RESUME, 0, 1), at_line(O::NOP, 0, 2), at_line(O::LOAD_NAME, 0, 3),
                   at_line(O::NOP, 0, 4),    at_line(O::NOP, 0, 4), at_line(O::LOAD_NAME, 0, 5),
                   at_line(O::NOP, 0, 5),    Instr(O::NOP, 0, SourceLocation::none())};
    Instr next_line_less = Instr(O::POP_TOP, 0, SourceLocation::none());
    g[0].instrs.insert(g[0].instrs.begin() + 2, Instr(O::NOP, 0, SourceLocation::range(3, 1, 3, 9)));
    g[0].instrs.insert(g[0].instrs.begin() + 3, next_line_less);
    // RESUME L1, NOP L2, NOP L3 (cols 1-9), POP_TOP none, LOAD L3, NOP L4, NOP L4,
    // LOAD L5, NOP L5, NOP none.
    EXPECT_EQ(remove_redundant_nops(g, 0), 4);
    std::vector<AnyInstruction> want = {O::RESUME, O::NOP, O::POP_TOP, O::LOAD_NAME, O::NOP, O::LOAD_NAME};
    EXPECT_EQ(ops_of(g[0]), want);
    // The line-less POP_TOP took the location of the NOP before it.
    EXPECT_EQ(g[0].instrs[2].loc, SourceLocation::range(3, 1, 3, 9));
    EXPECT_EQ(instr_line(g[0].instrs[4]), 4);
}

// A RESUME that follows a yield at depth 1 gets a further bit in its argument: 1 becomes 1 | 4 =
// 5. Behind POP_BLOCK the argument stays 1.
TEST(CfgPasses, ResumeAfterYieldInsideTryGetsDepthBit) {
    SeqBuilder b;
    b.op(P::SETUP_FINALLY, 1).op(O::LOAD_CONST, 0).op(O::YIELD_VALUE, 0).op(O::RESUME, 1).op(O::POP_TOP);
    b.op(O::LOAD_CONST, 0).op(O::YIELD_VALUE, 0).op(O::RESUME, 1).op(O::POP_TOP);  // depth 1 still
    b.op(P::POP_BLOCK).op(O::LOAD_CONST, 0).op(O::YIELD_VALUE, 0).op(O::RESUME, 1).op(O::RETURN_VALUE);
    b.label(1).op(O::RERAISE, 0);
    Cfg g;
    ASSERT_FALSE(cfg_from_sequence(b.seq, g));
    ASSERT_FALSE(translate_jump_labels(g));
    mark_except_handlers(g);
    label_exception_targets(g);
    // The body has no jump or label, so it is one block and v is indexed by position in the
    // sequence: the RESUMEs are at 3, 7 and 12.
    const std::vector<Instr>& v = g[0].instrs;
    EXPECT_EQ(v[3].arg, 5u);
    EXPECT_EQ(v[7].arg, 5u);
    // The pseudo instruction is overwritten in place, not erased, so the positions behind it do
    // not shift.
    EXPECT_EQ(v[9].op, O::NOP);   // POP_BLOCK
    EXPECT_EQ(v[12].arg, 1u);     // outside the try
    EXPECT_EQ(v[1].handler, v[0].target);
    EXPECT_EQ(v[1].handler_kind, 0);  // SETUP_FINALLY keeps no last instruction
    // The LOAD_CONST after POP_BLOCK is no longer covered by the handler.
    EXPECT_EQ(v[10].handler, -1);
    EXPECT_EQ(v[10].handler_kind, kNoHandler);
    EXPECT_TRUE(g[v[0].target].except_handler);
}

// An instruction behind a return in the same block breaks the rule that such an instruction ends
// its block. The list is assigned directly because addop would open a new block here. The
// optimiser must report an error status.
TEST(CfgPasses, MalformedGraph) {
    Cfg g;
    g[0].instrs = {at_line(O::RETURN_VALUE, 0, 1), at_line(O::NOP, 0, 1)};
    ConstantTable consts;
    CfgStatus s = optimize_flow_graph(g, consts, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(assemble_error_text(*s), "malformed control flow graph.");
}

// Integers up to 255 become LOAD_SMALL_INT, while True and 256 stay constants. The entry for 255
// then has no user and is dropped, so 256 moves from index 2 to 1 and None from 3 to 2.
TEST(Optimizer, SmallIntegersGlobalsAndBooleanRewrites) {
    SeqBuilder b;
    b.op(O::RESUME, 0);
    b.op(O::LOAD_CONST, 0).op(O::STORE_NAME, 0);  // True stays a constant
    b.op(O::LOAD_CONST, 1).op(O::STORE_NAME, 0);  // 255
    b.op(O::LOAD_CONST, 2).op(O::STORE_NAME, 0);  // 256
    // The argument of LOAD_GLOBAL is the name index times two, with the low bit asking for a NULL
    // as well. Argument 2 is name 1 without NULL, and absorbing PUSH_NULL makes it 3.
    b.op(O::LOAD_GLOBAL, 2).op(O::PUSH_NULL).op(O::CALL, 0).op(O::POP_TOP);
    // The bit is already set here, so PUSH_NULL asks for a second NULL and has to stay.
    b.op(O::LOAD_GLOBAL, 3).op(O::PUSH_NULL).op(O::CALL, 1).op(O::POP_TOP);
    // The comparison takes over the conversion to bool as a flag: 2 + 16 = 18.
    b.op(O::LOAD_NAME, 0).op(O::LOAD_NAME, 0).op(O::COMPARE_OP, 2).op(O::TO_BOOL).op(O::STORE_NAME, 0);
    // Negating a containment test flips its argument from 0 to 1, so UNARY_NOT goes away.
    b.op(O::LOAD_NAME, 0).op(O::LOAD_NAME, 0).op(O::CONTAINS_OP, 0).op(O::UNARY_NOT).op(O::STORE_NAME, 0);
    // UNARY_NOT yields a bool, so the TO_BOOL after it is redundant, as is the second of the two
    // before it.
    b.op(O::LOAD_NAME, 0).op(O::TO_BOOL).op(O::TO_BOOL).op(O::UNARY_NOT).op(O::TO_BOOL).op(O::STORE_NAME, 0);
    // The two SWAP 2 cancel each other and SWAP 1 does nothing, so the operands reach BINARY_OP in
    // their first order.
    b.op(O::LOAD_NAME, 0).op(O::LOAD_NAME, 0).op(O::SWAP, 2).op(O::SWAP, 2).op(O::SWAP, 1);
    b.op(O::BINARY_OP, NB_SUBTRACT).op(O::STORE_NAME, 0);
    b.op(O::LOAD_CONST, 3).op(O::RETURN_VALUE);
    UnitMetadata m = module_meta(
        {CompileConstant::of_bool(true), int_const(255), int_const(256), CompileConstant::none()}, {"x", "g"});
    Lines want = {"RESUME 0",
                  "LOAD_CONST 0 (True)",
                  "STORE_NAME 0 (x)",
                  "LOAD_SMALL_INT 255",
                  "STORE_NAME 0 (x)",
                  "LOAD_CONST 1 (256)",
                  "STORE_NAME 0 (x)",
                  "LOAD_GLOBAL 3 (g + NULL)",
                  "CALL 0",
                  "POP_TOP",
                  "LOAD_GLOBAL 3 (g + NULL)",
                  "PUSH_NULL",
                  "CALL 1",
                  "POP_TOP",
                  "LOAD_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "COMPARE_OP 18 (bool(<))",
                  "STORE_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "CONTAINS_OP 1",
                  "STORE_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "TO_BOOL",
                  "UNARY_NOT",
                  "STORE_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "LOAD_NAME 0 (x)",
                  "BINARY_OP 10 (-)",
                  "STORE_NAME 0 (x)",
                  "LOAD_CONST 2 (None)",
                  "RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, std::move(m), {false, false}), want);
}

// Two negations keep the truth value but not the value itself, so they cancel only because TO_BOOL
// follows, and TO_BOOL remains. The jump distance counts code units after the jump, inline caches
// included: NOT_TAKEN is at 8, and 8 + 3 = 11.
TEST(Optimizer, DoubleNegationInConditionLeavesNoNot) {
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.at(2).op(O::LOAD_NAME, 0).op(O::UNARY_NOT).op(O::UNARY_NOT).op(O::TO_BOOL).op(O::POP_JUMP_IF_FALSE, 1);
    b.at(3).op(O::LOAD_NAME, 1).op(O::POP_TOP);
    b.label(1).at(4).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    Lines want = {"RESUME 0", "LOAD_NAME 0 (x)", "TO_BOOL", "POP_JUMP_IF_FALSE 3 (to 11)", "NOT_TAKEN",
                  "LOAD_NAME 1 (y)", "POP_TOP", "LOAD_CONST 0 (None)", "RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()}, {"x", "y"}), {false, false}), want);
}

// Copying an exit block of three instructions saves the jump and gives both branches their own
// return. With five the block stays shared and the first branch reaches it by JUMP_FORWARD.
TEST(Optimizer, SmallExitBlocksAreCopiedIntoJumps) {
    // if c: b = a / else: b = d / then an exit block of 3 or 5 instructions.
    for (int exit_size : {3, 5}) {
        SCOPED_TRACE(exit_size);
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0);
        b.at(2).op(O::LOAD_NAME, 0).op(O::POP_JUMP_IF_FALSE, 1);
        b.at(3).op(O::LOAD_NAME, 1).op(O::STORE_NAME, 2).op(P::JUMP, 2);
        b.label(1).at(4).op(O::LOAD_NAME, 3).op(O::STORE_NAME, 2);
        b.label(2).at(5).op(O::LOAD_NAME, 4);
        // LOAD_NAME and RETURN_VALUE make up the other two instructions of the block.
        for (int i = 0; i < exit_size - 2; ++i) b.op(O::UNARY_NEGATIVE);
        b.op(O::RETURN_VALUE);
        Lines got = assemble_listing(b, module_meta({CompileConstant::none()}, {"c", "a", "b", "d", "e"}),
                                     {false, false});
        Lines want = exit_size == 3
                         ? Lines{"RESUME 0",         "LOAD_NAME 0 (c)", "POP_JUMP_IF_FALSE 6 (to 10)",
                                 "NOT_TAKEN",        "LOAD_NAME 1 (a)", "STORE_NAME 2 (b)",
                                 "LOAD_NAME 4 (e)",  "UNARY_NEGATIVE",  "RETURN_VALUE",
                                 "LOAD_NAME 3 (d)",  "STORE_NAME 2 (b)", "LOAD_NAME 4 (e)",
                                 "UNARY_NEGATIVE",   "RETURN_VALUE"}
                         : Lines{"RESUME 0",         "LOAD_NAME 0 (c)", "POP_JUMP_IF_FALSE 4 (to 8)",
                                 "NOT_TAKEN",        "LOAD_NAME 1 (a)", "STORE_NAME 2 (b)",
                                 "JUMP_FORWARD 2 (to 10)", "LOAD_NAME 3 (d)", "STORE_NAME 2 (b)",
                                 "LOAD_NAME 4 (e)",  "UNARY_NEGATIVE",  "UNARY_NEGATIVE",
                                 "UNARY_NEGATIVE",   "RETURN_VALUE"};
        EXPECT_EQ(got, want);
    }
}

// Foldable operands turn into new constants, appended in order of use, and the integers 1, 2 and 3
// leave the table because nothing loads them from it any more. None keeps index 0 although its
// single use comes last.
TEST(Optimizer, ConstantFolding) {
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.at(2).op(O::LOAD_CONST, 2).op(O::LOAD_CONST, 3).op(O::BINARY_OP, NB_ADD).op(O::STORE_NAME, 0);
    b.at(3).op(O::LOAD_CONST, 1).op(O::LOAD_CONST, 2).op(O::BUILD_TUPLE, 2).op(O::STORE_NAME, 0);
    // A list is mutable, so it cannot be a shared constant. Each run builds an empty list and
    // extends it from a constant tuple.
    b.at(4).op(O::LOAD_CONST, 1).op(O::LOAD_CONST, 2).op(O::LOAD_CONST, 3).op(O::BUILD_LIST, 3).op(O::STORE_NAME, 0);
    // The set is only iterated over, so an immutable constant can take its place.
    b.at(5).op(O::LOAD_CONST, 1).op(O::LOAD_CONST, 2).op(O::BUILD_SET, 2).op(O::GET_ITER).op(O::POP_TOP);
    // The name prevents folding, but a list that is only iterated over can still be built as a
    // tuple.
    b.at(6).op(O::LOAD_NAME, 0).op(O::LOAD_CONST, 1).op(O::BUILD_LIST, 2).op(O::GET_ITER).op(O::POP_TOP);
    // -1 is below the range of LOAD_SMALL_INT and therefore needs an entry in the constant table.
    b.at(7).op(O::LOAD_CONST, 1).op(O::UNARY_NEGATIVE).op(O::STORE_NAME, 0);
    b.at(8).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    std::shared_ptr<CompiledCode> code;
    Lines got = assemble_listing(
        b, module_meta({CompileConstant::none(), int_const(1), int_const(2), int_const(3)}, {"x"}), {false, false}, &code);
    Lines want = {"RESUME 0",
                  "LOAD_SMALL_INT 5",
                  "STORE_NAME 0 (x)",
                  "LOAD_CONST 1 ((1, 2))",
                  "STORE_NAME 0 (x)",
                  "BUILD_LIST 0",
                  "LOAD_CONST 2 ((1, 2, 3))",
                  "LIST_EXTEND 1",
                  "STORE_NAME 0 (x)",
                  "LOAD_CONST 3 (frozenset({1, 2}))",
                  "GET_ITER",
                  "POP_TOP",
                  "LOAD_NAME 0 (x)",
                  "LOAD_SMALL_INT 1",
                  "BUILD_TUPLE 2",
                  "GET_ITER",
                  "POP_TOP",
                  "LOAD_CONST 4 (-1)",
                  "STORE_NAME 0 (x)",
                  "LOAD_CONST 0 (None)",
                  "RETURN_VALUE"};
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using namespace testing_asm;

TEST(Optimizer, LinelessJumpBlockIsInlinedKeepingTheInterruptCheck) {
    // A loop whose back edge goes through a line-less block holding only
    // JUMP_NO_INTERRUPT: the block is copied into the jump; when the jump
    // was JUMP the copy keeps checking for interrupts.
    struct Case {
        // The jump at the end of the loop body, which leads to the block without a line.
        PseudoOp first;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {PseudoOp::JUMP, {"0 L1 RESUME 0", "1 L2 LOAD_NAME 0 (x)", "2 L2 POP_TOP", "3 L2 JUMP_BACKWARD 4 (to 1)"}},
        {PseudoOp::JUMP_NO_INTERRUPT,
         {"0 L1 RESUME 0", "1 L2 LOAD_NAME 0 (x)", "2 L2 POP_TOP", "3 L2 JUMP_BACKWARD_NO_INTERRUPT 3 (to 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(any_instruction_name(c.first));
        SeqBuilder b;
        b.at(1).op(Opcode::RESUME, 0);
        b.label(1).at(2).op(Opcode::LOAD_NAME, 0).op(Opcode::POP_TOP).op(c.first, 2);
        b.label(2).op_noloc(PseudoOp::JUMP_NO_INTERRUPT, 1);
        EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()}, {"x"})), c.want);
    }
}

}  // namespace
}  // namespace dz
