// _signal. Handlers are kept in the calling thread's handler table (the
// main thread of the main interpreter holds one); the OS-level handler only
// marks the signal, and the table's handlers run at the next safe point.
//
// The module's exec step gives the process's main thread a table when the
// start-up has not yet done so, fills it from the current dispositions and
// installs default_int_handler for SIGINT, so that an interrupt raises
// KeyboardInterrupt.
#include "modules/signal/signal_module.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "modules/posix/os_call.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "types/containers/set.h"
#include "types/numbers/int.h"
#include "vm/eval/eval.h"

namespace dz {

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// An int instance (no __index__) as a signal number 1..63.
CallResult<int> signal_number(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(int64_t v, int_to_native_int(vm, o));
    // The range is checked on the 64-bit value, before the cast, so 4294967298 is refused as it
    // stands and is not cut down to signal 2.
    DZ_CHECK(check_signal_number(vm, v));
    return static_cast<int>(v);
}

// An int instance as a signed 32-bit value.
CallResult<int32_t> i32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    // int_to_i64 fails for an int that does not fit 64 bits, and v is compared only when it
    // succeeds. Values below INT32_MIN raise the same OverflowError as those above INT32_MAX.
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "signed integer is greater than maximum");
    return static_cast<int32_t>(v);
}

// Whether the calling thread is the process's main thread.
bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The table of the calling thread, when it may run Python handlers: the
// main thread of the main interpreter only (a sub-interpreter entered on
// that thread sees none).
SignalHandlerTable* own_table(VirtualMachine& vm) {
    // A null interp counts as the main interpreter, here as in signal_exec and
    // signal_table_after_fork. The three tests have to agree on this.
    if (vm.interp && !vm.interp->is_main) return nullptr;
    // Null for a thread that was never given a table, so callers test the result before they use
    // it.
    return thread_signal_handlers();
}

// Runs the handlers of signals that arrived meanwhile (as the safe points
// do), when this thread holds a table.
VoidResult service_pending(VirtualMachine& vm) {
    SignalHandlerTable* table = own_table(vm);
    // A thread without a table leaves the flag set, so that the thread that can run the handlers
    // still finds it. The relaxed load is only a cheap first test; the atomic step below decides.
    if (!table || !(pending_work_flags.load(std::memory_order_relaxed) & kPendingSignal)) return {};
    // The bit is cleared before the handlers run. A signal that arrives while they run sets it
    // again and is seen at the next safe point; clearing it afterwards would lose that signal. The
    // mask leaves the other pending-work bits as they are.
    uint8_t old = pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_seq_cst);
    // The bit may have been taken between the load and the fetch_and. Whoever cleared it runs the
    // handlers, so there is nothing left to do.
    if (!(old & kPendingSignal)) return {};
    return run_signal_handlers(vm, *table);
}

// ---- handlers -------------------------------------------------------------------------

ObjResult signal_signal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    OwnedRef handler = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int n, signal_number(vm, signum.get()));
    // Both the number and the argument count have been checked by now, so a bad call leaves the
    // current handler in place. The new handler takes effect here and the one it replaces comes
    // back.
    DZ_TRY(OwnedRef previous, install_signal_handler(vm, n, handler.get()));
    // An empty reference stands for a previous action that has no Python value, and the caller
    // sees it as None.
    if (!previous) return none(vm);
    return previous;
}

// Answers from the calling thread's table and does not ask the system. A thread without a table
// gets None for each valid number, while an invalid number raises first in either case.
ObjResult signal_getsignal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int n, signal_number(vm, signum.get()));
    SignalHandlerTable* table = own_table(vm);
    OwnedRef entry = table ? table->get(n) : OwnedRef();
    if (!entry) return none(vm);
    return entry;
}

// Takes the two arguments of any signal handler and uses neither; binding them only enforces the
// count. The exception is made by calling the class and is then returned as the error, which is
// how it gets raised.
ObjResult signal_default_int_handler(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    OwnedRef frame = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef exc, call_no_args(vm, vm.ctx->exc_KeyboardInterrupt));
    return PyErr(std::move(exc));
}

