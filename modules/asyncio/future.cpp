// _asyncio.Future and _asyncio.FutureIter.
//
// A future moves once from PENDING to FINISHED or CANCELLED. The move is
// one compare-and-swap to a transient COMPLETING state, then the outcome
// fields are written and the final state is published; a second completion
// from another thread loses the swap and gets "invalid state", so the
// outcome never changes after the callbacks were handed to the loop. The
// callbacks are taken out of their fields under the fields' locks, so each
// is handed to the loop once, also when a callback is added while another
// thread completes the future.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "modules/asyncio/asyncio_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/containers/set.h"
#include "types/numbers/int.h"
#include "vm/exceptions/exception.h"
#include "vm/gen/coro.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// Reports each reference a future holds to the cycle collector. The field list must stay the same
// as in future_fields_clear: a reference left out here hides an edge from the collector, so a
// cycle running through that field could not be recognised correctly.
void future_fields_traverse(const PyFuture& f, VisitFn visit, void* c) {
    for (const LockedRef* r : {&f.fut_loop, &f.fut_callback0, &f.fut_context0, &f.fut_callbacks, &f.fut_exception,
                               &f.fut_exception_tb, &f.fut_result, &f.fut_source_tb, &f.fut_cancel_msg,
                               &f.fut_cancelled_exc, &f.fut_awaited_by})
        r->traverse(visit, c);
}
// Empties each field with take() and hands the reference to `out` instead of releasing it here.
// Ownership moves to the caller, so no object is destroyed while the remaining fields are still
// being emptied. Empty fields add nothing.
void future_fields_clear(PyFuture& f, std::vector<ObjectHeader*>& out) {
    for (LockedRef* r : {&f.fut_loop, &f.fut_callback0, &f.fut_context0, &f.fut_callbacks, &f.fut_exception,
                         &f.fut_exception_tb, &f.fut_result, &f.fut_source_tb, &f.fut_cancel_msg,
                         &f.fut_cancelled_exc, &f.fut_awaited_by})
        if (ObjectHeader* o = r->take()) out.push_back(o);
}

// The unchecked payload access relies on these hooks being registered for PyFuture alone, in the
// DZ_DEFINE_PAYLOAD lines below. Registered for another payload type, they would read foreign
// memory.
void future_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    future_fields_traverse(*payload_unchecked<PyFuture>(o), visit, c);
}
void future_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    future_fields_clear(*payload_unchecked<PyFuture>(o), out);
}
// A task is a future with extra fields, so the shared future fields go first and the four task
// references follow. A new LockedRef in PyTask has to be added both here and in task_clear.
void task_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    PyTask& t = *payload_unchecked<PyTask>(o);
    future_fields_traverse(t, visit, c);
    for (const LockedRef* r : {&t.task_coro, &t.task_fut_waiter, &t.task_name, &t.task_context})
        r->traverse(visit, c);
}
void task_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyTask& t = *payload_unchecked<PyTask>(o);
    future_fields_clear(t, out);
    for (LockedRef* r : {&t.task_coro, &t.task_fut_waiter, &t.task_name, &t.task_context})
        if (ObjectHeader* x = r->take()) out.push_back(x);
}

// The iterator behind `await fut`. Its only state is the reference to the future: set means the
// wait is still in progress, empty means the iterator is exhausted, whether by a delivered result,
// throw() or close().
struct PyFutureIter {
    static const ObjectVTable vtable;
    LockedRef future;
};
void iter_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    payload_unchecked<PyFutureIter>(o)->future.traverse(visit, c);
}
// Emptying the field leaves the iterator in its ordinary exhausted state, so a later step still
// has a defined outcome, a StopIteration without a value.
void iter_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    if (ObjectHeader* f = payload_unchecked<PyFutureIter>(o)->future.take()) out.push_back(f);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyFuture, &future_traverse, &future_clear);
DZ_DEFINE_PAYLOAD(PyTask, &task_traverse, &task_clear);
DZ_DEFINE_PAYLOAD(PyFutureIter, &iter_traverse, &iter_clear);

// Gives the native future part of a Future or a Task, or null for anything else, including Python
// objects that only imitate the future protocol. Both payload types are tested because a task
// carries its own payload type. The pointer is not owning: the caller must keep `o` alive while
// using it.
PyFuture* future_of(ObjectHeader* o) {
    if (has_payload<PyFuture>(o)) return payload_unchecked<PyFuture>(o);
    if (has_payload<PyTask>(o)) return payload_unchecked<PyTask>(o);
    return nullptr;
}

// Asks for both the native payload and membership of the task class, so the cast below is valid
// and the object really is a task by type. Returns null otherwise, without setting an error.
PyTask* task_of(ObjectHeader* o) {
    if (!has_payload<PyTask>(o) || !object_is_instance_of_type(o, task_class())) return nullptr;
    return payload_unchecked<PyTask>(o);
}

// The state as outsiders may see it. COMPLETING is shown as PENDING because the outcome fields may
// be half written at that moment; a reader that sees FINISHED or CANCELLED can rely on them being
// complete.
uint8_t future_state(const PyFuture& f) {
    uint8_t s = f.fut_state.load(std::memory_order_seq_cst);
    return s == kFutureCompleting ? uint8_t(kFuturePending) : s;
}

// Claims the right to complete the future. It returns false if the future is already done and also
// while another thread is in COMPLETING. After true, the caller must reach
// future_finish_transition on every path, since nothing else moves the state on and the future
// would look pending for good.
bool future_begin_transition(PyFuture& f) {
    uint8_t expected = kFuturePending;
    // The strong form is needed because there is no retry loop: a spurious failure would be
    // reported as "invalid state" on a future that is still pending.
    return f.fut_state.compare_exchange_strong(expected, kFutureCompleting, std::memory_order_seq_cst);
}

// Publishes the final state. Call it only after a successful future_begin_transition and after the
// outcome fields are written, as readers start to use those fields once they see the new state.
void future_finish_transition(PyFuture& f, FutureState to) { f.fut_state.store(to, std::memory_order_seq_cst); }

// ---- shared helpers ------------------------------------------------------------------

