// Stepping a task: one send or throw into its coroutine, inside the task's
// context and with the task as the thread's current task, then acting on
// what the coroutine did. A coroutine that yields a blocking future gets a
// wakeup callback on it; one that yields None is stepped again from the
// loop's queue; anything else finishes the task with a RuntimeError at once.
// The two wrapper classes carry a task through the loop's callback queue.
#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "modules/asyncio/asyncio_internal.h"
#include "modules/asyncio/context.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "vm/exceptions/exception.h"
#include "vm/gen/coro.h"

namespace dz {

namespace {

// Queued on the loop to run one step, and called without arguments. The reference keeps the task
// alive in the queue. The collector can empty it, so the methods below test it for null before
// use.
struct TaskStepMethWrapper {
    static const ObjectVTable vtable;
    LockedRef task;
};
// Registered as a done callback on the awaited future, which passes itself as the argument. As a
// separate type it does not match the shortcut in loop_call_soon, which is meant for step
// wrappers.
struct TaskWakeupMethWrapper {
    static const ObjectVTable vtable;
    LockedRef task;
};

// The collector has to see this reference because a waiting task forms a cycle: the task holds the
// future, the future's callbacks hold the wrapper, and the wrapper holds the task.
template <class W>
void wrapper_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    payload_unchecked<W>(o)->task.traverse(visit, c);
}
// The reference is taken out of the field and given to the caller's list instead of being released
// here, so no finaliser runs in the middle of clearing.
template <class W>
void wrapper_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    if (ObjectHeader* t = payload_unchecked<W>(o)->task.take()) out.push_back(t);
}

}  // namespace

DZ_DEFINE_PAYLOAD(TaskStepMethWrapper, &wrapper_traverse<TaskStepMethWrapper>, &wrapper_clear<TaskStepMethWrapper>);
DZ_DEFINE_PAYLOAD(TaskWakeupMethWrapper, &wrapper_traverse<TaskWakeupMethWrapper>,
                  &wrapper_clear<TaskWakeupMethWrapper>);