// The checks run in a fixed order: argument types, then the thread, then the descriptor. wakeup_fd
// changes only after all of them have passed, so a failed call leaves the former descriptor in
// use.
ObjResult signal_set_wakeup_fd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef fd_obj = b.pos_or_kw("fd", true, 1);
    OwnedRef warn = b.keyword_only("warn_on_full_buffer");
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, i32_arg(vm, fd_obj.get()));
    if (warn) {
        // Accepted for compatibility; the OS-level handler never reports a full pipe.
        DZ_TRY(bool ignored, arg_to_bool(vm, warn.get()));
    }
    if (!own_table(vm))
        return new_value_error(vm, "set_wakeup_fd only works in main thread of the main interpreter");
    // -1 switches the wakeup off and names no descriptor, so it skips the fcntl test, which would
    // fail with EBADF.
    if (fd != -1) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1) return os_error_from_errno(vm, errno);
        // The descriptor is written to when a signal comes in. If it could block, a full pipe
        // would hang the interrupted thread inside its signal handler.
        if (!(flags & O_NONBLOCK))
            return new_value_error(vm, "the fd " + std::to_string(fd) + " must be in non-blocking mode");
    }
    // One atomic exchange stores the new descriptor and fetches the old one, since a signal may
    // arrive at any moment. The old value is returned so that a caller can put it back later.
    return new_int_i32(wakeup_fd.exchange(fd, std::memory_order_seq_cst));
}

// ---- timers ---------------------------------------------------------------------------

ObjectHeader* itimer_error_class(VirtualMachine& vm) {
    // The class is made on the first call and shared from then on. signal_exec makes that first
    // call while it fills the module, so the timer functions find the class ready.
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        std::vector<ObjectHeader*> bases{vm.ctx->exc_OSError};
        // release() hands the reference to the static pointer, and nothing here drops it. The
        // class lives as long as the process, and each interpreter that loads the module gets the
        // same one.
        cls = new_exception_type(vm, "signal", "ItimerError", std::move(bases)).release();
    });
    return cls;
}

// The number goes into the message text only. On Linux, err 22 gives "Invalid argument (os error
// 22)".
PyErr itimer_error(VirtualMachine& vm, int err) {
    return new_exception_msg(vm, itimer_error_class(vm),
                             std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// Seconds as a real number (float, or anything float() accepts as a real).
CallResult<double> seconds_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (is_float(o)) return float_value(o);
    DZ_TRY(OwnedRef f, to_float_object(vm, o));
    return float_value(f.get());
}

timeval to_timeval(double x) {
    timeval tv;
    double whole = std::trunc(x);
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(static_cast<int32_t>(whole));
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(static_cast<int32_t>((x - whole) * 1000000.0));
    return tv;
}

// The reverse of to_timeval: 2 seconds and 750000 microseconds give 2.75.
double from_timeval(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

// The delay comes first and the interval second, as the setitimer docstring promises. The C struct
// declares its two fields the other way round, so they are picked by name.
OwnedRef itimer_tuple(const itimerval& v) {
    return new_tuple_pair(new_float(from_timeval(v.it_value)), new_float(from_timeval(v.it_interval)));
}

ObjResult signal_setitimer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef which_obj = b.required();
    OwnedRef seconds_obj = b.required();
    OwnedRef interval_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t which, i32_arg(vm, which_obj.get()));
    DZ_TRY(double seconds, seconds_arg(vm, seconds_obj.get()));
    // Without a third argument the interval stays zero, which makes a timer that fires once and
    // does not rearm.
    double interval = 0.0;
    if (interval_obj) {
        DZ_TRY(interval, seconds_arg(vm, interval_obj.get()));
    }
    itimerval fresh{}, old{};
    fresh.it_value = to_timeval(seconds);
    fresh.it_interval = to_timeval(interval);
    // which is passed on unchecked: the system refuses an unknown timer with EINVAL, which becomes
    // ItimerError. The call swaps the timers in one step, so old holds exactly what fresh
    // replaced.
    if (::setitimer(static_cast<__itimer_which_t>(which), &fresh, &old) != 0) return itimer_error(vm, errno);
    return itimer_tuple(old);
}

// The first number returned is the time left until the timer fires, not the delay it was set with.
// A timer that is not running gives (0.0, 0.0).
ObjResult signal_getitimer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef which_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t which, i32_arg(vm, which_obj.get()));
    itimerval now{};
    if (::getitimer(static_cast<__itimer_which_t>(which), &now) != 0) return itimer_error(vm, errno);
    return itimer_tuple(now);
}

