// Async generators: the `async_generator` class's methods and finaliser,
// the wrapped value of an async `yield`, the step awaitables made by
// __anext__/asend (async_generator_asend) and athrow/aclose
// (async_generator_athrow), and the awaitable of anext() with a default.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/exceptions/exception.h"
#include "vm/gen/coro.h"
#include "vm/gen/gen_internal.h"

namespace dz {

namespace {

// Both hooks are per thread, so a hook set on one thread has no effect on generators first
// iterated on another. An empty reference means no hook.
thread_local OwnedRef t_firstiter_hook;
thread_local OwnedRef t_finalizer_hook;

ObjectHeader* none(VirtualMachine& vm) { return vm.ctx->none_value; }

// States shared by the three awaitables below. kInit means not yet driven, kIter means driven at
// least once, and kClosed means that a further send or throw is refused with a RuntimeError.
enum : uint8_t { kInit = 0, kIter = 1, kClosed = 2 };

}  // namespace

// ---- payloads ----------------------------------------------------------------------------------

struct PyAsyncGenWrappedValue {
    static const ObjectVTable vtable;
    OwnedRef value;
};

// One step of the generator `ag`. The stored value is used just once, as the input of the first
// step; later steps forward what the event loop sends.
struct PyAsyncGenASend {
    static const ObjectVTable vtable;
    OwnedRef ag;
    std::atomic<uint8_t> state{kInit};
    OwnedRef value;
    PyAsyncGenASend() = default;
    // Written by hand because std::atomic has no move constructor, while the new_ functions build
    // a payload on the stack and move it into alloc_instance. A field added to the struct must be
    // added here too, or it is lost on the way to the heap.
    PyAsyncGenASend(PyAsyncGenASend&& o) noexcept
        : ag(std::move(o.ag)), state(o.state.load()), value(std::move(o.value)) {}
};

// Serves both athrow() and aclose(), with the `aclose` flag choosing the rules for the outcome.
// The stored typ, val and tb are used by the first athrow_send; when the first drive is a throw
// instead, the exception given there takes their place.
struct PyAsyncGenAThrow {
    static const ObjectVTable vtable;
    OwnedRef ag;
    bool aclose = false;
    std::atomic<uint8_t> state{kInit};
    OwnedRef typ, val, tb;
    PyAsyncGenAThrow() = default;
    PyAsyncGenAThrow(PyAsyncGenAThrow&& o) noexcept
        : ag(std::move(o.ag)), aclose(o.aclose), state(o.state.load()), typ(std::move(o.typ)),
          val(std::move(o.val)), tb(std::move(o.tb)) {}
};

// Holds the awaitable to drive and the value to give when it ends with StopAsyncIteration. Its
// state never blocks repeated driving: just kClosed is tested, and anext_close is what sets it.
struct PyAnextAwaitable {
    static const ObjectVTable vtable;
    OwnedRef wrapped, default_value;
    std::atomic<uint8_t> state{kInit};
    PyAnextAwaitable() = default;
    PyAnextAwaitable(PyAnextAwaitable&& o) noexcept
        : wrapped(std::move(o.wrapped)), default_value(std::move(o.default_value)), state(o.state.load()) {}
};

namespace {

// Visits the listed references that are set. The field list has to name each OwnedRef of the
// payload, since one left out would be invisible to the collector and a cycle through it could not
// be found.
template <class P>
void traverse_refs(ObjectHeader* o, VisitFn visit, void* ctx, std::initializer_list<OwnedRef P::*> fields) {
    auto* p = payload_unchecked<P>(o);
    for (auto f : fields)
        if (p->*f) visit((p->*f).get(), ctx);
}
// Hands the listed references over to `out` instead of dropping them here, so no destructor runs
// while the payload is half cleared. The list must match the one given to the traverse function.
template <class P>
void clear_refs(ObjectHeader* o, std::vector<ObjectHeader*>& out, std::initializer_list<OwnedRef P::*> fields) {
    auto* p = payload_unchecked<P>(o);
    for (auto f : fields)
        if (p->*f) out.push_back((p->*f).release());
}

void wrapped_traverse(ObjectHeader* o, VisitFn v, void* c) {
    traverse_refs<PyAsyncGenWrappedValue>(o, v, c, {&PyAsyncGenWrappedValue::value});
}
void wrapped_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    clear_refs<PyAsyncGenWrappedValue>(o, out, {&PyAsyncGenWrappedValue::value});
}
void asend_traverse(ObjectHeader* o, VisitFn v, void* c) {
    traverse_refs<PyAsyncGenASend>(o, v, c, {&PyAsyncGenASend::ag, &PyAsyncGenASend::value});
}
void asend_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    clear_refs<PyAsyncGenASend>(o, out, {&PyAsyncGenASend::ag, &PyAsyncGenASend::value});
}
void athrow_traverse(ObjectHeader* o, VisitFn v, void* c) {
    traverse_refs<PyAsyncGenAThrow>(o, v, c,
                                    {&PyAsyncGenAThrow::ag, &PyAsyncGenAThrow::typ, &PyAsyncGenAThrow::val,
                                     &PyAsyncGenAThrow::tb});
}
void athrow_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    clear_refs<PyAsyncGenAThrow>(o, out,
                                 {&PyAsyncGenAThrow::ag, &PyAsyncGenAThrow::typ, &PyAsyncGenAThrow::val,
                                  &PyAsyncGenAThrow::tb});
}
void anext_traverse(ObjectHeader* o, VisitFn v, void* c) {
    traverse_refs<PyAnextAwaitable>(o, v, c, {&PyAnextAwaitable::wrapped, &PyAnextAwaitable::default_value});
}
void anext_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    clear_refs<PyAnextAwaitable>(o, out, {&PyAnextAwaitable::wrapped, &PyAnextAwaitable::default_value});
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyAsyncGenWrappedValue, &wrapped_traverse, &wrapped_clear);
DZ_DEFINE_PAYLOAD(PyAsyncGenASend, &asend_traverse, &asend_clear);
DZ_DEFINE_PAYLOAD(PyAsyncGenAThrow, &athrow_traverse, &athrow_clear);
DZ_DEFINE_PAYLOAD(PyAnextAwaitable, &anext_traverse, &anext_clear);

