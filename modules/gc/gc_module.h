// The gc module: the Python face of the cycle collector.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kGcModuleDef;

}  // namespace dz
