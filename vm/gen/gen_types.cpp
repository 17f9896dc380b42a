// The classes `generator`, `coroutine` and `coroutine_wrapper`: method
// tables, slots and the gi_* / cr_* / ag_* attributes shared by the three
// generator kinds (the async generator's own methods are in async_gen.cpp).
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "vm/eval/frame_locals.h"
#include "vm/eval/traceback.h"
#include "vm/gen/coro.h"
#include "vm/gen/gen_internal.h"

namespace dz {

// ---- shared method bodies -------------------------------------------------------------------

ObjResult bool_ref(VirtualMachine& vm, bool b) { return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value); }

// The bounds 2 and 4 count self: g.throw(E) binds two values and leaves val and tb null,
// g.throw(E, v, tb) binds four. An omitted argument stays null rather than becoming None, so
// callers can tell throw(E) from throw(E, None). The reads must follow the parameter order.
CallResult<ThrowCall> bind_throw_call(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 4);
    ThrowCall t;
    t.self = b.required();
    t.typ = b.required();
    t.val = b.optional();
    t.tb = b.optional();
    // A binding error leaves here, so callers get a ThrowCall only when the whole argument list
    // was accepted.
    DZ_CHECK(b.finish());
    return t;
}

namespace {

// The pointer is borrowed from the context; code that returns it as a result wraps it in
// OwnedRef::borrow first.
ObjectHeader* none(VirtualMachine& vm) { return vm.ctx->none_value; }

// The receiver of a method of class `cls` (exact class: these classes
// cannot be subclassed).
VoidResult check_self(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* cls) {
    // The receiver arrives as an ordinary argument, so generator.send(some_coroutine, None) gets
    // this far. The core routines take any generator kind and would accept it; this comparison is
    // what refuses it.
    if (self->type_obj() != cls) return new_downcast_type_error(vm, cls, self);
    return VoidResult();
}

// Cls is a pointer to a CoreContext member, so one body serves several classes and the class
// object itself is read from the context at call time.
template <ObjectHeader* CoreContext::*Cls>
ObjResult gen_send(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_CHECK(check_self(vm, p.first.get(), vm.ctx->*Cls));
    // A coroutine that returns 5 gives a Stopped step holding 5, which step_to_call_result turns
    // into StopIteration carrying 5.
    return step_to_call_result(vm, coro_send(vm, p.first.get(), p.second.get()));
}

template <ObjectHeader* CoreContext::*Cls>
ObjResult gen_throw(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(ThrowCall t, bind_throw_call(vm, a, d));
    DZ_CHECK(check_self(vm, t.self.get(), vm.ctx->*Cls));
    // Must run before the throw: if issuing the warning fails, the method returns that error and
    // the generator has not been resumed.
    DZ_CHECK(warn_throw_signature(vm, !!t.val, !!t.tb));
    // coro_throw expects None for an absent value or traceback. The replacement comes after the
    // warning because it erases the difference between an omitted argument and an explicit None.
    ObjectHeader* val = t.val ? t.val.get() : none(vm);
    ObjectHeader* tb = t.tb ? t.tb.get() : none(vm);
    return step_to_call_result(vm, coro_throw(vm, t.self.get(), t.typ.get(), val, tb));
}

// Needs no step conversion, unlike send and throw: coro_close already gives a call result, either
// the return value (or None) or the error.
template <ObjectHeader* CoreContext::*Cls>
ObjResult gen_close(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_self(vm, self.get(), vm.ctx->*Cls));
    return coro_close(vm, self.get());
}

// __next__ as a method: the end of the generator raises StopIteration
// carrying the return value (the next slot only reports exhaustion).
ObjResult gen_next_method(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    // The class is fixed here instead of being a template parameter because, of the method tables
    // below, only the generator's has a __next__ row.
    DZ_CHECK(check_self(vm, self.get(), vm.ctx->generator_type));
    return generator_next_with_value(vm, self.get());
}

// Gives a new reference to the same object, so iter(g) is g and a loop continues from wherever the
// generator stopped.
ObjResult self_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

// For a generator that ends with return 7, the step is Stopped with 7 and the slot answers null,
// dropping the 7. Going through coro_next lets an unstarted frame start without a sent value.
ObjResult generator_iternext(VirtualMachine& vm, ObjectHeader* self) {
    return step_to_iter_result(coro_next(vm, self));
}

