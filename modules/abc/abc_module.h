// The _abc module: the native half of abc.ABCMeta (per-class registry and
// caches of weak references, the process-wide invalidation counter).
#pragma once
#include <cstdint>

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kAbcModuleDef;

// The ABC invalidation counter: grows by one after every registration of a
// virtual subclass anywhere in the process (get_cache_token()).
uint64_t abc_cache_token();

}  // namespace dz
