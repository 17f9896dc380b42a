// Pieces shared by _interpqueues and _interpchannels: their exception
// classes' set-up and the conversions of their integer arguments.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// unboundop / fallback: an int within the signed 32-bit range.
VoidResult xi_i32_param(VirtualMachine& vm, ObjectHeader* arg, int64_t* out);
// The unbound operation and the fallback against a default (-1: absent).
CallResult<int32_t> resolve_unboundop(VirtualMachine& vm, int64_t given, int32_t fallback_value);
CallResult<int32_t> resolve_fallback(VirtualMachine& vm, int64_t given, int32_t fallback_value);

// Makes the class immortal, gives it `module_name` as __module__ unless it
// holds a str there already, and stores it in the module under its name.
void add_module_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, std::string_view module_name);

}  // namespace dz