ObjResult new_async_gen_wrapped_value(VirtualMachine& vm, ObjectHeader* value) {
    OwnedRef obj = alloc_instance(PyAsyncGenWrappedValue{OwnedRef::borrow(value)},
                                  OwnedRef::borrow(vm.ctx->async_generator_wrapped_value_type));
    // Tracking comes last, once the payload is fully built, so a collection cannot traverse a
    // half-made object.
    gc_track(obj.get());
    return obj;
}

// Replaces both hooks of the calling thread; an empty reference removes a hook. Generators that
// already went through init_hooks keep the finalizer they captured.
void set_asyncgen_hooks(OwnedRef firstiter, OwnedRef finalizer) {
    t_firstiter_hook = std::move(firstiter);
    t_finalizer_hook = std::move(finalizer);
}
std::pair<OwnedRef, OwnedRef> get_asyncgen_hooks() { return {t_firstiter_hook.clone(), t_finalizer_hook.clone()}; }

namespace {

PyAsyncGen* ag_payload(ObjectHeader* ag) { return payload_unchecked<PyAsyncGen>(ag); }

// Runs once for each generator, when its first step awaitable is created. It captures the thread's
// finalizer for async_gen_del and then calls the first-iteration hook with the generator.
VoidResult init_hooks(VirtualMachine& vm, ObjectHeader* ag) {
    PyAsyncGen* p = ag_payload(ag);
    if (p->hooks_inited.load(std::memory_order_acquire)) return VoidResult();
    // Set before the hook is called, so a hook that itself calls asend() or aclose() on this
    // generator does not enter here again. If the hook raises, the flag stays set and the next
    // call goes on without running it.
    p->hooks_inited.store(1, std::memory_order_release);
    if (t_finalizer_hook) p->finalizer.set(t_finalizer_hook.clone());
    // The clone keeps the hook alive during its own call, even if it replaces the thread's hooks
    // through set_asyncgen_hooks.
    if (OwnedRef first = t_firstiter_hook.clone()) {
        DZ_TRY(OwnedRef r, call_one_arg(vm, first.get(), ag));
        (void)r;
    }
    return VoidResult();
}

// One step of the core seen as an awaitable step: an async `yield` ends the
// step with StopIteration carrying the value, the end of the generator with
// StopAsyncIteration; any other value goes to the event loop.
ObjResult unwrap_value(VirtualMachine& vm, PyAsyncGen* p, GenStep r) {
    switch (r.kind) {
        // The generator body has ended. Both closed flags are set and the running mark is dropped;
        // a value, if there is one, becomes the sole argument of StopAsyncIteration, otherwise its
        // arguments are empty.
        case StepKind::Stopped: {
            p->inner.closed.store(1, std::memory_order_release);
            p->ag_closed.store(1, std::memory_order_release);
            p->running_async.store(0, std::memory_order_release);
            std::vector<OwnedRef> args;
            if (r.value) args.push_back(std::move(r.value));
            return PyErr(new_simple_exception(vm.ctx->exc_StopAsyncIteration, new_tuple_from_vec(std::move(args))));
        }
        // GeneratorExit closes the generator entirely, while StopAsyncIteration sets just
        // ag_closed; other exceptions leave both flags as they are. In each case the step is over,
        // so running_async is cleared. `e` is borrowed from r.value, so the tests must come before
        // the move in the return.
        case StepKind::Error: {
            ObjectHeader* e = r.value.get();
            if (exception_matches(e, vm.ctx->exc_GeneratorExit)) {
                p->inner.closed.store(1, std::memory_order_release);
                p->ag_closed.store(1, std::memory_order_release);
            } else if (exception_matches(e, vm.ctx->exc_StopAsyncIteration)) {
                p->ag_closed.store(1, std::memory_order_release);
            }
            p->running_async.store(0, std::memory_order_release);
            return PyErr(std::move(r.value));
        }
        case StepKind::Yielded: break;
    }
    // An async `yield` finishes the step, so the generator is free for the next one. For example
    // `yield 5` arrives as a wrapper around 5 and leaves as StopIteration(5), which makes `await
    // agen.__anext__()` evaluate to 5.
    if (auto* w = payload_of<PyAsyncGenWrappedValue>(r.value.get())) {
        p->running_async.store(0, std::memory_order_release);
        return make_stop_iteration(vm, w->value.get());
    }
    // A bare value comes from an await inside the generator. running_async stays set on purpose:
    // the step is only suspended, and a second asend() started now must be refused.
    return std::move(r.value);
}

// The exceptions that m_close accepts as a normal answer to the GeneratorExit it throws.
bool is_stop_like(VirtualMachine& vm, ObjectHeader* e) {
    return exception_matches(e, vm.ctx->exc_StopIteration) || exception_matches(e, vm.ctx->exc_StopAsyncIteration) ||
           exception_matches(e, vm.ctx->exc_GeneratorExit);
}

// ---- asend --------------------------------------------------------------------------------------

PyErr asend_reuse(VirtualMachine& vm) {
    return new_runtime_error(vm, "cannot reuse already awaited __anext__()/asend()");
}

// The first step of an asend object: it takes the generator's step, or is
// closed when another step of the generator is in progress.
VoidResult asend_start(VirtualMachine& vm, PyAsyncGenASend* o, PyAsyncGen* p) {
    // A refused awaitable is closed as well, so it cannot be tried again once the other step is
    // done; the caller needs a new one.
    if (p->running_async.load()) {
        o->state.store(kClosed);
        return new_runtime_error(vm, "anext(): asynchronous generator is already running");
    }
    p->running_async.store(1);
    o->state.store(kIter);
    return VoidResult();
}

// Drives one step. An ok result is a value for the event loop and the awaitable stays usable; an
// error result ends it, and that includes the StopIteration that carries a yielded value.
ObjResult asend_send(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    auto* o = payload_unchecked<PyAsyncGenASend>(self);
    if (o->state.load() == kClosed) return asend_reuse(vm);
    PyAsyncGen* p = ag_payload(o->ag.get());
    if (o->state.load() == kInit) {
        DZ_CHECK(asend_start(vm, o, p));
        // The value given to asend() goes in on the first step, when the driver sends null or
        // None. After `agen.asend(7)`, a first send(None) delivers 7 to the paused `yield`. A
        // first send of something other than None takes precedence over the stored value.
        if (!v || v == none(vm)) v = o->value.get();
    }
    ObjResult r = unwrap_value(vm, p, coro_send(vm, o->ag.get(), v ? v : none(vm)));
    // An error here means the step is complete, whether by StopIteration or a real exception, so a
    // later send gets the reuse error.
    if (r.is_err()) o->state.store(kClosed);
    return r;
}

// Throws into the generator instead of sending. On a fresh awaitable this still claims the
// generator's step first, and the stored value is then never delivered.
ObjResult asend_throw(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* typ, ObjectHeader* val, ObjectHeader* tb,
                      bool warn) {
    auto* o = payload_unchecked<PyAsyncGenASend>(self);
    PyAsyncGen* p = ag_payload(o->ag.get());
    // A failed start returns here with the "already running" error, so the reuse check below is
    // reached only by an awaitable that was closed earlier.
    if (o->state.load() == kInit) DZ_CHECK(asend_start(vm, o, p));
    if (o->state.load() == kClosed) return asend_reuse(vm);
    if (warn) DZ_CHECK(warn_throw_signature(vm, !!val, !!tb));
    ObjResult r =
        unwrap_value(vm, p, coro_throw(vm, o->ag.get(), typ, val ? val : none(vm), tb ? tb : none(vm)));
    if (r.is_err()) o->state.store(kClosed);
    return r;
}

// ---- athrow / aclose ----------------------------------------------------------------------------

PyErr athrow_reuse(VirtualMachine& vm) { return new_runtime_error(vm, "cannot reuse already awaited aclose()/athrow()"); }

PyErr athrow_running(VirtualMachine& vm, bool aclose) {
    return new_runtime_error(vm, aclose ? "aclose(): asynchronous generator is already running"
                                        : "athrow(): asynchronous generator is already running");
}

// Turns a core step into the result of an athrow() or aclose() step. athrow() follows
// unwrap_value, so a generator that catches the exception and yields again gives that value to the
// awaiter; aclose() has its own rules because a further yield is then an error.
ObjResult athrow_outcome(VirtualMachine& vm, PyAsyncGenAThrow* o, GenStep r) {
    PyAsyncGen* p = ag_payload(o->ag.get());
    // During aclose() a bare value is an await in, say, a `finally` block and goes on to the event
    // loop. A wrapped value means the generator yielded again after GeneratorExit, which ends the
    // step with a RuntimeError.
    if (o->aclose && r.kind == StepKind::Yielded) {
        if (payload_of<PyAsyncGenWrappedValue>(r.value.get())) {
            p->running_async.store(0);
            o->state.store(kClosed);
            return new_runtime_error(vm, "async generator ignored GeneratorExit");
        }
        return std::move(r.value);
    }
    ObjResult res = [&]() -> ObjResult {
        if (!o->aclose) return unwrap_value(vm, p, std::move(r));
        if (r.kind == StepKind::Stopped) {
            std::vector<OwnedRef> args;
            if (r.value) args.push_back(std::move(r.value));
            return PyErr(new_simple_exception(vm.ctx->exc_StopAsyncIteration, new_tuple_from_vec(std::move(args))));
        }
        return PyErr(std::move(r.value));
    }();
    // Any error finishes the awaitable and frees the generator. For athrow() this also covers the
    // StopIteration made from a yielded value, where unwrap_value has already cleared
    // running_async and clearing it again changes nothing.
    if (res.is_err()) {
        p->running_async.store(0);
        o->state.store(kClosed);
        // These two are the expected end of aclose(). A generator paused at a `yield` with no
        // handler lets GeneratorExit escape; it is dropped here and replaced by an empty
        // StopIteration, so `await agen.aclose()` gives None. Other exceptions reach the awaiter.
        if (o->aclose && (exception_matches(res.err(), vm.ctx->exc_StopAsyncIteration) ||
                          exception_matches(res.err(), vm.ctx->exc_GeneratorExit))) {
            PyErr drop = res.take_err();
            return make_stop_iteration(vm, nullptr);
        }
    }
    return res;
}

ObjResult athrow_send(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    auto* o = payload_unchecked<PyAsyncGenAThrow>(self);
    if (o->state.load() == kClosed) return athrow_reuse(vm);
    PyAsyncGen* p = ag_payload(o->ag.get());
    // With the core already finished there is nothing to throw into, so the await ends at once
    // with None. This is what makes aclose() on an exhausted generator harmless.
    if (p->inner.closed.load()) {
        o->state.store(kClosed);
        return make_stop_iteration(vm, nullptr);
    }
    if (!v) v = none(vm);
    if (o->state.load() == kInit) {
        // Checked on the first step only: in later steps the running mark is the one this
        // awaitable set itself.
        if (p->running_async.load()) {
            o->state.store(kClosed);
            return athrow_running(vm, o->aclose);
        }
        // Reached when the generator counts as closed but its core has not finished, for example
        // after an earlier aclose() ended with "async generator ignored GeneratorExit".
        if (p->ag_closed.load()) {
            o->state.store(kClosed);
            return PyErr(new_simple_exception(vm.ctx->exc_StopAsyncIteration, OwnedRef::borrow(vm.ctx->empty_tuple)));
        }
        // The state is still kInit here, so after this error the awaitable can still be driven
        // with None.
        if (v != none(vm)) return new_runtime_error(vm, "can't send non-None value to a just-started coroutine");
        o->state.store(kIter);
        p->running_async.store(1);
        // Set before GeneratorExit is thrown, so that from here on async_gen_del no longer passes
        // the generator to the finalizer hook, and a later athrow() or aclose() does not start
        // again on a core that is still open.
        if (o->aclose) p->ag_closed.store(1);
        return athrow_outcome(vm, o, coro_throw(vm, o->ag.get(), o->typ.get(), o->val.get(), o->tb.get()));
    }
    // Later steps resume the generator with the event loop's answer to the value passed up before;
    // the stored exception is not thrown again.
    GenStep r = coro_send(vm, o->ag.get(), v);
    if (!o->aclose && r.kind == StepKind::Error) return unwrap_value(vm, p, std::move(r));
    return athrow_outcome(vm, o, std::move(r));
}

// Throws the caller's exception into the generator. If this is the first drive, the exception
// stored by athrow() or aclose() is never used, but the `aclose` flag still decides how the
// outcome is read.
ObjResult athrow_throw(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* typ, ObjectHeader* val,
                       ObjectHeader* tb, bool warn) {
    auto* o = payload_unchecked<PyAsyncGenAThrow>(self);
    if (o->state.load() == kClosed) return athrow_reuse(vm);
    PyAsyncGen* p = ag_payload(o->ag.get());
    if (o->state.load() == kInit) {
        if (p->running_async.load()) {
            o->state.store(kClosed);
            return athrow_running(vm, o->aclose);
        }
        // Nothing is thrown into a finished generator: the exception passed in is discarded and
        // the await ends with None.
        if (p->inner.closed.load()) {
            o->state.store(kClosed);
            return make_stop_iteration(vm, nullptr);
        }
        p->running_async.store(1);
        o->state.store(kIter);
    }
    if (warn) DZ_CHECK(warn_throw_signature(vm, !!val, !!tb));
    return athrow_outcome(vm, o, coro_throw(vm, o->ag.get(), typ, val ? val : none(vm), tb ? tb : none(vm)));
}

// ---- anext awaitable ----------------------------------------------------------------------------

// The iterator behind the wrapped awaitable.
ObjResult anext_iter(VirtualMachine& vm, ObjectHeader* w) {
    if (w->type_obj() == vm.ctx->async_generator_asend_type || w->type_obj() == vm.ctx->async_generator_athrow_type)
        return OwnedRef::borrow(w);
    if (w->type_obj() == vm.ctx->coroutine_type) {
        DZ_TRY(OwnedRef it, call_method_by_name(vm, w, "__await__"));
        // What `__await__` returned is checked for a tp_iternext slot here, so a bad result gives
        // a clear TypeError instead of failing in the later step.
        if (!slot_get(type_of(it.get())->slots.tp_iternext))
            return new_type_error(vm, "__await__ returned a non-iterable");
        return it;
    }
    return get_awaitable_iter(vm, w);
}

// Puts the default in place of exhaustion. When the wrapped step raises StopAsyncIteration, `await
// anext(agen, 0)` receives StopIteration(0) and so evaluates to 0. Values, the StopIteration of a
// normal step and other exceptions pass through unchanged.
ObjResult anext_default_rule(VirtualMachine& vm, PyAnextAwaitable* o, ObjResult r) {
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_StopAsyncIteration)) {
        PyErr drop = r.take_err();
        return make_stop_iteration(vm, o->default_value.get());
    }
    return r;
}

