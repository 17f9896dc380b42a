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

namespace dz {

// RecursionError when too little native stack is left for another call: a
// chain of wrappers (partial subclasses, cached functions wrapping cached
// functions) calls through native code only, past the frame depth check.
VoidResult check_wrapper_call_stack(VirtualMachine& vm);

}  // namespace dz