CallResult<bool> truth_of(VirtualMachine& vm, ObjectHeader* o) {
    // The two singletons are compared by address, which spares the usual bool answers the general
    // truth protocol. Other objects go through object_is_true, which can fail.
    if (o == vm.ctx->true_value) return true;
    if (o == vm.ctx->false_value) return false;
    return object_is_true(vm, o);
}

// Calls a method with at most one keyword argument. The value is placed after the positional ones
// and named by a tuple. For call_soon(cb, fut, context=ctx) the array is {cb, fut, ctx}, nargs is
// 2 and kwnames is ("context",), so nargs must not count the keyword value.
ObjResult call_method_kw(VirtualMachine& vm, ObjectHeader* obj, std::string_view method, ObjectHeader* const* args,
                         size_t nargs, std::string_view kw_name, ObjectHeader* kw_value) {
    // A null keyword value means the keyword is left out entirely, which lets callers pass an
    // optional argument straight through.
    if (kw_value == nullptr) return call_method_by_name(vm, obj, method, args, nargs);
    DZ_TRY(OwnedRef fn, get_attr_str(vm, obj, method));
    std::vector<ObjectHeader*> all(args, args + nargs);
    all.push_back(kw_value);
    std::vector<OwnedRef> names;
    names.push_back(new_str(kw_name));
    OwnedRef kwnames = new_tuple_from_vec(std::move(names));
    return call_object(vm, fn.get(), all.data(), nargs, kwnames.get());
}

namespace {

// Copies the list items as owned references, so callers can run Python code while walking them
// even if the list changes meanwhile. An object that is not a list yields an empty vector.
std::vector<OwnedRef> snapshot(ObjectHeader* list) {
    PyList* l = list_payload(list);
    return l ? list_snapshot(*l) : std::vector<OwnedRef>();
}

OwnedRef or_none(VirtualMachine& vm, OwnedRef r) { return r ? std::move(r) : none_object(vm); }

// The top-level asyncio package after importing `submodule`.
ObjResult asyncio_package(VirtualMachine& vm, std::string_view submodule) { return import_module_str(vm, submodule); }

// Turns a Python-level self into the native future, or gives a TypeError. Methods can be called
// through the class with any object as self, so the check has to come before any field access.
CallResult<PyFuture*> future_downcast(VirtualMachine& vm, ObjectHeader* o) {
    PyFuture* f = future_of(o);
    if (!f) return new_downcast_type_error(vm, future_class(), o);
    return f;
}

// Raised when the loop field is empty, as it is between future_new and future_init, for instance
// in a subclass whose __init__ does not call the base one.
PyErr not_initialized(VirtualMachine& vm) { return new_runtime_error(vm, "Future object is not initialized."); }

// The loop, or the "not initialized" error.
ObjResult initialized_loop(VirtualMachine& vm, PyFuture& f) {
    OwnedRef loop = f.fut_loop.get();
    if (!loop) return not_initialized(vm);
    return loop;
}

}  // namespace

