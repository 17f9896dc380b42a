// The marshal module: dumps, loads, dump, load and version over the marshal
// reader and writer (runtime/marshal).
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kMarshalModuleDef;

}  // namespace dz
