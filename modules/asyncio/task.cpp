// _asyncio.Task: construction, naming, cancellation requests, repr and the
// destroyed-while-pending report. Task derives from Future and inherits its
// methods and properties; the methods below are those a task answers
// differently or only a task has. Stepping the coroutine is in
// task_step.cpp.
#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

#include "modules/asyncio/asyncio_internal.h"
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
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Names of unnamed tasks: one process-wide count, never reset. It must be
// a lock-free 64-bit atomic on every target (ARMv7 has the doubleword
// exclusives for it).
std::atomic<uint64_t> g_task_name_counter{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the task name counter must be lock-free");

// Maps the null that an unset field yields to Python's None, for results handed back to Python
// code.
OwnedRef or_none(VirtualMachine& vm, OwnedRef r) { return r ? std::move(r) : none_object(vm); }

// The pointer points into `o` and owns nothing, so the caller has to hold a reference to the
// object for as long as it uses the pointer. An object of another kind gives a TypeError.
CallResult<PyTask*> task_downcast(VirtualMachine& vm, ObjectHeader* o) {
    PyTask* t = task_of(o);
    if (!t) return new_downcast_type_error(vm, task_class(), o);
    return t;
}

// None and absent are the same; else an int instance, true when non-zero.
CallResult<bool> optional_flag(VirtualMachine& vm, ObjectHeader* v) {
    if (!v || v == vm.ctx->none_value) return false;
    return arg_to_bool(vm, v);
}

// True for an argument that was passed and is not None, so `loop=None`, `name=None` and
// `context=None` choose the same defaults as leaving them out.
bool given(VirtualMachine& vm, const OwnedRef& o) { return o && o.get() != vm.ctx->none_value; }

// ---- construction ------------------------------------------------------------------------

ObjResult task_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The arguments are dropped unread here; task_init binds and checks them.
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, task_class()));
    // The instance dictionary is made only when the class carries the HAS_DICT flag; otherwise the
    // payload starts with a null one.
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyTask>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    // Tracking comes last because a collector's traversal reads the payload, which must be fully
    // constructed by then.
    gc_track(obj.get());
    return obj;
}

// An exact native coroutine passes at once, which spares it an import and a Python call. Any other
// object is put to asyncio's `iscoroutine`, and a false answer becomes a TypeError carrying the
// object's repr. Errors from the import or from the predicate itself are passed on unchanged.
VoidResult check_coroutine(VirtualMachine& vm, ObjectHeader* coro) {
    if (coro->type_obj() == vm.ctx->coroutine_type) return {};
    DZ_TRY(OwnedRef pkg, import_module_str(vm, "asyncio.coroutines"));
    ObjResult fn = get_attr_str(vm, pkg.get(), "iscoroutine");
    bool ok = false;
    if (fn.is_err()) {
        PyErr e = fn.take_err();
        // Without an `iscoroutine` attribute, `ok` stays false and the object is refused below; a
        // different lookup error goes to the caller.
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
    } else {
        DZ_TRY(OwnedRef r, call_one_arg(vm, fn.take().get(), coro));
        DZ_TRY(ok, truth_of(vm, r.get()));
    }
    if (ok) return {};
    DZ_TRY(OwnedRef rep, object_repr(vm, coro));
    return new_type_error(vm, "a coroutine was expected, got " + std::string(as_wtf8(rep.get())));
}

// Shared by the constructor and set_name. A str is taken as the same object, and anything else
// goes through str(), so a name of 7 is stored as "7".
CallResult<OwnedRef> name_text(VirtualMachine& vm, ObjectHeader* name) {
    if (is_str(name)) return OwnedRef::borrow(name);
    return object_str(vm, name);
}