// Builds asyncio's InvalidStateError by looking the class up at run time. If the import or the
// lookup fails, or the name is not bound to a type, the caller gets a RuntimeError with the same
// message, so the message is kept in each of these cases. If constructing the exception fails,
// that error is returned instead.
PyErr new_invalid_state_error(VirtualMachine& vm, std::string_view msg) {
    auto fallback = [&](std::string_view) { return new_runtime_error(vm, msg); };
    ObjResult pkg = asyncio_package(vm, "asyncio.exceptions");
    if (pkg.is_err()) return fallback("import");
    ObjResult cls = get_attr_str(vm, pkg.take().get(), "InvalidStateError");
    if (cls.is_err()) return fallback("InvalidStateError not found");
    OwnedRef c = cls.take();
    if (!is_type(c.get())) return fallback("InvalidStateError is not a type");
    OwnedRef text = new_str(msg);
    ObjectHeader* arg = text.get();
    ObjResult e = call_object(vm, c.get(), &arg, 1);
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// Looks the class up anew on each call. Unlike new_invalid_state_error it has no substitute
// exception: a failed import is passed on, and a missing or non-type attribute becomes an error of
// its own. make_cancelled_error turns these into a RuntimeError.
ObjResult cancelled_error_class(VirtualMachine& vm) {
    DZ_TRY(OwnedRef pkg, asyncio_package(vm, "asyncio.exceptions"));
    ObjResult cls = get_attr_str(vm, pkg.get(), "CancelledError");
    if (cls.is_err()) return new_attribute_error(vm, "CancelledError not found");
    OwnedRef c = cls.take();
    if (!is_type(c.get())) return new_type_error(vm, "CancelledError is not a type");
    return c;
}

// Produces the exception to raise for a cancelled future. A stored exception is taken out of the
// field, so it is used at most once; later calls build a new CancelledError from the cancel
// message.
ObjResult make_cancelled_error(VirtualMachine& vm, PyFuture& f) {
    if (ObjectHeader* stored = f.fut_cancelled_exc.take()) {
        OwnedRef s = OwnedRef::adopt(stored);
        if (object_is_instance_of_type(s.get(), vm.ctx->exc_BaseException)) return s;
    }
    ObjResult cls = cancelled_error_class(vm);
    if (cls.is_err()) return PyErr(new_runtime_error(vm, "cancelled"));
    OwnedRef c = cls.take();
    OwnedRef msg = f.fut_cancel_msg.get();
    ObjectHeader* arg = msg.get();
    // Without a message the class is called with no arguments, so the exception has empty args and
    // not (None,). The null pointer in `arg` is never read in that case because the count is 0.
    return call_object(vm, c.get(), &arg, msg ? 1 : 0);
}

namespace {
// Queues cb(fut) on the future's loop within the given context; the callback is not run here. If
// the future has no loop there is nowhere to queue it, and the call succeeds without doing
// anything.
VoidResult future_call_soon(VirtualMachine& vm, ObjectHeader* fut, PyFuture& f, ObjectHeader* cb, ObjectHeader* ctx) {
    OwnedRef loop = f.fut_loop.get();
    if (!loop) return {};
    ObjectHeader* args[2] = {cb, fut};
    DZ_CHECK(call_method_kw(vm, loop.get(), "call_soon", args, 2, "context", ctx));
    return {};
}
}  // namespace

// Moves all stored callbacks to the loop, in the order first slot, then list. It must run after
// the final state is published, since the callbacks look at the outcome. A repeated call is
// harmless: take() has emptied the fields, so it finds only callbacks added since.
VoidResult schedule_future_callbacks(VirtualMachine& vm, ObjectHeader* fut, PyFuture& f) {
    std::vector<std::pair<OwnedRef, OwnedRef>> run;
    OwnedRef cb0 = OwnedRef::adopt(f.fut_callback0.take());
    // The context is taken after the callback. future_add_done_callback_impl stores the context
    // while it holds the callback's lock, so whoever takes a callback here also finds its context
    // in place.
    OwnedRef ctx0 = OwnedRef::adopt(f.fut_context0.take());
    if (cb0) run.emplace_back(std::move(cb0), std::move(ctx0));
    OwnedRef rest = OwnedRef::adopt(f.fut_callbacks.take());
    if (rest && is_list(rest.get())) {
        for (OwnedRef& item : snapshot(rest.get())) {
            // List entries are (callback, context) pairs. The length test guards the two item
            // reads below, and an entry of another shape is passed over.
            if (is_tuple(item.get()) && tuple_len(item.get()) > 1)
                run.emplace_back(OwnedRef::borrow(tuple_item(item.get(), 0)),
                                 OwnedRef::borrow(tuple_item(item.get(), 1)));
        }
    }
    // The calls into the loop come last, when no field lock is held and the fields are already
    // empty. Python code run by call_soon can therefore add callbacks to this same future without
    // a deadlock.
    for (auto& [cb, ctx] : run) DZ_CHECK(future_call_soon(vm, fut, f, cb.get(), ctx.get()));
    return {};
}

VoidResult report_to_exception_handler(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* context) {
    DZ_TRY(OwnedRef handler, get_attr_str(vm, loop, "call_exception_handler"));
    DZ_CHECK(call_one_arg(vm, handler.get(), context));
    return {};
}

// Records where the future was created, but only if the loop is in debug mode, as extracting a
// stack is costly. Each failure is dropped and leaves the field as it was: a missing debug aid
// must not make creating a future fail.
void capture_source_traceback(VirtualMachine& vm, PyFuture& f, ObjectHeader* loop) {
    ObjResult dbg = call_method0(vm, loop, "get_debug");
    if (dbg.is_err()) return;
    CallResult<bool> on = truth_of(vm, dbg.take().get());
    if (on.is_err() || !on.take()) return;
    ObjResult tb = import_module_str(vm, "traceback");
    if (tb.is_err()) return;
    ObjResult stack = call_method0(vm, tb.take().get(), "extract_stack");
    if (stack.is_err()) return;
    f.fut_source_tb.set(stack.take());
}

// Joins the split storage into one new list for `_callbacks`. With f in the first slot and [(g,
// c2)] in the list, the result is [(f, c1), (g, c2)]. It gives None when both places are empty,
// and changes to the returned list do not reach the future.
ObjResult future_callbacks_view(VirtualMachine& vm, PyFuture& f) {
    OwnedRef cb0 = f.fut_callback0.get();
    OwnedRef rest = f.fut_callbacks.get();
    if (!cb0 && !rest) return none_object(vm);
    std::vector<OwnedRef> items;
    if (cb0) items.push_back(new_tuple_pair(std::move(cb0), or_none(vm, f.fut_context0.get())));
    if (rest && is_list(rest.get()))
        for (OwnedRef& item : snapshot(rest.get())) items.push_back(std::move(item));
    return new_list_object(std::move(items));
}

// Registers fn, or queues it at once if the future is done. The first callback goes into a slot of
// its own, so the common case of a single callback needs neither a pair nor a list; further ones
// are kept as pairs in fut_callbacks.
ObjResult future_add_done_callback_impl(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* fn,
                                        ObjectHeader* context) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    DZ_CHECK(initialized_loop(vm, *f));
    OwnedRef ctx;
    if (context && context != vm.ctx->none_value) {
        ctx = OwnedRef::borrow(context);
    } else {
        // With no context given, the callback gets a copy of the context current at registration,
        // so it sees the context variables as they are now and not as they are when the loop runs
        // it.
        DZ_TRY(ctx, call_copy_context(vm));
    }
    if (future_state(*f) != kFuturePending) {
        // Even on a finished future the callback goes through the loop, so the caller can rely on
        // fn not being run directly by this method.
        DZ_CHECK(future_call_soon(vm, self, *f, fn, ctx.get()));
        return none_object(vm);
    }
    bool placed = false;
    {
        // The test for an empty slot and the store share one lock. Otherwise two threads could
        // both find the slot empty and one callback would overwrite the other.
        MutexGuard g(f->fut_callback0.lock);
        if (!f->fut_callback0.ref) {
            f->fut_callback0.ref = OwnedRef::borrow(fn).release();
            f->fut_context0.set(ctx.clone());
            placed = true;
        }
    }
    if (!placed) {
        // The pair is built before the lock is taken, which keeps allocation out of the locked
        // section for the usual append.
        OwnedRef pair = new_tuple_pair(OwnedRef::borrow(fn), ctx.clone());
        // Declared outside the locked block on purpose. It receives whatever non-list value the
        // field held, and that is released only after the lock is gone, because releasing an
        // object can run arbitrary code.
        OwnedRef fresh;
        {
            MutexGuard g(f->fut_callbacks.lock);
            if (f->fut_callbacks.ref && is_list(f->fut_callbacks.ref)) {
                list_append_locked(*list_payload(f->fut_callbacks.ref), std::move(pair));
            } else {
                std::vector<OwnedRef> one;
                one.push_back(std::move(pair));
                fresh = OwnedRef::adopt(f->fut_callbacks.ref);
                f->fut_callbacks.ref = new_list_object(std::move(one)).release();
            }
        }
    }
    // A completion that raced with this call may have taken the callbacks
    // before the new one was stored: hand over what is left.
    if (future_state(*f) != kFuturePending && f->fut_state.load() != kFutureCompleting)
        DZ_CHECK(schedule_future_callbacks(vm, self, *f));
    return none_object(vm);
}

