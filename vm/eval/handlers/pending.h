// Handlers that come with later work: delegation and awaiting (generators and coroutines), the pattern-matching instructions, and the monitoring and executor forms. Until then each is an internal fault naming the opcode.
// Included only by vm/eval/run_loop.cpp.
#pragma once
#include "vm/eval/eval.h"

namespace dz {

DZ_HANDLER_PENDING(SEND)
DZ_HANDLER_PENDING(END_SEND)
DZ_HANDLER_PENDING(GET_AWAITABLE)
DZ_HANDLER_PENDING(GET_AITER)
DZ_HANDLER_PENDING(GET_ANEXT)
DZ_HANDLER_PENDING(END_ASYNC_FOR)
DZ_HANDLER_PENDING(CLEANUP_THROW)
DZ_HANDLER_PENDING(GET_YIELD_FROM_ITER)
DZ_HANDLER_PENDING(INSTRUMENTED_INSTRUCTION)
DZ_HANDLER_PENDING(INSTRUMENTED_LINE)
DZ_HANDLER_PENDING(ENTER_EXECUTOR)
DZ_HANDLER_PENDING(EXTENDED_ARG)

}  // namespace dz
