// The native module _operator: the operators as functions, the getter
// classes attrgetter, itemgetter and methodcaller, and _compare_digest.
#pragma once

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
extern const PyModuleDef kOperatorModuleDef;

// The getter classes (built once per process; operator_getters.cpp).
struct ObjectHeader;
ObjectHeader* attrgetter_class();
ObjectHeader* itemgetter_class();
ObjectHeader* methodcaller_class();

}  // namespace dz
