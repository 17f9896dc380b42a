// Attribute access on objects: the generic get and set of instances, the
// method lookup that avoids bound-method objects, and special-method lookup
// on the class alone.
#pragma once
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The interned str with the text of `name` (itself when already interned).
ObjectHeader* interned_twin(ObjectHeader* name);
// The attribute `name` (any str) along the MRO of `cls` (new reference) or
// null: interned names through the attribute cache, others by text.
OwnedRef class_attr_lookup(ObjectHeader* cls, ObjectHeader* name);

// Generic get: data descriptor, then the instance dict (`dict` replaces it
// when given), then non-data descriptor or plain class attribute. Null (no
// exception) when absent.
ObjResult generic_getattr_opt(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                              ObjectHeader* dict = nullptr);
// The getattro slot of object.
ObjResult object_generic_getattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name);
// The setattro slot of object: data descriptor, then the instance dict.
VoidResult object_generic_setattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                                   ObjectHeader* value);
// Lookup whose AttributeError becomes absence (null).
ObjResult get_attribute_opt(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name);
VoidResult set_attr_str(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                        ObjectHeader* value);

// Method lookup: `self` is the object to pass first (null when `value` is
// already bound).
struct MethodLookup {
    OwnedRef self;
    OwnedRef value;
};
CallResult<MethodLookup> object_get_method(VirtualMachine& vm, ObjectHeader* obj,
                                           ObjectHeader* name);
// The same lookup leaving the receiver to the caller: `unbound` is set when
// the value is a method to call with `obj` first.
ObjResult object_get_method_value(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                                  bool& unbound);

// Special-method lookup on the class of `obj` only, bound to `obj`. Null (no
// exception) when the class has no such attribute.
ObjResult lookup_special_method(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name);
// A class attribute bound to an instance through its class's descr_get.
ObjResult bind_class_attribute(VirtualMachine& vm, ObjectHeader* attr, ObjectHeader* obj);

// The instance dict of `obj` (new reference), or null when it has none yet
// or its class gives none.
OwnedRef object_instance_dict_opt(ObjectHeader* obj);
// The instance dict, created empty when the class gives one and there is
// none yet; null when the class gives none.
OwnedRef object_instance_dict_ensure(VirtualMachine& vm, ObjectHeader* obj);
// Gives `obj` the exact dict `dict`, which no other thread can see yet, when
// its class gives it a dict and it has none yet; false (nothing changed)
// otherwise.
bool object_instance_dict_install(ObjectHeader* obj, OwnedRef dict);

// The instance dict of a new object of class `cls` (which gives one), with
// room for as many attributes as the class's instances have been seen to
// hold.
OwnedRef new_instance_dict_for(ObjectHeader* cls);
// Records that an instance dict of `cls` holds `count` attributes (heap
// classes only; kept as the largest count seen, up to a cap).
void note_instance_attr_count(ObjectHeader* cls, uint32_t count);

// The getattro slot of modules: generic lookup, then the module's own
// __getattr__, then the diagnostic AttributeError texts of modules.
ObjResult module_getattro(VirtualMachine& vm, ObjectHeader* m, ObjectHeader* name);
ObjResult module_get_attr_str(VirtualMachine& vm, ObjectHeader* m, std::string_view name);

// A new reference to the value of a __slots__ cell, read under its lock.
struct SlotCell;
OwnedRef locked_slot_get(SlotCell* cell);

// Calls the method `name` of `obj` with one argument.
ObjResult object_call_method(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                             OwnedRef arg);

// "'<class>' object has no attribute '<name>'" with name and obj set.
PyErr no_attribute_error(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name);

}  // namespace dz
