// Process creation of the posix module: fork with its handlers and the
// repair of the child's interpreter, register_at_fork, and system.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "modules/imp/imp_module.h"
#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "modules/signal/signal_module.h"
#include "modules/thread/thread_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/gc/collector.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/signals/signals.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/type_lock.h"
#include "runtime/weakref/weakref.h"
#include "types/io/io_internal.h"
#include "vm/code/code_object.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

enum class ForkList { Before, AfterInParent, AfterInChild };

std::vector<ObjectHeader*>& fork_list(InterpreterState& st, ForkList which) {
    switch (which) {
        case ForkList::Before: return st.fork_before;
        case ForkList::AfterInParent: return st.fork_after_in_parent;
        default: return st.fork_after_in_child;
    }
}

// Calls the handlers of one list: a copy is taken under the mutex, then
// each is called without it (a handler may register more). `before` runs
// newest first. A handler that raises is reported and the others still run.
void run_fork_handlers(VirtualMachine& vm, ForkList which) {
    if (!vm.interp) return;
    InterpreterState& st = *vm.interp;
    std::vector<OwnedRef> handlers;
    {
        LockGuard<RawMutex> g(st.fork_handlers_mutex);
        for (ObjectHeader* h : fork_list(st, which)) handlers.push_back(OwnedRef::borrow(h));
    }
    auto call = [&](OwnedRef& h) {
        ObjResult r = call_no_args(vm, h.get());
        if (r.is_err()) write_unraisable(vm, r.take_err().take(), std::string("Exception ignored in"), h.get());
    };
    if (which == ForkList::Before) {
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) call(*it);
    } else {
        for (OwnedRef& h : handlers) call(h);
    }
}

// The number of threads of the process from /proc/self/stat: the 20th
// field, counted after the command name, whose parentheses may enclose
// spaces and parentheses of its own (so the fields start after the last
// ")"). 0 when it cannot be read.
int64_t proc_thread_count() {
    int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return 0;
    return parse_proc_stat_threads(std::string_view(buf, static_cast<size_t>(n)));
}

// The thread count from the thread module when /proc says nothing.
int64_t threading_thread_count(VirtualMachine& vm) {
    if (!vm.sys_module) return 0;
    ObjResult mods = get_attr_str(vm, vm.sys_module, "modules");
    if (mods.is_err() || !is_dict(mods.value())) return 0;
    OwnedRef th = dict_get_str(mods.value(), "threading");
    if (!th) return 0;
    int64_t count = 0;
    for (const char* name : {"_active", "_limbo"}) {
        ObjResult d = get_attr_str(vm, th.get(), name);
        if (d.is_err()) continue;
        if (is_dict(d.value())) count += dict_len(d.value());
    }
    return count;
}

void reset_standard_stream_locks(VirtualMachine& vm) {
    if (!vm.sys_module) return;
    for (const char* name : {"stdin", "stdout", "stderr"}) {
        ObjResult s = get_attr_str(vm, vm.sys_module, name);
        if (s.is_err()) continue;
        io::stream_reset_lock_after_fork(s.value());
    }
}

// The per-name import locks live in the frozen import machinery, in Python:
// it drops what the parent's other threads held. A failure there is
// reported, and the child goes on.
void repair_import_locks(VirtualMachine& vm) {
    if (!vm.importlib) return;
    ObjResult fn = get_attr_str(vm, vm.importlib, "_after_fork_in_child");
    if (fn.is_err()) {
        (void)fn.take_err();
        return;
    }
    ObjResult r = call_no_args(vm, fn.value());
    if (r.is_err()) write_unraisable(vm, r.take_err().take(), std::string("Exception ignored in"), fn.value());
}

}  // namespace

int64_t parse_proc_stat_threads(std::string_view text) {
    size_t close = text.rfind(')');
    if (close == std::string_view::npos) return 0;
    std::string_view rest = text.substr(close + 1);
    // Fields 3 onward; the thread count is field 20.
    int field = 2;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n')) ++i;
        if (i >= rest.size()) break;
        size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\n') ++i;
        if (++field == 20) {
            std::string_view tok = rest.substr(start, i - start);
            bool neg = false;
            size_t k = 0;
            if (k < tok.size() && (tok[k] == '-' || tok[k] == '+')) neg = tok[k++] == '-';
            if (k == tok.size() || tok.size() - k > 18) return 0;
            int64_t v = 0;
            for (; k < tok.size(); ++k) {
                if (tok[k] < '0' || tok[k] > '9') return 0;
                v = v * 10 + (tok[k] - '0');
            }
            return neg ? -v : v;
        }
    }
    return 0;
}

