// The _asyncio module: the per-thread running loop and current task, the
// task registries (module attributes, reached through a per-thread cache
// of the module object), the awaited-by links of futures, and the module's
// set-up.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "modules/asyncio/asyncio_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/containers/set.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// ---- the per-thread cells --------------------------------------------------------------

OwnedRef cell_get(ObjectHeader* const& cell) { return OwnedRef::borrow(cell); }
// Takes its own reference to `value` before letting go of the old one, so storing the object the
// cell already holds cannot free it. A null `value` empties the cell.
void cell_set(ObjectHeader*& cell, ObjectHeader* value) {
    if (value) incref(value);
    ObjectHeader* old = cell;
    cell = value;
    xdecref(old);  // after the store: a finaliser may read the cell
}

// Null counts as None here, so an omitted optional argument and an explicit None take the same
// path in the callers.
bool is_none(VirtualMachine& vm, ObjectHeader* o) { return !o || o == vm.ctx->none_value; }

// ---- the per-thread cache of the module and its registries ----------------------------

struct ModuleCache {
    // The three registries belong to `module` and are replaced together with it. Once `module` is
    // set, `scheduled` and `eager` are non-null; `current` stays null when the module has no
    // `_current_tasks` or when that attribute is not a dict.
    OwnedRef module, scheduled, eager, current;
};
// One copy per thread, so it is read and filled without a lock. A pointer to it must not be handed
// to another thread.
thread_local ModuleCache t_cache;

// Same scheme as ModuleCache, for the `copy_context` function: it stays valid while the import
// yields the same module object.
struct CopyContextCache {
    OwnedRef module, copy_context;
};
thread_local CopyContextCache t_copy_cache;

// The module attribute `name`, null when missing (other errors passed up).
ObjResult attr_or_missing(VirtualMachine& vm, ObjectHeader* mod, const char* name) {
    // A missing attribute comes back as a successful result holding null, so callers have to test
    // the value as well as the error state.
    ObjResult r = get_attr_str(vm, mod, name);
    if (r.is_err()) {
        PyErr e = r.take_err();
        if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return OwnedRef();
        return e;
    }
    return r;
}

// Returns this thread's cache, refilled when `_asyncio` resolves to a different module object than
// before. Validity rests on the module's identity alone: rebinding `_scheduled_tasks` on the same
// module is not noticed by a thread that has already filled its cache. Callers clone the field
// they need at once, since a later refill replaces the fields behind the pointer.
CallResult<ModuleCache*> module_cache(VirtualMachine& vm) {
    ModuleCache& c = t_cache;
    // The usual case without the import machinery: sys.modules still maps
    // the name to the module the cache was filled from.
    if (c.module && vm.sys_module) {
        // Interned once and kept for the life of the process, so the quick check builds no
        // strings.
        static ObjectHeader* const modules_name = intern_str("modules");
        static ObjectHeader* const module_name = intern_str("_asyncio");
        ObjResult mods = get_attr(vm, vm.sys_module, modules_name);
        // A failed lookup here is not reported. A missing entry, a replaced module or a
        // `sys.modules` that is no dict falls through to the real import below, which gives the
        // final answer or error.
        if (mods.ok() && is_dict(mods.value())) {
            ObjResult found = dict_get_item(vm, mods.value(), module_name);
            if (found.ok() && found.value() == c.module.get()) return &c;
        }
    }
    DZ_TRY(OwnedRef mod, import_module_str(vm, "_asyncio"));
    // The import can return the cached module even though the quick check failed; the registries
    // then still fit and are kept.
    if (c.module.get() == mod.get()) return &c;
    DZ_TRY(OwnedRef scheduled, attr_or_missing(vm, mod.get(), "_scheduled_tasks"));
    if (!scheduled) return new_attribute_error(vm, "_scheduled_tasks not found");
    DZ_TRY(OwnedRef eager, attr_or_missing(vm, mod.get(), "_eager_tasks"));
    if (!eager) return new_attribute_error(vm, "_eager_tasks not found");
    // The eager functions call the built-in set operations directly on this object, so its type
    // has to be checked before it enters the cache. The scheduled registry is used through method
    // calls by name and needs no such check.
    if (!object_is_instance_of_type(eager.get(), vm.ctx->set_type)) return new_type_error(vm, "_eager_tasks is not a set");
    DZ_TRY(OwnedRef current, attr_or_missing(vm, mod.get(), "_current_tasks"));
    // An unusable `_current_tasks` is not an error: it is treated as absent, mirror_current then
    // does nothing, and current_task answers None for loops other than the running one.
    if (current && !is_dict(current.get())) current.reset();
    // Stored only after every lookup has succeeded. An early return above leaves the previous
    // module and its registries in place as a matching group, rather than a new module paired with
    // old registries.
    c.scheduled = std::move(scheduled);
    c.eager = std::move(eager);
    c.current = std::move(current);
    c.module = std::move(mod);
    return &c;
}

