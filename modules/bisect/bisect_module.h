// The native module _bisect: binary search and insertion in sorted sequences.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kBisectModuleDef;

}  // namespace dz
