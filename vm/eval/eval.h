// The run loop's interface and the conventions every opcode handler
// follows.
//
// run_frame executes one frame until it returns, yields, raises past its
// exception table or hands a call to the trampoline. Handlers are grouped by
// family in vm/eval/handlers/<family>.h, included only by run_loop.cpp so the
// hot ones inline into the loop. A handler:
//   DZ_HANDLER(LOAD_FAST) { ... return dz_continue(); }
// sees `f` (the ExecutingFrame), `vm`, `oparg` (the full decoded argument)
// and `instr` (the index of the unit being executed; the frame's lasti is
// instr + 1 on entry). It pops its operands, releases them when done, pushes
// owned (or borrowed, where allowed) results and ends with dz_continue() or
// dz_raise(...). A handler that jumps writes f.frame->lasti itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/result.h"
#include "runtime/support/fault.h"
#include "vm/eval/frame.h"

namespace dz {

// What a handler reports: -1 Continue, -2 Raise (obj: the exception, owned),
// or a frame result 0-3 (obj: the value, owned).
struct StepOutcome {
    int32_t code;
    ObjectHeader* obj;
};
inline constexpr int32_t kStepContinue = -1;
inline constexpr int32_t kStepRaise = -2;

// What run_frame returns: -1 Raised (obj: the exception), 0 Returned,
// 1 Yielded, 2 TailCall, 3 GenResume (obj owned).
enum class FrameResultCode : int32_t { Raised = -1, Returned = 0, Yielded = 1, TailCall = 2, GenResume = 3 };
struct FrameResult {
    FrameResultCode code;
    ObjectHeader* obj;  // owned
};

FrameResult run_frame(ExecutingFrame& f, VirtualMachine& vm);

// Runs `code_obj` (module or class-body style code) with the given globals
// and locals mapping in a new thread-owned frame: the road of exec(), eval()
// and the program entry. Returns the value or the exception.
ObjResult run_code_object(VirtualMachine& vm, ObjectHeader* code_obj, ObjectHeader* globals,
                          ObjectHeader* locals);

// The loop polls the process-wide pending-work byte (runtime/object/alloc.h:
// pending_work_flags and its bits) before every instruction.
// Set while references handed over to running frames wait for release.
constexpr uint8_t kPendingKeepAlive = pending::kKeepAlive;
// Set while some thread has a trace function: line events (vm/eval/trace.h).
constexpr uint8_t kPendingTrace = pending::kTrace;
// Releases the hand-overs of the running frame and of frames that finished.
void release_kept_alive(VirtualMachine& vm);
// The work behind pending_work_flags; an exception raises at the current
// instruction.
VoidResult eval_breaker(VirtualMachine& vm);

// Sets the exception the thread is handling as exc's __context__ (breaking
// a cycle through exc first).
void chain_exception_context(VirtualMachine& vm, ObjectHeader* exc);

// ---- Handler helpers ------------------------------------------------------------------
inline StepOutcome dz_continue() { return {kStepContinue, nullptr}; }
// Continues at unit `at` instead of behind this instruction's caches: a jump
// taken, a loop's exit, a fused successor skipped. The position goes into
// the frame for every reader of lasti, and rides in the outcome too (as
// at + 1 in the object word, which a plain continue leaves null), so that
// the loop's labels for these instructions need not read it back.
[[gnu::always_inline]] inline StepOutcome dz_continue_at(ExecutingFrame& f, uint32_t at) {
    f.frame->lasti = at;
    return {kStepContinue, reinterpret_cast<ObjectHeader*>(uintptr_t(at) + 1)};
}
// The unit a continuing outcome goes on at: `straight` when it did not move.
[[gnu::always_inline]] inline uint32_t continue_target(const StepOutcome& o, uint32_t straight) {
    return o.obj ? uint32_t(reinterpret_cast<uintptr_t>(o.obj) - 1) : straight;
}
inline StepOutcome dz_raise(PyErr e) { return {kStepRaise, std::move(e).take().release()}; }
inline StepOutcome dz_raise_obj(OwnedRef exc) { return {kStepRaise, exc.release()}; }
// Raises the error of a failed result.
template <class R>
inline StepOutcome dz_raise_result(R& r) {
    return dz_raise(r.take_err());
}
// An out-of-line step that takes its operands off the stack as it goes (so
// the stack is consistent wherever it stops) and may allocate without an
// error path: std::bad_alloc or std::length_error inside it is MemoryError
// raised by the instruction. Never in the loop itself, which lets no
// exception out.
template <class F>
[[gnu::always_inline]] inline StepOutcome memory_guarded_step(VirtualMachine& vm, F&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return dz_raise(new_memory_error(vm));
    } catch (const std::length_error&) {
        return dz_raise(new_memory_error(vm));
    }
}