// Tells the loop's exception handler that a future is going away with an exception nobody asked
// for. The context dictionary uses the keys asyncio handlers expect, and the message reads like
// "Future exception was never retrieved". With no exception or no loop there is nothing to report.
VoidResult report_unretrieved_exception(VirtualMachine& vm, ObjectHeader* self, PyFuture& f) {
    OwnedRef exc = f.fut_exception.get();
    OwnedRef loop = f.fut_loop.get();
    if (!exc || !loop) return {};
    OwnedRef d = new_dict_object();
    std::string msg = type_short_name(self->type_obj()) + " exception was never retrieved";
    OwnedRef text = new_str(msg);
    DZ_CHECK(set_item_str(vm, d.get(), "message", text.get()));
    DZ_CHECK(set_item_str(vm, d.get(), "exception", exc.get()));
    DZ_CHECK(set_item_str(vm, d.get(), "future", self));
    if (OwnedRef tb = f.fut_source_tb.get()) DZ_CHECK(set_item_str(vm, d.get(), "source_traceback", tb.get()));
    (void)report_to_exception_handler(vm, loop.get(), d.get());
    // The handler's own failure is discarded above: this runs during finalisation, where there is
    // no caller to receive it. Only errors from building the dictionary are returned.
    return {};
}

// Text for the inside of the repr. It prefers asyncio's Python helper and falls back to the
// `_state` attribute, then to fixed words, so a broken or half-loaded asyncio still gives a
// printable future.
ObjResult future_repr_info(VirtualMachine& vm, ObjectHeader* fut) {
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    auto words = [&]() -> ObjResult {
        OwnedRef mod;
        // Looks in sys.modules first and imports only if the module is absent there. A lookup
        // error is treated like a missing entry.
        ObjResult m = mapping_get_opt(vm, modules.get(), intern_str("asyncio.base_futures"));
        if (!m.is_err()) mod = m.take();
        if (!mod) {
            DZ_TRY(OwnedRef pkg, import_module_str(vm, "asyncio.base_futures"));
            DZ_TRY(mod, get_attr_str(vm, pkg.get(), "base_futures"));
        }
        DZ_TRY(OwnedRef fn, get_attr_str(vm, mod.get(), "_future_repr_info"));
        DZ_TRY(OwnedRef list, call_one_arg(vm, fn.get(), fut));
        // The empty reference means "no usable text" without being an error; the check after
        // words() sends it to the same fallback as a failure.
        if (!is_list(list.get())) return OwnedRef();
        std::string out;
        bool first = true;
        // Joins the parts with single spaces, for example "pending" and "cb=[f()]" into "pending
        // cb=[f()]". A part whose str() fails is left out, and `first` makes sure no stray leading
        // space remains.
        for (OwnedRef& item : snapshot(list.get())) {
            ObjResult s = object_str(vm, item.get());
            if (s.is_err()) continue;
            if (!first) out += ' ';
            out += as_wtf8(s.take().get());
            first = false;
        }
        return new_str(out);
    };
    ObjResult w = words();
    if (!w.is_err()) {
        OwnedRef text = w.take();
        if (text) return text;
    }
    ObjResult state = get_attr_str(vm, fut, "_state");
    if (state.is_err()) return new_str("state=unknown");
    ObjResult s = object_str(vm, state.take().get());
    if (s.is_err()) return new_str("unknown");
    return s.take();
}

namespace {

// ---- Future: slots ------------------------------------------------------------------

ObjResult future_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, future_class()));
    // The instance dictionary is created only for classes that carry the flag, which is asked of
    // `cls` since it can be a subclass.
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyFuture>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    gc_track(obj.get());
    return obj;
}

// Only the keyword `loop` is accepted as input. If it is absent or None, the current event loop is
// used, and failing to get one fails the construction. Setting fut_loop is what makes the future
// count as initialised for the other methods.
VoidResult future_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (args.npos() != 0) {
        args.clear();
        return new_type_error(vm, "Future() takes no positional arguments");
    }
    OwnedRef loop = args.kwargs.take("loop");
    args.clear();
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    if (!loop || loop.get() == vm.ctx->none_value) {
        DZ_TRY(loop, get_event_loop(vm));
    }
    f->fut_loop.set(loop.clone());
    capture_source_traceback(vm, *f, loop.get());
    return {};
}

ObjResult future_repr(VirtualMachine& vm, ObjectHeader* self) {
    std::string name = type_short_name(self->type_obj());
    // A future can contain itself, say as an item of its own result. The guard cuts the recursion
    // off, and the inner occurrence is printed as "<Future ...>".
    if (!repr_guard_enter(self)) return new_str("<" + name + " ...>");
    ObjResult info = future_repr_info(vm, self);
    // The guard is left before the result is checked for an error. An early return in between
    // would leave the object marked as being printed, and later reprs would show only the short
    // form.
    repr_guard_leave(self);
    DZ_TRY(OwnedRef text, std::move(info));
    return new_str("<" + name + " " + std::string(as_wtf8(text.get())) + ">");
}

// A cheap test for whether the finaliser has work to do, with the same conditions as
// future_finalize. The two must be changed together, or reports are lost or finalisers run for
// nothing.
bool future_del_needed(ObjectHeader* self) {
    PyFuture* f = future_of(self);
    return f && f->fut_log_tb.load() && future_state(*f) != kFutureCancelled;
}

// fut_log_tb is 1 only from set_exception() until someone retrieves the exception or switches
// logging off, so a report means that nobody looked at the failure.
VoidResult future_finalize(VirtualMachine& vm, ObjectHeader* self) {
    PyFuture* f = future_of(self);
    if (!f || !f->fut_log_tb.load() || future_state(*f) == kFutureCancelled) return {};
    return report_unretrieved_exception(vm, self, *f);
}

// ---- Future: methods ----------------------------------------------------------------

