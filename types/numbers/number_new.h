// The constructor slots of int, bool and float, and the installation of the
// number accessors (real, imag, numerator, denominator).
#pragma once
#include "runtime/object/result.h"

namespace dz {

struct FuncArgs;
struct CoreContext;

ObjResult int_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult bool_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult float_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);

}  // namespace dz