// Reports success in every case, since generator_finalize returns nothing that could be passed on.
VoidResult generator_del(VirtualMachine& vm, ObjectHeader* self) {
    generator_finalize(vm, self);
    return VoidResult();
}
VoidResult coroutine_del(VirtualMachine& vm, ObjectHeader* self) {
    coroutine_finalize(vm, self);
    return VoidResult();
}
// Lets finalisation be skipped once the closed flag is set. A generator that was never started
// still has the flag clear and so answers true; an object without a core answers false.
bool coro_del_needed(ObjectHeader* self) {
    Coro* c = coro_of(self);
    return c && !c->closed.load(std::memory_order_acquire);
}

// ---- attributes ------------------------------------------------------------------------------

template <ObjectHeader* CoreContext::*Cls>
CallResult<Coro*> downcast_core(VirtualMachine& vm, ObjectHeader* self) {
    // Both tests are needed: coro_of accepts all three kinds, and the class comparison then keeps,
    // say, gi_code from working on a coroutine. The pointer returned points into self and is valid
    // only while self is alive.
    Coro* c = coro_of(self);
    if (!c || self->type_obj() != vm.ctx->*Cls) return new_downcast_type_error(vm, vm.ctx->*Cls, self);
    return c;
}

// The name can be replaced through attr_name_set while another thread reads it, so it is held in a
// LockedRef and not in a plain OwnedRef.
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    return c->name.get();
}
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_qualname(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    return c->qualname.get();
}
// A null value means the attribute is being deleted, as in del g.__name__. It has to be ruled out
// before is_str looks at the object.
VoidResult require_str_value(VirtualMachine& vm, ObjectHeader* value) {
    if (!value) return new_type_error(vm, "can't delete attribute");
    if (!is_str(value)) return new_downcast_type_error(vm, vm.ctx->str_type, value);
    return VoidResult();
}
template <ObjectHeader* CoreContext::*Cls>
VoidResult attr_name_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    // Checked before the store, so a refused assignment leaves the old name in place.
    DZ_CHECK(require_str_value(vm, value));
    c->name.set(OwnedRef::borrow(value));
    return VoidResult();
}
template <ObjectHeader* CoreContext::*Cls>
VoidResult attr_qualname_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    DZ_CHECK(require_str_value(vm, value));
    // Independent of the name: assigning __qualname__ leaves __name__ as it was, and the reverse.
    c->qualname.set(OwnedRef::borrow(value));
    return VoidResult();
}
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_code(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    // A plain clone is enough here because no setter is registered for the code attribute, unlike
    // the two names.
    return c->code.clone();
}
// The answer is a snapshot: the generator may start or stop on another thread before the caller
// looks at it.
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_running(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    return bool_ref(vm, c->running.load(std::memory_order_acquire));
}
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_frame(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    // A closed generator answers None without its frame being consulted; one whose frame was
    // already released does the same below.
    if (c->closed.load(std::memory_order_acquire)) return OwnedRef::borrow(none(vm));
    InterpreterFrame* f = c->live_frame();
    if (!f) return OwnedRef::borrow(none(vm));
    // The direct route, taken when there is no interpreter whose threads could be stopped or when
    // the frame is on this very thread, so nothing can race with creating the frame object.
    if (!vm.interp || frame_on_current_thread(vm, f)) return get_frame_object(vm, f);
    // The generator may run on another thread, which links the frame to its
    // object itself: the object is made while the world is stopped.
    stop_the_world(*vm.interp);
    // Read again because the generator may have finished between the first look and the stop,
    // which would leave the earlier pointer naming a released frame.
    f = c->live_frame();
    // The result is kept in a local and returned only after the restart. An early return between
    // the stop and the start would leave the other threads halted.
    OwnedRef obj = f ? get_frame_object(vm, f) : OwnedRef::borrow(none(vm));
    start_the_world(*vm.interp);
    return obj;
}
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_suspended(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    return bool_ref(vm, coro_is_suspended(vm, *c));
}
// Serves gi_yieldfrom, cr_await and ag_await alike. A null delegate, meaning the frame is not
// suspended in a delegation, becomes None.
template <ObjectHeader* CoreContext::*Cls>
ObjResult attr_delegate(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(Coro * c, downcast_core<Cls>(vm, self));
    OwnedRef d = coro_delegate(vm, *c);
    if (!d) return OwnedRef::borrow(none(vm));
    return d;
}
// The origin belongs to PyCoroutine and not to the shared core, so this reads the payload directly
// instead of using downcast_core. An origin that was not recorded reads as None.
ObjResult attr_origin(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyCoroutine>(self);
    if (!p) return new_downcast_type_error(vm, vm.ctx->coroutine_type, self);
    if (!p->origin) return OwnedRef::borrow(none(vm));
    return p->origin.clone();
}
// Reports running_async, a field of the async generator itself, and not the core's running flag
// that gi_running and cr_running show.
ObjResult attr_ag_running(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyAsyncGen>(self);
    if (!p) return new_downcast_type_error(vm, vm.ctx->async_generator_type, self);
    return bool_ref(vm, p->running_async.load(std::memory_order_acquire));
}

