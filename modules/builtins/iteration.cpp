// iter, next, aiter, anext, len, all, any, sorted and reversed.
#include <fmt/format.h>

#include "modules/builtins/builtins_internal.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/call/call.h"
#include "runtime/types/type.h"
#include "types/containers/iter.h"
#include "types/containers/list.h"
#include "vm/gen/coro.h"
#include "vm/gen/gen_internal.h"

namespace dz {

namespace {

// Implements the built-ins that walk or measure an object as thin front ends over the runtime's
// protocol functions. Entry points that take FuncArgs first bind their arguments, through
// bind_single or through an ArgBinder that passes over the prepended module, and then hand the
// objects to the protocol. Errors travel back as results through DZ_TRY and DZ_CHECK. A step that
// yields a null item without an error means the end of the iteration. Nothing is kept between
// calls here.
bool callable_object(ObjectHeader* o) { return slot_get(type_of(o)->slots.tp_call) != nullptr; }

// The format is read at run time, so the compiler does not check it: it needs one '{}' for the
// short type name and no other placeholder.
PyErr not_named(VirtualMachine& vm, const char* fmtstr, ObjectHeader* o) {
    return new_type_error_owned(vm, fmt::format(fmt::runtime(fmtstr), type_short_name(o->type_obj())));
}

// Shared loop of all() and any(). It stops at the first item whose truth equals want and leaves
// the rest of the iterator unread. With want false, the items 1, 0, 2 end the loop at the 0, and
// the 2 is not fetched.
ObjResult any_all(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool want) {
    DZ_TRY(OwnedRef iterable, bind_single(vm, args, d));
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // Running out means that no item matched, so the answer is the opposite of want: an empty
        // iterable gives True for all and False for any.
        if (!item) return bool_result(vm, !want);
        bool t;
        // The two bool singletons are recognised by identity, which spares them the general truth
        // test; that test can fail.
        if (item.get() == vm.ctx->true_value) t = true;
        else if (item.get() == vm.ctx->false_value) t = false;
        else {
            DZ_TRY(t, object_is_true(vm, item.get()));
        }
        if (t == want) return bool_result(vm, want);
    }
}

}  // namespace

ObjResult builtin_iter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef sentinel = b.optional();
    DZ_CHECK(b.finish());
    // Presence is a null test, so None is an ordinary sentinel: iter(f, None) builds the callable
    // iterator.
    if (!sentinel) return get_iter(vm, obj.get());
    if (!callable_object(obj.get())) return not_named(vm, "'{}' object is not callable", obj.get());
    return new_callable_iterator(vm, obj.get(), sentinel.get());
}

ObjResult builtin_next(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef it = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    // The slot is called further down without another null check, so this test has to come first.
    if (!slot_get(type_of(it.get())->slots.tp_iternext))
        return not_named(vm, "'{}' object is not an iterator", it.get());
    // Generators and the native awaitables end with a StopIteration that
    // carries their return value.
    if (std::optional<ObjResult> step = next_with_stop_value(vm, it.get())) {
        // The default replaces a StopIteration alone, also one that carries a value; any other
        // error reaches the caller even when a default was given.
        if (step->is_err() && dflt && exception_matches(step->err(), vm.ctx->exc_StopIteration)) return dflt;
        return std::move(*step);
    }
    // A next slot may also end with a StopIteration carrying a stop value:
    // it is raised as it is, unless there is a default.
    ObjResult step = slot_get(type_of(it.get())->slots.tp_iternext)(vm, it.get());
    if (step.is_err()) {
        if (dflt && exception_matches(step.err(), vm.ctx->exc_StopIteration)) return dflt;
        return step;
    }
    // A null value without an error is the plain end: it turns into the default or, without one,
    // into a new StopIteration.
    if (step.value()) return step;
    if (dflt) return dflt;
    return new_stop_iteration(vm, nullptr);
}

ObjResult builtin_aiter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, obj.get(), vm.ctx->names.__aiter__, true));
    if (!m.callable) return not_named(vm, "'{}' object is not an async iterable", obj.get());
    DZ_TRY(OwnedRef r, call_special_method(vm, m, nullptr, 0));
    // An __aiter__ written with async def returns a coroutine instead of the iterator; it is
    // caught before the general check to get a message of its own.
    if (r->type_obj() == vm.ctx->coroutine_type)
        return new_type_error(vm, "'async_iterator' object cannot be interpreted as an async iterable; "
                                  "perhaps you forgot to call aiter()?");
    // The lookup goes to the type, so an __anext__ set on the instance does not count.
    if (!type_lookup(r->type_obj(), vm.ctx->names.__anext__))
        return not_named(vm, "'{}' object is not an async iterator", r.get());
    return r;
}

ObjResult builtin_anext(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef it = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, it.get(), vm.ctx->names.__anext__, true));
    if (!m.callable) return not_named(vm, "'{}' object is not an async iterator", it.get());
    DZ_TRY(OwnedRef aw, call_special_method(vm, m, nullptr, 0));
    // Nothing is awaited here. Without a default the awaitable goes out as __anext__ made it; with
    // one, the two are wrapped together.
    if (!dflt) return aw;
    return new_anext_awaitable(vm, aw.get(), dflt.get());
}

ObjResult builtin_len(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    DZ_TRY(int64_t n, object_len(vm, obj.get()));
    return int_from_i64(n);
}

ObjResult builtin_len_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    // The object is args[1]; args[0] is passed over. Any other count returns a null value and
    // raises nothing here.
    if (nargs != 2) return nullptr;
    DZ_TRY(int64_t n, object_len(vm, args[1]));
    return int_from_i64(n);
}

ObjResult builtin_all(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return any_all(vm, args, d, false);
}
ObjResult builtin_any(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return any_all(vm, args, d, true);
}

ObjResult builtin_sorted(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef iterable = b.required();
    OwnedRef key = b.keyword_only("key");
    OwnedRef reverse = b.keyword_only("reverse");
    DZ_CHECK(b.finish());
    // key=None means the same as no key: sorted_list gets a null pointer for both.
    if (key.get() == vm.ctx->none_value) key = OwnedRef();
    bool rev = false;
    if (reverse) {
        // The type test comes before the truth test, so reverse='x' is a TypeError although a
        // string has a truth value. A nonzero integer such as 2 reverses as 1 does.
        if (!is_int(reverse.get())) return new_downcast_type_error(vm, vm.ctx->int_type, reverse.get());
        DZ_TRY(rev, object_is_true(vm, reverse.get()));
    }
    return sorted_list(vm, iterable.get(), key.get(), rev);
}

ObjResult builtin_reversed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    // This picks the overload that takes the object itself, so the call does not recurse.
    return builtin_reversed(vm, obj.get());
}

}  // namespace dz