namespace {

// The task is stored before the wrapper is tracked, so the collector first sees it complete.
template <class W>
OwnedRef new_wrapper(ObjectHeader* cls, ObjectHeader* task) {
    OwnedRef w = alloc_emplace<W>(OwnedRef::borrow(cls));
    payload_unchecked<W>(w.get())->task.set(OwnedRef::borrow(task));
    gc_track(w.get());
    return w;
}

// Ends the task with a RuntimeError of `msg`.
VoidResult finish_with_error(VirtualMachine& vm, ObjectHeader* task, PyTask& t, const std::string& msg) {
    // A false answer means that the task could not be claimed for finishing, and nothing is
    // changed. Between begin and finish the outcome is filled in, so the finished state becomes
    // visible only with its exception in place.
    if (!future_begin_transition(t)) return {};
    PyErr e = new_runtime_error(vm, msg);
    t.fut_exception.set(std::move(e).take());
    future_finish_transition(t, kFutureFinished);
    // Callbacks are queued after the state change, because they may ask the task for its outcome.
    DZ_CHECK(schedule_future_callbacks(vm, task, t));
    return unregister_task(vm, task);
}

// If the class cannot be obtained the answer is no and that error is dropped, so the exception is
// then treated like any other.
bool is_cancelled_error(VirtualMachine& vm, ObjectHeader* exc) {
    ObjResult cls = cancelled_error_class(vm);
    if (cls.is_err()) return false;
    return object_is_instance_of_type(exc, cls.take().get());
}

// The coroutine raised `exc` (StopIteration when it returned). Returns the
// exception to raise from the step (KeyboardInterrupt, SystemExit), null,
// or an error.
ObjResult handle_exception(VirtualMachine& vm, ObjectHeader* task, PyTask& t, ObjectHeader* exc) {
    CoreContext& c = *vm.ctx;
    // These two are recorded as the task's exception like any other, in the last branch below, and
    // are then also returned so that the step raises them and they reach the loop's caller.
    bool reraise = object_is_instance_of_type(exc, c.exc_KeyboardInterrupt) ||
                   object_is_instance_of_type(exc, c.exc_SystemExit);
    if (object_is_instance_of_type(exc, c.exc_StopIteration)) {
        // task_step cleared the flag before running the coroutine, so a flag found now was set
        // during this step. The request wins over the return value: the value is discarded and the
        // task ends cancelled. The exchange reads and clears in one operation, so the request is
        // used once.
        if (t.task_must_cancel.exchange(0)) {
            ObjResult ce = make_cancelled_error(vm, t);
            if (future_begin_transition(t)) {
                // If the error object could not be built, the task is still marked cancelled, just
                // without a stored exception.
                if (!ce.is_err()) t.fut_cancelled_exc.set(ce.take());
                future_finish_transition(t, kFutureCancelled);
            }
        } else if (future_begin_transition(t)) {
            t.fut_result.set(stop_iteration_value(vm, exc));
            future_finish_transition(t, kFutureFinished);
        }
    } else if (is_cancelled_error(vm, exc)) {
        if (future_begin_transition(t)) {
            // The exception that came out of the coroutine is kept itself, so its message and
            // traceback survive.
            t.fut_cancelled_exc.set(OwnedRef::borrow(exc));
            future_finish_transition(t, kFutureCancelled);
        }
    } else if (future_begin_transition(t)) {
        if (OwnedRef tb = exception_get_traceback(exc)) t.fut_exception_tb.set(std::move(tb));
        t.fut_exception.set(OwnedRef::borrow(exc));
        // Marks the exception as not yet retrieved; task_finalize reports it if the mark is still
        // set when the task dies.
        t.fut_log_tb.store(1);
        future_finish_transition(t, kFutureFinished);
    }
    DZ_CHECK(schedule_future_callbacks(vm, task, t));
    DZ_CHECK(unregister_task(vm, task));
    // The caller gets a new reference to raise; the task keeps its own as its outcome.
    if (reraise) return OwnedRef::borrow(exc);
    return OwnedRef();
}

// Lets an error message be completed even when an object's repr raises.
std::string repr_or(VirtualMachine& vm, ObjectHeader* o, const char* fallback) {
    ObjResult r = object_repr(vm, o);
    if (r.is_err()) return fallback;
    return std::string(as_wtf8(r.take().get()));
}

// A bare yield: the next step is queued on the task's loop (none without one).
VoidResult schedule_next_step(VirtualMachine& vm, ObjectHeader* task, PyTask& t) {
    OwnedRef loop = t.fut_loop.get();
    if (!loop) return {};
    DZ_TRY(OwnedRef step, new_task_step_wrapper(task));
    return loop_call_soon(vm, loop.get(), step.get());
}

// The coroutine yielded `value`.
VoidResult handle_result(VirtualMachine& vm, ObjectHeader* task, PyTask& t, ObjectHeader* value) {
    // A task waiting on itself could not wake, since its callbacks run once it has finished. The
    // identity test comes first because a task is also a future and could pass the checks below.
    if (value == task) {
        DZ_TRY(OwnedRef r, object_repr(vm, task));
        return finish_with_error(vm, task, t, "Task cannot await on itself: " + std::string(as_wtf8(r.get())));
    }
    // A bare yield (sleep(0)): None has no attributes to look for.
    if (value == vm.ctx->none_value) return schedule_next_step(vm, task, t);
    // Awaiting a future sets this marker just before yielding it, which tells `await fut` apart
    // from a plain `yield fut`. An object without the attribute, or with a false one, ends as a
    // bad yield.
    bool blocking = false;
    ObjResult attr = get_attr_str(vm, value, "_asyncio_future_blocking");
    bool present = true;
    if (attr.is_err()) {
        PyErr e = attr.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        present = false;
    } else {
        // An error from the truth test counts as not blocking, so it too leads to the bad yield
        // message.
        CallResult<bool> b = truth_of(vm, attr.take().get());
        blocking = !b.is_err() && b.take();
    }
    if (present && blocking) {
        // Clearing the marker acknowledges the await. If it stayed set, a later plain yield of the
        // same future would be taken for an await.
        DZ_CHECK(set_attr(vm, value, intern_str("_asyncio_future_blocking"), vm.ctx->false_value));
        OwnedRef fut_loop;
        // A native future's loop is read from its field without a Python call. An unset loop
        // becomes None, which cannot be the task's own loop and so gives the error below.
        if (PyFuture* nf = future_of(value)) {
            fut_loop = nf->fut_loop.get();
            if (!fut_loop) fut_loop = none_object(vm);
        } else {
            // Another future-like object is asked through `get_loop`; only an AttributeError leads
            // to the older `_loop` attribute, and other errors are passed on.
            ObjResult l = call_method0(vm, value, "get_loop");
            if (l.is_err()) {
                PyErr e = l.take_err();
                if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
                DZ_TRY(fut_loop, get_attr_str(vm, value, "_loop"));
            } else {
                fut_loop = l.take();
            }
        }
        OwnedRef own_loop = t.fut_loop.get();
        // Loops are compared by identity. A future of another loop would run the wakeup there and
        // step this task outside its own loop. A task with no loop skips the test.
        if (own_loop && own_loop.get() != fut_loop.get())
            return finish_with_error(vm, task, t,
                                     "Task " + repr_or(vm, task, "<Task>") + " got Future " +
                                         repr_or(vm, value, "<Future>") + " attached to a different loop");
        // The waiter is stored before the callback is added, so that a wakeup or a cancel arriving
        // from then on finds it in place.
        t.task_fut_waiter.set(OwnedRef::borrow(value));
        OwnedRef wake = new_wrapper<TaskWakeupMethWrapper>(task_wakeup_wrapper_class(), task);
        ObjectHeader* arg = wake.get();
        // Called by name so that a subclass or a foreign future can supply its own
        // `add_done_callback`.
        DZ_CHECK(call_method_by_name(vm, value, "add_done_callback", &arg, 1));
        // wakeup_call removes this entry again when the future completes.
        DZ_CHECK(future_add_to_awaited_by(vm, value, task));
        // The flag is set when cancel was called while the coroutine was running and there was no
        // waiter to ask. The new future now gets the request. If it accepts, the flag is cleared,
        // because its wakeup will bring the CancelledError; if it refuses, the flag stays and the
        // next step throws one.
        if (t.task_must_cancel.load()) {
            OwnedRef msg = t.fut_cancel_msg.get();
            DZ_TRY(OwnedRef r, call_method_kw(vm, value, "cancel", nullptr, 0, "msg", msg.get()));
            CallResult<bool> ok = truth_of(vm, r.get());
            if (!ok.is_err() && ok.take()) t.task_must_cancel.store(0);
        }
        return {};
    }
    DZ_TRY(OwnedRef r, object_repr(vm, value));
    return finish_with_error(vm, task, t, "Task got bad yield: " + std::string(as_wtf8(r.get())));
}

// `advance` through the coroutine's own `send` or `throw` method (any
// coroutine-like object) and any context object.
ObjResult advance_by_name(VirtualMachine& vm, ObjectHeader* coro, ObjectHeader* context, ObjectHeader* exc,
                          bool* lookup_failed) {
    // A null `exc` chooses `send(None)`; otherwise `exc` is thrown into the coroutine.
    const char* method = exc ? "throw" : "send";
    ObjectHeader* arg = exc ? exc : vm.ctx->none_value;
    if (!context || context == vm.ctx->none_value) return call_method_by_name(vm, coro, method, &arg, 1);
    // The method is looked up before the context is entered. A failure then sets the flag, which
    // tells the caller that the coroutine did not run and that the error is not its outcome.
    ObjResult m = get_attr_str(vm, coro, method);
    if (m.is_err()) {
        *lookup_failed = true;
        return m;
    }
    OwnedRef fn = m.take();
    // The native context is entered and left directly, without a call to its `run`. The exit comes
    // before the result is examined, so it also happens when the coroutine raised; if leaving
    // fails, that error replaces the outcome.
    if (context->type_obj() == context_class()) {
        DZ_CHECK(context_enter(vm, context));
        ObjResult r = call_object(vm, fn.get(), &arg, 1);
        VoidResult left = context_exit(vm, context);
        if (left.is_err()) return left.take_err();
        return r;
    }
    // Any other context object is used through its own `run(fn, arg)`.
    ObjectHeader* run_args[2] = {fn.get(), arg};
    return call_method_by_name(vm, context, "run", run_args, 2);
}

// Sends None into the coroutine or throws `exc` into it, inside `context`.
// The outcome: the yielded value, or the raised exception as the error.
ObjResult advance(VirtualMachine& vm, ObjectHeader* coro, ObjectHeader* context, ObjectHeader* exc,
                  bool* lookup_failed) {
    ObjectHeader* none = vm.ctx->none_value;
    // The usual step: None sent into a native coroutine, with no bound
    // method made for it.
    if (!exc && coro->type_obj() == vm.ctx->coroutine_type) {
        bool native_context = context && context->type_obj() == context_class();
        // A foreign context can be entered only through its `run`, which needs a callable, so this
        // case has to use the bound method after all.
        if (!native_context && context && context != none) return advance_by_name(vm, coro, context, exc, lookup_failed);
        if (native_context) DZ_CHECK(context_enter(vm, context));
        // The native result is turned into the form that a call to `send` gives, so act_on need
        // not know which route was taken.
        ObjResult r = step_to_call_result(vm, coro_send(vm, coro, none));
        if (native_context) {
            // The context is left whether or not the coroutine raised; returning early on `r`
            // would leave it entered on this thread.
            VoidResult left = context_exit(vm, context);
            if (left.is_err()) return left.take_err();
        }
        return r;
    }
    return advance_by_name(vm, coro, context, exc, lookup_failed);
}

// Acts on an outcome of `advance`.
ObjResult act_on(VirtualMachine& vm, ObjectHeader* task, PyTask& t, ObjResult outcome) {
    // An exception from the coroutine is the task's outcome and not a failure of the step, so the
    // step still returns None. Only an exception that handle_exception gives back is raised again.
    if (outcome.is_err()) {
        PyErr e = outcome.take_err();
        DZ_TRY(OwnedRef again, handle_exception(vm, task, t, e.get()));
        if (again) return PyErr(std::move(again));
        return none_object(vm);
    }
    OwnedRef value = outcome.take();
    DZ_CHECK(handle_result(vm, task, t, value.get()));
    return none_object(vm);
}

}  // namespace

