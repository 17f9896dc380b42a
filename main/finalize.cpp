// Interpreter finalisation and the exit status.
#include <signal.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "main/startup.h"
#include "modules/atexit/atexit_module.h"
#include "modules/builtins/builtins.h"
#include "modules/thread/thread_module.h"
#include "modules/thread/thread_state.h"
#include "runtime/bootstrap/context.h"
#include "runtime/gc/collector.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/weakref/weakref.h"
#include "types/containers/dict.h"
#include "vm/exceptions/display.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// A full collection (generation 2), forced: finalisation collects even
// when the program disabled the collector.
void collect_all(VirtualMachine& vm) {
    GcState* gc = gc_state_of(vm);
    if (!gc) return;
    CollectionResult ignored;
    collect_cycles_forced(ignored, *gc, 2);
}

// The main interpreter closes the sub-interpreters the program left open,
// smallest identifier first, after one RuntimeWarning.
void close_remaining_subinterpreters(VirtualMachine& vm) {
    uint64_t self = vm.interp->id;
    if (list_other_subinterpreters(self).empty()) return;
    if (VoidResult w = warn(vm, vm.ctx->exc_RuntimeWarning,
                            "remaining subinterpreters; close them with Interpreter.close()", 1);
        w.is_err())
        write_unraisable(vm, w.take_err().take(), std::nullopt, nullptr);
    for (;;) {
        std::vector<uint64_t> rest = list_other_subinterpreters(self);
        if (rest.empty()) break;
        close_subinterpreter(rest.front());
    }
}

// Whether a standard stream reports itself closed: True and False by
// identity, anything else by its truth value; an unreadable attribute or a
// failing truth test counts as open.
bool stream_is_closed(VirtualMachine& vm, ObjectHeader* stream) {
    ObjResult closed = get_attr_str(vm, stream, "closed");
    if (closed.is_err()) return false;
    if (closed.value() == vm.ctx->true_value) return true;
    if (closed.value() == vm.ctx->false_value) return false;
    CallResult<bool> t = object_is_true(vm, closed.value());
    return t.ok() && t.value();
}

// flush() on sys.stdout, then sys.stderr, skipping a closed stream or None.
// A failing flush of standard output is reported as unraisable and gives
// -1; a failing flush of standard error is dropped.
int flush_for_exit(VirtualMachine& vm) {
    int status = 0;
    for (const char* name : {"stdout", "stderr"}) {
        ObjResult s = get_attr_str(vm, vm.sys_module, name);
        if (s.is_err() || s.value() == vm.ctx->none_value || stream_is_closed(vm, s.value())) continue;
        ObjResult r = call_method0(vm, s.value(), "flush");
        if (r.is_err() && name[3] == 'o') {
            write_unraisable(vm, r.take_err().take(), std::nullopt, s.value());
            status = -1;
        }
    }
    return status;
}

// Sets the entries of a module dict to None: the names starting with "_"
// first, then the others; "__builtins__" and non-str keys keep theirs.
void clear_module_dict(VirtualMachine& vm, ObjectHeader* d) {
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<OwnedRef> keys = dict_keys_vec(d);
        for (const OwnedRef& k : keys) {
            std::string_view name;
            if (!is_str(k.get()) || !as_str(k.get(), name) || name == "__builtins__") continue;
            if (pass == 0 && !name.starts_with('_')) continue;
            ObjResult v = dict_get_item(vm, d, k.get());
            if (v.is_err() || !v.value() || v.value() == vm.ctx->none_value) continue;
            (void)dict_set_item(vm, d, k.get(), vm.ctx->none_value);
        }
    }
}

int status_from_exception(VirtualMachine& vm, ObjectHeader* exc, int flushed) {
    if (!exc) return 0;
    if (exception_matches(exc, vm.ctx->exc_SystemExit)) return system_exit_status(vm, exc);
    if (exception_matches(exc, vm.ctx->exc_KeyboardInterrupt)) {
        run_excepthook(vm, exc);
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        if (::sigaction(SIGINT, &sa, nullptr) != 0) return 130;
        (void)flush_for_exit(vm);
        (void)flushed;
        if (::kill(::getpid(), SIGINT) != 0) fatal_fault("Expect to be killed.");
        return 130;
    }
    run_excepthook(vm, exc);
    return 1;
}