// The clone gives the caller its own reference, which keeps the registry alive if code run during
// the following call causes the cache to be refilled.
ObjResult scheduled_tasks_set(VirtualMachine& vm) {
    DZ_TRY(ModuleCache * c, module_cache(vm));
    return c->scheduled.clone();
}
ObjResult eager_tasks_set(VirtualMachine& vm) {
    DZ_TRY(ModuleCache * c, module_cache(vm));
    return c->eager.clone();
}
// The dict, or null when there is none (errors dropped).
OwnedRef current_tasks_dict(VirtualMachine& vm) {
    CallResult<ModuleCache*> c = module_cache(vm);
    if (c.is_err()) return OwnedRef();
    return c.take()->current.clone();
}

// Copies a change of the thread's current task into the module's dict, where m_current_task looks
// for loops other than the calling thread's running one. The cell is the primary record: failures
// here, including deletion of a loop that has no entry, are dropped so that switching tasks does
// not fail because of the dict. A null `task` removes the entry.
void mirror_current(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task) {
    OwnedRef d = current_tasks_dict(vm);
    if (!d) return;
    if (task)
        (void)dict_set_item(vm, d.get(), loop, task);
    else
        (void)dict_del_item(vm, d.get(), loop);
}

}  // namespace

// ---- shared operations --------------------------------------------------------------------

ObjResult call_copy_context(VirtualMachine& vm) {
    DZ_TRY(OwnedRef mod, import_module_str(vm, "contextvars"));
    CopyContextCache& c = t_copy_cache;
    // The import runs on each call, but the attribute lookup is repeated only when a different
    // module object comes back. `module` is stored last, after the function was found, so a failed
    // lookup is tried again on the next call.
    if (c.module.get() != mod.get()) {
        DZ_TRY(OwnedRef fn, attr_or_missing(vm, mod.get(), "copy_context"));
        if (!fn) return new_attribute_error(vm, "copy_context not found");
        c.copy_context = std::move(fn);
        c.module = std::move(mod);
    }
    // Holds the function through the call, independent of the cache entry, which nested code could
    // replace.
    OwnedRef fn = c.copy_context.clone();
    return call_no_args(vm, fn.get());
}

ObjResult get_running_loop_or_error(VirtualMachine& vm) {
    OwnedRef loop = cell_get(vm.asyncio_running_loop);
    if (!loop) return new_runtime_error(vm, "no running event loop");
    return loop;
}

ObjResult get_event_loop(VirtualMachine& vm) {
    // A running loop wins, and the policy is not consulted at all. Only a thread without one pays
    // for the imports and calls below.
    if (OwnedRef loop = cell_get(vm.asyncio_running_loop)) return loop;
    DZ_TRY(OwnedRef pkg, import_module_str(vm, "asyncio.events"));
    ObjResult getter = get_attr_str(vm, pkg.get(), "get_event_loop_policy");
    // Whatever error the lookup gave is replaced by an AttributeError naming the function. The
    // lookup of `get_event_loop` on the policy below does the same.
    if (getter.is_err()) return new_attribute_error(vm, "get_event_loop_policy");
    OwnedRef policy;
    {
        // The package deprecates the policy functions; this call is the
        // interpreter's own and must not warn.
        QuietDeprecations quiet;
        DZ_TRY(policy, call_no_args(vm, getter.take().get()));
    }
    // Outside the quiet scope: warnings raised by the policy's own `get_event_loop` are still
    // delivered.
    ObjResult method = get_attr_str(vm, policy.get(), "get_event_loop");
    if (method.is_err()) return new_attribute_error(vm, "get_event_loop");
    return call_no_args(vm, method.take().get());
}

