// The _stat module: file-type and permission constants, file flags, the
// stat-tuple indices and the functions that take a mode apart.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kStatModuleDef;

}  // namespace dz
