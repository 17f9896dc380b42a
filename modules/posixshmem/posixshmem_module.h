// The native module _posixshmem: POSIX shared-memory objects opened as
// file descriptors (shm_open) and removed by name (shm_unlink).
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kPosixshmemModuleDef;

}  // namespace dz
