// The native modules _opcode, _suggestions and _remote_debugging.
#pragma once
#include <cstdint>
#include <utility>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
extern const PyModuleDef kOpcodeModuleDef;
extern const PyModuleDef kSuggestionsModuleDef;
extern const PyModuleDef kRemoteDebuggingModuleDef;
extern const PyModuleDef kTokenizeModuleDef;

// Binds exactly (object, signed 32-bit int) positionally; shared with termios.
CallResult<std::pair<OwnedRef, int32_t>> bind_object_and_i32(VirtualMachine& vm, FuncArgs& args,
                                                             const CallDescription& d);

}  // namespace dz
