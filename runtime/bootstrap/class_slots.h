// Registration of the builtin classes' native descriptions.
//
// Each builtin class's slot record is filled by a function in the class's
// own area. The area registers it next to the class's constructors:
//
//     DZ_REGISTER_CLASS_SLOTS(str_type, fill_str_slots);
//
// and the bootstrap applies every registered filler when it creates the
// class named by the CoreContext field. Registering in the file that also
// holds the class's constructors guarantees the filler is linked whenever
// the class's objects can be made.
#pragma once
#include "runtime/bootstrap/context.h"
#include "runtime/object/result.h"

namespace dz {
struct TypeSlotRecord;

using SlotFiller = void (*)(TypeSlotRecord& r);

using ClassField = ObjectHeader* CoreContext::*;

struct ClassSlotsRegistrar {
    // `base`: the field of the class's base (null: object, or what the
    // bootstrap gives).
    ClassSlotsRegistrar(ClassField field, SlotFiller filler, ClassField base = nullptr);
};

// The filler registered for a class field (null when none).
SlotFiller registered_slot_filler(ClassField field);
// The base registered for a class field (null when none).
ClassField registered_base(ClassField field);

#define DZ_REGISTER_CLASS_SLOTS(field, filler)                                         \
    static ::dz::ClassSlotsRegistrar DZ_CONCAT(dz_slots_registrar_, __LINE__)(         \
        &::dz::CoreContext::field, filler)
#define DZ_REGISTER_CLASS_SLOTS_WITH_BASE(field, filler, base_field)                   \
    static ::dz::ClassSlotsRegistrar DZ_CONCAT(dz_slots_registrar_, __LINE__)(         \
        &::dz::CoreContext::field, filler, &::dz::CoreContext::base_field)

}  // namespace dz

namespace dz {

// What a class's area adds to it while the bootstrap finishes it: its
// properties and member descriptors (stored with type_set_attr), or
// attributes set after the generic steps. Registered like the slot fillers:
//
//     DZ_REGISTER_CLASS_FINISHER(code_type, add_code_properties);
//
// `after_generic` false: run after the "__dict__" descriptor and before the
// class doc (properties, members); true: run once the class is ready
// (replaced docs, fast-call entries set after finishing).
using ClassFinisher = void (*)(ObjectHeader* cls);

struct ClassFinisherRegistrar {
    ClassFinisherRegistrar(ClassField field, ClassFinisher fn, bool after_generic);
};

// Runs the finishers registered for a class field, in registration order.
void run_class_finishers(ClassField field, ObjectHeader* cls, bool after_generic);

#define DZ_REGISTER_CLASS_FINISHER(field, fn)                                          \
    static ::dz::ClassFinisherRegistrar DZ_CONCAT(dz_finisher_registrar_, __LINE__)(   \
        &::dz::CoreContext::field, fn, false)
#define DZ_REGISTER_CLASS_FINISHER_LATE(field, fn)                                     \
    static ::dz::ClassFinisherRegistrar DZ_CONCAT(dz_finisher_registrar_, __LINE__)(   \
        &::dz::CoreContext::field, fn, true)

}  // namespace dz