PyErr anext_reuse(VirtualMachine& vm) { return asend_reuse(vm); }

ObjResult anext_send(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    auto* o = payload_unchecked<PyAnextAwaitable>(self);
    if (o->state.load() == kClosed) return anext_reuse(vm);
    // Marks the awaitable as driven; it does not stop a further send. Only a closed one is
    // refused.
    o->state.store(kIter);
    DZ_TRY(OwnedRef it, anext_iter(vm, o->wrapped.get()));
    // A non-null `v`, None included, comes from an explicit send and is passed to the iterator's
    // own `send`, looked up by name, so an iterator without that method fails with the lookup's
    // error. Null takes the stepping path below.
    if (v) return anext_default_rule(vm, o, call_method_by_name(vm, it.get(), "send", v));
    // The __next__ step (and await): one step of the iterator, whose end
    // keeps the value it carries.
    GenStep s = send_to_delegate(vm, it.get(), none(vm));
    return anext_default_rule(vm, o, step_to_call_result(vm, std::move(s)));
}

ObjResult anext_throw(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* typ, ObjectHeader* val, ObjectHeader* tb,
                      bool warn) {
    auto* o = payload_unchecked<PyAnextAwaitable>(self);
    if (o->state.load() == kClosed) return anext_reuse(vm);
    // Runs before the state changes, so when the warning is turned into an exception the awaitable
    // is left as it was.
    if (warn) DZ_CHECK(warn_throw_signature(vm, !!val, !!tb));
    o->state.store(kIter);
    DZ_TRY(OwnedRef it, anext_iter(vm, o->wrapped.get()));
    // Looked up by name, as the wrapped iterator may be of any type; without a `throw` attribute
    // the lookup error goes to the caller.
    DZ_TRY(OwnedRef m, get_attr_str(vm, it.get(), "throw"));
    ObjectHeader* argv[3] = {typ, val ? val : none(vm), tb ? tb : none(vm)};
    return anext_default_rule(vm, o, call_object(vm, m.get(), argv, 3));
}

}  // namespace