// ---- generator ---------------------------------------------------------------------------------

constexpr auto G = &CoreContext::generator_type;
// These must be constant expressions because they are template arguments. Each one gives a
// separate instantiation with its own class check, so attr_code<C> refuses a generator.
constexpr auto C = &CoreContext::coroutine_type;
constexpr auto A = &CoreContext::async_generator_type;

// The throw row has neither the O nor the NOARGS flag because it takes one to three arguments
// besides self, which bind_throw_call counts. The __next__ row keeps the return value that the
// tp_iternext slot drops.
const PyMethodDef kGeneratorMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"send", &gen_send<G>, methflags::METHOD | methflags::O, "send($self, value, /)\n--\n\n"},
    {"throw", &gen_throw<G>, methflags::METHOD, "throw($self, exc_type, exc_val, exc_tb, /)\n--\n\n"},
    {"close", &gen_close<G>, methflags::METHOD | methflags::NOARGS, "close($self, /)\n--\n\n"},
    {"__next__", &gen_next_method, methflags::METHOD | methflags::NOARGS,
     "__next__($self, /)\n--\n\nImplement next(self)."},
};

void fill_generator_slots(TypeSlotRecord& r) {
    r.tp_iter = &self_iter;
    r.tp_iternext = &generator_iternext;
    r.tp_repr = &coro_repr;
    r.tp_del = &generator_del;
    r.tp_del_needed = &coro_del_needed;
    // The table has static storage, so it outlives the slot record. The count is taken with
    // std::size, so a new row needs no second edit.
    r.methods = kGeneratorMethods;
    r.method_count = std::size(kGeneratorMethods);
}

// Only the two names are given a setter; the other attributes are registered for reading alone.
void add_generator_properties(ObjectHeader* cls) {
    add_property(cls, "gi_running", &attr_running<G>);
    add_property(cls, "__name__", &attr_name<G>, &attr_name_set<G>);
    add_property(cls, "gi_code", &attr_code<G>);
    add_property(cls, "gi_suspended", &attr_suspended<G>);
    add_property(cls, "gi_yieldfrom", &attr_delegate<G>, nullptr, "object being iterated by yield from, or None");
    add_property(cls, "__qualname__", &attr_qualname<G>, &attr_qualname_set<G>);
    add_property(cls, "gi_frame", &attr_frame<G>);
}

// ---- coroutine ---------------------------------------------------------------------------------

ObjResult coroutine_await(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_CHECK(check_self(vm, self.get(), vm.ctx->coroutine_type));
    // Each call makes a new wrapper with its own closed flag, yet all wrappers of one coroutine
    // drive the same frame.
    return new_coroutine_wrapper(vm, self.get());
}

const PyMethodDef kCoroutineMethods[] = {
    {"__await__", &coroutine_await, methflags::METHOD | methflags::NOARGS,
     "__await__($self, /)\n--\n\nReturn an iterator to be used in await expression."},
    DZ_CLASS_GETITEM_METHOD,
    {"send", &gen_send<C>, methflags::METHOD | methflags::O,
     "send($self, value, /)\n--\n\nsend(arg) -> send 'arg' into coroutine,\nreturn next iterated value or raise "
     "StopIteration."},
    {"throw", &gen_throw<C>, methflags::METHOD,
     "throw($self, exc_type, exc_val, exc_tb, /)\n--\n\nthrow(value)\nthrow(type[,value[,traceback]])\n\nRaise "
     "exception in coroutine, return next iterated value or raise\nStopIteration.\nthe (type, val, tb) "
     "signature is deprecated,\nand may be removed in a future version of Python."},
    {"close", &gen_close<C>, methflags::METHOD | methflags::NOARGS,
     "close($self, /)\n--\n\nclose() -> raise GeneratorExit inside coroutine."},
};

