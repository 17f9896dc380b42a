// The _posixsubprocess module: fork_exec, the process-spawning step of
// subprocess. Everything the child needs is converted in the parent; the
// child arranges descriptors, directory, identity and signals with plain
// system calls, and reports a failure before the exec as a line of text
// on the error pipe (see fail()).
#include "modules/posixsubprocess/posixsubprocess_module.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

struct CStrings {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    char* const* finish() {
        pointers.clear();
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// What the child works from, all made before the fork.
struct ChildPlan {
    CStrings argv;
    std::optional<CStrings> env;
    std::vector<std::string> executables;
    bool close_fds = false, restore_signals = false, new_session = false;
    std::vector<int> pass_fds;  // sorted
    std::optional<std::string> cwd;
    int stdin_read = -1, stdin_write = -1, stdout_read = -1, stdout_write = -1, stderr_read = -1, stderr_write = -1;
    int errpipe_read = -1, errpipe_write = -1;
    int pgid = -1, umask = -1;
    std::optional<uint32_t> gid, uid;
    std::optional<std::vector<gid_t>> groups;
    ObjectHeader* preexec_fn = nullptr;  // borrowed from the call's arguments
    char* const* argv_ptrs = nullptr;
    char* const* envp_ptrs = nullptr;
    // A vfork child: the signal mask to restore once the handlers are reset.
    bool shared_memory = false;
    sigset_t saved_mask;
};

CallResult<std::vector<std::string>> path_list(VirtualMachine& vm, ObjectHeader* o) {
    std::vector<std::string> out;
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    for (;;) {
        DZ_TRY(OwnedRef x, iter_next(vm, it.get()));
        if (!x) break;
        DZ_TRY(PathArgument p, os_path_arg(vm, x.get()));
        out.push_back(std::move(p.bytes));
    }
    return out;
}

CallResult<bool> bool_of(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    return object_is_true(vm, o);
}

CallResult<int32_t> i32_of(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// A gid or uid: -1 (leave unchanged), or 0 .. 2**32-1.
CallResult<uint32_t> id_of(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    if (!is_int(o))
        return new_type_error(vm, "an integer is required (got type " + type_short_name(o->type_obj()) + ")");
    DZ_TRY(int64_t v, int_to_i64(vm, int_value(o)));
    if (v == -1) return static_cast<uint32_t>(-1);
    if (v < -1) return new_exception_msg(vm, vm.ctx->exc_OverflowError, std::string(name) + " is less than minimum");
    if (v > 0xFFFFFFFFLL)
        return new_exception_msg(vm, vm.ctx->exc_OverflowError, std::string(name) + " is larger than maximum");
    return static_cast<uint32_t>(v);
}

// ---- the child: system calls only, until preexec_fn ---------------------------------------

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// What the child writes on the error pipe, and all it writes there, when
// it fails before its program runs: ASCII text in three colon-separated
// fields, the exception class, its errno in lower-case hex and a detail:
// "OSError:<errno>:noexec" (a setup step), "OSError:<errno>:noexec:chdir"
// (changing to cwd), "OSError:<errno>:" (every executable failed), or
// "SubprocessError:0:Exception occurred in preexec_fn.". Lib/subprocess.py
// turns it into the exception the parent raises.
enum class FailedStep { kSetup, kChdir, kExec, kPreexec };

[[noreturn]] void fail(const ChildPlan& c, FailedStep step, int error) {
    // Built in a stack buffer: the child of a vfork must not allocate.
    char text[96];
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < sizeof text) text[n++] = *s++;
    };
    if (step == FailedStep::kPreexec) {
        put("SubprocessError:0:Exception occurred in preexec_fn.");
    } else {
        put("OSError:");
        char digits[2 * sizeof(unsigned) + 1];
        size_t k = sizeof digits;
        unsigned v = static_cast<unsigned>(error);
        digits[--k] = '\0';
        do {
            digits[--k] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        put(digits + k);
        put(step == FailedStep::kExec ? ":" : step == FailedStep::kChdir ? ":noexec:chdir" : ":noexec");
    }
    write_all(c.errpipe_write, text, n);
    ::_exit(255);
}

// The failure of a setup step, whose errno is still the one it set.
[[noreturn]] void setup_failed(const ChildPlan& c) { fail(c, FailedStep::kSetup, errno); }

bool clear_cloexec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    if (flags & FD_CLOEXEC) return ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    return true;
}

bool is_kept(const ChildPlan& c, int fd) { return std::binary_search(c.pass_fds.begin(), c.pass_fds.end(), fd); }

// Closes every descriptor above 2 that pass_fds does not list (the error
// pipe too: a caller that wants the failure report lists it). The open
// ones are read from /proc/self/fd with the raw directory system call and a
// buffer on the stack: the child of a vfork must not allocate. Closing while
// reading is safe: the entries still to come are reported.
void close_other_fds(const ChildPlan& c) {
    int dfd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        alignas(8) char buf[2048];
        bool failed = false;
        for (;;) {
            long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) break;
            for (long off = 0; off < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2),
                // type (1), then the NUL-terminated name.
                unsigned short reclen;
                std::memcpy(&reclen, buf + off + 16, sizeof reclen);
                const char* name = buf + off + 19;
                off += reclen;
                if (!*name) continue;
                int fd = 0;
                bool digits = true;
                for (const char* p = name; *p; ++p) {
                    if (*p < '0' || *p > '9' || fd > 100000000) {
                        digits = false;
                        break;
                    }
                    fd = fd * 10 + (*p - '0');
                }
                if (!digits || fd <= 2 || fd == dfd || is_kept(c, fd)) continue;
                ::close(fd);
            }
        }
        ::close(dfd);
        if (!failed) return;
    }
    // Without /proc: every number up to the descriptor limit.
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit <= 0) limit = 256;
    for (long fd = 3; fd < limit; ++fd)
        if (!is_kept(c, static_cast<int>(fd))) ::close(static_cast<int>(fd));
}