namespace {

// The call_soon of the package's own selector loop, handed over once by the
// loop module (and kept for the life of the process). A step wrapper then
// goes straight onto that loop's ready queue: the wrapper runs as a handle
// there (its `_cancelled` and `_run`), so no Handle is made, no context is
// copied for it (the step enters the task's context itself) and no Python
// frame runs to schedule it.
std::atomic<ObjectHeader*> g_own_call_soon{nullptr};

// The ready queue of `loop` when its call_soon is the registered one (on the
// class, not replaced on the instance) and the loop is open and not in debug
// mode; null otherwise and on any error (the ordinary call then reports it).
OwnedRef own_ready_queue(VirtualMachine& vm, ObjectHeader* loop) {
    // The acquire load pairs with the exchange in adopt_loop_call_soon, so the function object is
    // fully visible to the thread that reads its pointer.
    ObjectHeader* own = g_own_call_soon.load(std::memory_order_acquire);
    if (!own) return OwnedRef();
    static ObjectHeader* const call_soon_name = intern_str("call_soon");
    bool unbound = false;
    // `unbound` tells that a plain function was found on the class and still needs its receiver. A
    // replacement on the instance comes back with it false, and one in a subclass is a different
    // object; both take the ordinary route.
    ObjResult m = object_get_method_value(vm, loop, call_soon_name, unbound);
    if (m.is_err() || !unbound || m.value() != own) return OwnedRef();
    static ObjectHeader* const closed_name = intern_str("_closed");
    static ObjectHeader* const debug_name = intern_str("_debug");
    static ObjectHeader* const ready_name = intern_str("_ready");
    for (ObjectHeader* flag : {closed_name, debug_name}) {
        ObjResult v = get_attr(vm, loop, flag);
        // The test is for the False object itself, so even a falsy value such as 0 sends the
        // callback through the ordinary call.
        if (v.is_err() || v.value() != vm.ctx->false_value) return OwnedRef();
    }
    ObjResult ready = get_attr(vm, loop, ready_name);
    if (ready.is_err()) return OwnedRef();
    return ready.take();
}

}  // namespace

