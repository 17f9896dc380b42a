// The native module _struct: packing Python values into binary records and
// unpacking them, over the element codecs of the buffer service.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kStructModuleDef;

}  // namespace dz