[[noreturn]] void run_child(VirtualMachine& vm, ChildPlan& c) {
    if (c.shared_memory) {
        // Handlers of the parent would run on its memory: back to the
        // defaults (ignored signals stay ignored), then the parent's mask.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;
            struct sigaction sa;
            if (::sigaction(sig, nullptr, &sa) != 0) continue;
            if (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN) continue;
            sa.sa_handler = SIG_DFL;
            sa.sa_flags = 0;
            ::sigaction(sig, &sa, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &c.saved_mask, nullptr);
    }
    for (int fd : c.pass_fds)
        if (fd != c.errpipe_write && !clear_cloexec(fd)) setup_failed(c);
    for (int fd : {c.stdin_write, c.stdout_read, c.stderr_read})
        if (fd >= 0 && ::close(fd) != 0) setup_failed(c);
    if (::close(c.errpipe_read) != 0) setup_failed(c);
    // A source that sits on a standard number an earlier dup2() below
    // would overwrite (the parent had 0, 1 or 2 closed) is first copied to
    // a close-on-exec descriptor above 2: dup2() gives the target its own
    // inheritable copy, and no stray one reaches the program.
    auto copy_up = [&c](int& fd) {
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) setup_failed(c);
        fd = copy;
    };
    if (c.stdout_write == 0) copy_up(c.stdout_write);
    if (c.stderr_write == 0 || c.stderr_write == 1) copy_up(c.stderr_write);
    int sources[3] = {c.stdin_read, c.stdout_write, c.stderr_write};
    for (int target = 0; target < 3; ++target) {
        int fd = sources[target];
        if (fd < 0) continue;
        if (fd == target) {
            if (!clear_cloexec(fd)) setup_failed(c);
        } else if (::dup2(fd, target) < 0) {
            setup_failed(c);
        }
    }
    if (c.cwd && ::chdir(c.cwd->c_str()) != 0) fail(c, FailedStep::kChdir, errno);
    if (c.umask >= 0) ::umask(static_cast<mode_t>(c.umask));
    if (c.restore_signals) {
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    if (c.new_session && ::setsid() < 0) setup_failed(c);
    if (c.pgid >= 0 && ::setpgid(0, c.pgid) != 0) setup_failed(c);
    if (c.groups && ::setgroups(c.groups->size(), c.groups->data()) != 0) setup_failed(c);
    if (c.gid && *c.gid != static_cast<uint32_t>(-1) && ::setregid(*c.gid, *c.gid) != 0) setup_failed(c);
    if (c.uid && *c.uid != static_cast<uint32_t>(-1) && ::setreuid(*c.uid, *c.uid) != 0) setup_failed(c);
    if (c.preexec_fn) {
        // Python code runs here: the interpreter is first made whole, since
        // the parent's other threads, and whatever they held, are gone.
        fork_child_repair(vm);
        ObjResult r = call_no_args(vm, c.preexec_fn);
        if (r.is_err()) fail(c, FailedStep::kPreexec, 0);
    }
    if (c.close_fds) close_other_fds(c);
    // Each candidate in turn. The error reported is the first one that
    // says a program is there but cannot run (anything but "not found" and
    // "not a directory"), else the one the last attempt met.
    char* const* envp = c.envp_ptrs ? c.envp_ptrs : environ;
    int telling = 0, last = errno;
    for (const std::string& path : c.executables) {
        ::execve(path.c_str(), c.argv_ptrs, envp);
        last = errno;
        if (telling == 0 && last != ENOENT && last != ENOTDIR) telling = last;
    }
    fail(c, FailedStep::kExec, telling != 0 ? telling : last);
}

