// SEND as an adaptive instruction and its SEND_GEN form. Included only by
// vm/eval/run_loop.cpp, after vm/eval/handlers/generators.h.
#pragma once
#include "vm/eval/specialized/adaptive.h"

namespace dz {

DZ_HANDLER(SEND) {
    if (__builtin_expect(adaptive_counter_due(f.code, instr, cache_entries(Opcode::SEND)), 0))
        specialize_send(f, vm, oparg, instr);
    return op_SEND_GENERIC(f, vm, oparg, instr);
}

// An exact generator or coroutine: the generic send, which hands a
// receiver suspended in a delegation of its own to the trampoline and
// resumes any other one here.
DZ_FORM(SEND_GEN) { return op_SEND_GENERIC(f, vm, oparg, instr); }

}  // namespace dz
