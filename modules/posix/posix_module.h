// The native module posix: the operating-system interface that os wraps.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kPosixModuleDef;

}  // namespace dz