// Returns the seconds that were left on the previous alarm, or 0 if there was none; alarm(0)
// cancels without setting a new one. On Linux alarm and ITIMER_REAL share one timer, so each call
// replaces what the other has set.
ObjResult signal_alarm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    uint32_t seconds = b.u32();
    DZ_CHECK(b.finish());
    return new_int_u32(::alarm(seconds));
}

// ---- waiting and sending ------------------------------------------------------------------

ObjResult signal_pause(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    // The thread is detached only around the blocking call. No Python object is touched until
    // quiescent_attach. pause() has just one outcome, -1 with EINTR, so its result is not looked
    // at.
    quiescent_detach();
    ::pause();
    quiescent_attach();
    // Runs the Python handler before returning, so an exception it raises comes out of pause()
    // itself and not from some later instruction.
    DZ_CHECK(service_pending(vm));
    return none(vm);
}

ObjResult signal_raise_signal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int n, signal_number(vm, signum.get()));
    quiescent_detach();
    // raise() aims at the calling thread and returns only after the OS-level handler has run,
    // unless the signal is blocked. The result is kept in r so that the error is built after the
    // thread is attached again.
    int r = ::raise(n);
    quiescent_attach();
    if (r != 0)
        return new_exception_msg(vm, vm.ctx->exc_OSError, "raise_signal failed for signal " + std::to_string(n));
    // The mark left by raise() is served at once: raise_signal(SIGINT) under default_int_handler
    // raises KeyboardInterrupt from this call. On a thread without a table nothing runs here and
    // the mark waits for the thread that has one.
    DZ_CHECK(service_pending(vm));
    return none(vm);
}

ObjResult signal_siginterrupt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    OwnedRef flag_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int n, signal_number(vm, signum.get()));
    DZ_TRY(int32_t flag, i32_arg(vm, flag_obj.get()));
    // siginterrupt, through sigaction: a non-zero flag clears SA_RESTART.
    struct sigaction sa {};
    // Reads the whole current action first, so that the write below changes one flag and keeps the
    // handler and its mask.
    if (::sigaction(n, nullptr, &sa) != 0) return os_error_from_errno(vm, errno);
    if (flag)
        sa.sa_flags &= ~SA_RESTART;
    else
        sa.sa_flags |= SA_RESTART;
    // SIGKILL and SIGSTOP pass the read above but fail here with EINVAL, since their action cannot
    // be set. The caller gets an OSError.
    if (::sigaction(n, &sa, nullptr) != 0) return os_error_from_errno(vm, errno);
    return none(vm);
}

ObjResult signal_pidfd_send_signal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 4 + d.bound);
    skip_module(b, d);
    OwnedRef pidfd_obj = b.required();
    OwnedRef sig_obj = b.required();
    OwnedRef siginfo = b.optional();
    OwnedRef flags_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t pidfd, i32_arg(vm, pidfd_obj.get()));
    DZ_TRY(int sig, signal_number(vm, sig_obj.get()));
    uint32_t flags = 0;
    if (flags_obj) {
        if (!is_int(flags_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, flags_obj.get());
        int64_t v = 0;
        // v is compared only after the conversion has succeeded. Flags run from 0 to 4294967295; a
        // negative value raises the same OverflowError as one that is too large. Bits unknown to
        // the kernel are left for it to refuse.
        if (!int_to_i64(flags_obj.get(), v) || v < 0 || v > int64_t(UINT32_MAX))
            return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
        flags = static_cast<uint32_t>(v);
    }
    // Leaving siginfo out and passing None mean the same, and both send a null pointer below. The
    // kernel then fills in the sender's details as it does for kill().
    if (siginfo && siginfo.get() != vm.ctx->none_value) return new_type_error(vm, "siginfo must be None");
#ifdef SYS_pidfd_send_signal
    long call = SYS_pidfd_send_signal;
#else
    // Used when the system headers do not name the call. A kernel that lacks it answers ENOSYS,
    // which reaches the caller as an OSError.
    long call = 424;
#endif
    // syscall() returns -1 and sets errno, as a library wrapper would. Unlike raise_signal,
    // nothing is served afterwards: the handler of a signal sent to this very process runs at the
    // next safe point.
    if (::syscall(call, pidfd, sig, nullptr, flags) != 0) return os_error_from_errno(vm, errno);
    return none(vm);
}

