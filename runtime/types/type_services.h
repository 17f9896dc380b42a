// Services the class machinery takes from layers built on top of it (the
// descriptor and call layer, frames, warnings). Each layer installs its entry
// at start-up; an entry left null means "not available": the machinery then
// skips the step that needs it (a class gets no __new__ function, no member
// descriptors, no module name from the frame), which only tests without those
// layers ever see.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct PyMethodDef;
struct FuncArgs;

using DescrGetter = ObjResult (*)(VirtualMachine& vm, ObjectHeader* obj);
using DescrSetter = VoidResult (*)(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value);

struct TypeServices {
    // Stores each entry of the method table of `cls` (its record's methods) as
    // a class attribute with type_set_attr, in table order.
    void (*add_method_table)(ObjectHeader* cls) = nullptr;
    // The __new__ builtin function bound to `cls`.
    OwnedRef (*new_tp_new_method)(ObjectHeader* cls) = nullptr;
    // The object of a method-table entry of `cls` named `name` (interned),
    // made when a lookup first meets its marker; not tracked by the collector
    // when `cls` is native.
    OwnedRef (*make_method_entry)(ObjectHeader* cls, const PyMethodDef* def, ObjectHeader* name) =
        nullptr;
    // The member descriptor of __slots__ cell `index` of `cls`, named `name`.
    OwnedRef (*new_member_descriptor)(ObjectHeader* cls, ObjectHeader* name, uint32_t index) =
        nullptr;
    // A getset descriptor owned by `cls`.
    OwnedRef (*new_getset_descriptor)(ObjectHeader* cls, const char* name, DescrGetter get,
                                      DescrSetter set) = nullptr;
    // The globals of the frame executing on this thread (new reference), or null.
    OwnedRef (*current_frame_globals)(VirtualMachine& vm) = nullptr;
    // Issues a warning of `category`; an error means warnings became errors.
    VoidResult (*warn)(VirtualMachine& vm, ObjectHeader* category, std::string_view msg,
                       int stacklevel) = nullptr;
};
TypeServices& type_services();

}  // namespace dz
