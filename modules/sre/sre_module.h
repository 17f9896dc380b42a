// The native module _sre: the regular-expression engine behind `re`.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSreModuleDef;

}  // namespace dz
