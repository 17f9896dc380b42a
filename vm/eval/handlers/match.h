// Handlers of the pattern-matching instructions of `match` statements.
// Included only by vm/eval/run_loop.cpp; the class and key lookups are in
// vm/eval/match.cpp. A failed match is None on the stack, never an error.
#pragma once
#include "runtime/bootstrap/context.h"
#include "vm/eval/eval.h"

namespace dz {

// Whether the subject's class counts as a mapping or a sequence for
// pattern matching: its own flags, else the flags recorded by abstract
// base class registration.
bool match_class_has_kind(ObjectHeader* subject, uint64_t bit);
StepOutcome match_keys(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome match_class(ExecutingFrame& f, VirtualMachine& vm, uint32_t npos);

DZ_HANDLER(MATCH_MAPPING) {
    (void)oparg; (void)instr;
    bool yes = match_class_has_kind(top(f), 0x40);
    push_borrowed(f, yes ? vm.ctx->true_value : vm.ctx->false_value);
    return dz_continue();
}
DZ_HANDLER(MATCH_SEQUENCE) {
    (void)oparg; (void)instr;
    bool yes = match_class_has_kind(top(f), 0x20);
    push_borrowed(f, yes ? vm.ctx->true_value : vm.ctx->false_value);
    return dz_continue();
}
DZ_HANDLER(MATCH_KEYS) {
    (void)oparg; (void)instr;
    return match_keys(f, vm);
}
DZ_HANDLER(MATCH_CLASS) {
    (void)instr;
    return match_class(f, vm, oparg);
}

}  // namespace dz
