// Hand-built instruction sequences through the whole pipeline: flow graph,
// passes, optimiser, assembly, then the listing of the compiled record.
#include <gtest/gtest.h>

#include "compiler/codegen/bytecode/exception_table.h"
#include "tests/codegen/assemble_test_util.h"

namespace dz {
namespace {

using namespace testing_asm;
using O = Opcode;
using P = PseudoOp;
using Lines = std::vector<std::string>;

// The first flag turns the unit offsets on, the second the line numbers. The expected strings
// below differ accordingly: "0 L1 RESUME 0" by default, "L1 RESUME 0" with kNoOffsets, "RESUME 0"
// with kBare.
const ListingOptions kNoOffsets{false, true};
const ListingOptions kBare{false, false};

TEST(Assemble, ModuleStatementsWithLocationTable) {
    // x = 1; print(x + 2): small integer loads, caches laid out, the
    // implicit return takes the last line.
    SeqBuilder b;
    // Operands are indexes: LOAD_CONST 0 names the first constant and STORE_NAME 0 the name x. The
    // pipeline may replace the load and renumber the constants, so the listing need not repeat
    // these numbers.
    b.at(1).op(O::RESUME, 0).op(O::LOAD_CONST, 0).op(O::STORE_NAME, 0);
    b.at(2).op(O::LOAD_NAME, 1).op(O::PUSH_NULL).op(O::LOAD_NAME, 0).op(O::LOAD_CONST, 1);
    b.op(O::BINARY_OP, NB_ADD).op(O::CALL, 1).op(O::POP_TOP);
    b.op_noloc(O::LOAD_CONST, 2).op_noloc(O::RETURN_VALUE);
    std::shared_ptr<CompiledCode> code;
    Lines got = assemble_listing(
        b, module_meta({int_const(1), int_const(2), CompileConstant::none()}, {"x", "print"}), {}, &code);
    // Offsets count code units, caches included. BINARY_OP at 7 has five cache units, so CALL sits
    // at 7 + 1 + 5 = 13; CALL has three, so POP_TOP sits at 13 + 1 + 3 = 17.
    Lines want = {"0 L1 RESUME 0",          "1 L1 LOAD_SMALL_INT 1",   "2 L1 STORE_NAME 0 (x)",
                  "3 L2 LOAD_NAME 1 (print)", "4 L2 PUSH_NULL",        "5 L2 LOAD_NAME 0 (x)",
                  "6 L2 LOAD_SMALL_INT 2",   "7 L2 BINARY_OP 0 (+)",   "13 L2 CALL 1",
                  "17 L2 POP_TOP",           "18 L2 LOAD_CONST 1 (None)", "19 L2 RETURN_VALUE"};
    EXPECT_EQ(got, want);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code.size(), 20u);
    for (uint32_t i = 8; i < 13; ++i) EXPECT_EQ(code->code[i], 0) << i;  // BINARY_OP's caches
    // The deepest point is just before BINARY_OP, with print, the null, x and 2 on the stack.
    EXPECT_EQ(code->stacksize, 4u);
    // Constant 0 always stays; the folded-away 2 is dropped.
    ASSERT_EQ(code->consts.size(), 2u);
    // None was constant 2 in the input. With the unused 2 gone it moves down to index 1, and the
    // LOAD_CONST in the listing is renumbered to match.
    EXPECT_EQ(code->consts[1].kind, CompileConstant::Kind::None);
    // Three units on line 1 (short form), then 17 units on line 2: a
    // one-line entry of 8 (delta 1), a short entry of 8 and one of 1.
    const char want_table[] = {'\x82', '\x01', '\xDF', '\x00', '\x01', '\x87', '\x01', '\x80', '\x01'};
    // The length is passed explicitly because the table holds a zero byte, at which a plain
    // C-string conversion would stop. The entries cover 3 + 8 + 8 + 1 = 20 units, the whole code.
    EXPECT_EQ(code->linetable, std::string(want_table, sizeof want_table));
    // There is one location for each unit, not for each instruction, so cache units have entries
    // too. Index 7 is the BINARY_OP unit itself.
    EXPECT_EQ(code->locations.size(), 20u);
    EXPECT_EQ(code->locations[7], (CodeLocation{2, 1, 2, 2}));
    EXPECT_TRUE(code->exceptiontable.empty());
    EXPECT_EQ(code->qualname, "<module>");
}

TEST(Assemble, ConstantConditionLeavesNoTest) {
    // if True: x = 1 / else: x = 2
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // The condition is a constant True, so the jump to label 1 can never be taken. The load and
    // the jump both disappear, and the else block is left without a way in.
    b.at(2).op(O::LOAD_CONST, 0).op(O::POP_JUMP_IF_FALSE, 1);
    b.at(3).op(O::LOAD_CONST, 1).op(O::STORE_NAME, 0).op(P::JUMP, 2);
    b.label(1).at(5).op(O::LOAD_CONST, 2).op(O::STORE_NAME, 0);
    b.label(2).at(6).op(O::LOAD_CONST, 3).op(O::RETURN_VALUE);
    UnitMetadata m = module_meta(
        {CompileConstant::of_bool(true), int_const(1), int_const(2), CompileConstant::none()}, {"x"});
    Lines want = {"0 L1 RESUME 0",         "1 L2 NOP",                  "2 L3 LOAD_SMALL_INT 1",
                  "3 L3 STORE_NAME 0 (x)", "4 L6 LOAD_CONST 1 (None)", "5 L6 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, std::move(m)), want);
}

TEST(Assemble, NoneTestBecomesOneJumpAndExitIsDuplicated) {
    // if x is None: y = 1  (with TO_BOOL between the test and the jump)
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // IS_OP 0 is a plain "is", so jumping on false means jumping when x is not None. The constant
    // load, the comparison, TO_BOOL and the jump all collapse into POP_JUMP_IF_NOT_NONE.
    b.at(2).op(O::LOAD_NAME, 0).op(O::LOAD_CONST, 0).op(O::IS_OP, 0).op(O::TO_BOOL).op(O::POP_JUMP_IF_FALSE, 1);
    b.at(3).op(O::LOAD_CONST, 1).op(O::STORE_NAME, 1);
    b.label(1).op_noloc(O::LOAD_CONST, 0).op_noloc(O::RETURN_VALUE);
    // A forward jump counts from the unit after its cache: the jump at 2 has one cache unit, so 4
    // + 5 = 9.
    Lines want = {"0 L1 RESUME 0",         "1 L2 LOAD_NAME 0 (x)",      "2 L2 POP_JUMP_IF_NOT_NONE 5 (to 9)",
                  "4 L2 NOT_TAKEN",        "5 L3 LOAD_SMALL_INT 1",     "6 L3 STORE_NAME 1 (y)",
                  "7 L3 LOAD_CONST 0 (None)", "8 L3 RETURN_VALUE",     "9 L2 LOAD_CONST 0 (None)",
                  "10 L2 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none(), int_const(1)}, {"x", "y"})), want);
}

TEST(Assemble, ExchangeOfLocalsNeedsNoSwap) {
    // def f(a, b): a, b = b, a
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // Building a pair only to unpack it just exchanges the two top values. Since both then go
    // straight into locals, the stores can change places instead: a is on top and goes to b, then
    // b's old value goes to a.
    b.at(2).op(O::LOAD_FAST, 1).op(O::LOAD_FAST, 0).op(O::BUILD_TUPLE, 2).op(O::UNPACK_SEQUENCE, 2);
    b.op(O::STORE_FAST, 0).op(O::STORE_FAST, 1);
    b.at(3).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    // A fused pair packs two local indexes into one argument, the first in the high four bits: 16
    // is (1 << 4) | 0, so b comes first and a second, in the load and in the store. The loads are
    // not borrowed ones because their values end up in locals.
    Lines want = {"L1 RESUME 0", "L2 LOAD_FAST_LOAD_FAST 16 (b, a)", "L2 STORE_FAST_STORE_FAST 16 (b, a)",
                  "L3 LOAD_CONST 0 (None)", "L3 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, function_meta({"a", "b"}, 2), kNoOffsets), want);
}

TEST(Assemble, RepeatedStoreOnOneLineBecomesPop) {
    for (bool same_line : {true, false}) {
        SCOPED_TRACE(same_line);
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0);
        b.at(2).op(O::LOAD_FAST, 0).op(O::LOAD_FAST, 0).op(O::STORE_FAST, 0);
        // Only the line of the second store varies between the two runs. On the same line the
        // first store is overwritten before anyone can see it, so it becomes a POP_TOP; on
        // different lines both stores stay, and they are not fused into one instruction either.
        b.at(same_line ? 2 : 3).op(O::STORE_FAST, 0);
        b.at(4).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
        Lines want = same_line ? Lines{"L1 RESUME 0", "L2 LOAD_FAST_LOAD_FAST 0 (x, x)", "L2 POP_TOP",
                                       "L2 STORE_FAST 0 (x)", "L4 LOAD_CONST 0 (None)", "L4 RETURN_VALUE"}
                               : Lines{"L1 RESUME 0", "L2 LOAD_FAST_LOAD_FAST 0 (x, x)", "L2 STORE_FAST 0 (x)",
                                       "L3 STORE_FAST 0 (x)", "L4 LOAD_CONST 0 (None)", "L4 RETURN_VALUE"};
        EXPECT_EQ(assemble_listing(b, function_meta({"x"}, 1), kNoOffsets), want);
    }
}

TEST(Assemble, TryExceptHandlersAndExceptionTable) {
    // try: x() / except: pass
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.at(2).op(O::NOP).op(P::SETUP_FINALLY, 1);
    b.at(3).op(O::LOAD_NAME, 0).op(O::PUSH_NULL).op(O::CALL, 0).op(O::POP_TOP);
    b.op_noloc(P::POP_BLOCK).op_noloc(O::LOAD_CONST, 0).op_noloc(O::RETURN_VALUE);
    // The handler body is protected in turn: an exception raised inside it goes to label 2, which
    // restores the previous exception state before raising again.
    b.label(1).op_noloc(P::SETUP_CLEANUP, 2);
    b.at(4).op(O::PUSH_EXC_INFO).op(O::POP_TOP).op_noloc(P::POP_BLOCK);
    b.at(5).op(O::POP_EXCEPT).op_noloc(O::LOAD_CONST, 0).op_noloc(O::RETURN_VALUE);
    // On entry the stack holds the previous exception, the saved instruction position and the new
    // exception. COPY 3 brings up the previous one for POP_EXCEPT to restore, and RERAISE 1 uses
    // the saved position.
    b.label(2).op_noloc(O::COPY, 3).op_noloc(O::POP_EXCEPT).op_noloc(O::RERAISE, 1);
    std::shared_ptr<CompiledCode> code;
    Lines got = assemble_listing(b, module_meta({CompileConstant::none()}, {"x"}), {}, &code);
    // The cleanup block at 16 is entered only by an exception, so there is no preceding line for
    // it to inherit and it is listed as "L-".
    Lines want = {"0 L1 RESUME 0",      "1 L2 NOP",           "2 L3 LOAD_NAME 0 (x)",   "3 L3 PUSH_NULL",
                  "4 L3 CALL 0",        "8 L3 POP_TOP",       "9 L3 LOAD_CONST 0 (None)", "10 L3 RETURN_VALUE",
                  "11 L4 PUSH_EXC_INFO", "12 L4 POP_TOP",     "13 L5 POP_EXCEPT",       "14 L5 LOAD_CONST 0 (None)",
                  "15 L5 RETURN_VALUE", "16 L- COPY 3",       "17 L- POP_EXCEPT",       "18 L- RERAISE 1"};
    EXPECT_EQ(got, want);
    ASSERT_TRUE(code);
    // The depth peaks in the cleanup block: three values on entry, and COPY 3 adds a fourth.
    EXPECT_EQ(code->stacksize, 4u);
    // Each entry is start, end, target, stack depth and whether the instruction position is
    // pushed; the end is exclusive. The first covers units 2 to 8, call caches included, and stops
    // before the return. The second keeps one value, the previous exception, and pushes the
    // position for RERAISE 1.
    std::vector<ExceptionTableEntry> want_table = {{2, 9, 11, 0, 0}, {11, 13, 16, 1, 1}};
    EXPECT_EQ(decode_exception_table(code->exceptiontable), want_table);
}

TEST(Assemble, ColdHandlerMovesToTheEnd) {
    // try: x / except: pass / y; z  -- the handler falls back into warm code.
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.at(2).op(P::SETUP_FINALLY, 1);
    // Once the handler has moved away, label 2 directly follows this block, so the jump is not
    // needed and does not appear in the listing.
    b.at(3).op(O::LOAD_NAME, 0).op(O::POP_TOP).op_noloc(P::POP_BLOCK).op_noloc(P::JUMP, 2);
    b.label(1).at(4).op(O::PUSH_EXC_INFO).op(O::POP_TOP).op(O::POP_EXCEPT);
    b.label(2).at(5).op(O::LOAD_NAME, 1).op(O::POP_TOP).op(O::LOAD_NAME, 2).op(O::POP_TOP);
    b.op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    std::shared_ptr<CompiledCode> code;
    Lines got = assemble_listing(b, module_meta({CompileConstant::none()}, {"x", "y", "z"}), {}, &code);
    Lines want = {"0 L1 RESUME 0",          "1 L2 NOP",           "2 L3 LOAD_NAME 0 (x)",
                  "3 L3 POP_TOP",           "4 L5 LOAD_NAME 1 (y)", "5 L5 POP_TOP",
                  "6 L5 LOAD_NAME 2 (z)",   "7 L5 POP_TOP",       "8 L5 LOAD_CONST 0 (None)",
                  "9 L5 RETURN_VALUE",      "10 L4 PUSH_EXC_INFO", "11 L4 POP_TOP",
                  "12 L4 POP_EXCEPT",       "13 L4 JUMP_BACKWARD_NO_INTERRUPT 10 (to 4)"};
    EXPECT_EQ(got, want);
    ASSERT_TRUE(code);
    EXPECT_EQ(decode_exception_table(code->exceptiontable), (std::vector<ExceptionTableEntry>{{2, 4, 10, 0, 0}}));
    // Only the handler goes this deep: the raised exception, plus the previous one that
    // PUSH_EXC_INFO adds.
    EXPECT_EQ(code->stacksize, 2u);
}

TEST(Assemble, GeneratorPrefixCellsAndFreeVariables) {
    // A generator with parameter a captured by an inner scope, cell c and
    // free variable f: c = f
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // Before assembly, cell and free variables are numbered in a list of their own, cells first: a
    // is 0, c is 1 and f is 2. Assembly renumbers them to slots in the frame, so f becomes 3 and c
    // becomes 2.
    b.at(2).op(O::LOAD_DEREF, 2).op(O::STORE_DEREF, 1).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    UnitMetadata m = function_meta({"a", "b"}, 1);
    m.cellvars = {"a", "c"};
    m.freevars = {"f"};
    // This is the generator flag. It makes assembly put RETURN_GENERATOR and POP_TOP ahead of
    // RESUME.
    m.flags |= 0x20;
    std::shared_ptr<CompiledCode> code;
    Lines got = assemble_listing(b, std::move(m), kNoOffsets, &code);
    // The free variables are copied in first and the cells made next, both before the generator
    // object exists. MAKE_CELL takes frame slots, so c appears as 2 although it is the second
    // cell.
    Lines want = {"L- COPY_FREE_VARS 1",   "L- MAKE_CELL 0 (a)",    "L- MAKE_CELL 2 (c)",
                  "L1 RETURN_GENERATOR",   "L1 POP_TOP",            "L1 RESUME 0",
                  "L2 LOAD_DEREF 3 (f)",   "L2 STORE_DEREF 2 (c)",  "L2 LOAD_CONST 0 (None)",
                  "L2 RETURN_VALUE"};
    EXPECT_EQ(got, want);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->nlocalsplus, 4u);  // a's cell shares its slot
    EXPECT_EQ(code->localsplusnames, (std::vector<std::string>{"a", "b", "c", "f"}));
    // The kinds are bit sets: 0x20 local, 0x40 cell, 0x80 free, 0x02 positional, 0x04 keyword. The
    // parameter a is all but free, 0x20 + 0x40 + 0x02 + 0x04 = 0x66, and b is a plain local, 0x20.
    EXPECT_EQ(code->localspluskinds, (std::vector<uint8_t>{0x66, 0x20, 0x40, 0x80}));
    EXPECT_EQ(code->cellvars(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(code->freevars(), (std::vector<std::string>{"f"}));
    EXPECT_EQ(code->varnames(), (std::vector<std::string>{"a", "b"}));
}

TEST(Assemble, ParameterKindsAndHiddenLocals) {
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    // def f(p, /, q, *args, k, **kw): local h hidden
    UnitMetadata m = function_meta({"p", "q", "k", "args", "kw", "h"}, 5);
    m.posonlyargcount = 1;
    // The positional-only p is counted here as well, so the two are p and q. This replaces the 5
    // that function_meta put in argcount; param_count stays 5, for p, q, k, args and kw.
    m.argcount = 2;
    m.kwonlyargcount = 1;
    m.flags |= kCoVarargs | kCoVarkeywords;
    m.hidden = {"h"};
    std::shared_ptr<CompiledCode> code;
    assemble_listing(b, std::move(m), {}, &code);
    ASSERT_TRUE(code);
    // All six have the local bit 0x20. To it p adds 0x02 for positional, k 0x04 for keyword and q
    // both; args and kw add 0x08 for the variadic forms, and h adds 0x10 for hidden.
    EXPECT_EQ(code->localspluskinds, (std::vector<uint8_t>{0x22, 0x26, 0x24, 0x2A, 0x2C, 0x30}));
}

TEST(Assemble, LoadChecksAndBorrowedLoads) {
    // def f(a): if a: b = 1 / return b
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.at(2).op(O::LOAD_FAST, 0).op(O::TO_BOOL).op(O::POP_JUMP_IF_FALSE, 1);
    b.at(3).op(O::LOAD_CONST, 1).op(O::STORE_FAST, 1);
    b.label(1).at(4).op(O::LOAD_FAST, 1).op(O::RETURN_VALUE);
    Lines want = {"0 L1 RESUME 0",         "1 L2 LOAD_FAST_BORROW 0 (a)", "2 L2 TO_BOOL",
                  "6 L2 POP_JUMP_IF_FALSE 3 (to 11)", "8 L2 NOT_TAKEN", "9 L3 LOAD_SMALL_INT 1",
                  "10 L3 STORE_FAST 1 (b)", "11 L4 LOAD_FAST_CHECK 1 (b)", "12 L4 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, function_meta({"a", "b"}, 1, {CompileConstant::none(), int_const(1)})), want);
}

TEST(Assemble, LoadAfterDeleteIsChecked) {
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // The store alone would make b known to be bound; the delete cancels that, so the later load
    // is a checked one.
    b.at(2).op(O::LOAD_CONST, 1).op(O::STORE_FAST, 1).op(O::DELETE_FAST, 1);
    b.at(3).op(O::LOAD_FAST, 1).op(O::RETURN_VALUE);
    Lines want = {"L1 RESUME 0",          "L2 LOAD_SMALL_INT 1", "L2 STORE_FAST 1 (b)", "L2 DELETE_FAST 1 (b)",
                  "L3 LOAD_FAST_CHECK 1 (b)", "L3 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, function_meta({"a", "b"}, 1, {CompileConstant::none(), int_const(1)}),
                               kNoOffsets),
              want);
}

TEST(Assemble, LocalsBeyond64AreCheckedPerBlock) {
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) names.push_back("v" + std::to_string(i));
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    // Local 65 has no store in this block, so its load is checked. Local 66 is stored just before
    // it is read, which is enough to drop the check even beyond the first 64 locals.
    b.at(2).op(O::LOAD_FAST, 65).op(O::POP_TOP).op(O::LOAD_CONST, 1).op(O::STORE_FAST, 66);
    b.op(O::LOAD_FAST, 66).op(O::POP_TOP).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    Lines want = {"RESUME 0",          "LOAD_FAST_CHECK 65 (v65)", "POP_TOP",  "LOAD_SMALL_INT 1",
                  "STORE_FAST 66 (v66)", "LOAD_FAST_BORROW 66 (v66)", "POP_TOP", "LOAD_CONST 0 (None)",
                  "RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, function_meta(names, 0, {CompileConstant::none(), int_const(1)}), kBare), want);
}

TEST(Assemble, BackwardConditionalJumpIsReversed) {
    // while x: pass  (test at the bottom)
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0);
    b.label(1).at(2).op(O::LOAD_NAME, 0).op(O::TO_BOOL).op(O::POP_JUMP_IF_TRUE, 1);
    b.at(3).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
    // The conditional jumps only go forward, so the test is turned round to skip over an
    // unconditional jump back. Both distances count from after the jump's cache: 8 + 3 = 11 for
    // the exit and 11 - 10 = 1 for the loop.
    Lines want = {"0 L1 RESUME 0",      "1 L2 LOAD_NAME 0 (x)",  "2 L2 TO_BOOL",
                  "6 L2 POP_JUMP_IF_FALSE 3 (to 11)", "8 L2 NOT_TAKEN", "9 L2 JUMP_BACKWARD 10 (to 1)",
                  "11 L3 LOAD_CONST 0 (None)", "12 L3 RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()}, {"x"})), want);
}

TEST(Assemble, LongBackwardJumpGetsExtendedArg) {
    // An endless loop over k NOPs on lines of their own.
    struct Case {
        int k;
        uint32_t arg;
        size_t units;
    };
    // The jump back to unit 1 counts from its own end. With 253 NOPs the code ends at 1 + 253 + 2
    // = 256, so the argument is 255 and fits in a byte. One more NOP makes it 256, which needs a
    // prefix; the prefix adds a unit, so the distance becomes 257. An argument of 256 therefore
    // never occurs.
    for (Case c : {Case{253, 255, 256}, Case{254, 257, 258}}) {
        SCOPED_TRACE(c.k);
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0).label(1);
        // A separate line for each NOP keeps them all in the code, since a NOP that is the only
        // instruction of its line is not removed.
        for (int i = 0; i < c.k; ++i) b.at(2 + i).op(O::NOP);
        b.at(2 + c.k).op(P::JUMP, 1);
        UnitMetadata m = module_meta({CompileConstant::none()});
        AssembleResult r = assemble_code_unit(b.seq, m);
        ASSERT_TRUE(r.ok()) << assemble_error_text(r.error);
        EXPECT_EQ(r.code->code.size(), c.units);
        std::vector<ListedInstruction> listed = list_instructions(*r.code);
        // The listing joins a prefix with the instruction it extends, so the count is RESUME, the
        // NOPs and one jump in both cases.
        ASSERT_EQ(listed.size(), size_t(c.k) + 2);
        EXPECT_EQ(listed.back().opcode, O::JUMP_BACKWARD);
        EXPECT_EQ(listed.back().arg, c.arg);
        EXPECT_EQ(listed.back().target, 1);
        bool prefixed = c.arg > 255;
        // Unit 1 + k is the first after RESUME and the NOPs, so it holds either the prefix or the
        // jump itself.
        EXPECT_EQ(unit_opcode(r.code->code[1 + c.k]), prefixed ? uint8_t(O::EXTENDED_ARG) : uint8_t(O::JUMP_BACKWARD));
    }
}

TEST(Assemble, StackDepthErrorsAndMinimum) {
    {
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0).op(O::POP_TOP).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
        EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()})),
                  Lines{"error: Invalid CFG, stack underflow"});
    }
    {
        SeqBuilder b;
        // The jump arrives at label 1 with an empty stack, but falling through arrives with the
        // constant 7 still on it. The depth at a label must be the same from every side.
        b.at(1).op(O::RESUME, 0).op(O::LOAD_NAME, 0).op(O::POP_JUMP_IF_FALSE, 1).op(O::LOAD_CONST, 1);
        b.label(1).at(2).op(O::LOAD_CONST, 0).op(O::RETURN_VALUE);
        EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none(), int_const(7)}, {"c"})),
                  Lines{"error: Invalid CFG, inconsistent stackdepth"});
    }
    {
        // A module that is a single bare raise still gets stack size 1.
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0).op(O::RAISE_VARARGS, 0);
        std::shared_ptr<CompiledCode> code;
        EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()}), kBare, &code),
                  (Lines{"RESUME 0", "RAISE_VARARGS 0"}));
        ASSERT_TRUE(code);
        EXPECT_EQ(code->stacksize, 1u);
    }
    {
        // Specialised opcodes never reach assembly.
        SeqBuilder b;
        b.at(1).op(O::RESUME, 0).op(O::LOAD_CONST_IMMORTAL, 0).op(O::RETURN_VALUE);
        EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()})), Lines{"error: Invalid stack effect"});
    }
}