void fork_child_repair(VirtualMachine& vm) {
    // Process-wide records first: only the calling thread runs here, and any
    // lock another thread held at the fork is free again.
    deferred_free_after_fork();
    gc_after_fork();
    type_lock_after_fork();
    attribute_cache_after_fork();
    code_checks_after_fork();
    weak_stripes_after_fork();
    reset_signal_state_after_fork();
    import_lock_after_fork();
    runtime_registry_after_fork();
    auto repair = [&](InterpreterState& st) {
        thread_registry_after_fork(st, &st == vm.interp);
        new (&st.fork_handlers_mutex) RawMutex();
        new (&st.audit_mutex) RawMutex();
        new (&st.atexit_mutex) RawMutex();
    };
    if (vm.interp) repair(*vm.interp);
    // The other interpreters keep only this thread's states (if it entered
    // them) and free locks.
    for (const std::shared_ptr<InterpreterState>& other : registered_interpreters())
        if (other.get() != vm.interp) repair(*other);
    thread_module_after_fork();
    reset_standard_stream_locks(vm);
    repair_import_locks(vm);
}

DZ_POSIX_FN(register_at_fork) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    OwnedRef before = b.keyword_only("before");
    OwnedRef parent = b.keyword_only("after_in_parent");
    OwnedRef child = b.keyword_only("after_in_child");
    DZ_CHECK(b.finish());
    for (const OwnedRef* o : {&before, &parent, &child})
        if (*o && !is_callable(o->get())) return new_type_error(vm, "Args must be callable");
    if (!before && !parent && !child) return new_type_error(vm, "At least one arg must be present");
    if (vm.interp) {
        InterpreterState& st = *vm.interp;
        LockGuard<RawMutex> g(st.fork_handlers_mutex);
        if (before) st.fork_before.push_back(before.release());
        if (parent) st.fork_after_in_parent.push_back(parent.release());
        if (child) st.fork_after_in_child.push_back(child.release());
    }
    return posix_none(vm);
}

DZ_POSIX_FN(fork) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    DZ_CHECK(b.finish());
    if (vm.interp && vm.interp->finalizing.load())
        return new_exception_msg(vm, vm.ctx->exc_PythonFinalizationError, "can't fork at interpreter shutdown");
    if (vm.interp && !vm.interp->interp_config.allow_fork)
        return new_runtime_error(vm, "fork not supported for isolated subinterpreters");
    if (vm.sys_module) {
        ObjResult audit = get_attr_str(vm, vm.sys_module, "audit");
        if (audit.ok()) {
            OwnedRef ev = new_str("os.fork");
            ObjectHeader* argv[1] = {ev.get()};
            DZ_CHECK(call_object(vm, audit.value(), argv, 1));
        }
    }
    run_fork_handlers(vm, ForkList::Before);
    quiescent_detach();
    import_lock_acquire();
    quiescent_attach();
    // Every interpreter's threads: they share the process-wide records and
    // the objects without an owner.
    stop_every_world();
    pid_t pid = ::fork();
    int err = errno;
    if (pid == 0) {
        fork_child_repair(vm);
        (void)import_lock_release();
        signal_table_after_fork(vm);
        run_fork_handlers(vm, ForkList::AfterInChild);
        return new_int_i32(0);
    }
    int64_t threads = pid > 0 ? proc_thread_count() : 0;
    start_every_world();
    (void)import_lock_release();
    if (pid < 0) return os_error_from_errno(vm, err);
    run_fork_handlers(vm, ForkList::AfterInParent);
    if (threads <= 0) threads = threading_thread_count(vm);
    if (threads >= 2) {
        std::string text = "This process (pid=" + std::to_string(::getpid()) +
                           ") is multi-threaded, use of fork() may lead to deadlocks in the child.";
        VoidResult w = warn(vm, vm.ctx->exc_DeprecationWarning, text, 1);
        if (w.is_err()) (void)w.take_err();
    }
    return new_int_i32(pid);
}

// system(command): the shell's raw wait status. The command is encoded
// like a file name; the thread is detached while the shell runs.
DZ_POSIX_FN(system) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef cmd = b.pos_or_kw("command", true, 1);
    DZ_CHECK(b.finish());
    if (!is_str(cmd.get())) return new_downcast_type_error(vm, vm.ctx->str_type, cmd.get());
    DZ_TRY(std::string text, fs_encode_str(vm, cmd.get()));
    if (text.find('\0') != std::string::npos) return new_embedded_null_error(vm);
    quiescent_detach();
    int status = ::system(text.c_str());
    quiescent_attach();
    return new_int_i32(status);
}

}  // namespace dz