struct FutureSelf {
    OwnedRef self;
    PyFuture* f;
};
CallResult<FutureSelf> bind_future_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyFuture * f, future_downcast(vm, self.get()));
    return FutureSelf{std::move(self), f};
}
// Opens a method that takes only self. It needs `vm`, `args` and `d` in scope, declares `self` and
// `f`, and returns from the enclosing function if binding or the type check fails. Being several
// statements, it cannot serve as the body of an unbraced `if`.
#define FUTURE_SELF(binder_expr)                               \
    DZ_TRY(FutureSelf fs_, bind_future_self(vm, args, d));     \
    OwnedRef self = std::move(fs_.self);                       \
    PyFuture* f = fs_.f

// Returns the result, or raises the stored exception or a CancelledError. Reading the outcome
// after the switch is sound because only FINISHED gets past it, and that state is published after
// the fields are written.
ObjResult fut_result(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    switch (future_state(*f)) {
        case kFuturePending: return new_invalid_state_error(vm, "Result is not ready.");
        case kFutureCancelled: {
            DZ_TRY(OwnedRef e, make_cancelled_error(vm, *f));
            return PyErr(std::move(e));
        }
        default: break;
    }
    // The caller is about to see the outcome, so the exception no longer counts as unretrieved and
    // the finaliser stays silent.
    f->fut_log_tb.store(0);
    if (OwnedRef exc = f->fut_exception.get()) {
        // Puts back the traceback saved by set_exception(). Each raise adds frames to the
        // exception object, so without the reset repeated result() calls would show an ever longer
        // traceback.
        if (OwnedRef tb = f->fut_exception_tb.get()) DZ_CHECK(set_attr(vm, exc.get(), intern_str("__traceback__"), tb.get()));
        return PyErr(std::move(exc));
    }
    return or_none(vm, f->fut_result.get());
}

// Returns the stored exception as a value, or None if the future finished with a result. A
// cancelled future raises here instead of returning the CancelledError. Asking also marks the
// exception as retrieved.
ObjResult fut_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    switch (future_state(*f)) {
        case kFuturePending: return new_invalid_state_error(vm, "Exception is not set.");
        case kFutureCancelled: {
            DZ_TRY(OwnedRef e, make_cancelled_error(vm, *f));
            return PyErr(std::move(e));
        }
        default: break;
    }
    f->fut_log_tb.store(0);
    return or_none(vm, f->fut_exception.get());
}

ObjResult fut_set_result(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyFuture * f, future_downcast(vm, pair.first.get()));
    DZ_CHECK(initialized_loop(vm, *f));
    // From here to future_finish_transition there must be no early return. The checks that can
    // fail come before the claim, and scheduling, which runs Python code, comes after publication.
    if (!future_begin_transition(*f)) return new_invalid_state_error(vm, "invalid state");
    f->fut_result.set(std::move(pair.second));
    future_finish_transition(*f, kFutureFinished);
    DZ_CHECK(schedule_future_callbacks(vm, pair.first.get(), *f));
    return none_object(vm);
}

// Accepts an exception instance or class. All validation and conversion is done before the state
// is claimed, since creating an exception can run Python code and fail, and a failure after the
// claim would leave the future stuck in COMPLETING.
ObjResult fut_set_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    ObjectHeader* self = pair.first.get();
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    DZ_CHECK(initialized_loop(vm, *f));
    // An early test, so that a future already done is refused before an exception class is called.
    // It claims nothing; the binding decision is the transition further down.
    if (future_state(*f) != kFuturePending) return new_invalid_state_error(vm, "invalid state");
    OwnedRef exc = std::move(pair.second);
    if (is_type(exc.get())) {
        DZ_TRY(exc, call_no_args(vm, exc.get()));
    }
    if (!object_is_instance_of_type(exc.get(), vm.ctx->exc_BaseException))
        return new_type_error(vm, "exception must be a BaseException, not " + type_short_name(exc->type_obj()));
    // A StopIteration raised out of an await would be taken for the normal end of the iterator, so
    // it is replaced by a RuntimeError. The original stays reachable as both cause and context.
    if (object_is_instance_of_type(exc.get(), vm.ctx->exc_StopIteration)) {
        PyErr wrapped =
            new_runtime_error(vm, "StopIteration interacts badly with generators and cannot be raised into a Future");
        OwnedRef rt = std::move(wrapped).take();
        exception_set_cause(rt.get(), exc.get());
        exception_set_context(rt.get(), exc.get());
        exc = std::move(rt);
    }
    // The constructor called above may itself have completed this future, or another thread may
    // have, so the state is claimed by compare-and-swap even after the earlier test.
    if (!future_begin_transition(*f)) return new_invalid_state_error(vm, "invalid state");
    if (OwnedRef tb = exception_get_traceback(exc.get())) f->fut_exception_tb.set(std::move(tb));
    f->fut_exception.set(std::move(exc));
    // Set before the final state is published. A thread that sees FINISHED and retrieves the
    // exception clears the flag, and a store made after that would wrongly switch the report on
    // again.
    f->fut_log_tb.store(1);
    future_finish_transition(*f, kFutureFinished);
    DZ_CHECK(schedule_future_callbacks(vm, self, *f));
    return none_object(vm);
}

ObjResult fut_add_done_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds 2 and 2 count self and fn. `context` can only be given by keyword and is null
    // when absent, which the implementation treats like None.
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef fn = b.required();
    OwnedRef context = b.keyword_only("context");
    DZ_CHECK(b.finish());
    return future_add_done_callback_impl(vm, self.get(), fn.get(), context.get());
}

// Identity is tried first, which avoids running a custom __eq__ for the same object. Equality is
// still needed: each access to obj.method makes a new bound method, equal to the earlier one but
// not identical.
CallResult<bool> callback_matches(VirtualMachine& vm, ObjectHeader* stored, ObjectHeader* fn) {
    if (stored == fn) return true;
    return objects_equal(vm, stored, fn);
}

