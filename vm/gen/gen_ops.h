// The out-of-line bodies of the delegation, awaiting and asynchronous
// iteration instructions (vm/eval/handlers/generators.h).
#pragma once
#include <cstdint>

#include "runtime/object/result.h"

namespace dz {

// GET_YIELD_FROM_ITER: the iterator `yield from` drives (code_flags: the
// running code's flags).
ObjResult op_get_yield_from_iter(VirtualMachine& vm, ObjectHeader* o, uint32_t code_flags);
// GET_AWAITABLE: where 1 after __aenter__, 2 after __aexit__, else 0.
ObjResult op_get_awaitable(VirtualMachine& vm, ObjectHeader* o, uint32_t where);
// GET_AITER and GET_ANEXT.
ObjResult op_get_aiter(VirtualMachine& vm, ObjectHeader* o);
ObjResult op_get_anext(VirtualMachine& vm, ObjectHeader* aiter);

}  // namespace dz
