// The _posixsubprocess native module: fork_exec for subprocess.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kPosixSubprocessModuleDef;

}  // namespace dz