void adopt_loop_call_soon(ObjectHeader* fn) {
    ObjectHeader* expected = nullptr;
    OwnedRef keep = OwnedRef::borrow(fn);
    // The exchange succeeds only from null, so the first function registered stays and later calls
    // change nothing. On success the reference is released into the global; otherwise `keep` drops
    // it on return.
    if (g_own_call_soon.compare_exchange_strong(expected, keep.get(), std::memory_order_acq_rel))
        (void)keep.release();
}

VoidResult loop_call_soon(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* callback) {
    // Only a step wrapper offers the `_cancelled` and `_run` that the loop expects of a queue
    // entry. Another callback has to go through `call_soon`, which wraps it in a handle.
    if (callback->type_obj() == task_step_wrapper_class()) {
        if (OwnedRef ready = own_ready_queue(vm, loop)) {
            static ObjectHeader* const append_name = intern_str("append");
            bool unbound = false;
            DZ_TRY(OwnedRef append, object_get_method_value(vm, ready.get(), append_name, unbound));
            ObjectHeader* call_args[2] = {ready.get(), callback};
            // An unbound `append` needs the queue as its first argument, so both entries are
            // passed; a bound one already holds the queue, and `call_args + 1` passes just the
            // callback.
            if (unbound)
                DZ_CHECK(call_object(vm, append.get(), call_args, 2));
            else
                DZ_CHECK(call_object(vm, append.get(), call_args + 1, 1));
            return {};
        }
    }
    DZ_CHECK(call_method_by_name(vm, loop, "call_soon", &callback, 1));
    return {};
}

