// The unicodedata native module: the UCD class over the character database
// (types/text/unicode), the module functions of a current-data instance and
// ucd_3_2_0, an instance of the Unicode 3.2.0 view.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kUnicodedataModuleDef;

}  // namespace dz
