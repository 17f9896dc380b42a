// Frames on the data stack and the run loop's core cycle, where a program
// cannot see them: area reuse and zeroing, chunk growth, closure slots, and
// expressions that need only the steering, constant and local opcodes.
// The value-stack helpers check depths only where DZ_EVAL_CHECKS is set
// (the release build trusts checked code); this file builds them with the
// checks, which are always inlined, so their faults are tested here.
#define DZ_EVAL_CHECKS 1
#include <gtest/gtest.h>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace dz {

// The generic CALL handler (declared in the run loop's handler header).
StepOutcome call_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames);

namespace {

struct EvalFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    OwnedRef compile(const char* src, CompileMode mode) {
        CompileResult r = compile_source(vm, src, mode, "<test>", CompileOptions{});
        EXPECT_TRUE(r.ok());
        return std::move(r.code);
    }
    ObjResult eval(const char* src) {
        OwnedRef code = compile(src, CompileMode::Eval);
        OwnedRef globals = new_empty_dict();
        return run_code_object(vm, code.get(), globals.get(), globals.get());
    }
};

TEST_F(EvalFixture, ConstantsAndSmallIntsEvaluate) {
    struct Case {
        const char* src;
        int64_t value;
    } cases[] = {{"7", 7}, {"255", 255}, {"100000", 100000}, {"-3", -3}, {"2 * 3 + 1", 7}};
    for (const Case& c : cases) {
        ObjResult r = eval(c.src);
        ASSERT_TRUE(r.ok()) << c.src;
        int64_t v = 0;
        ASSERT_TRUE(int_to_i64(r.value(), v)) << c.src;
        EXPECT_EQ(v, c.value) << c.src;
    }
    ObjResult s = eval("'text'");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(as_wtf8(s.value()), "text");
}

// Pending work is served before the unit it interrupted, which then runs:
// no instruction is skipped or run twice.
TEST_F(EvalFixture, PendingWorkInterruptsWithoutLosingTheInstruction) {
    pending_work_flags.store(0x04);
    ObjResult r = eval("[1, 2, 3][1] * 10 + [5, 6][0]");
    EXPECT_EQ(pending_work_flags.load(), 0);
    ASSERT_TRUE(r.ok());
    int64_t v = 0;
    ASSERT_TRUE(int_to_i64(r.value(), v));
    EXPECT_EQ(v, 25);
}

TEST_F(EvalFixture, SameSizedFramesReuseOneCleanArea) {
    OwnedRef code = compile("1", CompileMode::Eval);
    OwnedRef globals = new_empty_dict();
    InterpreterFrame* a = push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr);
    void* first = a;
    pop_thread_frame(vm, a);
    EXPECT_TRUE(vm.datastack.marker_flag);
    InterpreterFrame* b = push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<void*>(b), first);
    EXPECT_FALSE(vm.datastack.marker_flag);
    for (uint32_t k = 0; k < b->lp.capacity; ++k) EXPECT_EQ(b->lp.slots[k], kEmptyRef);
    pop_thread_frame(vm, b);
}

TEST_F(EvalFixture, DeepFrameChainsGrowAndGiveBackChunks) {
    OwnedRef code = compile("1", CompileMode::Eval);
    OwnedRef globals = new_empty_dict();
    std::vector<InterpreterFrame*> frames;
    for (int k = 0; k < 2000; ++k)
        frames.push_back(push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr));
    EXPECT_NE(vm.datastack.chunk->previous, nullptr);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) pop_thread_frame(vm, *it);
    EXPECT_EQ(vm.datastack.chunk->previous, nullptr);
}

TEST(FrameAreaSize, SizesAreRecordPlusSlotsAndOverflowIsCaught) {
    FrameAreaSize s = localsplus_byte_size(3, 5);
    EXPECT_EQ(s.bytes, s.slots_offset + 8 * sizeof(PyStackRef));
    EXPECT_EQ(s.slots_offset % 16, 0u);
    EXPECT_DEATH(localsplus_byte_size(0x40000000u, 0), "internal error: interpreter fault");
}


// A frame of "a + b" taken from the data stack, with its value stack driven
// by hand.
struct StackFixture : EvalFixture {
    OwnedRef code = compile("a + b", CompileMode::Eval);
    OwnedRef globals = new_empty_dict();
    InterpreterFrame* frame = push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr);
    ExecutingFrame ef;
    StackFixture() {
        make_executing_frame(ef, frame, FrameOwner::OwnedByThread);
        frame->lasti = 1;
    }
    ~StackFixture() override { pop_thread_frame(vm, frame); }
    uint32_t room() const { return frame->lp.capacity - frame->lp.nlocalsplus; }
};