// ---- masks and descriptions -------------------------------------------------------------

// The members 1..63 of a C library signal set, as a new set of ints.
ObjResult set_of_signals(VirtualMachine& vm, const sigset_t& s) {
    DZ_TRY(OwnedRef result, set_new_instance(vm, vm.ctx->set_type));
    for (int n = 1; n < kSignalCount; ++n) {
        // sigismember gives 1 for a member, 0 for a non-member and -1 for a number it rejects.
        // Comparing with 1 treats the last two alike, as absent.
        if (::sigismember(&s, n) != 1) continue;
        OwnedRef num = new_int_i32(n);
        DZ_CHECK(set_method_add(vm, result.get(), num.get()));
    }
    return result;
}

// A C library signal set of the signal numbers an iterable yields.
VoidResult signal_set_from(VirtualMachine& vm, ObjectHeader* iterable, sigset_t& out) {
    if (::sigemptyset(&out) != 0) return os_error_from_errno(vm, errno);
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    for (;;) {
        // Walking the iterable can run Python code, which may raise; DZ_TRY then leaves with out
        // only partly filled. Callers use the set only on success. An empty item with no error
        // marks the end.
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        int64_t n = 0;
        // The tests depend on their order: n holds the value only once the item is known to be an
        // int that fits. A non-int, 0 and kSignalCount itself all raise this ValueError. Repeated
        // numbers do no harm, as adding a member twice changes nothing.
        if (!is_int(item.get()) || !int_to_i64(item.get(), n) || n < 1 || n >= kSignalCount)
            return new_value_error(vm, "signal number out of range [1, " + std::to_string(kSignalCount - 1) + "]");
        // The C library can refuse a number that passed the range test: glibc keeps 32 and 33 for
        // its threads and answers EINVAL.
        if (::sigaddset(&out, static_cast<int>(n)) != 0) return os_error_from_errno(vm, errno);
    }
    return {};
}

ObjResult signal_pthread_sigmask(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef how_obj = b.required();
    OwnedRef mask = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t how, i32_arg(vm, how_obj.get()));
    sigset_t wanted;
    // The set is complete before the mask is touched, so a bad number or a failing iterable leaves
    // the thread's mask as it was.
    DZ_CHECK(signal_set_from(vm, mask.get(), wanted));
    sigset_t previous;
    // The pthread functions return the error number and do not set errno, so err is what gets
    // reported. An unknown how ends here as EINVAL.
    int err = ::pthread_sigmask(how, &wanted, &previous);
    if (err != 0) return os_error_from_errno(vm, err);
    note_handler_thread_mask();
    // Unblocking a signal that was pending delivers it before pthread_sigmask returns, so its
    // Python handler runs here. If the handler raises, the new mask stays in force and the caller
    // does not receive the previous one.
    DZ_CHECK(service_pending(vm));
    return set_of_signals(vm, previous);
}

// The signals blocked and waiting for this thread or the process.
ObjResult signal_sigpending(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    sigset_t pending;
    if (::sigpending(&pending) != 0) return os_error_from_errno(vm, errno);
    return set_of_signals(vm, pending);
}

// Waits (detached) until one of the signals of the set is pending, takes it
// and returns its number.
ObjResult signal_sigwait(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef sigset = b.required();
    DZ_CHECK(b.finish());
    sigset_t wanted;
    // The set is built while still attached, since iterating can run Python code. Only the wait
    // itself is detached.
    DZ_CHECK(signal_set_from(vm, sigset.get(), wanted));
    int signum = 0;
    quiescent_detach();
    // sigwait takes the signal without any handler running, which is why no service_pending
    // follows. The caller should have blocked the signals first, with pthread_sigmask, or one may
    // go to its handler instead. The error number is the return value, not errno.
    int err = ::sigwait(&wanted, &signum);
    quiescent_attach();
    if (err != 0) return os_error_from_errno(vm, err);
    return new_int_i32(signum);
}