// Calls a method found by name with zero or one argument.
ObjResult call_method_by_name(VirtualMachine& vm, ObjectHeader* o, const char* name, ObjectHeader* arg) {
    DZ_TRY(OwnedRef m, get_attr_str(vm, o, name));
    // Null means no argument at all. Python's None is a real object and is passed on as one.
    if (arg) return call_one_arg(vm, m.get(), arg);
    return call_no_args(vm, m.get());
}

namespace {

// ---- the awaitables' common methods ---------------------------------------------------------------

using SendFn = ObjResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*);
using ThrowFn = ObjResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*, ObjectHeader*, ObjectHeader*, bool);

// Requires the exact type, so subclasses are refused. It has to run before the Send and Throw
// functions, which read the payload without a check of their own. The type is named by a
// CoreContext member because the type object belongs to each VM's context and is not a
// compile-time constant.
template <ObjectHeader* CoreContext::*Cls>
VoidResult check_cls(VirtualMachine& vm, ObjectHeader* self) {
    if (self->type_obj() != vm.ctx->*Cls) return new_downcast_type_error(vm, vm.ctx->*Cls, self);
    return VoidResult();
}

template <ObjectHeader* CoreContext::*Cls, SendFn Send>
ObjResult m_send(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_CHECK(check_cls<Cls>(vm, p.first.get()));
    return Send(vm, p.first.get(), p.second.get());
}
// Sends null rather than None so that the send function can tell `__next__` from send(None). The
// asend and athrow versions treat the two alike, while anext_send picks a different path.
template <ObjectHeader* CoreContext::*Cls, SendFn Send>
ObjResult m_next(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<Cls>(vm, self.get()));
    return Send(vm, self.get(), nullptr);
}
template <ObjectHeader* CoreContext::*Cls, ThrowFn Throw>
ObjResult m_throw(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(ThrowCall t, bind_throw_call(vm, a, d));
    DZ_CHECK(check_cls<Cls>(vm, t.self.get()));
    // The final `true` asks for the throw-signature warning, since here the arguments come
    // straight from the Python caller; m_close passes false.
    return Throw(vm, t.self.get(), t.typ.get(), t.val.get(), t.tb.get(), true);
}
template <ObjectHeader* CoreContext::*Cls>
ObjResult m_self(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<Cls>(vm, self.get()));
    return self;
}
// close() of an asend or athrow awaitable: GeneratorExit thrown through the
// awaitable's own throw.
template <ObjectHeader* CoreContext::*Cls, ThrowFn Throw, class P>
ObjResult m_close(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<Cls>(vm, self.get()));
    auto* o = payload_unchecked<P>(self.get());
    // Closing twice, or after the step has ended, does nothing.
    if (o->state.load() == kClosed) return OwnedRef::borrow(none(vm));
    // On an awaitable that was never driven this still starts the step, so GeneratorExit really is
    // thrown into the generator. If the generator is busy with another step, the "already running"
    // error goes to the caller.
    ObjResult r = Throw(vm, self.get(), vm.ctx->exc_GeneratorExit, nullptr, nullptr, false);
    // An ok result means the generator awaited something instead of finishing, and close() cannot
    // drive that await, so it reports an error.
    if (r.ok()) return new_runtime_error(vm, "coroutine ignored GeneratorExit");
    if (is_stop_like(vm, r.err())) return OwnedRef::borrow(none(vm));
    return r;
}

