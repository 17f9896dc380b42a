// The native module _functools: reduce, partial with the Placeholder
// singleton, and the LRU cache wrapper behind functools.lru_cache.
#pragma once
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kFunctoolsModuleDef;

// The classes, built once per process.
ObjectHeader* partial_class();
ObjectHeader* placeholder_class();
ObjectHeader* lru_cache_wrapper_class();

// The descriptor slot partial and _lru_cache_wrapper share: the object itself
// for an absent or None instance, else a method bound to the instance.
ObjResult bind_like_function(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* obj,
                             ObjectHeader* cls);

}  // namespace dz