// Makes `task` current on this thread, to be undone by leave_task with the same task. Entering is
// refused while any task is current, even the same one, so nesting has to go through
// swap_current_task. A refusal changes neither the cell nor the dict.
VoidResult enter_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task) {
    if (OwnedRef cur = cell_get(vm.asyncio_current_task)) {
        // Both reprs may run Python code and fail; that error is then returned in place of the
        // RuntimeError.
        DZ_TRY(OwnedRef r1, object_repr(vm, task));
        DZ_TRY(OwnedRef r2, object_repr(vm, cur.get()));
        return new_runtime_error(vm, fmt::format("Cannot enter into task {} while another task {} is being executed.",
                                                 as_wtf8(r1.get()), as_wtf8(r2.get())));
    }
    cell_set(vm.asyncio_current_task, task);
    mirror_current(vm, loop, task);
    return {};
}

VoidResult leave_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task) {
    // Compared by identity. The extra null test matters when no task is current: a null `task`
    // would equal the empty cell and pass as a match. `loop` is not compared with anything; it
    // only selects the dict entry to remove.
    if (vm.asyncio_current_task != task || !task)
        return new_runtime_error(vm, "_leave_task: task is not the current task");
    cell_set(vm.asyncio_current_task, nullptr);
    mirror_current(vm, loop, nullptr);
    return {};
}

// Replaces the current task without enter_task's check and returns the former one, or None.
// Passing the returned value back later restores the earlier state, because None is turned into an
// empty cell. For example, with A current, swapping in B returns A, and swapping A back in returns
// B.
OwnedRef swap_current_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task) {
    OwnedRef prev = cell_get(vm.asyncio_current_task);
    ObjectHeader* t = is_none(vm, task) ? nullptr : task;
    cell_set(vm.asyncio_current_task, t);
    mirror_current(vm, loop, t);
    return prev ? std::move(prev) : none_object(vm);
}

// The scheduled registry is a WeakSet made by asyncio_exec, not a built-in set, so its methods are
// called by name. Being weak, it does not keep a registered task alive.
VoidResult register_task(VirtualMachine& vm, ObjectHeader* task) {
    DZ_TRY(OwnedRef s, scheduled_tasks_set(vm));
    DZ_CHECK(call_method_by_name(vm, s.get(), "add", &task, 1));
    return {};
}

// `discard` rather than `remove`: a task that is not registered is no error.
VoidResult unregister_task(VirtualMachine& vm, ObjectHeader* task) {
    DZ_TRY(OwnedRef s, scheduled_tasks_set(vm));
    DZ_CHECK(call_method_by_name(vm, s.get(), "discard", &task, 1));
    return {};
}

// The eager registry is a plain set and holds a strong reference, so the task stays alive until
// unregister_eager_task takes it out.
VoidResult register_eager_task(VirtualMachine& vm, ObjectHeader* task) {
    DZ_TRY(OwnedRef s, eager_tasks_set(vm));
    return set_method_add(vm, s.get(), task);
}

VoidResult unregister_eager_task(VirtualMachine& vm, ObjectHeader* task) {
    DZ_TRY(OwnedRef s, eager_tasks_set(vm));
    return set_method_discard(vm, s.get(), task);
}