// The value-stack helpers run in every handler: always inlined, so the
// large loop function does not turn them into calls.
#define DZ_STACK_OP [[gnu::always_inline]] inline

// Value stack. The top is the frame's `sp` (LocalsPlus): a push stores
// and bumps it, a pop lowers it and clears the slot (slots above the top
// stay empty: a released area is reused without clearing).
//
// The loop trusts its code's stack depths: compiled code has them from the
// code generator, and code from outside passes the check of
// vm/code/code_verify.h (depth never below zero or above co_stacksize on
// any path) before it runs. So overflow, underflow and reading a missing
// entry are checked only in builds with DZ_EVAL_CHECKS set (an internal
// fault then); the release build does no compare on the value stack.
#ifndef DZ_EVAL_CHECKS
#define DZ_EVAL_CHECKS 0
#endif
inline constexpr bool kEvalChecks = DZ_EVAL_CHECKS != 0;
[[noreturn]] void stack_fault(const ExecutingFrame& f, const char* msg);
// The fault of pop_multiple with fewer than n entries on the stack.
[[noreturn]] void pop_multiple_fault(const ExecutingFrame& f, uint32_t n);

DZ_STACK_OP PyStackRef* stack_base(const ExecutingFrame& f) { return f.lp->stack_base(); }
DZ_STACK_OP uint32_t stack_depth(const ExecutingFrame& f) { return f.lp->depth(); }

DZ_STACK_OP void push_ref(ExecutingFrame& f, PyStackRef r) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp;
    if (kEvalChecks && __builtin_expect(sp >= lp.slots + lp.capacity, 0))
        stack_fault(f, "tried to push value onto stack but overflowed max_stackdepth");
    *sp = r;
    lp.sp = sp + 1;
}
DZ_STACK_OP void push(ExecutingFrame& f, OwnedRef v) { push_ref(f, stackref_owned(v.release())); }
DZ_STACK_OP void push_borrowed(ExecutingFrame& f, ObjectHeader* o) { push_ref(f, stackref_borrowed(o)); }
DZ_STACK_OP void push_null(ExecutingFrame& f) { push_ref(f, kEmptyRef); }

// Pops the top entry as it is (owned or borrowed tag kept).
DZ_STACK_OP PyStackRef pop_ref(ExecutingFrame& f) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp - 1;
    if (kEvalChecks && __builtin_expect(sp < lp.stack_base(), 0)) stack_fault(f, "tried to pop from empty stack");
    lp.sp = sp;
    PyStackRef r = *sp;
    *sp = kEmptyRef;
    return r;
}
// Pops the top entry as an owned reference (null for an empty entry).
DZ_STACK_OP OwnedRef pop(ExecutingFrame& f) { return stackref_into_object(pop_ref(f)); }
// Pops and releases the top entry.
DZ_STACK_OP void pop_drop(ExecutingFrame& f) { drop_stackref(pop_ref(f)); }