ObjResult fork_exec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 23, 23);
    b.skip();
    OwnedRef a[22];
    for (OwnedRef& x : a) x = b.required();
    DZ_CHECK(b.finish());
    ObjectHeader* none = vm.ctx->none_value;
    ChildPlan c;
    DZ_TRY(std::vector<std::string> argv, path_list(vm, a[0].get()));
    c.argv.strings = std::move(argv);
    DZ_TRY(std::vector<std::string> exes, path_list(vm, a[1].get()));
    c.executables = std::move(exes);
    DZ_TRY(c.close_fds, bool_of(vm, a[2].get()));
    {
        DZ_TRY(OwnedRef it, get_iter(vm, a[3].get()));
        for (;;) {
            DZ_TRY(OwnedRef x, iter_next(vm, it.get()));
            if (!x) break;
            DZ_TRY(int32_t fd, fd_arg(vm, x.get()));
            c.pass_fds.push_back(fd);
        }
        // The child looks descriptors up by binary search.
        std::sort(c.pass_fds.begin(), c.pass_fds.end());
    }
    if (a[4].get() != none) {
        DZ_TRY(PathArgument p, os_path_arg(vm, a[4].get()));
        c.cwd = std::move(p.bytes);
    }
    if (a[5].get() != none) {
        DZ_TRY(std::vector<std::string> env, path_list(vm, a[5].get()));
        c.env.emplace();
        c.env->strings = std::move(env);
    }
    int* pipes[6] = {&c.stdin_read, &c.stdin_write, &c.stdout_read, &c.stdout_write, &c.stderr_read, &c.stderr_write};
    for (int i = 0; i < 6; ++i) {
        DZ_TRY(int32_t v, i32_of(vm, a[6 + i].get()));
        *pipes[i] = v < 0 ? -1 : v;
    }
    DZ_TRY(c.errpipe_read, i32_of(vm, a[12].get()));
    if (c.errpipe_read == -1) return new_value_error(vm, "invalid fd");
    DZ_TRY(c.errpipe_write, i32_of(vm, a[13].get()));
    if (c.errpipe_write == -1) return new_value_error(vm, "invalid fd");
    DZ_TRY(c.restore_signals, bool_of(vm, a[14].get()));
    DZ_TRY(c.new_session, bool_of(vm, a[15].get()));
    DZ_TRY(c.pgid, i32_of(vm, a[16].get()));
    if (a[17].get() != none) {
        DZ_TRY(uint32_t g, id_of(vm, a[17].get(), "gid"));
        c.gid = g;
    }
    ObjectHeader* groups = a[18].get() != none ? a[18].get() : nullptr;
    if (groups && !is_list(groups)) return new_downcast_type_error(vm, vm.ctx->list_type, groups);
    if (a[19].get() != none) {
        DZ_TRY(uint32_t u, id_of(vm, a[19].get(), "uid"));
        c.uid = u;
    }
    DZ_TRY(c.umask, i32_of(vm, a[20].get()));
    if (a[21].get() != none) c.preexec_fn = a[21].get();
    if (c.preexec_fn && vm.interp && vm.interp->finalizing.load())
        return new_exception_msg(vm, vm.ctx->exc_PythonFinalizationError,
                                 "preexec_fn not supported at interpreter shutdown");
    if (groups) {
        DZ_TRY(std::vector<OwnedRef> items, [&]() -> CallResult<std::vector<OwnedRef>> {
            std::vector<OwnedRef> out;
            DZ_TRY(OwnedRef it, get_iter(vm, groups));
            for (;;) {
                DZ_TRY(OwnedRef x, iter_next(vm, it.get()));
                if (!x) break;
                out.push_back(std::move(x));
            }
            return out;
        }());
        c.groups.emplace();
        for (OwnedRef& x : items) {
            DZ_TRY(uint32_t g, id_of(vm, x.get(), "gid"));
            c.groups->push_back(static_cast<gid_t>(g));
        }
    }
    c.argv_ptrs = c.argv.finish();
    c.envp_ptrs = c.env ? c.env->finish() : nullptr;
    // Without Python code or identity changes in the child, the parent's
    // memory need not be copied: the child borrows it until its exec. Its
    // signals stay blocked until it has dropped the parent's handlers,
    // which would write into the shared memory. Identity changes need a
    // real copy: the C library applies set*id() to every thread it knows
    // of, and in a borrowed memory those are the parent's threads.
    bool share_memory = !c.preexec_fn && !c.gid && !c.uid && !c.groups;
    pid_t pid;
    if (share_memory) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &c.saved_mask);
        c.shared_memory = true;
        pid = ::vfork();
        if (pid == 0) run_child(vm, c);
        int e = errno;
        pthread_sigmask(SIG_SETMASK, &c.saved_mask, nullptr);
        errno = e;
    } else {
        pid = ::fork();
        if (pid == 0) run_child(vm, c);
    }
    if (pid < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(pid);
}