// The one-object form becomes a set only while the field still holds the
// same object: a concurrent add or discard in between makes this retry.
VoidResult future_add_to_awaited_by(VirtualMachine& vm, ObjectHeader* fut, ObjectHeader* waiter) {
    // Objects for which future_of finds no future payload are accepted and ignored, here and in
    // the discard below.
    PyFuture* f = future_of(fut);
    if (!f) return {};
    // The field has three states: empty, one bare waiter, or a set. With waiters A and then B, the
    // first call stores A itself and the second builds {A, B} and swaps it in. Most of the work of
    // the second step happens outside the lock, hence the loop.
    for (;;) {
        OwnedRef one;
        {
            MutexGuard g(f->fut_awaited_by.lock);
            if (!f->fut_awaited_by.ref) {
                // `release` hands the new reference to the field, which now owns it.
                f->fut_awaited_by.ref = OwnedRef::borrow(waiter).release();
                return {};
            }
            one = OwnedRef::borrow(f->fut_awaited_by.ref);
        }
        if (f->fut_awaited_by_is_set.load(std::memory_order_acquire)) {
            DZ_CHECK(call_method_by_name(vm, one.get(), "add", &waiter, 1));
            return {};
        }
        // Built with the lock released, since adding to a set hashes the objects and may run
        // Python code. If `waiter` is the object already stored, the set ends up with one member.
        DZ_TRY(OwnedRef s, call_no_args(vm, vm.ctx->set_type));
        DZ_CHECK(set_method_add(vm, s.get(), one.get()));
        DZ_CHECK(set_method_add(vm, s.get(), waiter));
        // Declared outside the locked block, so the field's old reference is dropped after the
        // mutex is released.
        OwnedRef displaced;
        {
            MutexGuard g(f->fut_awaited_by.lock);
            // `one` is still held here, so its address cannot have been reused by a new object and
            // equal pointers do mean the same waiter. On a mismatch the new set is thrown away and
            // the loop reads the field again.
            if (f->fut_awaited_by.ref == one.get() && !f->fut_awaited_by_is_set.load(std::memory_order_relaxed)) {
                displaced = OwnedRef::adopt(f->fut_awaited_by.ref);
                f->fut_awaited_by.ref = s.release();
                // Changed under the same lock as the pointer, so a reader that holds the lock sees
                // the two agree.
                f->fut_awaited_by_is_set.store(1, std::memory_order_release);
                return {};
            }
        }
    }
}

VoidResult future_discard_from_awaited_by(VirtualMachine& vm, ObjectHeader* fut, ObjectHeader* waiter) {
    PyFuture* f = future_of(fut);
    if (!f) return {};
    // Both outlive the guard below, so the references they hold are dropped after the mutex is
    // released.
    OwnedRef held, dropped;
    {
        MutexGuard g(f->fut_awaited_by.lock);
        if (!f->fut_awaited_by.ref) return {};
        if (f->fut_awaited_by_is_set.load(std::memory_order_relaxed)) {
            // The extra reference lets the set's method run after unlocking, where calling Python
            // code cannot block on this mutex.
            held = OwnedRef::borrow(f->fut_awaited_by.ref);
        } else if (f->fut_awaited_by.ref == waiter) {
            // The field's reference moves into `dropped`, and the field returns to the empty
            // state. A bare waiter other than `waiter` is left alone.
            dropped = OwnedRef::adopt(f->fut_awaited_by.ref);
            f->fut_awaited_by.ref = nullptr;
        }
    }
    // The set stays in place even when this empties it, so later additions go straight to the set.
    if (held) DZ_CHECK(call_method_by_name(vm, held.get(), "discard", &waiter, 1));
    return {};
}

namespace {

// ---- module functions ----------------------------------------------------------------------

// The bound module is skipped; `least`/`most` count the real parameters.
struct ModuleArgs {
    // For a call with one bound leading argument, limits of 0 and 1 become 1 and 2 for the binder,
    // and the constructor then skips that argument. The functions below can thus state and read
    // just their own parameters.
    ArgBinder b;
    ModuleArgs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, uint32_t least, uint32_t most)
        : b(vm, args, d, least + d.bound, most + d.bound) {
        for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    }
};

ObjResult m_get_running_loop_opt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 0);
    DZ_CHECK(m.b.finish());
    OwnedRef loop = cell_get(vm.asyncio_running_loop);
    return loop ? std::move(loop) : none_object(vm);
}

