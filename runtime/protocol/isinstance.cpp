// isinstance and issubclass: the fast MRO tests, the full protocol with
// __instancecheck__ / __subclasscheck__ and tuples of classes, and the
// abstract walk over __bases__ for objects that are not classes.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

constexpr const char* kSubclassCheckDepth = "maximum recursion depth exceeded in __subclasscheck__";
constexpr const char* kInstanceCheckDepth = "maximum recursion depth exceeded in __instancecheck__";

// __bases__ of an object when it is a tuple; null when absent or not a tuple.
ObjResult get_bases_tuple(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef b, get_attribute_opt(vm, o, vm.ctx->names.__bases__));
    if (!b || !is_tuple(b.get())) return OwnedRef();
    return b;
}

// Tests only the shape of `o`: a non-class passes when its __bases__ is a tuple, whatever the
// tuple holds. An error from reading __bases__ is returned instead of the TypeError with `msg`.
VoidResult check_class(VirtualMachine& vm, ObjectHeader* o, const char* msg) {
    if (is_type(o)) return {};  // a class always has its __bases__ tuple
    DZ_TRY(OwnedRef b, get_bases_tuple(vm, o));
    if (!b) return new_type_error(vm, msg);
    return {};
}

// Compares by identity, depth first and from left to right, and a null bases tuple ends a branch
// as false. With `derived` having bases (B, C) and `cls` being C, the first round descends into B
// and finds nothing there, and the second matches C at its first comparison.
CallResult<bool> abstract_issubclass(VirtualMachine& vm, ObjectHeader* derived, ObjectHeader* cls) {
    OwnedRef cur = OwnedRef::borrow(derived);
    for (;;) {
        if (cur.get() == cls) return true;
        DZ_TRY(OwnedRef bases, get_bases_tuple(vm, cur.get()));
        if (!bases) return false;
        size_t n = tuple_len(bases.get());
        if (n == 0) return false;
        if (n == 1) {
            // Single inheritance: iterate, no native recursion.
            cur = OwnedRef::borrow(tuple_item(bases.get(), 0));
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            // The guard covers one nested call and ends with the round, so siblings don't add up:
            // only depth through classes with several bases counts towards the limit.
            NativeNestingGuard g(vm);
            if (nesting_too_deep(vm, g))
                return new_recursion_error(vm, "maximum recursion depth exceeded in __issubclass__");
            DZ_TRY(bool r, abstract_issubclass(vm, tuple_item(bases.get(), i), cls));
            if (r) return true;
        }
        return false;
    }
}

// Two real classes are settled by the MRO alone, without reading __bases__ through attribute
// access. If either is not a class, both are checked before the walk, `derived` first, so its
// message wins when both are unfit.
CallResult<bool> issubclass_core(VirtualMachine& vm, ObjectHeader* derived, ObjectHeader* cls) {
    if (is_type(derived) && is_type(cls)) return type_mro_contains(derived, cls);
    DZ_CHECK(check_class(vm, derived, "issubclass() arg 1 must be a class"));
    DZ_CHECK(check_class(vm, cls, "issubclass() arg 2 must be a class, a tuple of classes, or a union"));
    return abstract_issubclass(vm, derived, cls);
}

// The special method `name` of the class of `o`, bound to `o`; null when absent.
ObjResult lookup_special_bound(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name) {
    // The lookup starts at the type of `o`, so an attribute stored on `o` itself is not found.
    // When `o` is a class, this means the hook must come from its metaclass.
    OwnedRef attr = type_lookup(o->type_obj(), interned_twin(name));
    if (!attr) return OwnedRef();
    // A plain function becomes a bound method through its descriptor slot. An attribute whose type
    // lacks that slot is returned unbound, and the caller then passes it just the one argument.
    if (DescrGetFunc get = slot_get(type_of(attr.get())->slots.tp_descr_get))
        return get(vm, attr.get(), o, o->type_obj());
    return attr;
}