ObjResult new_task_step_wrapper(ObjectHeader* task) {
    return new_wrapper<TaskStepMethWrapper>(task_step_wrapper_class(), task);
}

// Advances the coroutine once between enter_task and leave_task, then hands the outcome to act_on
// when the task is no longer current. `exc` is the error raised by the awaited future, or null to
// send None.
ObjResult task_step(VirtualMachine& vm, ObjectHeader* task, ObjectHeader* exc) {
    PyTask* t = task_of(task);
    if (!t) return new_type_error(vm, "task_step called with non-Task object");
    // A step can still be queued when the task has already finished. It is reported to the loop's
    // exception handler, the coroutine is not touched, and the caller gets None.
    if (future_state(*t) != kFuturePending) {
        OwnedRef loop = t->fut_loop.get();
        if (!loop) return none_object(vm);
        OwnedRef d = new_dict_object();
        OwnedRef msg = new_str("step(): already done");
        DZ_CHECK(set_item_str(vm, d.get(), "message", msg.get()));
        // This exception is not raised; it is built to go into the report.
        PyErr ise = new_invalid_state_error(vm, "step(): already done");
        DZ_CHECK(set_item_str(vm, d.get(), "exception", ise.get()));
        DZ_CHECK(set_item_str(vm, d.get(), "task", task));
        (void)report_to_exception_handler(vm, loop.get(), d.get());
        return none_object(vm);
    }
    // The waiter is cleared before the coroutine runs, so a cancel during the step sets the flag
    // instead of going to a future that is no longer awaited. The local reference keeps the old
    // future alive until the step returns.
    OwnedRef old_waiter = OwnedRef::adopt(t->task_fut_waiter.take());
    OwnedRef coro = t->task_coro.get();
    // This check and the next come before enter_task, so returning here leaves nothing to undo.
    if (!coro) return none_object(vm);
    OwnedRef loop = t->fut_loop.get();
    if (!loop) return none_object(vm);
    OwnedRef context = t->task_context.get();
    DZ_CHECK(enter_task(vm, loop.get(), task));
    OwnedRef to_throw = OwnedRef::borrow(exc);
    // A waiting cancellation replaces whatever was to be delivered: if the future failed with
    // ValueError, the coroutine sees CancelledError. If `exc` is already a CancelledError it is
    // kept, with its message, and the request counts as delivered.
    if (t->task_must_cancel.exchange(0)) {
        if (!(to_throw && is_cancelled_error(vm, to_throw.get()))) {
            ObjResult ce = make_cancelled_error(vm, *t);
            if (ce.is_err()) {
                (void)leave_task(vm, loop.get(), task);
                return ce;
            }
            to_throw = ce.take();
        }
    }
    bool lookup_failed = false;
    ObjResult outcome = advance(vm, coro.get(), context.get(), to_throw.get(), &lookup_failed);
    (void)leave_task(vm, loop.get(), task);
    // The `send` or `throw` method could not be found, so the coroutine did not run. The error
    // goes to the caller and the task stays pending.
    if (lookup_failed) return outcome;
    return act_on(vm, task, *t, std::move(outcome));
}