// Removes every stored entry equal to fn and returns how many there were. With fn in the first
// slot and a list of callbacks [g, fn], `cleared` is 1, `removed` is 1, `kept` holds g's pair, and
// the answer is 2.
ObjResult fut_remove_done_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyFuture * f, future_downcast(vm, pair.first.get()));
    ObjectHeader* fn = pair.second.get();
    DZ_CHECK(initialized_loop(vm, *f));
    int64_t cleared = 0, removed = 0;
    if (OwnedRef cb0 = f->fut_callback0.get()) {
        DZ_TRY(bool m, callback_matches(vm, cb0.get(), fn));
        if (m) {
            OwnedRef a = OwnedRef::adopt(f->fut_callback0.take());
            OwnedRef b = OwnedRef::adopt(f->fut_context0.take());
            cleared = 1;
        }
    }
    OwnedRef list = f->fut_callbacks.get();
    if (!list || !is_list(list.get())) return new_int_i64(cleared);
    std::vector<OwnedRef> kept;
    for (size_t i = 0;; ++i) {
        // The list is read again on each pass because the comparison can run Python code that
        // changes it. The bound is checked against the new snapshot, so a list that has shrunk
        // ends the loop and does not lead to a read past its end.
        OwnedRef cur = f->fut_callbacks.get();
        if (!cur || !is_list(cur.get())) break;
        std::vector<OwnedRef> items = snapshot(cur.get());
        if (i >= items.size()) break;
        ObjectHeader* item = items[i].get();
        ObjectHeader* cb = is_tuple(item) && tuple_len(item) > 0 ? tuple_item(item, 0) : item;
        DZ_TRY(bool m, callback_matches(vm, cb, fn));
        if (m)
            ++removed;
        else
            kept.push_back(std::move(items[i]));
    }
    if (kept.empty())
        OwnedRef gone = OwnedRef::adopt(f->fut_callbacks.take());
    else
        f->fut_callbacks.set(new_list_object(std::move(kept)));
    return new_int_i64(cleared + removed);
}

ObjResult fut_cancel(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef msg = b.pos_or_kw("msg");
    DZ_CHECK(b.finish());
    DZ_TRY(PyFuture * f, future_downcast(vm, self.get()));
    // An explicit None is treated like no message, so the CancelledError is later built without
    // arguments in both cases.
    if (msg && msg.get() == vm.ctx->none_value) msg.reset();
    DZ_CHECK(initialized_loop(vm, *f));
    // The future is already done or being completed, so cancelling has no effect and the answer is
    // False. Logging is switched off all the same: a caller that tried to cancel is taken to have
    // no more interest in the exception.
    if (!future_begin_transition(*f)) {
        f->fut_log_tb.store(0);
        return bool_object(vm, false);
    }
    f->fut_cancel_msg.set(std::move(msg));
    future_finish_transition(*f, kFutureCancelled);
    DZ_CHECK(schedule_future_callbacks(vm, self.get(), *f));
    return bool_object(vm, true);
}

ObjResult fut_cancelled(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    return bool_object(vm, future_state(*f) == kFutureCancelled);
}

ObjResult fut_done(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    return bool_object(vm, future_state(*f) != kFuturePending);
}

ObjResult fut_get_loop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    return initialized_loop(vm, *f);
}

ObjResult fut_make_cancelled_error(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    return make_cancelled_error(vm, *f);
}

ObjResult fut_await(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    FUTURE_SELF(bind_one_argument(vm, args, d));
    (void)f;
    return new_future_iter(self.get());
}

// Makes `iter(fut)` and `yield from fut` work the same way as `await fut`: both routes end in
// new_future_iter.
ObjResult future_iter_slot(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(future_downcast(vm, self));
    return new_future_iter(self);
}

// ---- Future: properties --------------------------------------------------------------

template <LockedRef PyFuture::*Field>
ObjResult field_getter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    return or_none(vm, (f->*Field).get());
}

ObjResult state_getter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    // Indexed by the numeric state, so the order must match the FutureState values. COMPLETING
    // needs no entry because future_state reports it as PENDING.
    static const char* const names[] = {"PENDING", "CANCELLED", "FINISHED"};
    return new_str(names[future_state(*f)]);
}

ObjResult blocking_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    return bool_object(vm, f->fut_blocking.load() != 0);
}
// Python code sets this flag when it drives futures itself. A null value stands for `del`, which
// is refused because the flag must have a value at all times.
VoidResult blocking_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    if (!value) return new_attribute_error(vm, "cannot delete attribute");
    DZ_TRY(bool v, arg_to_bool(vm, value));
    f->fut_blocking.store(v ? 1 : 0);
    return {};
}

ObjResult log_tb_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    return bool_object(vm, f->fut_log_tb.load() != 0);
}
VoidResult log_tb_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    if (!value) return new_attribute_error(vm, "cannot delete attribute");
    DZ_TRY(bool v, arg_to_bool(vm, value));
    // Code may silence the report but not request it: the flag is raised only by set_exception(),
    // together with an exception to report.
    if (v) return new_value_error(vm, "_log_traceback can only be set to False");
    f->fut_log_tb.store(0);
    return {};
}

VoidResult cancel_message_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    f->fut_cancel_msg.set(OwnedRef::borrow(value));
    return {};
}

ObjResult callbacks_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    return future_callbacks_view(vm, *f);
}

// Shows who awaits this future as None or a set. Internally a single awaiter is stored bare and a
// set is used only once fut_awaited_by_is_set is raised, so the bare form is wrapped in a new set
// here, while a real set is returned as it is.
ObjResult awaited_by_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFuture * f, future_downcast(vm, self));
    OwnedRef v = f->fut_awaited_by.get();
    if (!v) return none_object(vm);
    if (f->fut_awaited_by_is_set.load()) return v;
    DZ_TRY(OwnedRef s, call_no_args(vm, vm.ctx->set_type));
    // The cast passes the OwnedRef as a one-element argument array, which relies on OwnedRef being
    // laid out as just the object pointer. A further member in that class would break this line.
    DZ_CHECK(call_method_by_name(vm, s.get(), "add", reinterpret_cast<ObjectHeader* const*>(&v), 1));
    return s;
}

