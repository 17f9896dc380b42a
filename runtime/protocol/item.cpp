// Item access (reading, storing and deleting obj[key]), subscription of
// classes, and the conversions of objects to integers through __index__.
#include <atomic>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Has meaning only when compared with an earlier reading: a difference shows that stores took
// place in between. It wraps around at 32 bits. The relaxed order makes the count itself atomic
// but orders no other memory, so it can't be used to publish the stored value to another thread.
std::atomic<uint32_t> g_builtins_changes{0};

std::string cls_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

bool is_exact_dict(VirtualMachine& vm, ObjectHeader* o) { return o->type_obj() == vm.ctx->dict_type; }

// Counts a store into the builtins module's dict.
void note_dict_store(VirtualMachine& vm, ObjectHeader* d) {
    if (!vm.builtins) return;
    if (OwnedRef bd = object_instance_dict_opt(vm.builtins); bd && bd.get() == d)
        g_builtins_changes.fetch_add(1, std::memory_order_relaxed);
}

// The subscription of a class object: type[...] or __class_getitem__.
ObjResult class_getitem(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* key) {
    if (cls == vm.ctx->type_type) return make_generic_alias(vm, cls, key);
    DZ_TRY(OwnedRef m, get_attribute_opt(vm, cls, vm.ctx->names.__class_getitem__));
    if (m && m.get() != vm.ctx->none_value) return call_one_arg(vm, m.get(), key);
    return new_type_error(vm, fmt::format("type '{}' is not subscriptable", type_short_name(cls)));
}

// The mapping slot goes first and gets the key untouched, so a type with both slots never has its
// key forced to an integer. The sequence slot gets the key converted through __index__; a negative
// index is passed on as it is, without the length added.
ObjResult generic_get_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    PyType* t = type_of(o);
    if (BinaryFunc f = slot_get(t->slots.as_mapping.mp_subscript)) return f(vm, o, key);
    if (SsizeArgFunc f = slot_get(t->slots.as_sequence.sq_item)) {
        DZ_TRY(int32_t i, to_isize_index(vm, key));
        return f(vm, o, i);
    }
    if (is_type(o)) return class_getitem(vm, o, key);
    return new_type_error(vm, fmt::format("'{}' object is not subscriptable", cls_name(o)));
}

// dict_get_item reports an absent key as null without an error, which becomes a KeyError here. Its
// own errors, such as a failed comparison, pass through unchanged.
ObjResult exact_dict_get_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    DZ_TRY(OwnedRef v, dict_get_item(vm, d, key));
    if (v) return v;
    return new_key_error(vm, key);
}

}  // namespace

uint32_t builtins_change_count() { return g_builtins_changes.load(std::memory_order_relaxed); }

// The short path is for the exact dict type only. A dict subclass goes through its type's slots,
// so its own subscript behaviour is kept.
ObjResult get_item_obj(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    if (is_exact_dict(vm, o)) return exact_dict_get_item(vm, o, key);
    return generic_get_item(vm, o, key);
}

ObjResult get_item_str(VirtualMachine& vm, ObjectHeader* o, std::string_view key) {
    OwnedRef k = new_str(key);
    return get_item_obj(vm, o, k.get());
}

ObjResult get_item_index(VirtualMachine& vm, ObjectHeader* o, uint32_t index) {
    OwnedRef k = new_int_u32(index);
    return get_item_obj(vm, o, k.get());
}

// Uses the mapping slot alone: there is no fallback to the sequence slot or to __class_getitem__,
// unlike in get_item_obj.
ObjResult mapping_get_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    BinaryFunc f = slot_get(type_of(o)->slots.as_mapping.mp_subscript);
    if (!f) return new_type_error(vm, fmt::format("{} is not a mapping", cls_name(o)));
    return f(vm, o, key);
}

// The index goes to the slot unchanged, with neither the 32-bit check of to_isize_index nor a
// correction of negative values. The mapping slot is consulted only to choose the wording of the
// error.
ObjResult sequence_get_item(VirtualMachine& vm, ObjectHeader* o, int64_t index) {
    PyType* t = type_of(o);
    SsizeArgFunc f = slot_get(t->slots.as_sequence.sq_item);
    if (f) return f(vm, o, index);
    if (slot_get(t->slots.as_mapping.mp_subscript))
        return new_type_error(vm, fmt::format("{} is not a sequence", cls_name(o)));
    return new_type_error(vm, fmt::format("'{}' object does not support indexing", cls_name(o)));
}

// Looks only at the slot and calls nothing, so passing this test does not mean that a later access
// will succeed.
VoidResult require_mapping(VirtualMachine& vm, ObjectHeader* o) {
    if (slot_get(type_of(o)->slots.as_mapping.mp_subscript)) return {};
    return new_type_error(vm, fmt::format("{} is not a mapping object", cls_name(o)));
}

VoidResult require_sequence(VirtualMachine& vm, ObjectHeader* o) {
    if (slot_get(type_of(o)->slots.as_sequence.sq_item)) return {};
    return new_type_error(vm, fmt::format("{} is not a sequence", cls_name(o)));
}

// Null without an error means that the key is absent. Outside an exact dict, a KeyError from the
// lookup is taken as absence, even one raised inside a user's own __getitem__, and only then is
// __missing__ asked. Other errors are returned.
ObjResult mapping_get_opt(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key) {
    if (is_exact_dict(vm, mapping)) return dict_get_item(vm, mapping, key);
    ObjResult r = get_item_obj(vm, mapping, key);
    if (r.ok()) return r;
    PyErr err = r.take_err();
    if (!exception_matches(err.get(), vm.ctx->exc_KeyError)) return err;
    DZ_TRY(OwnedRef missing, lookup_special_method(vm, mapping, vm.ctx->names.__missing__));
    if (!missing) return OwnedRef();
    return call_one_arg(vm, missing.get(), key);
}