// Binds and checks the arguments, fills in the loop, context, coroutine and name, and then starts
// the task. The fields must be in place first, because a step reads the loop, coroutine and
// context from the task and not from these arguments.
VoidResult task_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Task"), 1, 1);
    OwnedRef coro = b.pos_or_kw("coro", true, 1);
    OwnedRef loop = b.keyword_only("loop");
    OwnedRef name = b.keyword_only("name");
    OwnedRef context = b.keyword_only("context");
    OwnedRef eager = b.keyword_only("eager_start");
    DZ_CHECK(b.finish());
    DZ_TRY(PyTask * t, task_downcast(vm, self));
    DZ_TRY(bool eager_start, optional_flag(vm, eager.get()));
    DZ_CHECK(check_coroutine(vm, coro.get()));
    if (!given(vm, loop)) {
        // Any failure to find a running loop is replaced by this one RuntimeError, so the caller
        // does not see the underlying error.
        ObjResult running = get_running_loop_or_error(vm);
        if (running.is_err()) return new_runtime_error(vm, "no current event loop");
        loop = running.take();
    }
    // A clone is stored because the local reference is still used below, down to the final
    // scheduling call.
    t->fut_loop.set(loop.clone());
    capture_source_traceback(vm, *t, loop.get());
    if (!given(vm, context)) {
        // By default the task gets a copy of the current context, so context variables set by the
        // coroutine do not change the creator's. A context passed in is used as it is, without
        // copying.
        DZ_TRY(context, call_copy_context(vm));
    }
    t->task_context.set(std::move(context));
    t->task_coro.set(std::move(coro));
    if (given(vm, name)) {
        DZ_TRY(OwnedRef text, name_text(vm, name.get()));
        t->task_name.set(std::move(text));
    } else {
        // fetch_add returns the value before the addition, so the first unnamed task is Task-1.
        // Named tasks take no number: creating one unnamed, one named and one unnamed task gives
        // Task-1 and Task-2. Relaxed order is enough because the number has to be unique but
        // publishes no other data.
        uint64_t n = g_task_name_counter.fetch_add(1, std::memory_order_relaxed) + 1;
        t->task_name.set(new_str(fmt::format("Task-{}", n)));
    }
    // An eager start needs a loop that is already running. When `is_running` answers false, the
    // task falls through to the ordinary queued start.
    if (eager_start) {
        DZ_TRY(OwnedRef running, call_method0(vm, loop.get(), "is_running"));
        DZ_TRY(bool is_running, object_is_true(vm, running.get()));
        if (is_running) return task_eager_start(vm, self, loop.get());
    }
    // The task is registered before its step is queued, because the step that finishes it also
    // unregisters it.
    DZ_CHECK(register_task(vm, self));
    // The wrapper holds a reference to the task, which keeps the task alive while its first step
    // waits in the queue.
    DZ_TRY(OwnedRef step, new_task_step_wrapper(self));
    return loop_call_soon(vm, loop.get(), step.get());
}

// ---- repr and finaliser ---------------------------------------------------------------

ObjResult join_words(VirtualMachine& vm, ObjectHeader* list) {
    // A non-list gives a null reference and no error; task_info_text passes the null on and
    // task_repr then builds its manual form.
    if (!is_list(list)) return OwnedRef();
    std::string out;
    bool first = true;
    // The loop walks a snapshot because str() on an item can run Python code that changes the
    // list. Items "pending" and "name='A'" give "pending name='A'".
    for (OwnedRef& item : list_snapshot(*list_payload(list))) {
        DZ_TRY(OwnedRef s, object_str(vm, item.get()));
        if (!first) out += ' ';
        out += as_wtf8(s.get());
        first = false;
    }
    return new_str(out);
}

// The text from asyncio's _task_repr_info (else from the future's words);
// null when the manual form is to be used.
OwnedRef task_info_text(VirtualMachine& vm, ObjectHeader* self) {
    // Errors are dropped throughout, since repr has a fallback. If the helper cannot be found,
    // `fn` stays null and the future's words are used; if it is found but fails, the result is
    // null and task_repr writes the manual form.
    OwnedRef fn;
    ObjResult pkg = import_module_str(vm, "asyncio.base_tasks");
    if (!pkg.is_err()) {
        ObjResult mod = get_attr_str(vm, pkg.take().get(), "base_tasks");
        if (!mod.is_err()) {
            ObjResult f = get_attr_str(vm, mod.take().get(), "_task_repr_info");
            if (!f.is_err()) fn = f.take();
        }
    }
    if (!fn) {
        ObjResult w = future_repr_info(vm, self);
        return w.is_err() ? OwnedRef() : w.take();
    }
    ObjResult list = call_one_arg(vm, fn.get(), self);
    if (list.is_err()) return OwnedRef();
    ObjResult text = join_words(vm, list.take().get());
    return text.is_err() ? OwnedRef() : text.take();
}

// A null object or a failing str() or repr() gives "?", so the manual repr cannot fail because of
// a broken name or coroutine.
std::string text_or_ask(VirtualMachine& vm, ObjectHeader* o, bool use_repr) {
    if (!o) return "?";
    ObjResult r = use_repr ? object_repr(vm, o) : object_str(vm, o);
    if (r.is_err()) return "?";
    return std::string(as_wtf8(r.take().get()));
}