ObjResult m_set_running_loop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 1);
    OwnedRef loop = m.b.optional();
    DZ_CHECK(m.b.finish());
    // None is stored as an empty cell, which is what get_running_loop_or_error tests for. Omitting
    // the argument has the same effect.
    cell_set(vm.asyncio_running_loop, is_none(vm, loop.get()) ? nullptr : loop.get());
    return none_object(vm);
}

ObjResult m_get_running_loop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 0);
    DZ_CHECK(m.b.finish());
    return get_running_loop_or_error(vm);
}

ObjResult m_get_event_loop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 0);
    DZ_CHECK(m.b.finish());
    return get_event_loop(vm);
}

// Answers from the thread's cell when `loop` is the loop running here, and from the shared dict
// otherwise, for instance for a loop running in another thread. Without a `loop` argument a
// running loop is required, or RuntimeError is raised.
ObjResult m_current_task(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 1);
    OwnedRef loop = m.b.pos_or_kw("loop");
    DZ_CHECK(m.b.finish());
    if (is_none(vm, loop.get())) {
        DZ_TRY(loop, get_running_loop_or_error(vm));
    }
    if (vm.asyncio_running_loop == loop.get()) {
        OwnedRef t = cell_get(vm.asyncio_current_task);
        return t ? std::move(t) : none_object(vm);
    }
    OwnedRef dict = current_tasks_dict(vm);
    if (!dict) return none_object(vm);
    ObjResult v = dict_get_item(vm, dict.get(), loop.get());
    // A failed lookup, like a missing dict or entry, is reported as "no current task" and not as
    // an error.
    if (v.is_err()) return none_object(vm);
    OwnedRef t = v.take();
    return t ? std::move(t) : none_object(vm);
}

// Walks the scheduled registry and collects the unfinished tasks of one loop into a new set, which
// holds them strongly. Errors from the iteration itself and from adding to the result are passed
// up; a task whose own methods fail is left out.
ObjResult m_all_tasks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 1);
    OwnedRef loop = m.b.pos_or_kw("loop");
    DZ_CHECK(m.b.finish());
    if (is_none(vm, loop.get())) {
        DZ_TRY(loop, get_running_loop_or_error(vm));
    }
    DZ_TRY(OwnedRef scheduled, scheduled_tasks_set(vm));
    DZ_TRY(OwnedRef result, call_no_args(vm, vm.ctx->set_type));
    DZ_TRY(OwnedRef it, call_method0(vm, scheduled.get(), "__iter__"));
    for (;;) {
        // The registry is driven through the Python iterator protocol because it is not a built-in
        // set; StopIteration is the normal end of the loop.
        ObjResult next = call_method0(vm, it.get(), "__next__");
        if (next.is_err()) {
            PyErr e = next.take_err();
            if (exception_matches(e.get(), vm.ctx->exc_StopIteration)) break;
            return e;
        }
        // Keeps the task alive during the calls below, as the registry itself does not.
        OwnedRef item = next.take();
        OwnedRef its_loop;
        ObjResult l = call_method0(vm, item.get(), "get_loop");
        // Task-like objects without a working `get_loop` may still carry a `_loop` attribute. If
        // neither can be read, the object cannot be matched to a loop and is skipped.
        if (l.is_err()) {
            ObjResult a = get_attr_str(vm, item.get(), "_loop");
            if (a.is_err()) continue;
            its_loop = a.take();
        } else {
            its_loop = l.take();
        }
        if (its_loop.get() != loop.get()) continue;
        ObjResult done = call_method0(vm, item.get(), "done");
        if (done.is_err()) continue;
        CallResult<bool> is_done = truth_of(vm, done.take().get());
        // A task is added only when `done()` gave a false value; one that is done, or whose answer
        // has no usable truth value, is skipped.
        if (is_done.is_err() || is_done.take()) continue;
        DZ_CHECK(set_method_add(vm, result.get(), item.get()));
    }
    return result;
}

