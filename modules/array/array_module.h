// The native module array: typed arrays of machine values.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kArrayModuleDef;

struct ObjectHeader;
// The class array.array (built once per process).
ObjectHeader* array_class();

}  // namespace dz