ObjResult task_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyTask* t = task_of(self);
    if (!t) return unexpected_payload_error(vm, "__repr__");
    std::string cls = type_short_name(self->type_obj());
    // The repr of the coroutine or of a callback can lead back to this same task, and the short
    // form ends that recursion. Once entered, the guard must be left again, so the code up to
    // repr_guard_leave has no early return and uses helpers that swallow their errors.
    if (!repr_guard_enter(self)) return new_str("<" + cls + " ...>");
    OwnedRef text = task_info_text(vm, self);
    std::string out;
    // A text of "state=unknown" tells nothing about the task, so it is treated like no text at
    // all.
    if (text && as_wtf8(text.get()) != "state=unknown") {
        out = "<" + cls + " " + std::string(as_wtf8(text.get())) + ">";
    } else {
        // The numeric future state is the index, so these words must stay in the order of the
        // state constants.
        static const char* const words[] = {"pending", "cancelled", "finished"};
        OwnedRef name = t->task_name.get();
        OwnedRef coro = t->task_coro.get();
        out = "<" + cls + " " + words[future_state(*t)] + " name='" + text_or_ask(vm, name.get(), false) +
              "' coro=" + text_or_ask(vm, coro.get(), true) + ">";
    }
    repr_guard_leave(self);
    return new_str(out);
}

// The two conditions are the ones task_finalize reports on: a pending task whose report is
// enabled, and an exception nobody has retrieved. A change to either function has to be matched in
// the other.
bool task_del_needed(ObjectHeader* self) {
    PyTask* t = task_of(self);
    if (!t) return false;
    if (future_state(*t) == kFuturePending && t->task_log_destroy_pending.load()) return true;
    return t->fut_log_tb.load() != 0;
}

// A pending task is described in a dictionary and given to its loop's exception handler; otherwise
// an exception still flagged as unretrieved is reported. Without a loop there is no handler to
// tell, so the task goes quietly.
VoidResult task_finalize(VirtualMachine& vm, ObjectHeader* self) {
    PyTask* t = task_of(self);
    if (!t) return {};
    OwnedRef loop = t->fut_loop.get();
    if (future_state(*t) == kFuturePending && t->task_log_destroy_pending.load()) {
        if (!loop) return {};
        OwnedRef d = new_dict_object();
        OwnedRef msg = new_str("Task was destroyed but it is pending!");
        DZ_CHECK(set_item_str(vm, d.get(), "message", msg.get()));
        DZ_CHECK(set_item_str(vm, d.get(), "task", self));
        if (OwnedRef tb = t->fut_source_tb.get()) DZ_CHECK(set_item_str(vm, d.get(), "source_traceback", tb.get()));
        (void)report_to_exception_handler(vm, loop.get(), d.get());
        return {};
    }
    // The flag is set in handle_exception when the coroutine fails, and t_cancel clears it on a
    // task that is already done.
    if (t->fut_log_tb.load() && loop) return report_unretrieved_exception(vm, self, *t);
    return {};
}

// ---- methods ------------------------------------------------------------------------------

struct TaskSelf {
    OwnedRef self;
    // Points into the object held by `self`, so it is valid only as long as that reference is
    // kept.
    PyTask* t;
};
CallResult<TaskSelf> bind_task_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyTask * t, task_downcast(vm, self.get()));
    return TaskSelf{std::move(self), t};
}
// Declares `self` and `t` in the calling method and returns from it when binding fails. It relies
// on parameters named `vm`, `args` and `d`, and it expands to several statements, so it cannot
// serve as the unbraced body of an `if`.
#define TASK_SELF()                                        \
    DZ_TRY(TaskSelf ts_, bind_task_self(vm, args, d));     \
    OwnedRef self = std::move(ts_.self);                   \
    PyTask* t = ts_.t

// The arguments are bound and the receiver checked first, so a malformed call gets its own error
// and a well-formed one gets the RuntimeError. A task's result comes from its coroutine:
// handle_exception writes the field directly and does not pass through here.
ObjResult t_set_result(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(task_downcast(vm, pair.first.get()));
    return new_runtime_error(vm, "Task does not support set_result operation");
}

// Follows the same order of checks as set_result. The stepping code stores a task's exception
// directly, so this refusal does not stand in its way.
ObjResult t_set_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(task_downcast(vm, pair.first.get()));
    return new_runtime_error(vm, "Task does not support set_exception operation");
}