// Runs the first step inside the constructor, before the loop gets control. A coroutine that
// finishes without waiting needs no trip through the loop's queue; one that suspends goes on like
// any other task.
VoidResult task_eager_start(VirtualMachine& vm, ObjectHeader* task, ObjectHeader* loop_arg) {
    PyTask* t = task_of(task);
    OwnedRef loop = t->fut_loop.get();
    if (!loop) return new_runtime_error(vm, "Task has no loop");
    (void)loop_arg;
    // Two registrations are made: the eager one covers just this step and is removed by `restore`,
    // while the ordinary one lasts until the task finishes.
    DZ_CHECK(register_task(vm, task));
    DZ_CHECK(register_eager_task(vm, task));
    // The creator may itself be a task that is current, so the new task is swapped in and the
    // previous one put back, where task_step uses enter and leave.
    OwnedRef prev = swap_current_task(vm, loop.get(), task);
    // Puts back the previous current task and removes the eager registration. After this point
    // every return has to go through it, or the creator would go on with the wrong current task.
    auto restore = [&]() -> VoidResult {
        OwnedRef back = swap_current_task(vm, loop.get(), prev.get());
        return unregister_eager_task(vm, task);
    };
    OwnedRef coro = t->task_coro.get();
    OwnedRef context = t->task_context.get();
    if (!coro) return restore();
    std::optional<ObjResult> outcome;
    ObjectHeader* none = vm.ctx->none_value;
    if (context && context->type_obj() == context_class()) {
        VoidResult in = context_enter(vm, context.get());
        if (in.is_err()) {
            (void)restore();
            return in;
        }
        outcome.emplace(call_method_by_name(vm, coro.get(), "send", &none, 1));
        VoidResult out = context_exit(vm, context.get());
        if (out.is_err()) {
            (void)restore();
            return out;
        }
    } else {
        bool lookup_failed = false;
        outcome.emplace(advance(vm, coro.get(), context.get(), nullptr, &lookup_failed));
        if (lookup_failed) {
            (void)restore();
            return outcome->take_err();
        }
    }
    // The creator's state is restored before the outcome is acted on, because act_on may return
    // early with an exception to raise.
    DZ_CHECK(restore());
    DZ_CHECK(act_on(vm, task, *t, std::move(*outcome)));
    // When the first step finished the task, the coroutine is released at once, and `get_coro`
    // then gives None. A suspended task keeps it, since its next step needs it.
    if (future_state(*t) != kFuturePending) OwnedRef gone = OwnedRef::adopt(t->task_coro.take());
    return {};
}

