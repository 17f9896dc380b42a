// Cores of the int and bool constructors and the conversion of an arbitrary
// object to int; the argument binding around them is the call layer's.
#pragma once
#include "runtime/object/result.h"

namespace dz {

// int.__new__(cls, x, base) with x and base optional (null when absent).
ObjResult int_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* x,
                       ObjectHeader* base);
// int(x): an exact int unchanged, else __int__, __index__, or the text of a
// str or bytes parsed in base 10.
ObjResult object_to_int(VirtualMachine& vm, ObjectHeader* x);
// bool(x) (x null when absent): True or False.
ObjResult bool_new_core(VirtualMachine& vm, ObjectHeader* x);

// float.__new__(cls, x) with x optional.
ObjResult float_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* x);

}  // namespace dz
