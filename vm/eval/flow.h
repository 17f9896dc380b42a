// The out-of-line routines of the conditional-jump, iteration and
// exception-handling handlers (vm/eval/handlers/flow.h).
#pragma once
#include <cstdint>

#include "runtime/object/result.h"
#include "vm/eval/eval.h"

namespace dz {

struct CodeObject;

// The index at which an exhausted loop continues: past the END_FOR (or its
// instrumented form) that stands at `target`, else `target`.
uint32_t skip_end_for(const CodeObject* code, uint32_t target);

// One step of a loop's iterator (FOR_ITER): the next item, null at the end, or
// the error. At the end `stop` holds what the end carried: a generator's
// return value, or the StopIteration a next slot raised; it stays null for
// an end that carried nothing.
ObjResult for_iter_step(VirtualMachine& vm, ObjectHeader* it, OwnedRef& stop);

// Whether a monitoring tool or a trace function may want to see a loop end.
bool loop_end_observed(VirtualMachine& vm);

// Shows the end of a loop at instruction `instr` to the tools that want
// it: STOP_ITERATION from the generator form (`generator_form`), else
// RAISE, then the trace function's "exception" event, each with the
// StopIteration that `stop` (a value, a StopIteration or null) stands for.
// Null, or the exception a callback or the trace function raised.
OwnedRef report_loop_end(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr, ObjectHeader* stop,
                         bool generator_form);

// RAISE_VARARGS: the exception to raise for raise kind 0-3 (the operands
// popped); a kind above 3 is an internal fault.
OwnedRef raise_varargs(ExecutingFrame& f, VirtualMachine& vm, uint32_t kind, uint32_t instr);
// RERAISE with a depth: the instruction position saved `depth` entries down
// (1 = top) becomes the frame's position again.
void reraise_restore_lasti(ExecutingFrame& f, uint32_t depth);
// The exception being handled, or RuntimeError "No active exception to
// re-raise".
OwnedRef reraise_current(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr);

StepOutcome check_exc_match(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome check_eg_match(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome with_except_start(ExecutingFrame& f, VirtualMachine& vm);

}  // namespace dz
