// The native module pyexpat: the xmlparser class over the system expat.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kPyexpatModuleDef;

}  // namespace dz