// The namespace of __main__ emptied in place, names with a leading
// underscore first, as clear_module_dict does, but walking the dict itself
// instead of a copy of its keys: a program that ends with memory exhausted
// mostly holds it there, and a copy would need memory. Only values change,
// so the walk's positions stay valid.
void empty_main_namespace(VirtualMachine& vm) {
    ObjResult mods = get_attr_str(vm, vm.sys_module, "modules");
    if (!mods.ok() || !is_dict(mods.value())) return;
    ObjResult main = dict_get_item(vm, mods.value(), intern_str("__main__"));
    if (!main.ok() || !main.value()) return;
    OwnedRef d = object_instance_dict_opt(main.value());
    if (!d) return;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t pos = 0;
        OwnedRef key, value;
        while (dict_next(d.get(), pos, key, value)) {
            std::string_view name;
            if (!is_str(key.get()) || !as_str(key.get(), name) || name == "__builtins__") continue;
            if (pass == 0 && !name.starts_with('_')) continue;
            if (value.get() == vm.ctx->none_value) continue;
            value = OwnedRef();
            (void)dict_set_item(vm, d.get(), key.get(), vm.ctx->none_value);
        }
    }
}

// `late_flush`: the exit's first flush of the standard streams was given up
// for want of memory; it is done once the other modules are emptied, before
// sys loses its streams (its result goes there).
void teardown_modules(VirtualMachine& vm, int* late_flush) {
    ObjectHeader* sys = vm.sys_module;
    for (const char* name : {"path", "argv", "ps1", "ps2", "last_exc", "last_type", "last_value", "last_traceback",
                             "path_importer_cache", "meta_path", "path_hooks"})
        (void)set_attr(vm, sys, intern_str(name), vm.ctx->none_value);
    for (auto [name, source] : {std::pair{"stdin", "__stdin__"}, std::pair{"stdout", "__stdout__"},
                                std::pair{"stderr", "__stderr__"}}) {
        ObjResult v = get_attr_str(vm, sys, source);
        (void)set_attr(vm, sys, intern_str(name), v.ok() ? v.value() : vm.ctx->none_value);
    }
    if (OwnedRef bd = object_instance_dict_opt(vm.builtins))
        (void)dict_set_item(vm, bd.get(), intern_str("_"), vm.ctx->none_value);
    // Memory was exhausted at the exit: what the program kept goes first,
    // so that the steps below have room.
    if (late_flush) empty_main_namespace(vm);

    // Remember every module weakly, then empty sys.modules. The program may
    // end with memory exhausted by what its modules hold: each step that
    // needs memory is given up without it (a module that cannot be
    // remembered goes without its dict being emptied here), and memory comes
    // back as the modules go.
    std::vector<OwnedRef> remembered;
    ObjResult mods = get_attr_str(vm, sys, "modules");
    if (mods.ok() && is_dict(mods.value())) {
        std::vector<OwnedRef> keys;
        (void)unless_out_of_memory([&] { keys = dict_keys_vec(mods.value()); });
        for (const OwnedRef& k : keys) {
            ObjResult v = dict_get_item(vm, mods.value(), k.get());
            if (v.is_err() || !v.value()) continue;
            if (object_is_instance_of_type(v.value(), vm.ctx->module_type)) {
                (void)unless_out_of_memory([&] {
                    ObjResult w = new_weakref(vm, v.value());
                    if (w.ok()) remembered.push_back(w.take());
                });
            }
            (void)dict_set_item(vm, mods.value(), k.get(), vm.ctx->none_value);
        }
    }
    (void)unless_out_of_memory([&] {
        ObjResult mods2 = get_attr_str(vm, sys, "modules");
        if (mods2.ok() && is_dict(mods2.value())) (void)call_method0(vm, mods2.value(), "clear");
    });
    collect_all(vm);

    OwnedRef sys_dict = object_instance_dict_opt(sys);
    OwnedRef builtins_dict = object_instance_dict_opt(vm.builtins);
    for (size_t i = remembered.size(); i-- > 0;) {
        OwnedRef m = weakref_upgrade(remembered[i].get());
        if (!m || m.get() == vm.ctx->none_value) continue;
        OwnedRef d = object_instance_dict_opt(m.get());
        if (!d || d.get() == sys_dict.get() || d.get() == builtins_dict.get()) continue;
        (void)unless_out_of_memory([&] { clear_module_dict(vm, d.get()); });
    }
    collect_all(vm);
    if (late_flush) (void)unless_out_of_memory([&] { *late_flush = flush_for_exit(vm); });
    if (sys_dict) (void)unless_out_of_memory([&] { clear_module_dict(vm, sys_dict.get()); });
    if (builtins_dict) (void)unless_out_of_memory([&] { clear_module_dict(vm, builtins_dict.get()); });
}

}  // namespace

