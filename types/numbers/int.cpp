// int, bool and float objects: construction, the small-integer cache,
// True/False, and the range-tested conversions to native values.
#include "types/numbers/int.h"

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/numbers/complex.h"

namespace dz {

namespace {
// Creates and recycles the objects behind int, bool and float, and turns integer payloads into
// native values. init_number_caches has to run first: it fills the small-integer table that the
// constructors index and gives both free lists an index in place of -1. After that a plain int is
// served from the table if it is small, else from a parked object or a fresh allocation. The last
// release runs through park_or_drop, which refills the lists that the constructors pop. The
// conversions near the end turn a failed NumStatus into a Python exception through
// num_status_error.
int g_int_free_list = -1;
int g_float_free_list = -1;

// The last release of an int or float: an object of the exact builtin class
// that no lock-free reader can see and the collector does not track goes
// straight back to this thread's free list; everything else (subclass
// instances, deferred or tracked objects, a full list) takes the general
// sequence.
void park_or_drop(ObjectHeader* obj, int idx, ObjectHeader* exact_cls) {
    // A negative idx means the list is not registered yet. The class test matters because a popped
    // object is reused without its class being rewritten: a parked subclass instance would come
    // back as a plain int of the wrong class. free_list_park_object stands last since it is the
    // step that changes state, and false from it leads to the general drop.
    if (idx >= 0 && !(obj->refcount.load(std::memory_order_relaxed) & refbits::kDeferredFree) &&
        !(obj->gc_flags.load(std::memory_order_relaxed) & kGcTracked) && obj->type_obj() == exact_cls &&
        free_list_park_object(idx, obj))
        return;
    detail::generic_drop_dealloc(obj);
}
void int_drop(ObjectHeader* obj) { park_or_drop(obj, g_int_free_list, global_context().int_type); }
void float_drop(ObjectHeader* obj) { park_or_drop(obj, g_float_free_list, global_context().float_type); }
}  // namespace

const ObjectVTable PyInt::vtable = {
    &int_drop, &detail::default_debug, make_type_id("PyInt"), nullptr, nullptr,
    &detail::destroy_payload<PyInt>, sizeof(PyInt), alignof(PyInt), "PyInt"};
const ObjectVTable PyFloat::vtable = {
    &float_drop, &detail::default_debug, make_type_id("PyFloat"), nullptr, nullptr,
    &detail::destroy_payload<PyFloat>, sizeof(PyFloat), alignof(PyFloat), "PyFloat"};

namespace {
// True and False carry an int payload (the same payload identity) under a
// record of their own, whose debug form names them: "[PyObject PyBool(true)]".
void bool_debug(ObjectHeader* obj, std::string& out) {
    out += payload_unchecked<PyInt>(obj)->value.sign() != 0 ? "[PyObject PyBool(true)]"
                                                            : "[PyObject PyBool(false)]";
}
// Sharing PyInt's type id lets int code read True and False as ordinary int payloads. The drop
// entry is the general one, so a bool does not enter the int free list.
const ObjectVTable kBoolVTable = {
    &detail::generic_drop_dealloc, &bool_debug, make_type_id("PyInt"), nullptr, nullptr,
    &detail::destroy_payload<PyInt>, sizeof(PyInt), alignof(PyInt), "PyBool"};
}  // namespace

DZ_REGISTER_CLASS_SLOTS(int_type, fill_int_slots);
DZ_REGISTER_CLASS_SLOTS_WITH_BASE(bool_type, fill_bool_slots, int_type);
DZ_REGISTER_CLASS_SLOTS(float_type, fill_float_slots);

namespace {
// `cls` is used only for a fresh allocation, as a parked object keeps the class it had. It must
// therefore be int_type, which is what both callers pass.
OwnedRef alloc_int(ObjectHeader* cls, BigInt v) {
    if (ObjectHeader* parked = free_list_pop(g_int_free_list)) {
        // Nobody else holds a popped object, so relaxed stores are enough. The count starts at 1
        // and adopt takes over that one reference. The old BigInt is still in the payload and is
        // replaced by the assignment below.
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        payload_unchecked<PyInt>(parked)->value = std::move(v);
        return OwnedRef::adopt(parked);
    }
    return alloc_instance(PyInt(std::move(v)), OwnedRef::borrow(cls));
}

// No range test here, so callers make it first. With the range -5..256, the value -5 is slot 0, 0
// is slot 5 and 256 is slot 261.
inline ObjectHeader* cached_small(int64_t v) {
    return global_context().small_int_cache[size_t(v - kSmallIntMin)];
}
}  // namespace

void init_number_caches(CoreContext& ctx) {
    g_int_free_list = register_free_list(ctx.int_type, 100);
    g_float_free_list = register_free_list(ctx.float_type, 100);
    init_complex_free_list(ctx);
    ctx.small_int_cache.reserve(kSmallIntMax - kSmallIntMin + 1);
    // The values must go in ascending and without gaps, because cached_small finds them by offset
    // alone. The objects are allocated directly, since new_int_object would index the table that
    // is still being filled.
    for (int v = kSmallIntMin; v <= kSmallIntMax; ++v)
        ctx.small_int_cache.push_back(
            make_immortal(alloc_instance(PyInt(BigInt(v)), OwnedRef::borrow(ctx.int_type)).release()));
    ctx.true_value =
        make_immortal(alloc_instance(PyInt(BigInt(1)), OwnedRef::borrow(ctx.bool_type)).release());
    ctx.false_value =
        make_immortal(alloc_instance(PyInt(BigInt(0)), OwnedRef::borrow(ctx.bool_type)).release());
    // The objects were allocated from a PyInt payload, so the bool record has to be put in
    // afterwards; without it their debug text would not name True and False.
    ctx.true_value->vtable = &kBoolVTable;
    ctx.false_value->vtable = &kBoolVTable;
}

// 7 comes back as the shared object in slot 12, while 300 gets an object of its own from
// alloc_int.
OwnedRef new_int_object(BigInt v) {
    if (v.is_small()) {
        int64_t s = v.small_value();
        if (s >= kSmallIntMin && s <= kSmallIntMax) return OwnedRef::borrow(cached_small(s));
    }
    return alloc_int(global_context().int_type, std::move(v));
}

OwnedRef int_from_i64(int64_t v) {
    if (v >= kSmallIntMin && v <= kSmallIntMax) return OwnedRef::borrow(cached_small(v));
    // The same reuse as in alloc_int, but the machine word is built straight into the payload,
    // with no temporary BigInt to move.
    if (ObjectHeader* parked = free_list_pop(g_int_free_list)) {
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        set_machine_value(payload_unchecked<PyInt>(parked)->value, v);
        return OwnedRef::adopt(parked);
    }
    return alloc_instance(PyInt(BigInt(v)), OwnedRef::borrow(global_context().int_type));
}
OwnedRef new_int_i32(int32_t v) { return int_from_i64(v); }
OwnedRef new_int_u32(uint32_t v) { return int_from_i64(v); }
// Values above the signed 64-bit maximum cannot pass through int_from_i64, hence the separate
// path. The lower bound needs no test for an unsigned value, and the cast happens only once v is
// known to be small.
OwnedRef new_int_u64(uint64_t v) {
    if (v <= uint64_t(kSmallIntMax)) return OwnedRef::borrow(cached_small(int64_t(v)));
    return alloc_int(global_context().int_type, BigInt::from_u64(v));
}

// Instances of another class bypass both the cache and the free list, because each needs its own
// class and perhaps its own dict.
OwnedRef new_int_of_class(ObjectHeader* cls, BigInt v) {
    CoreContext& ctx = global_context();
    if (cls == ctx.int_type) return new_int_object(std::move(v));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Worked out before the allocation, since the dict reference is moved away there and would
    // test as empty afterwards.
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef o = alloc_instance(PyInt(std::move(v)), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(o.get());
    return o;
}

// Floats have no value cache, so two calls with 0.0 give two objects. A parked payload is a plain
// double and is simply overwritten.
OwnedRef new_float(double v) {
    if (ObjectHeader* parked = free_list_pop(g_float_free_list)) {
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        payload_unchecked<PyFloat>(parked)->value = v;
        return OwnedRef::adopt(parked);
    }
    PyFloat f;
    f.value = v;
    return alloc_instance(std::move(f), OwnedRef::borrow(global_context().float_type));
}

// Works like new_int_of_class: exact float uses the free list, other classes get a dict if their
// flags ask for one and are tracked when they have a dict or a heap type.
OwnedRef new_float_of_class(ObjectHeader* cls, double v) {
    if (cls == global_context().float_type) return new_float(v);
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || type_payload(cls)->is_heap();
    PyFloat f;
    f.value = v;
    OwnedRef o = alloc_instance(std::move(f), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(o.get());
    return o;
}

// This looks at the payload, so True and subclass instances pass; the exact tests below compare
// the class and reject them.
bool is_int(ObjectHeader* o) { return has_payload<PyInt>(o); }
bool is_exact_int(ObjectHeader* o) { return o->type_obj() == global_context().int_type; }
bool is_exact_float(ObjectHeader* o) { return o->type_obj() == global_context().float_type; }

// Raises nothing: false stands both for an object without an int payload and for a value outside
// 64 bits, so a caller that needs to tell them apart must test first.
bool int_to_i64(ObjectHeader* o, int64_t& out) {
    if (!has_payload<PyInt>(o)) return false;
    return payload_unchecked<PyInt>(o)->value.get_i64(out);
}

// ---- conversions ---------------------------------------------------------------------

PyErr num_status_error(VirtualMachine& vm, const NumStatus& st) {
    switch (st.kind) {
        case NumError::ZeroDivision: return new_zero_division_error(vm, st.message());
        case NumError::Overflow: return new_overflow_error(vm, st.message());
        case NumError::Value: return new_value_error(vm, st.message());
        case NumError::Memory: return new_memory_error(vm);
        default: return new_system_error(vm, "bad argument to internal function");
    }
}

// `out` is uninitialized until the kernel succeeds, so the status is tested before it is read. The
// string names the target type for the error message.
CallResult<int64_t> int_to_i64(VirtualMachine& vm, const BigInt& v) {
    int64_t out;
    NumStatus st = v.to_i64(out, "i64");
    if (!st) return num_status_error(vm, st);
    return out;
}

CallResult<int32_t> int_to_native32(VirtualMachine& vm, const BigInt& v) {
    int32_t out;
    NumStatus st = v.to_i32(out, "i32");
    if (!st) return num_status_error(vm, st);
    return out;
}

CallResult<uint64_t> int_to_u64(VirtualMachine& vm, const BigInt& v) {
    uint64_t out;
    NumStatus st = v.to_u64(out, "u64");
    if (!st) return num_status_error(vm, st);
    return out;
}

CallResult<uint32_t> int_to_unsigned_narrow(VirtualMachine& vm, const BigInt& v) {
    uint32_t out;
    NumStatus st = v.to_u32(out, "u32");
    if (!st) return num_status_error(vm, st);
    return out;
}

CallResult<double> int_payload_to_f64(VirtualMachine& vm, const BigInt& v) {
    double out;
    NumStatus st = v.to_double(out);
    if (!st) return num_status_error(vm, st);
    return out;
}

// True becomes the cached int 1: its payload is copied, because the source object keeps its own,
// and new_int_object finds the copy in the table.
OwnedRef int_as_exact(ObjectHeader* o) {
    if (is_exact_int(o)) return OwnedRef::borrow(o);
    return new_int_object(BigInt(int_value(o)));
}

CallResult<int32_t> int_from_index_checked(VirtualMachine& vm, OwnedRef o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o.get()));
    return int_to_native32(vm, int_value(i.get()));
}

// The two identity tests answer for real bools without entering the general truth protocol, which
// may run Python code.
CallResult<bool> to_bool(VirtualMachine& vm, OwnedRef o) {
    if (o.get() == vm.ctx->true_value) return true;
    if (o.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, o.get());
}

}  // namespace dz
