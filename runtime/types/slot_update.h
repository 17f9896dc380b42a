// Python-level slot functions and the update of one slot after a special
// method of a class changed.
#pragma once
#include <cstddef>

#include "runtime/types/type.h"

namespace dz {

struct VirtualMachine;

// Updates the slot that special-method table row `row` designates.
void update_one_slot(ObjectHeader* cls, size_t row);
// Every row named `name` (interned), then the live subclasses.
void update_slots_for_name(ObjectHeader* cls, ObjectHeader* name);

// Calls the special method `name` of `self`, found on its class only, with
// `self` first. AttributeError "<name>" when the class has none.
ObjResult call_special_method(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name,
                              ObjectHeader* const* args = nullptr, size_t nargs = 0);
inline ObjResult call_special_method1(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name,
                                      ObjectHeader* arg) {
    return call_special_method(vm, self, name, &arg, 1);
}

// The Python-level slot function of a table row's field (as stored in the
// field), or null when the field has none (sq_concat, sq_inplace_concat).
OpaqueFunc python_slot_function(size_t row);

// The tp_new slot of Python-level classes: calls cls.__new__(cls, ...).
NewFunc python_new_slot();

// The next slot of Python-level classes (a StopIteration from __next__ is
// the end, its value dropped), and one step of it that hands the
// StopIteration on as the error instead.
IterNextFunc python_next_slot();
ObjResult python_next_keep_stop(VirtualMachine& vm, ObjectHeader* self);

}  // namespace dz
