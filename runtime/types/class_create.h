// Class creation: type.__new__'s native path, heap-class construction and
// slot set-up, the exception-class factory, and the instance __dict__ and
// __weakref__ descriptors of heap classes.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/types/type.h"

namespace dz {

// Keyword arguments of a class statement (name str, value), in order.
using ClassKwargs = std::vector<std::pair<OwnedRef, OwnedRef>>;

// type.__new__(metatype, name, bases, dict, **kwds).
ObjResult type_new_parts(VirtualMachine& vm, ObjectHeader* metatype, ObjectHeader* name,
                         ObjectHeader* bases, ObjectHeader* dict, const ClassKwargs& kwds);

// Builds the class object from prepared parts; TypeError with the MRO,
// __abc_tpflags__ or __qualname__ message on failure. `custom`: the metaclass
// is not exactly type (the caller then installs the MRO and runs the slot
// set-up itself).
ObjResult new_heap_type(VirtualMachine& vm, ObjectHeader* best_base, ObjectHeader* bases,
                        AttrMap attrs, TypeSlotRecord record, HeapTypeExtra* extra,
                        ObjectHeader* metaclass, bool custom);
ObjResult new_heap_type_from_parts(VirtualMachine& vm, std::string_view name,
                                   std::vector<ObjectHeader*> bases, AttrMap attrs,
                                   TypeSlotRecord record, ObjectHeader* metaclass);
// An exception class of a native module ("<module>.<name>"); `bases` empty:
// (Exception,); `extra_flags` joins the class flags (IMMUTABLETYPE: Python
// code cannot set its attributes). Failure is an internal fault.
OwnedRef new_exception_type(VirtualMachine& vm, std::string_view module, std::string_view name,
                            std::vector<ObjectHeader*> bases = {}, uint64_t extra_flags = 0);

// Slot set-up of a new heap class whose MRO is in place.
void heap_type_slot_setup(ObjectHeader* cls);

// The accessors of the __dict__ and __weakref__ descriptors of heap classes.
ObjectHeader* dict_owner_base(ObjectHeader* cls);
ObjResult heap_dict_get(VirtualMachine& vm, ObjectHeader* obj);
VoidResult heap_dict_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value);
ObjResult heap_weakref_get(VirtualMachine& vm, ObjectHeader* obj);
VoidResult heap_weakref_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value);

// str.isidentifier.
bool text_is_identifier(std::string_view utf8);

}  // namespace dz
