// int and float objects: construction, the small-integer cache, True/False.
#include "types/numbers/int.h"

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyInt, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyFloat, nullptr, nullptr);

namespace {
int g_int_free_list = -1;
int g_float_free_list = -1;

OwnedRef alloc_int(ObjectHeader* cls, BigInt v) {
    if (ObjectHeader* parked = free_list_pop(g_int_free_list)) {
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        payload_unchecked<PyInt>(parked)->value = std::move(v);
        return OwnedRef::adopt(parked);
    }
    return alloc_instance(PyInt(std::move(v)), OwnedRef::borrow(cls));
}
}  // namespace

void init_number_caches(CoreContext& ctx) {
    g_int_free_list = register_free_list(ctx.int_type, 100);
    g_float_free_list = register_free_list(ctx.float_type, 100);
    ctx.small_int_cache.reserve(kSmallIntMax - kSmallIntMin + 1);
    for (int v = kSmallIntMin; v <= kSmallIntMax; ++v)
        ctx.small_int_cache.push_back(
            make_immortal(alloc_instance(PyInt(BigInt(v)), OwnedRef::borrow(ctx.int_type)).release()));
    ctx.true_value =
        make_immortal(alloc_instance(PyInt(BigInt(1)), OwnedRef::borrow(ctx.bool_type)).release());
    ctx.false_value =
        make_immortal(alloc_instance(PyInt(BigInt(0)), OwnedRef::borrow(ctx.bool_type)).release());
}

OwnedRef new_int_object(BigInt v) {
    CoreContext& ctx = global_context();
    if (v.is_small()) {
        int64_t s = v.small_value();
        if (s >= kSmallIntMin && s <= kSmallIntMax) return OwnedRef::borrow(ctx.small_int_cache[s - kSmallIntMin]);
    }
    return alloc_int(ctx.int_type, std::move(v));
}

OwnedRef int_from_i64(int64_t v) {
    if (v >= kSmallIntMin && v <= kSmallIntMax)
        return OwnedRef::borrow(global_context().small_int_cache[v - kSmallIntMin]);
    return alloc_int(global_context().int_type, BigInt(v));
}
OwnedRef new_int_i32(int32_t v) { return int_from_i64(v); }
OwnedRef new_int_u32(uint32_t v) { return int_from_i64(v); }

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

bool is_int(ObjectHeader* o) { return has_payload<PyInt>(o); }

bool int_to_i64(ObjectHeader* o, int64_t& out) {
    if (!has_payload<PyInt>(o)) return false;
    return payload_unchecked<PyInt>(o)->value.get_i64(out);
}

}  // namespace dz
