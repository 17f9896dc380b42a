// Awaitables and delegation: the iterator `await` drives, one step into a
// delegate that is not a generator core, and the out-of-line bodies of the
// run loop's delegation and asynchronous-iteration instructions.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/exceptions/exception.h"
#include "vm/gen/gen_internal.h"
#include "vm/gen/gen_ops.h"

namespace dz {

namespace {

// Brings each kind of awaitable to one protocol. op_get_awaitable and op_get_anext both obtain
// their iterator through get_awaitable_iter and put their own wording on its failures.
// send_to_delegate then advances such an iterator once, choosing the cheapest route the receiver's
// type allows, and reports the outcome as a GenStep: yielded, stopped with the return value (null
// standing for None), or error. next_with_stop_value gives the same kind of advance as a call
// result, where the return value travels in a StopIteration.
std::string type_name_of(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// The flag sits on the code object, not on the type, so a plain generator is refused although it
// has the same type as a flagged one.
bool is_iterable_coroutine(ObjectHeader* o) {
    Coro* c = is_generator_object(o) ? coro_of(o) : nullptr;
    return c && (payload_unchecked<CodeObject>(c->code.get())->co_flags & coflags::ITERABLE_COROUTINE);
}

bool has_next_slot(ObjectHeader* o) { return slot_get(type_of(o)->slots.tp_iternext) != nullptr; }

}  // namespace

// A coroutine or flagged generator is its own iterator and comes back as a new reference. Anything
// else must supply __await__, and what that returns is checked before use.
ObjResult get_awaitable_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (is_coroutine_object(o) || is_iterable_coroutine(o)) return OwnedRef::borrow(o);
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, o, vm.ctx->names.__await__, true));
    if (!m.callable) return new_type_error(vm, fmt::format("'{}' object can't be awaited", type_name_of(o)));
    DZ_TRY(OwnedRef r, call_special_method(vm, m, nullptr, 0));
    // Tested ahead of the iterator check so that a flagged generator, which can itself be
    // iterated, is still refused as a result of __await__.
    if (is_coroutine_object(r.get()) || is_iterable_coroutine(r.get()))
        return new_type_error(vm, "__await__() returned a coroutine");
    if (!has_next_slot(r.get()))
        return new_type_error(vm, fmt::format("__await__() returned non-iterator of type '{}'", type_name_of(r.get())));
    return r;
}

namespace {

// A call's outcome as a step: its StopIteration carries the return value.
GenStep call_result_to_step(VirtualMachine& vm, ObjResult r) {
    if (r.ok()) return GenStep::yielded(r.take());
    OwnedRef e = r.take_err().take();
    if (exception_matches(e.get(), vm.ctx->exc_StopIteration)) {
        OwnedRef v = stop_iteration_value(vm, e.get());
        // None becomes null, the form finish() in coro.cpp also gives a plain return, so callers
        // meet one representation of "returned None".
        if (v.get() == vm.ctx->none_value) v = OwnedRef();
        return GenStep::stopped(std::move(v));
    }
    return GenStep::error_obj(std::move(e));
}

}  // namespace

GenStep send_to_delegate(VirtualMachine& vm, ObjectHeader* receiver, ObjectHeader* value) {
    // Driving the core directly hands back the return value inside the step, with no StopIteration
    // built and unpacked on the way.
    if (is_generator_object(receiver) || is_coroutine_object(receiver)) return coro_send(vm, receiver, value);
    // The native awaitables end with a StopIteration carrying the value.
    if (AwaitableSend send = native_awaitable_send(vm, receiver))
        return call_result_to_step(vm, send(vm, receiver, value == vm.ctx->none_value ? nullptr : value));
    // The slot takes no argument, so only a None send can use it. Heap types go on to the
    // attribute lookup below.
    if (value == vm.ctx->none_value && has_next_slot(receiver) && !type_of(receiver)->is_heap()) {
        // The slot itself: a StopIteration it raises carries the await's
        // value (the native futures end that way).
        ObjResult n = slot_get(type_of(receiver)->slots.tp_iternext)(vm, receiver);
        if (n.is_err()) return call_result_to_step(vm, std::move(n));
        // Null without an error is plain exhaustion, which counts as returning None.
        if (!n.value()) return GenStep::stopped(OwnedRef());
        return GenStep::yielded(n.take());
    }
    // A Python-level iterator (its StopIteration carries the return value)
    // or a delegate with a send method.
    ObjResult m = value == vm.ctx->none_value ? get_attr(vm, receiver, intern_str("__next__"))
                                              : get_attr_str(vm, receiver, "send");
    // A failed lookup stays an error even if it is a StopIteration; only one raised by the call
    // itself is read as a return value.
    if (m.is_err()) return GenStep::error(m.take_err());
    if (value == vm.ctx->none_value) return call_result_to_step(vm, call_no_args(vm, m.value()));
    return call_result_to_step(vm, call_one_arg(vm, m.value(), value));
}