// The flags must agree with how each function binds its arguments: kNoArgs goes with binding self
// alone, kOne with self and one value, kFastKw with an ArgBinder that accepts keywords.
constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// In the doc strings the part before "--" follows CPython's convention for text signatures, which
// introspection reads apart from the description. The separator and the blank line after it have
// to stay intact.
const PyMethodDef kFutureMethods[] = {
    {"result", &fut_result, kNoArgs, "result($self, /)\n--\n\nReturn the result this future represents."},
    {"exception", &fut_exception, kNoArgs, "exception($self, /)\n--\n\nReturn the exception that was set on this future."},
    {"set_result", &fut_set_result, kOne, "set_result($self, result, /)\n--\n\nMark the future done and set its result."},
    {"set_exception", &fut_set_exception, kOne,
     "set_exception($self, exception, /)\n--\n\nMark the future done and set an exception."},
    {"add_done_callback", &fut_add_done_callback, kFastKw,
     "add_done_callback($self, fn, /, *, context=<unrepresentable>)\n--\n\nAdd a callback to be run when the future becomes done."},
    {"remove_done_callback", &fut_remove_done_callback, kOne,
     "remove_done_callback($self, fn, /)\n--\n\nRemove all instances of a callback from the \"call when done\" list."},
    {"cancel", &fut_cancel, kFastKw, "cancel($self, /, msg=None)\n--\n\nCancel the future and schedule callbacks."},
    {"cancelled", &fut_cancelled, kNoArgs, "cancelled($self, /)\n--\n\nReturn True if the future was cancelled."},
    {"done", &fut_done, kNoArgs, "done($self, /)\n--\n\nReturn True if the future is done."},
    {"get_loop", &fut_get_loop, kNoArgs, "get_loop($self, /)\n--\n\nReturn the event loop the Future is bound to."},
    {"_make_cancelled_error", &fut_make_cancelled_error, kNoArgs,
     "_make_cancelled_error($self, /)\n--\n\nCreate the CancelledError to raise if the Future is cancelled."},
    {"__await__", &fut_await, kNoArgs, "__await__($self, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

// The Python half of asyncio reads these underscore names, so they are an interface and not mere
// debugging aids. A property registered with one function has no setter; only the blocking flag,
// the cancel message and the logging flag can be assigned.
void add_future_properties(ObjectHeader* cls) {
    add_property(cls, "_source_traceback", &field_getter<&PyFuture::fut_source_tb>);
    add_property(cls, "_result", &field_getter<&PyFuture::fut_result>);
    add_property(cls, "_state", &state_getter);
    add_property(cls, "_asyncio_future_blocking", &blocking_get, &blocking_set);
    add_property(cls, "_exception", &field_getter<&PyFuture::fut_exception>);
    add_property(cls, "_cancel_message", &field_getter<&PyFuture::fut_cancel_msg>, &cancel_message_set);
    add_property(cls, "_loop", &field_getter<&PyFuture::fut_loop>);
    add_property(cls, "_callbacks", &callbacks_get);
    add_property(cls, "_log_traceback", &log_tb_get, &log_tb_set);
    add_property(cls, "_asyncio_awaited_by", &awaited_by_get);
}

// ---- FutureIter ----------------------------------------------------------------------

CallResult<PyFutureIter*> iter_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* it = payload_of<PyFutureIter>(o);
    if (!it) return new_downcast_type_error(vm, future_iter_class(), o);
    return it;
}

// One step: the future while it is pending (and newly marked blocking),
// else the StopIteration that carries its result.
ObjResult iter_step(VirtualMachine& vm, PyFutureIter& it) {
    OwnedRef fut = it.future.get();
    if (!fut) return new_stop_iteration(vm, nullptr);
    PyFuture* native = future_of(fut.get());
    bool blocking;
    // Native futures are read directly. Others are handled through their attributes, and a missing
    // `_asyncio_future_blocking` counts as false, while any other error from the lookup is passed
    // on.
    if (native) {
        blocking = native->fut_blocking.load() != 0;
    } else {
        ObjResult attr = get_attr_str(vm, fut.get(), "_asyncio_future_blocking");
        if (attr.is_err()) {
            PyErr e = attr.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
            blocking = false;
        } else {
            DZ_TRY(blocking, truth_of(vm, attr.take().get()));
        }
    }
    // done() is called by name even for native futures, so an override in a Python subclass is
    // respected.
    DZ_TRY(OwnedRef done_obj, call_method0(vm, fut.get(), "done"));
    DZ_TRY(bool done, truth_of(vm, done_obj.get()));
    if (!done) {
        // The flag is still up from an earlier step and the future is not done, so whoever resumed
        // the iterator did not handle the yielded future. Yielding it again could repeat without
        // end, so this is an error.
        if (blocking) return new_runtime_error(vm, "await wasn't used with future");
        if (native)
            native->fut_blocking.store(1);
        else
            DZ_CHECK(set_attr(vm, fut.get(), intern_str("_asyncio_future_blocking"), vm.ctx->true_value));
        return fut;
    }
    // The iterator lets go of the future before result() is called, so it is exhausted even if
    // result() raises. The local `fut` keeps the object alive for the call.
    OwnedRef gone = OwnedRef::adopt(it.future.take());
    DZ_TRY(OwnedRef result, call_method0(vm, fut.get(), "result"));
    // The result travels inside a StopIteration, which is how an iterator hands the value of an
    // `await` or `yield from` expression back to the waiting frame.
    return make_stop_iteration(vm, result.get());
}

ObjResult iter_self(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

// The slot form of a step. An empty reference means plain exhaustion, so a StopIteration without
// args is turned into that; one that carries a value stays an error, since the value would be lost
// otherwise.
ObjResult future_iter_next(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFutureIter * it, iter_downcast(vm, self));
    ObjResult r = iter_step(vm, *it);
    if (r.is_err()) {
        // A StopIteration without a value ends the iteration quietly.
        PyErr e = r.take_err();
        if (exception_matches(e.get(), vm.ctx->exc_StopIteration)) {
            OwnedRef a = exception_args(e.get());
            if (!a || tuple_len(a.get()) == 0) return OwnedRef();
        }
        return e;
    }
    return r;
}

ObjResult it_send(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyFutureIter * it, iter_downcast(vm, pair.first.get()));
    // The value sent in is bound but not used: a future has no use for input, so send(x) acts like
    // next(). Unlike the slot, it lets a StopIteration without a value through as an exception.
    return iter_step(vm, *it);
}

