// sys.settrace / sys.setprofile dispatch: the thread's trace and profile
// functions and the events the loop and the native call path send them.
//
// Nothing here runs while no trace or profile function is installed: the
// loop tests `vm.tracing` once per frame run, and line events come through
// the per-instruction pending-work poll, whose kPendingTrace bit stays set
// while any thread has a trace function.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"
#include "vm/eval/eval.h"

namespace dz {

// Event numbers, as trace and profile functions see them by name.
enum TraceEvent : int {
    kTraceCall = 0,
    kTraceReturn = 1,
    kTraceException = 2,
    kTraceLine = 3,
    kTraceOpcode = 4,
    kTraceCCallEvent = 5,
    kTraceCReturnEvent = 6,
    kTraceCExceptionEvent = 7,
};

// Installs the thread's trace / profile function (null or None clears) and
// recomputes vm.tracing. The old function is released.
void set_thread_trace(VirtualMachine& vm, ObjectHeader* func);
void set_thread_profile(VirtualMachine& vm, ObjectHeader* func);
// The installed function (borrowed), or null.
inline ObjectHeader* thread_trace(VirtualMachine& vm) { return vm.trace_func; }
inline ObjectHeader* thread_profile(VirtualMachine& vm) { return vm.profile_func; }

// sys._settraceallthreads / _setprofileallthreads: the calling thread's function
// and the one every thread started later begins with (null or None clears).
void set_all_threads_trace(VirtualMachine& vm, ObjectHeader* func);
void set_all_threads_profile(VirtualMachine& vm, ObjectHeader* func);
// Gives a new thread's VirtualMachine the all-threads functions.
void inherit_all_threads_tracing(VirtualMachine& vm);

// Sends one event of the running frame `frame` to the frame's local trace
// function (the thread's trace function for "call") and, for call, return
// and the c_ events, to the profile function. An exception of the trace
// function is returned (the frame's local trace function is dropped); one of
// the profile function uninstalls it and is dropped.
VoidResult send_frame_event(VirtualMachine& vm, InterpreterFrame* frame, int event, ObjectHeader* arg);

// run_frame while vm.tracing is set: call / return events around the run.
FrameResult run_frame_traced(ExecutingFrame& f, VirtualMachine& vm);
// The return event of a frame run that ended with tracing on: from
// run_frame_traced, and for a frame that was already running when a trace or
// profile function was installed. A failing hook replaces the outcome.
FrameResult finish_traced_run(ExecutingFrame& f, VirtualMachine& vm, FrameResult r);
// The loop itself. With `entry_exc` (owned) the frame starts by raising it
// at instruction `entry_instr` through the loop's exception path, as if
// that instruction had raised it (a callee run by the trampoline failed).
// No C++ exception leaves it (the frame's native caller is never unwound
// with the frame still linked): std::bad_alloc from a step is MemoryError
// raised at the step's instruction.
FrameResult run_frame_loop(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* entry_exc = nullptr,
                           uint32_t entry_instr = 0) noexcept;
// Line and opcode events before instruction i (lasti is i + 1). Continue,
// or Raise with the trace function's exception. When the trace function
// moved the frame (f_lineno), lasti differs from i + 1 afterwards.
StepOutcome trace_instruction(ExecutingFrame& f, VirtualMachine& vm, uint32_t i);
// The "exception" event of an exception raised in the frame; the trace
// function's own exception replaces it when it raises.
OwnedRef trace_exception_event(VirtualMachine& vm, ExecutingFrame& f, OwnedRef exc);
// add_traceback_entry, then the "exception" event when the thread traces:
// the exception to go on with (the trace function's own when it raised).
// Takes and returns an owned reference.
ObjectHeader* add_traceback_entry_traced(VirtualMachine& vm, ExecutingFrame& f, ObjectHeader* exc, uint32_t instr);

}  // namespace dz