namespace {

// ---- the wrapper classes -----------------------------------------------------------------

template <class W>
CallResult<W*> wrapper_downcast(VirtualMachine& vm, ObjectHeader* o, const char* dunder) {
    // `dunder` serves the error message alone and has no effect on the check.
    W* w = payload_of<W>(o);
    if (!w) return unexpected_payload_error(vm, dunder);
    return w;
}

ObjResult step_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("TaskStepMethWrapper"), 0, 0);
    DZ_CHECK(b.finish());
    DZ_TRY(TaskStepMethWrapper * w, wrapper_downcast<TaskStepMethWrapper>(vm, self, "__call__"));
    OwnedRef task = w->task.get();
    // An emptied wrapper has no task left to step, so the call does nothing.
    if (!task) return none_object(vm);
    return task_step(vm, task.get(), nullptr);
}

ObjResult wakeup_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("TaskWakeupMethWrapper"), 1, 1);
    OwnedRef fut = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(TaskWakeupMethWrapper * w, wrapper_downcast<TaskWakeupMethWrapper>(vm, self, "__call__"));
    OwnedRef task = w->task.get();
    if (!task) return none_object(vm);
    PyTask* t = task_of(task.get());
    if (!t) return new_type_error(vm, "task_wakeup called with non-Task object");
    // Undoes the entry that handle_result made when the wait began.
    DZ_CHECK(future_discard_from_awaited_by(vm, fut.get(), task.get()));
    OwnedRef old_waiter = OwnedRef::adopt(t->task_fut_waiter.take());
    // `result` is called to learn whether the future failed. A value is dropped here, because the
    // resumed await fetches it from the future itself, so None is sent. An error is thrown into
    // the coroutine.
    ObjResult r = call_method0(vm, fut.get(), "result");
    if (r.is_err()) {
        PyErr e = r.take_err();
        return task_step(vm, task.get(), e.get());
    }
    return task_step(vm, task.get(), nullptr);
}

template <class W>
ObjResult wrapper_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(wrapper_downcast<W>(vm, self, "__repr__"));
    return new_str(fmt::format("<{} object at {:#x}>", type_short_name(self->type_obj()),
                               reinterpret_cast<uintptr_t>(self)));
}

// Forwards the name from the task, so a description of the callback can identify it. An emptied
// wrapper, or a task without the attribute, gives None.
template <class W>
ObjResult wrapper_qualname(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(W * w, wrapper_downcast<W>(vm, self, "__get__"));
    OwnedRef task = w->task.get();
    if (!task) return none_object(vm);
    ObjResult q = get_attr_str(vm, task.get(), "__qualname__");
    if (q.is_err()) {
        PyErr e = q.take_err();
        if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return none_object(vm);
        return e;
    }
    return q;
}

// Gives access to the task as a bound method's `__self__` gives its object, so code inspecting the
// callback can find the task behind it.
ObjResult step_self(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(TaskStepMethWrapper * w, wrapper_downcast<TaskStepMethWrapper>(vm, self, "__get__"));
    OwnedRef task = w->task.get();
    return task ? std::move(task) : none_object(vm);
}

