// The _string module: the format-string parser of str.format for
// string.Formatter.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kStringModuleDef;

}  // namespace dz