ObjResult signal_valid_signals(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    sigset_t all;
    // sigfillset leaves out the numbers the C library keeps for itself (32 and 33 in glibc), so
    // each member of the result is accepted again by pthread_sigmask and sigwait.
    if (::sigfillset(&all) != 0) return new_exception_msg(vm, vm.ctx->exc_OSError, "sigfillset failed");
    return set_of_signals(vm, all);
}

ObjResult signal_strsignal(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef signum = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int n, signal_number(vm, signum.get()));
    const char* text = ::strsignal(n);
    if (!text) return none(vm);
    // strsignal may return a buffer that its next call overwrites, so the text is turned into a
    // str at once.
    return new_str(utf8_lossy(text));
}

// Joins the signature and the text with the "--" line that separates a text signature from the
// docstring proper. For pause the result is "pause()\n--\n\nWait until a signal arrives."
#define DZ_SIGDOC(sig, text) sig "\n--\n\n" text
// The flag of each entry has to agree with the limits its function gives ArgBinder: NOARGS for
// none, O for exactly one, FASTCALL for the others. set_wakeup_fd alone adds KEYWORDS, because it
// binds its arguments by name.
const PyMethodDef kSignalMethods[] = {
    {"signal", &signal_signal, methflags::FASTCALL,
     DZ_SIGDOC("signal(signalnum, handler, /)",
               "Set the action for the given signal.\n\n"
               "The action can be SIG_DFL, SIG_IGN, or a callable Python object.\n"
               "The previous action is returned.  See getsignal() for possible return values.\n\n"
               "*** IMPORTANT NOTICE ***\n"
               "A signal handler function is called with two arguments:\n"
               "the first is the signal number, the second is the interrupted stack frame.")},
    {"getsignal", &signal_getsignal, methflags::O,
     DZ_SIGDOC("getsignal(signalnum, /)",
               "Return the current action for the given signal.\n\n"
               "The return value can be:\n"
               "  SIG_IGN -- if the signal is being ignored\n"
               "  SIG_DFL -- if the default action for the signal is in effect\n"
               "  None    -- if an unknown handler is in effect\n"
               "  anything else -- the callable Python object used as a handler")},
    {"alarm", &signal_alarm, methflags::O,
     DZ_SIGDOC("alarm(seconds, /)", "Arrange for SIGALRM to arrive after the given number of seconds.")},
    {"pause", &signal_pause, methflags::NOARGS, DZ_SIGDOC("pause()", "Wait until a signal arrives.")},
    {"setitimer", &signal_setitimer, methflags::FASTCALL,
     DZ_SIGDOC("setitimer(which, seconds, interval, /)",
               "Sets given itimer (one of ITIMER_REAL, ITIMER_VIRTUAL or ITIMER_PROF).\n\n"
               "The timer will fire after value seconds and after that every interval seconds.\n"
               "The itimer can be cleared by setting seconds to zero.\n\n"
               "Returns old values as a tuple: (delay, interval).")},
    {"getitimer", &signal_getitimer, methflags::O,
     DZ_SIGDOC("getitimer(which, /)", "Returns current value of given itimer.")},
    {"default_int_handler", &signal_default_int_handler, methflags::FASTCALL,
     DZ_SIGDOC("default_int_handler(signalnum, frame, /)",
               "The default handler for SIGINT installed by Python.\n\nIt raises KeyboardInterrupt.")},
    {"set_wakeup_fd", &signal_set_wakeup_fd, methflags::FASTCALL | methflags::KEYWORDS,
     DZ_SIGDOC("set_wakeup_fd(args, /)",
               "Sets the fd to be written to (with the signal number) when a signal comes in.\n\n"
               "A library can use this to wakeup select or poll.\n"
               "The previous fd or -1 is returned.\n\n"
               "The fd must be non-blocking.")},
    {"pidfd_send_signal", &signal_pidfd_send_signal, methflags::FASTCALL,
     DZ_SIGDOC("pidfd_send_signal(pidfd, sig, siginfo, flags, /)",
               "Send a signal to a process referred to by a pid file descriptor.")},
    {"siginterrupt", &signal_siginterrupt, methflags::FASTCALL,
     DZ_SIGDOC("siginterrupt(signalnum, flag, /)",
               "Change system call restart behaviour.\n\n"
               "If flag is False, system calls will be restarted when interrupted by\n"
               "signal sig, else system calls will be interrupted.")},
    {"raise_signal", &signal_raise_signal, methflags::O,
     DZ_SIGDOC("raise_signal(signalnum, /)", "Send a signal to the executing process.")},
    {"strsignal", &signal_strsignal, methflags::O,
     DZ_SIGDOC("strsignal(signalnum, /)",
               "Return the system description of the given signal.\n\n"
               "Returns the description of signal *signalnum*, such as \"Interrupt\"\n"
               "for :const:`SIGINT`. Returns :const:`None` if *signalnum* has no\n"
               "description. Raises :exc:`ValueError` if *signalnum* is invalid.")},
    {"valid_signals", &signal_valid_signals, methflags::NOARGS,
     DZ_SIGDOC("valid_signals()",
               "Return a set of valid signal numbers on this platform.\n\n"
               "The signal numbers returned by this function can be safely passed to\n"
               "functions like `pthread_sigmask`.")},
    {"pthread_sigmask", &signal_pthread_sigmask, methflags::FASTCALL,
     DZ_SIGDOC("pthread_sigmask(how, mask, /)", "Fetch and/or change the signal mask of the calling thread.")},
    {"sigpending", &signal_sigpending, methflags::NOARGS,
     DZ_SIGDOC("sigpending()",
               "Examine pending signals.\n\n"
               "Returns a set of signal numbers that are pending for delivery to\n"
               "the calling thread.")},
    {"sigwait", &signal_sigwait, methflags::O,
     DZ_SIGDOC("sigwait(sigset, /)",
               "Wait for a signal.\n\n"
               "Suspend execution of the calling thread until the delivery of one of the\n"
               "signals specified in the signal set sigset.  The function accepts the signal\n"
               "and returns the signal number.")},
};
#undef DZ_SIGDOC