TEST(Assemble, LoadConstIndexOutOfRange) {
    SeqBuilder b;
    b.at(1).op(O::RESUME, 0).op(O::LOAD_CONST, 3).op(O::RETURN_VALUE);
    // The pool has two constants, so the valid indexes are 0 and 1. A bad index comes back as an
    // error result, not as an abort.
    EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none(), int_const(300)})),
              Lines{"error: LOAD_CONST index 3 is out of range for consts (len=2)"});
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using namespace testing_asm;

TEST(Assemble, ThreadedJumpKeepsItsHandler) {
    // try: while True: (if x: y) -- the test's jump is threaded through the
    // loop's back edge; every instruction of the loop stays covered.
    SeqBuilder b;
    b.at(1).op(Opcode::RESUME, 0);
    b.at(2).op(PseudoOp::SETUP_FINALLY, 9);
    // The false jump leads to label 2, which does nothing but jump back to label 1, so it can go
    // to label 1 directly. That makes it a backward conditional, which is then reversed over a
    // JUMP_BACKWARD as in the test above.
    b.label(1).at(3).op(Opcode::LOAD_NAME, 0).op(Opcode::POP_JUMP_IF_FALSE, 2);
    b.at(4).op(Opcode::LOAD_NAME, 1).op(Opcode::POP_TOP);
    b.label(2).at(5).op(PseudoOp::JUMP, 1);
    b.label(9).at(6).op(Opcode::PUSH_EXC_INFO).op(Opcode::POP_TOP).op(Opcode::POP_EXCEPT);
    b.op(Opcode::LOAD_CONST, 0).op(Opcode::RETURN_VALUE);
    std::shared_ptr<CompiledCode> code;
    std::vector<std::string> got =
        assemble_listing(b, module_meta({CompileConstant::none()}, {"x", "y"}), {}, &code);
    std::vector<std::string> want = {
        "0 L1 RESUME 0",          "1 L2 NOP",                        "2 L3 LOAD_NAME 0 (x)",
        "3 L5 POP_JUMP_IF_TRUE 3 (to 8)", "5 L5 NOT_TAKEN",          "6 L5 JUMP_BACKWARD 6 (to 2)",
        "8 L4 LOAD_NAME 1 (y)",   "9 L4 POP_TOP",                    "10 L5 JUMP_BACKWARD 10 (to 2)",
        "12 L6 PUSH_EXC_INFO",    "13 L6 POP_TOP",                   "14 L6 POP_EXCEPT",
        "15 L6 LOAD_CONST 0 (None)", "16 L6 RETURN_VALUE"};
    EXPECT_EQ(got, want);
    ASSERT_TRUE(code);
    // One entry spans units 2 to 11, including the jump added at unit 6. Had the rewritten jump or
    // the added one lost its handler, the range would be split in two.
    EXPECT_EQ(decode_exception_table(code->exceptiontable), (std::vector<ExceptionTableEntry>{{2, 12, 12, 0, 0}}));
}