// Adapts a send function to tp_iternext, where an empty reference marks the end. The value carried
// by StopIteration is lost on this path; the functions given out by native_awaitable_send keep it
// in their error result.
template <SendFn Send>
ObjResult awaitable_iternext(VirtualMachine& vm, ObjectHeader* self) {
    ObjResult r = Send(vm, self, nullptr);
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_StopIteration)) return OwnedRef();
    return r;
}

ObjResult self_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

constexpr auto kASend = &CoreContext::async_generator_asend_type;
constexpr auto kAThrow = &CoreContext::async_generator_athrow_type;
constexpr auto kANext = &CoreContext::anext_awaitable_type;
constexpr auto kAG = &CoreContext::async_generator_type;

// The method rows common to the three awaitables. CLOSE is passed ready made because anext() has
// its own close function, while the other two use m_close.
#define DZ_AWAITABLE_METHODS(CLS, SEND, THROW, CLOSE)                                                     \
    {"__await__", &m_self<CLS>, methflags::METHOD | methflags::NOARGS,                                    \
     "__await__($self, /)\n--\n\nReturn an iterator to be used in await expression."},                   \
        {"send", &m_send<CLS, SEND>, methflags::METHOD | methflags::O, "send($self, val, /)\n--\n\n"},   \
        {"throw", &m_throw<CLS, THROW>, methflags::METHOD,                                                \
         "throw($self, exc_type, exc_val, exc_tb, /)\n--\n\n"},                                           \
        {"close", CLOSE, methflags::METHOD | methflags::NOARGS, "close($self, /)\n--\n\n"},              \
        {"__next__", &m_next<CLS, SEND>, methflags::METHOD | methflags::NOARGS,                           \
         "__next__($self, /)\n--\n\nImplement next(self)."}

