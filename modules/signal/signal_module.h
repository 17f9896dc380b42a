// The _signal module: Python-level signal handlers over the signal core
// (runtime/signals), the signal constants, timers and masks.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSignalModuleDef;

}  // namespace dz
