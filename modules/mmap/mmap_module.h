// The native module mmap: memory-mapped files and anonymous memory as the
// class mmap.mmap, with the platform's mapping constants.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kMmapModuleDef;

}  // namespace dz
