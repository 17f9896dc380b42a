// The native module _collections: deque, its iterators and defaultdict.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kCollectionsModuleDef;

}  // namespace dz