// Turns a one-object operation into a module function: the operation is a template argument, so
// each instantiation is a plain function whose address fits the method table. The operation's
// error is passed up and success becomes None.
template <VoidResult (*Op)(VirtualMachine&, ObjectHeader*)>
ObjResult m_task_op(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 1, 1);
    OwnedRef task = m.b.required();
    DZ_CHECK(m.b.finish());
    DZ_CHECK(Op(vm, task.get()));
    return none_object(vm);
}

// The same adapter for two objects, passed on in call order: (loop, task) for entering and
// leaving, (fut, waiter) for the awaited-by links.
template <VoidResult (*Op)(VirtualMachine&, ObjectHeader*, ObjectHeader*)>
ObjResult m_pair_op(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 2, 2);
    OwnedRef a = m.b.required();
    OwnedRef b = m.b.required();
    DZ_CHECK(m.b.finish());
    DZ_CHECK(Op(vm, a.get(), b.get()));
    return none_object(vm);
}

// Not an m_pair_op, because the former task has to be returned instead of None.
ObjResult m_swap_current_task(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 2, 2);
    OwnedRef loop = m.b.required();
    OwnedRef task = m.b.required();
    DZ_CHECK(m.b.finish());
    return swap_current_task(vm, loop.get(), task.get());
}

ObjResult m_adopt_loop_call_soon(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 1, 1);
    OwnedRef fn = m.b.required();
    DZ_CHECK(m.b.finish());
    adopt_loop_call_soon(fn.get());
    return none_object(vm);
}

// Runs in the child after a fork, through the handler asyncio_exec registers. The dict is cleared
// in place, so every holder of it sees the change, and a failure to clear it does not stop the two
// cells of the calling thread from being reset.
ObjResult m_on_fork(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ModuleArgs m(vm, args, d, 0, 0);
    DZ_CHECK(m.b.finish());
    if (OwnedRef dict = current_tasks_dict(vm)) (void)call_method0(vm, dict.get(), "clear");
    cell_set(vm.asyncio_running_loop, nullptr);
    cell_set(vm.asyncio_current_task, nullptr);
    return none_object(vm);
}

constexpr uint32_t kFast = methflags::FASTCALL;
// For the functions that accept `loop` by keyword; the `kFast` ones take their arguments by
// position.
constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// asyncio_exec looks up `_on_fork` by name and treats its absence as fatal, so that row has to
// stay.
const PyMethodDef kAsyncioFunctions[] = {
    {"_get_running_loop", &m_get_running_loop_opt, methflags::NOARGS,
     "_get_running_loop($module, /)\n--\n\nReturn the running event loop or None."},
    {"_set_running_loop", &m_set_running_loop, kFast,
     "_set_running_loop($module, loop, /)\n--\n\nSet the running event loop."},
    {"get_running_loop", &m_get_running_loop, methflags::NOARGS,
     "get_running_loop($module, /)\n--\n\nReturn the running event loop.  Raise a RuntimeError if there is none."},
    {"get_event_loop", &m_get_event_loop, methflags::NOARGS,
     "get_event_loop($module, /)\n--\n\nReturn an asyncio event loop."},
    {"current_task", &m_current_task, kFastKw,
     "current_task($module, /, loop=None)\n--\n\nReturn a currently executed task."},
    {"all_tasks", &m_all_tasks, kFastKw,
     "all_tasks($module, /, loop=None)\n--\n\nReturn a set of all tasks for the loop."},
    {"_register_task", &m_task_op<&register_task>, kFast,
     "_register_task($module, task, /)\n--\n\nRegister a new task in asyncio as executed by loop."},
    {"_unregister_task", &m_task_op<&unregister_task>, kFast,
     "_unregister_task($module, task, /)\n--\n\nUnregister a task."},
    {"_register_eager_task", &m_task_op<&register_eager_task>, kFast,
     "_register_eager_task($module, task, /)\n--\n\nRegister a new task in asyncio as executed by loop."},
    {"_unregister_eager_task", &m_task_op<&unregister_eager_task>, kFast,
     "_unregister_eager_task($module, task, /)\n--\n\nUnregister a task."},
    {"_enter_task", &m_pair_op<&enter_task>, kFast,
     "_enter_task($module, loop, task, /)\n--\n\nEnter into task execution or resume suspended task."},
    {"_leave_task", &m_pair_op<&leave_task>, kFast,
     "_leave_task($module, loop, task, /)\n--\n\nLeave task execution or suspend a task."},
    {"_swap_current_task", &m_swap_current_task, kFast,
     "_swap_current_task($module, loop, task, /)\n--\n\nTemporarily swap in the supplied task and return the original one (or None)."},
    {"_adopt_loop_call_soon", &m_adopt_loop_call_soon, kFast,
     "_adopt_loop_call_soon($module, call_soon, /)\n--\n\nLet tasks of loops using this call_soon queue their steps directly."},
    {"_on_fork", &m_on_fork, methflags::NOARGS, "_on_fork($module, /)\n--\n\nReset task state after fork in child process."},
    {"future_add_to_awaited_by", &m_pair_op<&future_add_to_awaited_by>, kFast,
     "future_add_to_awaited_by($module, fut, waiter, /)\n--\n\nRecord that `fut` is awaited on by `waiter`."},
    {"future_discard_from_awaited_by", &m_pair_op<&future_discard_from_awaited_by>, kFast,
     "future_discard_from_awaited_by($module, fut, waiter, /)\n--\n\n"},
};