// The parentheses around the m_close argument are needed: without them the preprocessor would
// split the macro argument at the commas between the template arguments.
const PyMethodDef kASendMethods[] = {
    DZ_AWAITABLE_METHODS(kASend, &asend_send, &asend_throw, (&m_close<kASend, &asend_throw, PyAsyncGenASend>)),
};
const PyMethodDef kAThrowMethods[] = {
    DZ_AWAITABLE_METHODS(kAThrow, &athrow_send, &athrow_throw,
                         (&m_close<kAThrow, &athrow_throw, PyAsyncGenAThrow>)),
};

ObjResult anext_close(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<kANext>(vm, self.get()));
    auto* o = payload_unchecked<PyAnextAwaitable>(self.get());
    // Closed before the wrapped iterator is touched, so later sends and throws are refused
    // whatever happens below.
    o->state.store(kClosed);
    ObjResult it = anext_iter(vm, o->wrapped.get());
    // Closing the wrapped iterator is best effort: an error from getting the iterator or from its
    // `close` is dropped, and the caller gets None either way.
    if (it.ok()) {
        ObjResult r = call_method_by_name(vm, it.value(), "close");
        (void)r;
    }
    return OwnedRef::borrow(none(vm));
}

const PyMethodDef kAnextMethods[] = {
    DZ_AWAITABLE_METHODS(kANext, &anext_send, &anext_throw, &anext_close),
};