VoidResult set_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key, ObjectHeader* value) {
    if (is_exact_dict(vm, o)) {
        // A failed store returns here, before the counter is touched, so the count moves only for
        // stores that took place.
        DZ_CHECK(dict_set_item(vm, o, key, value));
        note_dict_store(vm, o);
        return {};
    }
    PyType* t = type_of(o);
    if (ObjObjArgProc f = slot_get(t->slots.as_mapping.mp_ass_subscript)) return f(vm, o, key, value);
    if (SsizeObjArgProc f = slot_get(t->slots.as_sequence.sq_ass_item)) {
        DZ_TRY(int32_t i, to_isize_index(vm, key));
        return f(vm, o, i, value);
    }
    return new_type_error(vm, fmt::format("'{}' object does not support item assignment", cls_name(o)));
}

VoidResult set_item_str(VirtualMachine& vm, ObjectHeader* o, std::string_view key, ObjectHeader* value) {
    OwnedRef k = new_str(key);
    return set_item(vm, o, k.get(), value);
}

// Deletion shares the assignment slots, and a null value is what tells them to delete. The mapping
// slot is again preferred, so a key is converted to an index only for a type without one.
VoidResult del_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    PyType* t = type_of(o);
    if (ObjObjArgProc f = slot_get(t->slots.as_mapping.mp_ass_subscript)) return f(vm, o, key, nullptr);
    if (SsizeObjArgProc f = slot_get(t->slots.as_sequence.sq_ass_item)) {
        DZ_TRY(int32_t i, to_isize_index(vm, key));
        return f(vm, o, i, nullptr);
    }
    // A class that knows sequences, or one made by a class statement, words
    // the refusal as "doesn't".
    const SequenceSlots& sq = t->slots.as_sequence;
    // These slots affect only the message. A built-in type with just sq_length set gets "doesn't",
    // one with none of them gets "does not", and a heap type gets "doesn't" either way.
    bool any_sequence_slot = slot_get(sq.sq_length) || slot_get(sq.sq_concat) || slot_get(sq.sq_repeat) ||
                             slot_get(sq.sq_item) || slot_get(sq.sq_contains) || slot_get(sq.sq_inplace_concat) ||
                             slot_get(sq.sq_inplace_repeat);
    if (any_sequence_slot || t->has_flag(tpflags::HEAPTYPE))
        return new_type_error(vm, fmt::format("'{}' object doesn't support item deletion", cls_name(o)));
    return new_type_error(vm, fmt::format("'{}' object does not support item deletion", cls_name(o)));
}

// ---- index conversion ----------------------------------------------------------------------

namespace {
// The DeprecationWarning of an __index__ / __int__ result that is a strict
// subclass of int; an error when warnings became errors.
VoidResult warn_int_subclass(VirtualMachine& vm, const char* dunder, ObjectHeader* result) {
    // While no warn service is installed the result is accepted silently. Once it is, its error
    // return makes the whole conversion fail.
    auto warn = type_services().warn;
    if (!warn) return {};
    return warn(vm, vm.ctx->exc_DeprecationWarning,
                fmt::format("{} returned non-int (type {}).  The ability to return an instance of a "
                            "strict subclass of int is deprecated, and may be removed in a future "
                            "version of Python.",
                            dunder, cls_name(result)),
                1);
}
}  // namespace

// Takes over the result of a conversion method named by `dunder`. An instance of a strict int
// subclass is returned as the same object after the warning, not turned into an exact int, so
// callers must not assume the exact type.
ObjResult check_int_result(VirtualMachine& vm, const char* dunder, OwnedRef r) {
    if (r->type_obj() == vm.ctx->int_type) return r;
    if (has_payload<PyInt>(r.get())) {
        DZ_CHECK(warn_int_subclass(vm, dunder, r.get()));
        return r;
    }
    return new_type_error(vm, fmt::format("{} returned non-int (type {})", dunder, cls_name(r.get())));
}

// Null without an error means that the object has no __index__. An exact int is returned itself.
// An instance of an int subclass gives a new int with the same value, without calling an __index__
// it may override. Only other objects run their slot, whose result is then checked.
ObjResult number_index_opt(VirtualMachine& vm, ObjectHeader* o) {
    if (o->type_obj() == vm.ctx->int_type) return OwnedRef::borrow(o);
    if (has_payload<PyInt>(o)) return new_int_object(int_value(o));
    UnaryFunc f = slot_get(type_of(o)->slots.as_number.nb_index);
    if (!f) return OwnedRef();
    DZ_TRY(OwnedRef r, f(vm, o));
    return check_int_result(vm, "__index__", std::move(r));
}

// The strict form of number_index_opt: its null becomes a TypeError, so a successful result here
// is never null.
ObjResult to_index_int(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef r, number_index_opt(vm, o));
    if (!r)
        return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                              type_slot_name(o->type_obj())));
    return r;
}

// The index range is that of a signed 32-bit integer: 2147483647 passes and 2147483648 is an
// OverflowError. `v` is compared only after int_to_i64 has succeeded, so the order of the tests
// matters.
CallResult<int32_t> int_to_isize_checked(VirtualMachine& vm, ObjectHeader* int_obj) {
    int64_t v;
    if (!int_to_i64(int_obj, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to type 'ssize_t'");
    return static_cast<int32_t>(v);
}

// Two different errors can come out: a TypeError for an object that is no integer, and an
// OverflowError for one that is too large. Values out of range are never clamped.
CallResult<int32_t> to_isize_index(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    return int_to_isize_checked(vm, i.get());
}

}  // namespace dz