// Fills a new module object: classes first, then the registries that module_cache expects to find,
// then the fork handler. Failure to set an attribute is fatal, whereas a failed `weakref` import
// or WeakSet call is returned as an ordinary error.
VoidResult asyncio_exec(VirtualMachine& vm, ObjectHeader* module) {
    const std::pair<const char*, ObjectHeader*> classes[] = {{"Future", future_class()},
                                                             {"FutureIter", future_iter_class()},
                                                             {"Task", task_class()},
                                                             {"TaskStepMethWrapper", task_step_wrapper_class()},
                                                             {"TaskWakeupMethWrapper", task_wakeup_wrapper_class()}};
    for (const auto& [name, cls] : classes)
        if (set_attr(vm, module, intern_str(name), cls).is_err()) fatal_fault("_asyncio: module set-up failed");
    DZ_TRY(OwnedRef weakref, import_module_str(vm, "weakref"));
    ObjResult ws = get_attr_str(vm, weakref.get(), "WeakSet");
    if (ws.is_err()) return new_attribute_error(vm, "WeakSet not found");
    DZ_TRY(OwnedRef scheduled, call_no_args(vm, ws.take().get()));
    DZ_TRY(OwnedRef eager, call_no_args(vm, vm.ctx->set_type));
    // Maps each loop to its current task, as written by mirror_current.
    OwnedRef current = new_dict_object();
    if (set_attr(vm, module, intern_str("_scheduled_tasks"), scheduled.get()).is_err() ||
        set_attr(vm, module, intern_str("_eager_tasks"), eager.get()).is_err() ||
        set_attr(vm, module, intern_str("_current_tasks"), current.get()).is_err())
        fatal_fault("_asyncio: module set-up failed");
    // Fetched from the module rather than taken from the table, so the handler is a ready Python
    // callable.
    ObjResult on_fork = get_attr_str(vm, module, "_on_fork");
    if (on_fork.is_err()) fatal_fault("_on_fork not found in _asyncio module");
    // Without an interpreter state there is no handler list, and the set-up finishes without
    // registering one.
    if (InterpreterState* st = vm.interp) {
        MutexGuard g(st->fork_handlers_mutex);
        // The list takes over the reference. Each run of this function adds another entry, so a
        // second module object brings its own handler.
        st->fork_after_in_child.push_back(on_fork.take().release());
    }
    return {};
}

}  // namespace

// The function count is computed from the array, so a new row there needs no change here.
const PyModuleDef kAsyncioModuleDef = {"_asyncio", kAsyncioFunctions,
                                       static_cast<uint32_t>(std::size(kAsyncioFunctions)),
                                       "Accelerator module for asyncio", nullptr, &asyncio_exec};

}  // namespace dz
