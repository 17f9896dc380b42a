// The trampoline: runs Python calls and generator resumptions that a frame
// hands back to its caller (FrameResult TailCall / GenResume) without
// nesting native calls, so a deep Python call chain costs data-stack room
// and a recursion-depth count, not native stack.
//
// A frame owned by the thread whose CALL meets a plain Python function with
// exactly fitting positional arguments builds the callee's frame on the data
// stack (push_python_frame), leaves it in vm.pending_frame and ends its run
// with TailCall. A generator frame whose SEND meets a suspended generator or
// coroutine parks it in vm.parked and ends with GenResume. The native caller of the frame (run_thread_frame, a
// generator's resumption) then hands both to run_flat, which keeps the
// suspended frames as FlatContinuation records in the VirtualMachine and
// delivers each finished callee's value or exception to the frame below.
#pragma once
#include <cstdint>

#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/types/type.h"
#include "vm/eval/eval.h"
#include "vm/eval/monitoring.h"

namespace dz {

enum ContinuationKind : int32_t {
    kBottomCall = 0,       // the plain frame a native call ran first
    kBottomGenerator = 1,  // the generator frame a native resumption ran first
    kFlatCall = 2,         // a plain frame entered by the trampoline
    kFlatGenerator = 3,    // a generator frame resumed by the trampoline
};

inline constexpr int32_t kStepTailCall = int32_t(FrameResultCode::TailCall);
inline constexpr int32_t kStepGenResume = int32_t(FrameResultCode::GenResume);

// Whether anything observes frames one by one (a trace or profile
// function, or any sys.monitoring event): then calls nest as before and
// delegation chains run every frame's own instructions.
inline bool flat_observed(const VirtualMachine& vm) {
    if (vm.tracing != 0) return true;
    if (vm.interp) return vm.interp->monitoring_active.load(std::memory_order_relaxed) != 0;
    return monitoring_active_events(const_cast<VirtualMachine&>(vm)) != 0;  // a VM without an interpreter
}

// Runs what the bottom frame's result `start` (TailCall or GenResume) hands
// over, and every frame handed over in turn, until the bottom frame itself
// ends: returns its final result (Returned or Raised for a bottom call; any
// result, Yielded included, for a bottom generator). The bottom frame is
// still entered afterwards: its caller leaves it as it would after
// run_frame. Any other `start` is returned unchanged.
FrameResult run_flat(VirtualMachine& vm, InterpreterFrame* bottom, int32_t bottom_kind, FrameResult start);

// CALL with `argc` arguments at instruction `instr`: the flat call when the
// frame and the callee allow it (TailCall, the callee's frame pending),
// otherwise the generic call.
StepOutcome call_maybe_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr);

// SEND at instruction `instr` of a generator frame, with the receiver under
// the value on the stack: parks the receiver (GenResume) when it is an
// exact generator or coroutine that is neither running nor finished and the
// SEND is followed by its YIELD_VALUE; Continue with the stack unchanged
// when not.
StepOutcome send_maybe_park(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);

// Whether a frame area of `bytes` fits in the data stack's current chunk,
// or the thread's data stack may still grow by a chunk for it: flat calls
// stop at a bound of data-stack memory and leave deeper calls to the
// nested path and its native stack guard.
bool datastack_room_for_flat_frame(const DataStack& ds, uint32_t bytes);
// The same for a frame of nlocalsplus + stack_slots slots, the common case
// (room in the current chunk) answered inline from an upper bound of the
// area; the exact size, with its overflow checks, on the slow path.
inline bool room_for_flat_frame(const DataStack& ds, uint32_t nlocalsplus, uint32_t stack_slots) {
    uint64_t bound = (uint64_t(nlocalsplus) + stack_slots) * sizeof(PyStackRef) + sizeof(InterpreterFrame) + 32;
    if (ds.chunk && uint64_t(ds.limit - ds.top) >= bound) return true;
    return datastack_room_for_flat_frame(ds, localsplus_byte_size(nlocalsplus, stack_slots).bytes);
}

// Turns every borrowed value-stack entry of the frame into an owned one.
void own_stack_entries(LocalsPlus& lp);

}  // namespace dz

namespace dz {

// The run loop's own frame switches while the trampoline runs it (the view's
// flat_cur is set). flat_enter_callee: a CALL ended with TailCall; the
// running frame is suspended and the view switches to the pending callee.
// flat_return_to_caller: the running frame returned `value` (owned); when a
// plain caller of this trampoline run waits below and nothing traces, the
// frame is left, the view switches to the caller with the value pushed, and
// true comes back (false: nothing done, the trampoline delivers it).
// flat_raise_in_caller: the same for an exception leaving the frame; the
// caller then raises it at the instruction `call_instr` it waited at.
void flat_enter_callee(ExecutingFrame& ef, VirtualMachine& vm);
bool flat_return_to_caller(ExecutingFrame& ef, VirtualMachine& vm, ObjectHeader* value);
bool flat_raise_in_caller(ExecutingFrame& ef, VirtualMachine& vm, uint32_t& call_instr);

}  // namespace dz

namespace dz {

// A handler's outcome after it has switched the view to a callee itself.
inline constexpr int32_t kStepEntered = -4;

// CALL_PY_EXACT_ARGS and CALL_BOUND_METHOD_EXACT_ARGS once their version
// guard holds: `func` is the Python function of the cached version (for a
// bound method its function, with `bound_self` its object). Builds the
// callee's frame straight from the stack and, under the trampoline,
// switches the view to it (kStepEntered); else hands it over as a tail
// call; the generic call when the frame cannot be entered flat.
StepOutcome call_exact_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr, ObjectHeader* func,
                            ObjectHeader* bound_self);

}  // namespace dz

namespace dz {

// CALL_ALLOC_AND_ENTER_INIT once its guards hold: under the trampoline, with
// nothing tracing and an __init__ (`init`, counted) of plain shape taking
// the instance and the `argc` values, makes the instance with `make`, leaves
// it on the caller's stack in the class's entry and enters __init__'s frame
// (kStepEntered); its return checks for None and leaves the instance as the
// call's result. Otherwise the nested class call.
StepOutcome call_init_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr, ObjectHeader* cls,
                           NewFunc make, OwnedRef init);

}  // namespace dz