TEST(Assemble, ParametersAreKnownBoundWithoutAParameterCount) {
    // The parameter count follows from the argument counts and flags.
    SeqBuilder b;
    b.at(1).op(Opcode::RESUME, 0).op(Opcode::LOAD_FAST, 0).op(Opcode::LOAD_FAST, 1).op(Opcode::BINARY_OP, 0);
    b.op(Opcode::RETURN_VALUE);
    UnitMetadata m = function_meta({"p", "args"}, 1);
    // With the stored count zeroed, the one positional argument plus the varargs flag must still
    // give two parameters. Otherwise args would count as possibly unbound and its load would be a
    // checked one.
    m.param_count = 0;
    m.flags |= kCoVarargs;
    EXPECT_EQ(assemble_listing(b, std::move(m), {false, false}),
              (std::vector<std::string>{"RESUME 0", "LOAD_FAST_BORROW_LOAD_FAST_BORROW 1 (p, args)",
                                        "BINARY_OP 0 (+)", "RETURN_VALUE"}));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using namespace testing_asm;

TEST(Assemble, NextLocationMarkers) {
    // A next-location instruction takes the following one's location; one
    // that ends a block gets none.
    SeqBuilder b;
    b.at(1).op(Opcode::RESUME, 0).op_next(Opcode::LOAD_NAME, 0);
    b.at(3).op(Opcode::POP_TOP);
    // Nothing follows RETURN_VALUE in its block, so it has no location to take. It does not fall
    // back on the previous line, as an instruction without a location does.
    b.at(4).op(Opcode::LOAD_CONST, 0).op_next(Opcode::RETURN_VALUE);
    std::vector<std::string> want = {"0 L1 RESUME 0", "1 L3 LOAD_NAME 0 (x)", "2 L3 POP_TOP",
                                     "3 L4 LOAD_CONST 0 (None)", "4 L- RETURN_VALUE"};
    EXPECT_EQ(assemble_listing(b, module_meta({CompileConstant::none()}, {"x"})), want);
}

}  // namespace
}  // namespace dz
