// Signed 32-bit integer arguments of native methods (descriptors, flags,
// option numbers, line numbers, slot indices): one conversion with one set of
// messages.
#pragma once
#include <cstdint>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// An int instance (bool and other subclasses included) in -2**31 .. 2**31-1.
// TypeError "Expected type 'int' but '{type}' found." for any other class;
// OverflowError "Python int too large to convert to type 'i32'" out of range.
CallResult<int32_t> int_to_i32(VirtualMachine& vm, ObjectHeader* obj);
// The same, consuming the reference in every case.
CallResult<int32_t> int_to_i32_consume(VirtualMachine& vm, OwnedRef obj);
// Binds exactly one positional argument after the receiver (no keywords) and
// converts it.
CallResult<int32_t> arg_to_i32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// An int instance in 0 .. 2**32-1: TypeError as above; OverflowError "can't
// convert negative number to unsigned" below 0, "Python int too large to
// convert to type 'u32'" above.
CallResult<uint32_t> int_to_u32(VirtualMachine& vm, ObjectHeader* obj);

}  // namespace dz