// Ends the wait and raises the given exception at the caller. It accepts the modern throw(exc) and
// the older throw(type, value, traceback); the bounds 2 and 4 include self.
ObjResult it_throw(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef typ = b.required();
    OwnedRef val = b.optional();
    OwnedRef tb = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFutureIter * it, iter_downcast(vm, self.get()));
    // Tests whether the arguments were passed, not whether they are None, so throw(E, None) warns
    // too. If warnings are configured to be errors, the method returns here with the future still
    // attached.
    if (val || tb)
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning,
                      "the (type, val, tb) signature of throw() is deprecated, use throw(val) instead", 1));
    // The future is dropped before the remaining arguments are checked, so the iterator is
    // exhausted even when the call ends in one of the TypeErrors below.
    OwnedRef gone = OwnedRef::adopt(it->future.take());
    ObjectHeader* none = vm.ctx->none_value;
    bool has_tb = tb && tb.get() != none;
    if (has_tb && !object_is_instance_of_type(tb.get(), vm.ctx->traceback_type))
        return new_type_error(vm, "throw() third argument must be a traceback object, not '" +
                                      type_short_name(tb->type_obj()) + "'");
    bool no_val = !val || val.get() == none;
    OwnedRef exc;
    // A class is made into an instance in one of three ways: throw(ValueError) calls ValueError(),
    // throw(ValueError, e) with e already a ValueError uses e itself, and throw(ValueError, "x")
    // calls ValueError("x").
    if (is_type(typ.get())) {
        if (!type_mro_contains(typ.get(), vm.ctx->exc_BaseException))
            return new_type_error(vm, "exceptions must be classes or instances deriving from BaseException, not type");
        if (no_val) {
            DZ_TRY(exc, call_no_args(vm, typ.get()));
        } else if (object_is_instance_of_type(val.get(), typ.get())) {
            exc = val.clone();
        } else {
            DZ_TRY(exc, call_one_arg(vm, typ.get(), val.get()));
        }
        // Calling a class can return any object, because __new__ may be overridden. Raising needs
        // a real exception, so the outcome is checked and not assumed from the class.
        if (!object_is_instance_of_type(exc.get(), vm.ctx->exc_BaseException)) {
            DZ_TRY(OwnedRef r, object_repr(vm, typ.get()));
            return new_type_error(vm, "calling " + std::string(as_wtf8(r.get())) +
                                          " should have returned an instance of BaseException, not " +
                                          type_short_name(exc->type_obj()));
        }
    } else if (object_is_instance_of_type(typ.get(), vm.ctx->exc_BaseException)) {
        // An instance already carries its arguments, so a second value would be ambiguous. None is
        // accepted, which permits throw(exc, None, tb).
        if (!no_val) return new_type_error(vm, "instance exception may not have a separate value");
        exc = typ.clone();
    } else {
        return new_type_error(vm, "exceptions must be classes or instances deriving from BaseException, not " +
                                      type_short_name(typ->type_obj()));
    }
    if (has_tb) DZ_CHECK(set_attr(vm, exc.get(), intern_str("__traceback__"), tb.get()));
    return PyErr(std::move(exc));
}

ObjResult it_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyFutureIter * it, iter_downcast(vm, self.get()));
    // Closing only drops the future; it does not cancel it, and other waiters are unaffected.
    // Closing twice does no harm, as the second take() finds nothing.
    OwnedRef gone = OwnedRef::adopt(it->future.take());
    return none_object(vm);
}

const PyMethodDef kFutureIterMethods[] = {
    {"send", &it_send, kOne, "send($self, value, /)\n--\n\n"},
    {"throw", &it_throw, methflags::METHOD | methflags::FASTCALL, "throw($self, type, value=None, traceback=None, /)\n--\n\n"},
    {"close", &it_close, kNoArgs, "close($self, /)\n--\n\n"},
};

}  // namespace

// The way to create the iterator from native code; the class itself refuses instantiation from
// Python. It takes its own reference to the future, so the caller keeps its own, and the future is
// stored before the collector learns of the object.
ObjResult new_future_iter(ObjectHeader* fut) {
    OwnedRef it = alloc_emplace<PyFutureIter>(OwnedRef::borrow(future_iter_class()));
    payload_unchecked<PyFutureIter>(it.get())->future.set(OwnedRef::borrow(fut));
    gc_track(it.get());
    return it;
}

ObjectHeader* future_class() {
    // A function-local static: the class is built on the first call, and C++ guarantees that this
    // happens once even if several threads arrive together. Later calls return the same pointer,
    // so class checks by address stay valid.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_asyncio.Future";
        rec.doc = "asyncio.Future implementation";
        // BASETYPE allows Python subclasses, which is why the code above asks the actual type for
        // its name and its dictionary flag instead of assuming this class.
        rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
        rec.basic_size = sizeof(PyFuture);
        rec.tp_new = &future_new;
        rec.tp_init = &future_init;
        rec.tp_repr = &future_repr;
        rec.tp_iter = &future_iter_slot;
        rec.tp_del = &future_finalize;
        rec.tp_del_needed = &future_del_needed;
        rec.methods = kFutureMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kFutureMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_future_properties(c);
        finish_type_init(c, "_asyncio");
        return c;
    }();
    return cls;
}

ObjectHeader* future_iter_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_asyncio.FutureIter";
        // No tp_new and no BASETYPE: instances come from new_future_iter alone, so the future
        // field is set before Python code can see an iterator.
        rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(PyFutureIter);
        // An iterator returns itself from iter(), so `yield from` can take either a future or the
        // iterator that __await__ returned.
        rec.tp_iter = &iter_self;
        rec.tp_iternext = &future_iter_next;
        rec.methods = kFutureIterMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kFutureIterMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_asyncio");
        return c;
    }();
    return cls;
}

}  // namespace dz