// The table of the process's main thread when no start-up gave it one.
SignalHandlerTable g_main_table;

// Runs once per module object, in two parts. The constants and ItimerError are set for every
// interpreter; the handler table and the SIGINT handler only for the main thread of the main
// interpreter.
VoidResult signal_exec(VirtualMachine& vm, ObjectHeader* module) {
    // SIG_DFL and SIG_IGN are exposed as the plain ints 0 and 1, not as the C library's handler
    // pointers. The signal, mask and timer values come from the system headers.
    const std::pair<const char*, int32_t> constants[] = {
        {"SIG_DFL", 0},           {"SIG_IGN", 1},
        {"SIG_BLOCK", SIG_BLOCK}, {"SIG_SETMASK", SIG_SETMASK},
        {"SIG_UNBLOCK", SIG_UNBLOCK}, {"NSIG", kSignalCount},
        {"SIGABRT", SIGABRT},     {"SIGFPE", SIGFPE},
        {"SIGILL", SIGILL},       {"SIGINT", SIGINT},
        {"SIGSEGV", SIGSEGV},     {"SIGTERM", SIGTERM},
        {"SIGALRM", SIGALRM},     {"SIGBUS", SIGBUS},
        {"SIGCHLD", SIGCHLD},     {"SIGCONT", SIGCONT},
        {"SIGHUP", SIGHUP},       {"SIGIO", SIGIO},
        {"SIGKILL", SIGKILL},     {"SIGPIPE", SIGPIPE},
        {"SIGPROF", SIGPROF},     {"SIGQUIT", SIGQUIT},
        {"SIGSTOP", SIGSTOP},     {"SIGSYS", SIGSYS},
        {"SIGTRAP", SIGTRAP},     {"SIGTSTP", SIGTSTP},
        {"SIGTTIN", SIGTTIN},     {"SIGTTOU", SIGTTOU},
        {"SIGURG", SIGURG},       {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},     {"SIGVTALRM", SIGVTALRM},
        {"SIGWINCH", SIGWINCH},   {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},     {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT}, {"ITIMER_PROF", ITIMER_PROF},
        {"ITIMER_REAL", ITIMER_REAL}, {"ITIMER_VIRTUAL", ITIMER_VIRTUAL},
    };
    for (const auto& [name, value] : constants) {
        OwnedRef v = new_int_i32(value);
        DZ_CHECK(set_attr(vm, module, intern_str(name), v.get()));
    }
    DZ_CHECK(set_attr(vm, module, intern_str("ItimerError"), itimer_error_class(vm)));

    // Handlers belong to the main thread of the main interpreter.
    bool main_interpreter = !vm.interp || vm.interp->is_main;
    // This is a success, not an error: the module stays usable elsewhere, but getsignal answers
    // None there and set_wakeup_fd refuses.
    if (!main_interpreter || !on_main_thread()) return {};
    // A table that start-up has already given the thread is kept; replacing it would drop the
    // handlers it holds.
    if (!own_table(vm)) set_thread_signal_handlers(&g_main_table);
    // Has to come after the table is set and before SIGINT is installed, so that the table first
    // reflects the dispositions the process was started with.
    load_signal_dispositions(vm);
    // default_int_handler replaces only the default disposition: a process
    // started with SIGINT ignored (by nohup, a shell's background job) keeps
    // ignoring it.
    struct sigaction old {};
    // If the query itself fails, the && stops and default_int_handler is installed all the same. A
    // handler that is already in place, Python's or another library's, also ends the step here.
    if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) return {};
    // The function is looked up on the module, so that getsignal(SIGINT) returns the same object
    // as the attribute. The module's methods must therefore be in place before this step runs.
    ObjResult handler = get_attr_str(vm, module, "default_int_handler");
    if (handler.is_err()) fatal_fault("_signal does not have this attr");
    if (install_signal_handler(vm, SIGINT, handler.value()).is_err()) fatal_fault("Failed to set sigint handler");
    return {};
}

}  // namespace