// Never driven: the RuntimeWarning of an awaitable dropped in its first state.
template <class P>
VoidResult awaitable_del(VirtualMachine& vm, ObjectHeader* self) {
    auto* o = payload_unchecked<P>(self);
    // An awaitable that was driven or closed needs no warning. `ag` can be empty when the
    // collector has already cleared the payload, and the code below needs it for the name.
    if (o->state.load() != kInit || !o->ag) return VoidResult();
    // An awaitable from `__anext__` is reported as 'asend' too, since both share one payload type.
    // Dropping an unused `agen.aclose()` gives "coroutine method 'aclose' of 'agen' was never
    // awaited".
    const char* method = "asend";
    if constexpr (std::is_same_v<P, PyAsyncGenAThrow>) method = o->aclose ? "aclose" : "athrow";
    // The warning function is a service pointer that may not be installed; in that case the object
    // goes without a message.
    auto w = type_services().warn;
    if (!w) return VoidResult();
    OwnedRef q = ag_payload(o->ag.get())->inner.qualname.get();
    std::string text = fmt::format("coroutine method '{}' of '{}' was never awaited", method,
                                   q && is_str(q.get()) ? as_wtf8(q.get()) : std::string_view("?"));
    VoidResult r = w(vm, vm.ctx->exc_RuntimeWarning, text, 1);
    // A filter can turn the warning into an exception. A finaliser has no caller to raise it to,
    // so it is written out as unraisable.
    if (r.is_err()) write_unraisable(vm, r.take_err().take(), std::nullopt, o->ag.get());
    return VoidResult();
}
// A cheap test that mirrors the first condition of awaitable_del, so the finaliser is asked for
// only while the state is still kInit.
template <class P>
bool awaitable_del_needed(ObjectHeader* self) {
    return payload_unchecked<P>(self)->state.load() == kInit;
}

// The slots of the two step awaitables (asend, athrow).
template <class P, SendFn Send, const PyMethodDef* Methods, size_t N>
void fill_step_awaitable_slots(TypeSlotRecord& r) {
    r.tp_iter = &self_iter;
    r.tp_iternext = &awaitable_iternext<Send>;
    r.tp_del = &awaitable_del<P>;
    r.tp_del_needed = &awaitable_del_needed<P>;
    r.methods = Methods;
    r.method_count = N;
}
void fill_asend_slots(TypeSlotRecord& r) {
    fill_step_awaitable_slots<PyAsyncGenASend, &asend_send, kASendMethods, std::size(kASendMethods)>(r);
}
void fill_athrow_slots(TypeSlotRecord& r) {
    fill_step_awaitable_slots<PyAsyncGenAThrow, &athrow_send, kAThrowMethods, std::size(kAThrowMethods)>(r);
}
// No tp_del here, so this object gives no warning when dropped unused. If it wraps an asend
// awaitable that was never driven, that one gives its own.
void fill_anext_slots(TypeSlotRecord& r) {
    r.tp_iter = &self_iter;
    r.tp_iternext = &awaitable_iternext<&anext_send>;
    r.methods = kAnextMethods;
    r.method_count = std::size(kAnextMethods);
}

// ---- async_generator ------------------------------------------------------------------------------

ObjResult new_asend(VirtualMachine& vm, ObjectHeader* ag, ObjectHeader* value) {
    PyAsyncGenASend s;
    s.ag = OwnedRef::borrow(ag);
    s.value = OwnedRef::borrow(value);
    OwnedRef obj = alloc_instance(std::move(s), OwnedRef::borrow(vm.ctx->async_generator_asend_type));
    gc_track(obj.get());
    return obj;
}

// For aclose() the exception is GeneratorExit and `aclose` is true. Nothing is thrown yet: that
// happens when the awaitable is first driven.
ObjResult new_athrow(VirtualMachine& vm, ObjectHeader* ag, ObjectHeader* typ, ObjectHeader* val, ObjectHeader* tb,
                     bool aclose) {
    PyAsyncGenAThrow t;
    t.ag = OwnedRef::borrow(ag);
    t.aclose = aclose;
    t.typ = OwnedRef::borrow(typ);
    t.val = OwnedRef::borrow(val);
    t.tb = OwnedRef::borrow(tb);
    OwnedRef obj = alloc_instance(std::move(t), OwnedRef::borrow(vm.ctx->async_generator_athrow_type));
    gc_track(obj.get());
    return obj;
}

ObjResult ag_anext(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<kAG>(vm, self.get()));
    return async_gen_anext(vm, self.get());
}
ObjResult ag_asend(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_CHECK(check_cls<kAG>(vm, p.first.get()));
    // The hooks run when the awaitable is created, not when it is awaited, so an error from the
    // first-iteration hook is raised by the asend() call itself.
    DZ_CHECK(init_hooks(vm, p.first.get()));
    return new_asend(vm, p.first.get(), p.second.get());
}
ObjResult ag_athrow(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(ThrowCall t, bind_throw_call(vm, a, d));
    DZ_CHECK(check_cls<kAG>(vm, t.self.get()));
    // The signature warning is given at the athrow() call. The later athrow_send throws the stored
    // exception without checking the signature again.
    DZ_CHECK(warn_throw_signature(vm, !!t.val, !!t.tb));
    DZ_CHECK(init_hooks(vm, t.self.get()));
    return new_athrow(vm, t.self.get(), t.typ.get(), t.val ? t.val.get() : none(vm), t.tb ? t.tb.get() : none(vm),
                      false);
}
ObjResult ag_aclose(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_cls<kAG>(vm, self.get()));
    DZ_CHECK(init_hooks(vm, self.get()));
    return new_athrow(vm, self.get(), vm.ctx->exc_GeneratorExit, none(vm), none(vm), true);
}

