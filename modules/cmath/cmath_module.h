// The native module cmath: mathematical functions of complex numbers.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kCmathModuleDef;

}  // namespace dz
