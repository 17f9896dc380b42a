// The _types module: the builtin classes without a builtin name, for the
// types module to re-export.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kTypesModuleDef;

}  // namespace dz
