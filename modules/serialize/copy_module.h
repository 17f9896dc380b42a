// The native module _copy: the walk behind copy.deepcopy.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kCopyModuleDef;

}  // namespace dz