// Cancelling is a request and does not end the task here. The request either goes to the future
// being awaited or is left as a flag for the next step, which throws a CancelledError into the
// coroutine. The coroutine may still catch it, so a true result means that the request was made.
ObjResult t_cancel(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef msg = b.pos_or_kw("msg");
    DZ_CHECK(b.finish());
    DZ_TRY(PyTask * t, task_downcast(vm, self.get()));
    // An explicit None becomes null, so `cancel()` and `cancel(None)` leave the same stored
    // message.
    if (msg && msg.get() == vm.ctx->none_value) msg.reset();
    if (future_state(*t) != kFuturePending) {
        // A finished task cannot be cancelled, but asking clears the flag that would make
        // task_finalize report its unretrieved exception.
        t->fut_log_tb.store(0);
        return bool_object(vm, false);
    }
    // The request is counted before the waiter is asked, so it counts even when the waiter refuses
    // or its `cancel` raises.
    t->task_num_cancels_requested.fetch_add(1, std::memory_order_acq_rel);
    // A waiter that accepts will complete as cancelled and wake the task, and the wakeup throws
    // that error into the coroutine. The flag below is therefore left alone; setting it too would
    // deliver a second cancellation.
    if (OwnedRef waiter = t->task_fut_waiter.get()) {
        DZ_TRY(OwnedRef r, call_method_kw(vm, waiter.get(), "cancel", nullptr, 0, "msg", msg.get()));
        DZ_TRY(bool cancelled, truth_of(vm, r.get()));
        if (cancelled) return bool_object(vm, true);
    }
    // Reached with no waiter, as when the coroutine is running or its step is queued, or with a
    // waiter that refused. The next task_step consumes the flag, unless handle_result first hands
    // it to a newly awaited future.
    t->task_must_cancel.store(1);
    t->fut_cancel_msg.set(std::move(msg));
    return bool_object(vm, true);
}

ObjResult t_cancelling(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    TASK_SELF();
    return new_int_i64(t->task_num_cancels_requested.load(std::memory_order_acquire));
}

// fetch_sub returns the count before the subtraction, so `old - 1` is the new one. From 2 the
// count drops to 1 and the flag stays; from 1 it drops to 0 and a cancellation not yet delivered
// is withdrawn.
ObjResult t_uncancel(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    TASK_SELF();
    int32_t old = t->task_num_cancels_requested.fetch_sub(1, std::memory_order_acq_rel);
    // With no request outstanding the subtraction has taken the count to -1, so it is put back to
    // 0.
    if (old <= 0) {
        t->task_num_cancels_requested.store(0, std::memory_order_release);
        return new_int_i64(0);
    }
    if (old - 1 == 0) t->task_must_cancel.store(0);
    return new_int_i64(old - 1);
}

// The field is a template argument, so each accessor in the method table is its own function and
// needs no extra data. An unset field reads as None.
template <LockedRef PyTask::*Field>
ObjResult t_field_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    TASK_SELF();
    return or_none(vm, (t->*Field).get());
}

ObjResult t_set_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyTask * t, task_downcast(vm, pair.first.get()));
    DZ_TRY(OwnedRef text, name_text(vm, pair.second.get()));
    t->task_name.set(std::move(text));
    return none_object(vm);
}

ObjResult t_get_loop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    TASK_SELF();
    OwnedRef loop = t->fut_loop.get();
    // Unlike the other accessors, an unset loop raises instead of giving None; it shows that
    // `__init__` has not stored one.
    if (!loop) return new_runtime_error(vm, "Task object is not initialized.");
    return loop;
}

ObjResult base_tasks_function(VirtualMachine& vm, const char* name) {
    // The import returns the top package, so the submodule has to be fetched from it as an
    // attribute.
    DZ_TRY(OwnedRef pkg, import_module_str(vm, "asyncio.base_tasks"));
    DZ_TRY(OwnedRef mod, get_attr_str(vm, pkg.get(), "base_tasks"));
    return get_attr_str(vm, mod.get(), name);
}

ObjResult t_get_stack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef limit = b.keyword_only("limit");
    DZ_CHECK(b.finish());
    DZ_CHECK(task_downcast(vm, self.get()));
    DZ_TRY(OwnedRef fn, base_tasks_function(vm, "_task_get_stack"));
    // The helper takes its limit by position, so an omitted one is passed explicitly as None.
    ObjectHeader* call_args[2] = {self.get(), limit ? limit.get() : vm.ctx->none_value};
    return call_object(vm, fn.get(), call_args, 2);
}

