// The native module _random: the Mersenne Twister Random class.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kRandomModuleDef;

}  // namespace dz