// ---- instruction bodies ----------------------------------------------------------------------

ObjResult op_get_yield_from_iter(VirtualMachine& vm, ObjectHeader* o, uint32_t code_flags) {
    // A coroutine is accepted only when code_flags has COROUTINE or ITERABLE_COROUTINE. Generators
    // pass unchanged, and other objects go through get_iter.
    if (is_coroutine_object(o)) {
        if (!(code_flags & (coflags::COROUTINE | coflags::ITERABLE_COROUTINE)))
            return new_type_error(vm, "cannot 'yield from' a coroutine object in a non-coroutine generator");
        return OwnedRef::borrow(o);
    }
    if (is_generator_object(o)) return OwnedRef::borrow(o);
    return get_iter(vm, o);
}

ObjResult op_get_awaitable(VirtualMachine& vm, ObjectHeader* o, uint32_t where) {
    ObjResult r = get_awaitable_iter(vm, o);
    if (r.is_err()) {
        // where is 1 for __aenter__ and 2 for __aexit__; other values keep the original error. The
        // message is replaced only when the type has no __await__, so an exception raised inside
        // an existing __await__ reaches the caller as it is.
        if (where == 1 || where == 2) {
            OwnedRef has = type_lookup(o->type_obj(), vm.ctx->names.__await__);
            if (!has) {
                PyErr drop = r.take_err();
                return new_type_error(vm, fmt::format("'async with' received an object from {} that does not "
                                                      "implement __await__: {}",
                                                      where == 1 ? "__aenter__" : "__aexit__", type_name_of(o)));
            }
        }
        return r;
    }
    // A coroutine suspended inside its own await already has something driving it, and a second
    // driver would interleave sends. One not yet started has lasti 0 and passes.
    if (is_coroutine_object(r.value()) && coro_in_delegation(*coro_of(r.value())))
        return new_runtime_error(vm, "coroutine is being awaited already");
    return r;
}

ObjResult op_get_aiter(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, o, vm.ctx->names.__aiter__, true));
    if (!m.callable)
        return new_type_error(
            vm, fmt::format("'async for' requires an object with __aiter__ method, got {}", type_name_of(o)));
    DZ_TRY(OwnedRef it, call_special_method(vm, m, nullptr, 0));
    // Only the presence of __anext__ on the type is checked here; op_get_anext looks it up again
    // for each item.
    if (!type_lookup(it->type_obj(), vm.ctx->names.__anext__))
        return new_type_error(vm, fmt::format("'async for' received an object from __aiter__ that does not "
                                              "implement __anext__: {}",
                                              type_name_of(it.get())));
    return it;
}

ObjResult op_get_anext(VirtualMachine& vm, ObjectHeader* aiter) {
    // An exact type match skips both the method lookup and the awaitable check below.
    if (aiter->type_obj() == vm.ctx->async_generator_type) return async_gen_anext(vm, aiter);
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, aiter, vm.ctx->names.__anext__, true));
    if (!m.callable)
        return new_type_error(
            vm, fmt::format("'async for' requires an iterator with __anext__ method, got {}", type_name_of(aiter)));
    DZ_TRY(OwnedRef next, call_special_method(vm, m, nullptr, 0));
    ObjResult aw = get_awaitable_iter(vm, next.get());
    if (aw.ok()) return aw;
    // Whatever get_awaitable_iter raised, even from inside a user's __await__, becomes the cause
    // of the new TypeError. An error from calling __anext__ has already returned above, unwrapped.
    OwnedRef cause = aw.take_err().take();
    OwnedRef e = new_type_error(vm, fmt::format("'async for' received an invalid object from __anext__: {}",
                                                type_name_of(next.get())))
                     .take();
    exception_set_cause(e.get(), cause.get());
    return PyErr(std::move(e));
}

}  // namespace dz

namespace dz {

// An empty optional means neither route applies and nothing was advanced, so the caller can still
// step the iterator another way.
std::optional<ObjResult> next_with_stop_value(VirtualMachine& vm, ObjectHeader* it) {
    if (is_generator_object(it)) return generator_next_with_value(vm, it);
    if (AwaitableSend send = native_awaitable_send(vm, it)) return send(vm, it, nullptr);
    return std::nullopt;
}

}  // namespace dz