// Leaves tp_iter and tp_iternext unset, so a coroutine is not itself an iterator; stepping it with
// next() goes through the wrapper that __await__ returns.
void fill_coroutine_slots(TypeSlotRecord& r) {
    r.tp_repr = &coro_repr;
    r.tp_del = &coroutine_del;
    r.tp_del_needed = &coro_del_needed;
    r.methods = kCoroutineMethods;
    r.method_count = std::size(kCoroutineMethods);
}

void add_coroutine_properties(ObjectHeader* cls) {
    add_property(cls, "cr_suspended", &attr_suspended<C>);
    add_property(cls, "__name__", &attr_name<C>, &attr_name_set<C>, "name of the coroutine");
    add_property(cls, "cr_await", &attr_delegate<C>, nullptr, "object being awaited on, or None");
    add_property(cls, "__qualname__", &attr_qualname<C>, &attr_qualname_set<C>, "qualified name of the coroutine");
    add_property(cls, "cr_frame", &attr_frame<C>);
    add_property(cls, "cr_origin", &attr_origin);
    add_property(cls, "cr_code", &attr_code<C>);
    add_property(cls, "cr_running", &attr_running<C>);
}

void add_async_generator_properties(ObjectHeader* cls) {
    add_property(cls, "ag_code", &attr_code<A>);
    add_property(cls, "__qualname__", &attr_qualname<A>, &attr_qualname_set<A>);
    add_property(cls, "ag_suspended", &attr_suspended<A>);
    add_property(cls, "ag_running", &attr_ag_running);
    add_property(cls, "ag_await", &attr_delegate<A>);
    add_property(cls, "ag_frame", &attr_frame<A>);
    add_property(cls, "__name__", &attr_name<A>, &attr_name_set<A>);
}

// ---- coroutine_wrapper ---------------------------------------------------------------------------

struct PyCoroutineWrapper {
    static const ObjectVTable vtable;
    // Strong reference that keeps the coroutine alive. It becomes null once wrapper_clear has run,
    // so each use checks it first.
    OwnedRef coro;
    // Set when a step ends in Stopped or when close() is called, and not reset afterwards.
    std::atomic<uint8_t> closed{0};
    PyCoroutineWrapper() = default;
    // Written by hand because std::atomic cannot be moved, while new_coroutine_wrapper moves a
    // local wrapper into the allocated object. A field added to the struct must be carried over
    // here too.
    PyCoroutineWrapper(PyCoroutineWrapper&& o) noexcept : coro(std::move(o.coro)), closed(o.closed.load()) {}
};

// The coroutine's frame can hold a reference back to its wrapper, and the collector can find such
// a cycle only if this edge is visited.
void wrapper_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyCoroutineWrapper>(o);
    if (p->coro) visit(p->coro.get(), ctx);
}
// release() empties the field and passes the reference to the out list, so the coroutine is not
// dropped in the middle of clearing.
void wrapper_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyCoroutineWrapper>(o);
    if (p->coro) out.push_back(p->coro.release());
}

CallResult<PyCoroutineWrapper*> downcast_wrapper(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyCoroutineWrapper>(o);
    if (!p) return new_downcast_type_error(vm, vm.ctx->coroutine_wrapper_type, o);
    return p;
}

PyErr reuse_error(VirtualMachine& vm) { return new_runtime_error(vm, "cannot reuse already awaited coroutine"); }

// A null value means a plain next step, which can start the coroutine; any other value, None
// included, goes through coro_send.
GenStep wrapper_send_step(VirtualMachine& vm, PyCoroutineWrapper* w, ObjectHeader* value) {
    if (w->closed.load(std::memory_order_acquire) || !w->coro) return GenStep::error(reuse_error(vm));
    GenStep s = value ? coro_send(vm, w->coro.get(), value) : coro_next(vm, w->coro.get());
    // Only a normal end marks the wrapper as used up: after the coroutine returns, the next send
    // raises the reuse error. Yielded and Error steps leave the flag alone.
    if (s.kind == StepKind::Stopped) w->closed.store(1, std::memory_order_release);
    return s;
}

ObjResult wrapper_iternext(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyCoroutineWrapper * w, downcast_wrapper(vm, self));
    // The return value is lost on this route, as a stopped step becomes null.
    // coroutine_wrapper_send with a null value makes the same step but keeps the value in a
    // StopIteration.
    return step_to_iter_result(wrapper_send_step(vm, w, nullptr));
}

