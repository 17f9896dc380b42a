// The errno module: the Linux error numbers and their reverse mapping.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kErrnoModuleDef;

}  // namespace dz
