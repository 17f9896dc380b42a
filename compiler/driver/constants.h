// Compile-time constants as Python objects, for the code objects the driver
// builds from the code generator's records.
#pragma once
#include "compiler/codegen/constant.h"
#include "runtime/object/object.h"

namespace dz {

struct VirtualMachine;

// The object for one compiled constant. A str made only of ASCII letters,
// digits and "_" (the empty one included) is interned; any other str is a
// new object. Nested tuples of any depth are converted without exhausting
// the native stack. Cannot fail for a well-formed constant.
OwnedRef constant_to_object(VirtualMachine& vm, const CompileConstant& c);

}  // namespace dz