TEST_F(StackFixture, MisuseOfTheValueStackIsAnInternalFault) {
    EXPECT_DEATH(pop_drop(ef), "tried to pop from empty stack");
    EXPECT_DEATH(top(ef), "tried to get top of stack but stack is empty");
    EXPECT_DEATH(
        {
            push_null(ef);
            top(ef);
        },
        "tried to get top of stack but got NULL");
    EXPECT_DEATH(
        {
            for (uint32_t k = 0; k <= room(); ++k) push_null(ef);
        },
        "overflowed max_stackdepth");
    // The underflow names the counts, the position, the code, the
    // instruction there and the file.
    EXPECT_DEATH(
        {
            push_null(ef);
            pop_multiple(ef, 3);
        },
        "Stack underflow in pop_multiple: trying to pop 3 elements from stack with 1 elements\\. "
        "lasti=0, code=<module>, op=RESUME, source_path=<test>");
    // A call that finds fewer entries than its callable, self and arguments
    // reports the same way, counting all three.
    EXPECT_DEATH(
        {
            push_null(ef);
            call_generic(ef, vm, 2, nullptr);
        },
        "Stack underflow in pop_multiple: trying to pop 4 elements from stack with 1 elements\\. "
        "lasti=0, code=<module>, op=RESUME, source_path=<test>");
}

TEST_F(StackFixture, PopMultipleLowersTheDepthAtOnceAndKeepsStackOrder) {
    ASSERT_GE(room(), 2u);
    OwnedRef x = new_int_u32(70000), y = new_int_u32(80000);
    uint32_t before = ref_count(x.get());
    push(ef, OwnedRef::borrow(x.get()));
    push_borrowed(ef, y.get());
    PyStackRef* first = pop_multiple(ef, 2);
    EXPECT_EQ(stack_depth(ef), 0u);
    std::vector<OwnedRef> got = collect_popped(first, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].get(), x.get());
    EXPECT_EQ(got[1].get(), y.get());
    EXPECT_EQ(first[0], kEmptyRef);
    EXPECT_EQ(first[1], kEmptyRef);
    got.clear();
    // The owned entry handed its reference over; the borrowed one gained
    // one that the vector released.
    EXPECT_EQ(ref_count(x.get()), before);
    EXPECT_EQ(ref_count(y.get()), before);
}

TEST_F(StackFixture, ReleasingAFrameDropsOwnedEntriesOnly) {
    OwnedRef x = new_int_u32(70001), y = new_int_u32(80001);
    uint32_t before = ref_count(x.get());
    push(ef, OwnedRef::borrow(x.get()));
    push_borrowed(ef, y.get());
    EXPECT_EQ(ref_count(x.get()), before + 1);
    clear_localsplus(frame->lp);
    EXPECT_EQ(stack_depth(ef), 0u);
    EXPECT_EQ(ref_count(x.get()), before);
    EXPECT_EQ(ref_count(y.get()), before);
}

// A displaced reference handed to the running frame stays alive while that
// frame or a caller of it is in the middle of an instruction; at the first
// boundary of the frame itself (or once it has returned) it goes to the
// deferred list, since other threads may hold it without a count too, and
// is dropped once every thread has passed a safe point.
TEST_F(EvalFixture, HandOverWaitsForTheFrameBoundary) {
    OwnedRef code = compile("1", CompileMode::Eval);
    OwnedRef globals = new_empty_dict();
    OwnedRef obj = new_list_object({});
    InterpreterFrame* caller = push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr);
    link_frame(vm, caller);
    incref(obj.get());
    hand_over_to_running_frame(&vm, obj.get());
    InterpreterFrame* callee = push_thread_frame(vm, code.get(), nullptr, globals.get(), nullptr, nullptr, nullptr);
    link_frame(vm, callee);
    release_kept_alive(vm);  // a boundary in the callee: the caller is mid-call
    EXPECT_EQ(ref_count(obj.get()), 2u);
    unlink_frame(vm, callee);
    pop_thread_frame(vm, callee);
    EXPECT_NE(pending_work_flags.load() & kPendingKeepAlive, 0);
    release_kept_alive(vm);  // the caller's next boundary
    EXPECT_TRUE(vm.keep_alive.empty());
    EXPECT_EQ(ref_count(obj.get()), 2u) << "dropped before this thread passed a safe point";
    report_quiescent_state();
    EXPECT_EQ(ref_count(obj.get()), 1u);
    unlink_frame(vm, caller);
    pop_thread_frame(vm, caller);
    pending_work_flags.store(0);

    // With no frame running, it goes to the deferred list at once.
    incref(obj.get());
    hand_over_to_running_frame(&vm, obj.get());
    report_quiescent_state();
    EXPECT_EQ(ref_count(obj.get()), 1u);
}

}  // namespace
}  // namespace dz
