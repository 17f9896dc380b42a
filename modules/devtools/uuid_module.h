// The native module _uuid: version-1 UUIDs for the library's uuid module.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kUuidModuleDef;

}  // namespace dz