const PyMethodDef kPosixSubprocessMethods[] = {
    {"fork_exec", &fork_exec, methflags::FASTCALL,
     "fork_exec(args, /)\n--\n\n"
     "Spawn a fresh new child process.\n\n"
     "Fork a child process, close parent file descriptors as appropriate in\n"
     "the child and duplicate the few that are needed before calling exec() in\n"
     "the child process.\n\n"
     "If close_fds is True, close file descriptors 3 and higher, except those\n"
     "listed in the sorted tuple pass_fds.\n\n"
     "The preexec_fn, if supplied, will be called immediately before closing\n"
     "file descriptors and exec.\n\n"
     "WARNING: preexec_fn is NOT SAFE if your application uses threads.\n"
     "         It may trigger infrequent, difficult to debug deadlocks.\n\n"
     "If an error occurs in the child process before the exec, it is\n"
     "serialized and written to the errpipe_write fd per subprocess.py.\n\n"
     "Returns: the child process's PID.\n\n"
     "Raises: Only on an error in the parent process."},
};

}  // namespace

const PyModuleDef kPosixSubprocessModuleDef = {
    "_posixsubprocess", kPosixSubprocessMethods, static_cast<uint32_t>(std::size(kPosixSubprocessMethods)),
    "A POSIX helper for the subprocess module.", nullptr, nullptr};

}  // namespace dz
