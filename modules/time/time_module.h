// The native module time: clocks, sleep, and calendar time.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kTimeModuleDef;

}  // namespace dz