// The entry `n` places from the top (1 = top), not removed.
DZ_STACK_OP PyStackRef peek_ref(const ExecutingFrame& f, uint32_t n) {
    const LocalsPlus& lp = *f.lp;
    if (kEvalChecks && __builtin_expect(n == 0 || n > lp.depth(), 0))
        stack_fault(f, "tried to get top of stack but stack is empty");
    return lp.sp[-ptrdiff_t(n)];
}
// The object `n` places from the top (borrowed; null for an empty entry).
DZ_STACK_OP ObjectHeader* peek(const ExecutingFrame& f, uint32_t n) { return stackref_object(peek_ref(f, n)); }
// The top object, which must be present.
DZ_STACK_OP ObjectHeader* top(const ExecutingFrame& f) {
    PyStackRef r = peek_ref(f, 1);
    if (kEvalChecks && __builtin_expect(r == kEmptyRef, 0))
        stack_fault(f, "tried to get top of stack but got NULL");
    return stackref_object(r);
}
// Replaces the entry `n` places from the top, releasing the old one.
DZ_STACK_OP void set_peek(ExecutingFrame& f, uint32_t n, OwnedRef v) {
    PyStackRef* slot = f.lp->sp - ptrdiff_t(n);
    PyStackRef old = *slot;
    *slot = stackref_owned(v.release());
    drop_stackref(old);
}
// Pops the top two entries, then releases them (top first) with the stack
// already settled: one lowering of the top, not two around a release.
DZ_STACK_OP void pop_drop_two(ExecutingFrame& f) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp - 2;
    if (kEvalChecks && __builtin_expect(sp < lp.stack_base(), 0)) stack_fault(f, "tried to pop from empty stack");
    PyStackRef a = sp[1], b = sp[0];
    sp[0] = kEmptyRef;
    sp[1] = kEmptyRef;
    lp.sp = sp;
    drop_stackref(a);
    drop_stackref(b);
}
// Replaces the top two entries by `r`, then releases them (top first).
DZ_STACK_OP void replace_top_two(ExecutingFrame& f, PyStackRef r) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp;
    if (kEvalChecks && __builtin_expect(sp - 2 < lp.stack_base(), 0)) stack_fault(f, "tried to pop from empty stack");
    PyStackRef a = sp[-1], b = sp[-2];
    sp[-2] = r;
    sp[-1] = kEmptyRef;
    lp.sp = sp - 1;
    drop_stackref(a);
    drop_stackref(b);
}
// Lowers the depth by n; the caller owns the n entries from `first` on
// (deepest first) and must release or take each one.
DZ_STACK_OP PyStackRef* pop_multiple(ExecutingFrame& f, uint32_t n) {
    LocalsPlus& lp = *f.lp;
    if (kEvalChecks && __builtin_expect(lp.depth() < n, 0)) pop_multiple_fault(f, n);
    PyStackRef* first = lp.sp - ptrdiff_t(n);
    lp.sp = first;
    return first;
}
// Takes the n entries popped by pop_multiple as owned references (slots
// zeroed), in stack order.
std::vector<OwnedRef> collect_popped(PyStackRef* first, uint32_t n);
// Releases n popped entries (slots zeroed).
void drop_popped(PyStackRef* first, uint32_t n);

// Jumps: the index of the next unit to run.
DZ_STACK_OP void jump_to(ExecutingFrame& f, uint32_t target) { f.frame->lasti = target; }

// The UnboundLocalError of a fast-local slot.
PyErr unbound_local_error(VirtualMachine& vm, const ExecutingFrame& f, uint32_t slot);

// Name helpers shared by the families.
ObjectHeader* code_name_at(const ExecutingFrame& f, uint32_t index);    // co_names[index], borrowed
ObjectHeader* code_const_at(const ExecutingFrame& f, uint32_t index);   // co_consts[index], borrowed
ObjectHeader* localsplus_name_at(const ExecutingFrame& f, uint32_t slot);

#define DZ_HANDLER(NAME)                                                                    \
    [[gnu::always_inline]] inline StepOutcome op_##NAME(ExecutingFrame& f, VirtualMachine& vm, \
                                                        uint32_t oparg, uint32_t instr)

// An instruction whose feature is not built yet (generators, await,
// match): the program gets a SystemError naming it instead of a crash.
#define DZ_HANDLER_PENDING(NAME)                                                        \
    DZ_HANDLER(NAME) {                                                                  \
        (void)f; (void)oparg; (void)instr;                                              \
        return dz_raise(new_system_error(vm, "instruction " #NAME " is not supported yet")); \
    }

}  // namespace dz