const PyMethodDef kAsyncGenMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"__aiter__", &m_self<kAG>, methflags::METHOD | methflags::NOARGS,
     "__aiter__($self, /)\n--\n\nReturn an awaitable, that resolves in asynchronous iterator."},
    {"__anext__", &ag_anext, methflags::METHOD | methflags::NOARGS,
     "__anext__($self, /)\n--\n\nReturn a value or raise StopAsyncIteration."},
    {"asend", &ag_asend, methflags::METHOD | methflags::O, "asend($self, value, /)\n--\n\n"},
    {"athrow", &ag_athrow, methflags::METHOD, "athrow($self, exc_type, exc_val, exc_tb, /)\n--\n\n"},
    {"aclose", &ag_aclose, methflags::METHOD | methflags::NOARGS, "aclose($self, /)\n--\n\n"},
};

// Finalises a generator dropped before its end. Closing it may need awaits that only an event loop
// can run, so the captured finalizer hook gets the first chance and the synchronous
// generator_finalize is the fallback.
VoidResult async_gen_del(VirtualMachine& vm, ObjectHeader* self) {
    PyAsyncGen* p = ag_payload(self);
    if (p->inner.closed.load(std::memory_order_acquire)) return VoidResult();
    OwnedRef fin = p->finalizer.get();
    // The hook receives the generator itself and may keep it alive, as asyncio's does to schedule
    // aclose(), so it must not be finalised here afterwards. Once ag_closed is set, closing has
    // already begun and the hook is skipped.
    if (fin && !p->ag_closed.load()) {
        ObjResult r = call_one_arg(vm, fin.get(), self);
        if (r.is_err()) write_unraisable(vm, r.take_err().take(), std::string("async generator finalizer"), fin.get());
        return VoidResult();
    }
    generator_finalize(vm, self);
    return VoidResult();
}
bool async_gen_del_needed(ObjectHeader* self) { return !ag_payload(self)->inner.closed.load(); }

void fill_async_gen_slots(TypeSlotRecord& r) {
    r.tp_repr = &coro_repr;
    r.tp_del = &async_gen_del;
    r.tp_del_needed = &async_gen_del_needed;
    r.methods = kAsyncGenMethods;
    r.method_count = std::size(kAsyncGenMethods);
}

}  // namespace

// Shared by the `__anext__` method and native callers. There is no type check here, so `ag` must
// already be known to be an async generator; ag_anext checks it before calling.
ObjResult async_gen_anext(VirtualMachine& vm, ObjectHeader* ag) {
    DZ_CHECK(init_hooks(vm, ag));
    return new_asend(vm, ag, none(vm));
}

// Takes its own references to the awaitable and the default. Neither is examined here: an object
// that cannot be awaited is found out by anext_iter on the first drive.
ObjResult new_anext_awaitable(VirtualMachine& vm, ObjectHeader* awaitable, ObjectHeader* default_value) {
    PyAnextAwaitable a;
    a.wrapped = OwnedRef::borrow(awaitable);
    a.default_value = OwnedRef::borrow(default_value);
    OwnedRef obj = alloc_instance(std::move(a), OwnedRef::borrow(vm.ctx->anext_awaitable_type));
    gc_track(obj.get());
    return obj;
}

// Gives the native send function for an exact awaitable type, so a caller can drive it without a
// method lookup and read the awaited value from the StopIteration error. Null means the type has
// no such function here and the caller needs another way to step it.
AwaitableSend native_awaitable_send(VirtualMachine& vm, ObjectHeader* o) {
    ObjectHeader* cls = o->type_obj();
    if (cls == vm.ctx->async_generator_asend_type) return &asend_send;
    if (cls == vm.ctx->async_generator_athrow_type) return &athrow_send;
    if (cls == vm.ctx->anext_awaitable_type) return &anext_send;
    if (cls == vm.ctx->coroutine_wrapper_type) return &coroutine_wrapper_send;
    return nullptr;
}

DZ_REGISTER_CLASS_SLOTS(async_generator_type, fill_async_gen_slots);
DZ_REGISTER_CLASS_SLOTS(async_generator_asend_type, fill_asend_slots);
DZ_REGISTER_CLASS_SLOTS(async_generator_athrow_type, fill_athrow_slots);
DZ_REGISTER_CLASS_SLOTS(anext_awaitable_type, fill_anext_slots);

}  // namespace dz