int system_exit_status(VirtualMachine& vm, ObjectHeader* exc) {
    ObjResult c = get_attr_str(vm, exc, "code");
    OwnedRef code = c.ok() ? c.take() : OwnedRef::borrow(exc);
    if (code.get() == vm.ctx->none_value) return 0;
    if (is_int(code.get())) {
        int64_t v = 0;
        if (!int_to_i64(code.get(), v)) return -1;
        if (v >= 0 && v <= int64_t(UINT32_MAX)) return static_cast<int>(static_cast<uint32_t>(v));
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
        return -1;
    }
    ObjResult s = object_str(vm, code.get());
    if (s.ok()) {
        ObjResult err = get_attr_str(vm, vm.sys_module, "stderr");
        if (err.ok() && err.value() != vm.ctx->none_value) {
            ObjectHeader* text[1] = {s.value()};
            (void)call_method_by_name(vm, err.value(), "write", text, 1);
            OwnedRef nl = new_str("\n");
            ObjectHeader* end[1] = {nl.get()};
            (void)call_method_by_name(vm, err.value(), "write", end, 1);
        }
    }
    return 1;
}

int finalize_interpreter(VirtualMachine& vm, ObjectHeader* exc) {
    // A sub-interpreter is finalised on the thread that closes it: attached
    // to it for the teardown, then to the interpreter it ran before.
    bool attached_here = attach_vm_on_current_thread(vm);
    enter_vm(&vm);
    // A program may end with memory exhausted (its modules still hold it):
    // the steps up to the teardown, which lets that memory go, are each
    // given up when an allocation without an error path finds no room. A
    // flush given up so is no failed flush: the one after the teardown
    // writes what is left, once the modules have let their memory go.
    int flush1 = 0;
    bool flushed = unless_out_of_memory([&] { flush1 = flush_for_exit(vm); });
    int status = exc ? 1 : 0;
    (void)unless_out_of_memory([&] { status = status_from_exception(vm, exc, flush1); });

    // threading._shutdown, when the program imported threading: without it no
    // threading.Thread exists to wait for, and importing the module only to
    // find that out would cost every program's exit its import.
    (void)unless_out_of_memory([&] {
        ObjResult mods = get_attr_str(vm, vm.sys_module, "modules");
        if (!mods.ok() || !is_dict(mods.value())) return;
        ObjResult threading = dict_get_item(vm, mods.value(), intern_str("threading"));
        if (threading.ok() && threading.value() && threading.value() != vm.ctx->none_value) {
            ObjResult shutdown = get_attr_str(vm, threading.value(), "_shutdown");
            if (shutdown.ok()) {
                ObjResult r = call_no_args(vm, shutdown.value());
                if (r.is_err())
                    write_unraisable(vm, r.take_err().take(), "Exception ignored in threading shutdown",
                                     threading.value());
            }
        }
    });
    // Threads started through _thread alone finish before the exit too.
    (void)unless_out_of_memory([&] { thread_shutdown_wait(vm); });
    (void)unless_out_of_memory([&] { run_atexit_callbacks(vm); });

    if (vm.interp && vm.interp->is_main) close_remaining_subinterpreters(vm);

    // The other threads (daemon threads still running) are stopped and shut
    // out for good: they never run Python code again, so the modules can be
    // torn down under them.
    if (vm.interp) {
        shutdown_other_threads(*vm.interp);
        vm.interp->finalizing.store(true, std::memory_order_release);
    }
    if (!vm.interp || vm.interp->is_main) set_unraisable_finalizing(true);
    collect_all(vm);
    teardown_modules(vm, flushed ? nullptr : &flush1);
    // What the cross-interpreter queues and channels still hold for this
    // interpreter: its items and its channel ends.
    if (vm.interp) release_interpreter_from_registries(vm.interp->id);

    int flush2 = -1;
    (void)unless_out_of_memory([&] { flush2 = flush_for_exit(vm); });
    if (!flush_standard_streams()) flush2 = -1;
    process_deferred_frees();
    leave_vm(&vm);
    reattach_previous_vm(attached_here, vm);
    if (status == 0 && (flush1 < 0 || flush2 < 0)) status = 120;
    return status;
}

}  // namespace dz
