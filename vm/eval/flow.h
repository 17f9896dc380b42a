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