// The wrapper as a handle on the ready queue of the package's own loop: it
// is never cancelled, and running it steps the task; an exception escaping
// the step goes to the loop's exception handler as a handle's would (system
// exits and keyboard interrupts propagate).
ObjResult step_run(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(TaskStepMethWrapper * w, wrapper_downcast<TaskStepMethWrapper>(vm, self.get(), "_run"));
    OwnedRef task = w->task.get();
    if (!task) return none_object(vm);
    ObjResult r = task_step(vm, task.get(), nullptr);
    if (!r.is_err()) return none_object(vm);
    PyErr e = r.take_err();
    CoreContext& c = *vm.ctx;
    OwnedRef loop = task_of(task.get())->fut_loop.get();
    // With no loop there is no handler to receive the report, so the error goes to the caller as
    // the two system exceptions do.
    if (!loop || object_is_instance_of_type(e.get(), c.exc_KeyboardInterrupt) ||
        object_is_instance_of_type(e.get(), c.exc_SystemExit))
        return e;
    DZ_TRY(OwnedRef pkg, import_module_str(vm, "asyncio.events"));
    DZ_TRY(OwnedRef events, get_attr_str(vm, pkg.get(), "events"));
    // The step takes no arguments, so the describing helper is given an empty tuple for them.
    OwnedRef no_args = new_tuple_from_vec({});
    ObjectHeader* describe_args[2] = {self.get(), no_args.get()};
    DZ_TRY(OwnedRef text, call_method_by_name(vm, events.get(), "_describe_call", describe_args, 2));
    // The helper is Python code and could return anything, so its type is checked before the text
    // is read from it.
    if (!is_str(text.get())) return new_type_error(vm, "_describe_call() must return a str");
    OwnedRef details = new_dict_object();
    OwnedRef message = new_str("Exception in callback " + std::string(as_wtf8(text.get())));
    DZ_CHECK(set_item_str(vm, details.get(), "message", message.get()));
    DZ_CHECK(set_item_str(vm, details.get(), "exception", e.get()));
    // The wrapper stands in the place of the handle, since no separate one was made.
    DZ_CHECK(set_item_str(vm, details.get(), "handle", self.get()));
    // A failure to report is passed on here, whereas task_step and task_finalize ignore it.
    DZ_CHECK(report_to_exception_handler(vm, loop.get(), details.get()));
    return none_object(vm);
}

// The loop reads this before running an entry. Cancellation is recorded in the task itself, so the
// step must run even then, in order to deliver the CancelledError.
ObjResult step_cancelled(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(wrapper_downcast<TaskStepMethWrapper>(vm, self, "__get__"));
    return OwnedRef::borrow(vm.ctx->false_value);
}

const PyMethodDef kStepWrapperMethods[] = {
    {"_run", &step_run, methflags::METHOD | methflags::NOARGS, "_run($self, /)\n--\n\nStep the task as a loop handle."},
};

}  // namespace

ObjectHeader* task_step_wrapper_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_asyncio.TaskStepMethWrapper";
        // Python code cannot create instances, so wrappers come from new_wrapper with their task
        // already set.
        rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(TaskStepMethWrapper);
        rec.tp_call = &step_call;
        rec.tp_repr = &wrapper_repr<TaskStepMethWrapper>;
        rec.methods = kStepWrapperMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kStepWrapperMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "__qualname__", &wrapper_qualname<TaskStepMethWrapper>);
        add_property(c, "__self__", &step_self);
        // Together with `_run` this is the part of a handle that lets the wrapper sit directly on
        // the ready queue.
        add_property(c, "_cancelled", &step_cancelled);
        finish_type_init(c, "_asyncio");
        return c;
    }();
    return cls;
}

// This class has no `_run` or `_cancelled`, because it is called as a future's done callback and
// does not stand on the ready queue by itself.
ObjectHeader* task_wakeup_wrapper_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_asyncio.TaskWakeupMethWrapper";
        rec.doc = "TaskWakeupMethWrapper - wrapper for task wakeup callback with proper repr";
        rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(TaskWakeupMethWrapper);
        rec.tp_call = &wakeup_call;
        rec.tp_repr = &wrapper_repr<TaskWakeupMethWrapper>;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "__qualname__", &wrapper_qualname<TaskWakeupMethWrapper>);
        finish_type_init(c, "_asyncio");
        return c;
    }();
    return cls;
}

}  // namespace dz
