// Native function objects (builtin_function_or_method), method descriptors
// and the installation of a class's method table.
#pragma once
#include "runtime/call/method_def.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// Payload of builtin_function_or_method.
struct PyNativeFunction {
    static const ObjectVTable vtable;
    const PyMethodDef* def;
    OwnedRef self;             // bound object, or null
    ObjectHeader* module;      // interned module name, or null
    OwnedRef defining_class;   // for entries made from a class's table
    uint32_t name_len;         // strlen(def->name), measured once
};

// Payload of method_descriptor.
struct PyMethodDescriptor {
    static const ObjectVTable vtable;
    const PyMethodDef* def;
    OwnedRef typ;           // owner class
    ObjectHeader* name;     // interned
    OwnedRef objclass;      // reported as __objclass__
    uint32_t name_len;      // strlen(def->name), measured once
};

// A native function for `def` bound to `self` (may be null); `module` an
// interned module name or null; `cls` the defining class or null.
OwnedRef new_builtin_function(VirtualMachine& vm, const PyMethodDef* def, OwnedRef self,
                              ObjectHeader* module = nullptr, ObjectHeader* cls = nullptr);
OwnedRef new_method_descriptor(VirtualMachine& vm, ObjectHeader* cls, const PyMethodDef* def);

// What a method-table entry becomes: STATIC -> a native function bound to
// the class; CLASS or METHOD -> a method descriptor.
OwnedRef method_entry_to_object(VirtualMachine& vm, ObjectHeader* cls, const PyMethodDef* def);
// Stores every entry of the class's method table as a class attribute, in
// table order.
void install_method_table(ObjectHeader* cls);
// The object of method-table entry `def` of `cls` (`name` its interned name),
// as install_method_table stores it; a native class's is left untracked.
OwnedRef make_method_table_entry(ObjectHeader* cls, const PyMethodDef* def, ObjectHeader* name);
// The `__new__` function of a class: a native function bound to it that
// checks the subtype and runs the class's new slot.
OwnedRef new_tp_new_method(ObjectHeader* cls);

}  // namespace dz
