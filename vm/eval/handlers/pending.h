// Handlers that come with later work: delegation and awaiting (generators and coroutines), the pattern-matching instructions, and the monitoring and executor forms. Until then each is an internal fault naming the opcode.
// Included only by vm/eval/run_loop.cpp.
#pragma once
#include "vm/eval/eval.h"

namespace dz {

DZ_HANDLER_PENDING(INSTRUMENTED_INSTRUCTION)
DZ_HANDLER_PENDING(INSTRUMENTED_LINE)
DZ_HANDLER_PENDING(ENTER_EXECUTOR)
DZ_HANDLER_PENDING(EXTENDED_ARG)

}  // namespace dz