// A hook may return any object. The two bool singletons are answered by identity, and other
// results go through the truth protocol, which can fail.
CallResult<bool> truth_of_result(VirtualMachine& vm, OwnedRef r) {
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

// isinstance without __instancecheck__ on `cls` (cls not a tuple).
CallResult<bool> isinstance_core(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* cls) {
    // The real type is tried first. Only if it fails is __class__ read, so that an object can pose
    // as another class: a proxy whose __class__ gives int counts as an int although its own type
    // doesn't have int in its MRO. A __class__ that is the same type again, or not a class, adds
    // nothing and gives false.
    if (is_type(cls)) {
        if (type_mro_contains(o->type_obj(), cls)) return true;
        DZ_TRY(OwnedRef c, get_attribute_opt(vm, o, vm.ctx->names.__class__));
        if (c && c.get() != o->type_obj() && is_type(c.get())) return type_mro_contains(c.get(), cls);
        return false;
    }
    DZ_CHECK(check_class(vm, cls, "isinstance() arg 2 must be a type, a tuple of types, or a union"));
    DZ_TRY(OwnedRef c, get_attribute_opt(vm, o, vm.ctx->names.__class__));
    if (!c) return false;
    return abstract_issubclass(vm, c.get(), cls);
}

}  // namespace

// Decides in a fixed order: a class whose metaclass is exactly `type` needs no hook lookup, a
// tuple is tried item by item, and the rest may answer through __subclasscheck__. Without a hook
// the core test is used.
CallResult<bool> object_issubclass(VirtualMachine& vm, ObjectHeader* derived, ObjectHeader* cls) {
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* meta = cls->type_obj();
    if (meta == ctx.type_type) {
        if (derived == cls) return true;
        return issubclass_core(vm, derived, cls);
    }
    // Items may be tuples themselves, hence the recursion and its guard. For bool against (str,
    // (int,)), str gives false, then the inner tuple gives true through int. The first match ends
    // the search, so later items are not even validated; an error in an earlier item ends it too.
    // An empty tuple gives false.
    if (is_tuple(cls)) {
        size_t n = tuple_len(cls);
        for (size_t i = 0; i < n; ++i) {
            NativeNestingGuard g(vm);
            if (nesting_too_deep(vm, g)) return new_recursion_error(vm, kSubclassCheckDepth);
            DZ_TRY(bool r, object_issubclass(vm, derived, tuple_item(cls, i)));
            if (r) return true;
        }
        return false;
    }
    DZ_TRY(OwnedRef checker, lookup_special_bound(vm, cls, ctx.names.__subclasscheck__));
    if (!checker) return issubclass_core(vm, derived, cls);
    // The guard stays in force until the function returns, so it covers the hook call, which may
    // come back here with the same class.
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, kSubclassCheckDepth);
    DZ_TRY(OwnedRef r, call_one_arg(vm, checker.get(), derived));
    return truth_of_result(vm, std::move(r));
}

// An exact type match returns true before a hook is looked up, so a metaclass's __instancecheck__
// is not asked about direct instances of `cls`. Otherwise the order is the same as in
// object_issubclass.
CallResult<bool> object_isinstance(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* cls) {
    CoreContext& ctx = *vm.ctx;
    if (o->type_obj() == cls) return true;
    ObjectHeader* meta = cls->type_obj();
    if (meta == ctx.type_type) return isinstance_core(vm, o, cls);
    if (is_tuple(cls)) {
        size_t n = tuple_len(cls);
        for (size_t i = 0; i < n; ++i) {
            NativeNestingGuard g(vm);
            if (nesting_too_deep(vm, g)) return new_recursion_error(vm, kInstanceCheckDepth);
            DZ_TRY(bool r, object_isinstance(vm, o, tuple_item(cls, i)));
            if (r) return true;
        }
        return false;
    }
    DZ_TRY(OwnedRef checker, lookup_special_bound(vm, cls, ctx.names.__instancecheck__));
    if (!checker) return isinstance_core(vm, o, cls);
    NativeNestingGuard g(vm);
    // As the guard was opened before this test, the current call is already part of the depth
    // being judged.
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, kInstanceCheckDepth);
    DZ_TRY(OwnedRef r, call_one_arg(vm, checker.get(), o));
    return truth_of_result(vm, std::move(r));
}

}  // namespace dz