ObjResult wrapper_send(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyCoroutineWrapper * w, downcast_wrapper(vm, p.first.get()));
    return step_to_call_result(vm, wrapper_send_step(vm, w, p.second.get()));
}

ObjResult wrapper_throw(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(ThrowCall t, bind_throw_call(vm, a, d));
    DZ_TRY(PyCoroutineWrapper * w, downcast_wrapper(vm, t.self.get()));
    // Tested ahead of the warning, so a used-up wrapper gives the reuse error without also issuing
    // the deprecation warning.
    if (w->closed.load(std::memory_order_acquire) || !w->coro) return reuse_error(vm);
    DZ_CHECK(warn_throw_signature(vm, !!t.val, !!t.tb));
    GenStep s = coro_throw(vm, w->coro.get(), t.typ.get(), t.val ? t.val.get() : none(vm),
                           t.tb ? t.tb.get() : none(vm));
    // A throw can end normally too: if the coroutine catches the exception and returns, the step
    // is Stopped and the wrapper is finished.
    if (s.kind == StepKind::Stopped) w->closed.store(1, std::memory_order_release);
    return step_to_call_result(vm, std::move(s));
}

ObjResult wrapper_close(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyCoroutineWrapper * w, downcast_wrapper(vm, self.get()));
    // Set before the coroutine is closed, so the wrapper refuses further sends even when
    // coro_close returns an error. Calling close() again is still allowed and simply reaches
    // coro_close once more.
    w->closed.store(1, std::memory_order_release);
    if (!w->coro) return OwnedRef::borrow(none(vm));
    return coro_close(vm, w->coro.get());
}

const PyMethodDef kWrapperMethods[] = {
    {"send", &wrapper_send, methflags::METHOD | methflags::O, "send($self, val, /)\n--\n\n"},
    {"throw", &wrapper_throw, methflags::METHOD, "throw($self, exc_type, exc_val, exc_tb, /)\n--\n\n"},
    {"close", &wrapper_close, methflags::METHOD | methflags::NOARGS, "close($self, /)\n--\n\n"},
};

// Sets no tp_del: dropping a wrapper only gives up its reference, and the coroutine has a
// finaliser of its own.
void fill_wrapper_slots(TypeSlotRecord& r) {
    r.tp_iter = &self_iter;
    r.tp_iternext = &wrapper_iternext;
    r.methods = kWrapperMethods;
    r.method_count = std::size(kWrapperMethods);
}

}  // namespace

// Any further owned reference added to PyCoroutineWrapper has to be handled in both of these
// hooks.
DZ_DEFINE_PAYLOAD(PyCoroutineWrapper, &wrapper_traverse, &wrapper_clear);

// Does not check the class of coro, so callers must pass a coroutine; coroutine_await does so
// through check_self.
ObjResult new_coroutine_wrapper(VirtualMachine& vm, ObjectHeader* coro) {
    PyCoroutineWrapper w;
    w.coro = OwnedRef::borrow(coro);
    OwnedRef obj = alloc_instance(std::move(w), OwnedRef::borrow(vm.ctx->coroutine_wrapper_type));
    // Tracking comes last, when the object already holds its coroutine, so the collector does not
    // meet a half-built wrapper.
    gc_track(obj.get());
    return obj;
}

DZ_REGISTER_CLASS_SLOTS(generator_type, fill_generator_slots);
DZ_REGISTER_CLASS_FINISHER(generator_type, add_generator_properties);
DZ_REGISTER_CLASS_SLOTS(coroutine_type, fill_coroutine_slots);
DZ_REGISTER_CLASS_FINISHER(coroutine_type, add_coroutine_properties);
// The async generator gets only its attributes from here, while the generator and coroutine
// register both slots and attributes.
DZ_REGISTER_CLASS_FINISHER(async_generator_type, add_async_generator_properties);
DZ_REGISTER_CLASS_SLOTS(coroutine_wrapper_type, fill_wrapper_slots);

}  // namespace dz

namespace dz {

// Has the signature of AwaitableSend, so a null value asks for the __next__ step. It shares
// wrapper_send_step with the Python-level methods and therefore obeys the same closed flag.
ObjResult coroutine_wrapper_send(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyCoroutineWrapper * w, downcast_wrapper(vm, self));
    return step_to_call_result(vm, wrapper_send_step(vm, w, value));
}

}  // namespace dz
