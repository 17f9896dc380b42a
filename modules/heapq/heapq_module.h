// The native module _heapq: min-heap and max-heap routines over a list.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kHeapqModuleDef;

}  // namespace dz