ObjResult t_print_stack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef limit = b.keyword_only("limit");
    OwnedRef file = b.keyword_only("file");
    DZ_CHECK(b.finish());
    DZ_CHECK(task_downcast(vm, self.get()));
    DZ_TRY(OwnedRef fn, base_tasks_function(vm, "_task_print_stack"));
    ObjectHeader* none = vm.ctx->none_value;
    ObjectHeader* call_args[3] = {self.get(), limit ? limit.get() : none, file ? file.get() : none};
    // The helper's return value is dropped and only its error matters.
    DZ_CHECK(call_object(vm, fn.get(), call_args, 3));
    return none_object(vm);
}

// Each flag set must match how the method binds its arguments: kNoArgs methods bind the receiver
// alone, kOne methods bind it and one value, and kFastKw methods use an ArgBinder.
constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// These entries take precedence over methods of the same name inherited from the future class. The
// text before the "--" line is the signature that Python's introspection reads, so it must agree
// with the binding code.
const PyMethodDef kTaskMethods[] = {
    {"set_result", &t_set_result, kOne, "set_result($self, result, /)\n--\n\n"},
    {"set_exception", &t_set_exception, kOne, "set_exception($self, exception, /)\n--\n\n"},
    {"cancel", &t_cancel, kFastKw, "cancel($self, /, msg=None)\n--\n\n"},
    {"cancelling", &t_cancelling, kNoArgs, "cancelling($self, /)\n--\n\n"},
    {"uncancel", &t_uncancel, kNoArgs, "uncancel($self, /)\n--\n\n"},
    {"get_coro", &t_field_method<&PyTask::task_coro>, kNoArgs, "get_coro($self, /)\n--\n\n"},
    {"get_context", &t_field_method<&PyTask::task_context>, kNoArgs, "get_context($self, /)\n--\n\n"},
    {"get_name", &t_field_method<&PyTask::task_name>, kNoArgs, "get_name($self, /)\n--\n\n"},
    {"set_name", &t_set_name, kOne, "set_name($self, name, /)\n--\n\n"},
    {"get_loop", &t_get_loop, kNoArgs, "get_loop($self, /)\n--\n\n"},
    {"get_stack", &t_get_stack, kFastKw, "get_stack($self, /, *, limit=None)\n--\n\n"},
    {"print_stack", &t_print_stack, kFastKw,
     "print_stack($self, /, *, limit=None, file=None)\n--\n\n"},
};

// ---- properties -----------------------------------------------------------------------

template <LockedRef PyTask::*Field>
ObjResult t_field_get(VirtualMachine& vm, ObjectHeader* self) {
    // The property form of t_field_method: the receiver arrives directly, so there are no
    // arguments to bind.
    DZ_TRY(PyTask * t, task_downcast(vm, self));
    return or_none(vm, (t->*Field).get());
}

ObjResult must_cancel_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTask * t, task_downcast(vm, self));
    return bool_object(vm, t->task_must_cancel.load() != 0);
}

ObjResult log_destroy_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTask * t, task_downcast(vm, self));
    return bool_object(vm, t->task_log_destroy_pending.load() != 0);
}
VoidResult log_destroy_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyTask * t, task_downcast(vm, self));
    // A null value means that the attribute is being deleted, which is refused because the flag
    // must hold a value.
    if (!value) return new_attribute_error(vm, "can't delete _log_destroy_pending");
    DZ_TRY(bool v, arg_to_bool(vm, value));
    t->task_log_destroy_pending.store(v ? 1 : 0);
    return {};
}

}  // namespace

ObjectHeader* task_class() {
    // Built on the first call, and C++ guarantees that a static local is initialised once even
    // when threads race. The initialiser must not reach task_class() again, since re-entering it
    // is undefined behaviour.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_asyncio.Task";
        rec.doc = "A coroutine wrapped in a Future.";
        rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
        rec.basic_size = sizeof(PyTask);
        rec.tp_repr = &task_repr;
        rec.tp_init = &task_init;
        rec.tp_new = &task_new;
        rec.tp_del = &task_finalize;
        rec.tp_del_needed = &task_del_needed;
        rec.methods = kTaskMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kTaskMethods));
        // future_class() is the base and is therefore created first if it does not exist yet.
        ObjectHeader* c = create_static_class(ctx, future_class(), rec);
        add_property(c, "_coro", &t_field_get<&PyTask::task_coro>);
        add_property(c, "_must_cancel", &must_cancel_get);
        // The one property here with a setter; the other three are registered with a getter alone.
        add_property(c, "_log_destroy_pending", &log_destroy_get, &log_destroy_set);
        add_property(c, "_fut_waiter", &t_field_get<&PyTask::task_fut_waiter>);
        finish_type_init(c, "_asyncio");
        return c;
    }();
    return cls;
}

}  // namespace dz