// The method count is computed from the table, so a new entry needs no change here. signal_exec
// goes in as the exec step, which the import runs on the new module.
const PyModuleDef kSignalModuleDef = {
    "_signal",
    kSignalMethods,
    static_cast<uint32_t>(std::size(kSignalMethods)),
    "This module provides mechanisms to use signal handlers in Python.\n\n"
    "Functions:\n\n"
    "alarm() -- cause SIGALRM after a specified time [Unix only]\n"
    "setitimer() -- cause a signal (described below) after a specified\n"
    "               float time and the timer may restart then [Unix only]\n"
    "getitimer() -- get current value of timer [Unix only]\n"
    "signal() -- set the action for a given signal\n"
    "getsignal() -- get the signal action for a given signal\n"
    "pause() -- wait until a signal arrives [Unix only]\n"
    "default_int_handler() -- default SIGINT handler\n\n"
    "signal constants:\n"
    "SIG_DFL -- used to refer to the system default handler\n"
    "SIG_IGN -- used to ignore the signal\n"
    "NSIG -- number of defined signals\n"
    "SIGINT, SIGTERM, etc. -- signal numbers\n\n"
    "itimer constants:\n"
    "ITIMER_REAL -- decrements in real time, and delivers SIGALRM upon\n"
    "               expiration\n"
    "ITIMER_VIRTUAL -- decrements only when the process is executing,\n"
    "               and delivers SIGVTALRM upon expiration\n"
    "ITIMER_PROF -- decrements both when the process is executing and\n"
    "               when the system is executing on behalf of the process.\n"
    "               Coupled with ITIMER_VIRTUAL, this timer is usually\n"
    "               used to profile the time spent by the application\n"
    "               in user and kernel space. SIGPROF is delivered upon\n"
    "               expiration.\n\n\n"
    "*** IMPORTANT NOTICE ***\n"
    "A signal handler function is called with two arguments:\n"
    "the first is the signal number, the second is the interrupted stack frame.",
    nullptr,
    &signal_exec,
};

}  // namespace dz

namespace dz {

// Gives the child a thread that can run handlers when a thread without a table did the fork. A
// thread that already has a table keeps it, and a sub-interpreter changes nothing. g_main_table is
// the child's own copy, with the entries it had at the fork.
void signal_table_after_fork(VirtualMachine& vm) {
    if (vm.interp && !vm.interp->is_main) return;
    // The forking thread is the child's main thread: it runs the handlers
    // from now on.
    if (!thread_signal_handlers()) set_thread_signal_handlers(&g_main_table);
    // Reached whether or not the table was set just now, since the child needs it in both cases.
    enable_pending_calls(vm);
}

}  // namespace dz
