// The native module _codecs.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kCodecsModuleDef;

}  // namespace dz
