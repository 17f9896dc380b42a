// The signal core: the OS-level handler that records an arriving signal,
// the process-wide marks it sets, the wakeup descriptor, and the table of
// Python-level handlers that safe points run.
//
// on_os_signal runs in signal context on any thread: it stores the
// signal's mark, sets bit 0x01 of the evaluation loop's pending_work_flags,
// writes one byte to the wakeup descriptor, wakes the handler thread when
// it sleeps in an interruptible wait and, on another thread, sends the
// signal on to the handler thread. Python handlers run later,
// at a safe point, through check_signals on a thread that holds a handler
// table (the main thread of the main interpreter).
#pragma once
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// Signal numbers 1..63 are serviced; index 0 is never used.
constexpr int kSignalCount = 64;
// The pending-work bit of an arrived signal.
constexpr uint8_t kPendingSignal = 0x01;

// 1 = the signal arrived and has not been serviced.
extern std::atomic<uint8_t> signal_triggers[kSignalCount];
// The descriptor on_os_signal writes the signal number's low byte to; -1: none.
extern std::atomic<int32_t> wakeup_fd;

// Records a signal as arrived (its mark, the pending bit, the wakeup
// descriptor's byte) and wakes the handler thread: what on_os_signal does
// where it runs, and all that _thread.interrupt_main does.
void record_signal(int signum);
// The OS-level handler (installed with sigaction for signals that have a
// Python handler). It records the signal; on another thread than the one
// that runs the Python handlers it also sends the signal on to that thread
// (unless it blocks it), whose blocking system call then fails with EINTR;
// there, that second arrival only wakes. Async-signal-safe: atomic stores
// and read-modify-writes, one write, a futex wake, sigaction and tgkill.
void on_os_signal(int signum);
// Notes the signal mask of the calling thread when it holds a handler
// table (after signal.pthread_sigmask): signals it blocks are not sent on.
void note_handler_thread_mask();

// 1..63, else ValueError "signal number out of range".
VoidResult check_signal_number(VirtualMachine& vm, int64_t signum);

// The Python-level handlers of one interpreter, indexed by signal number:
// a callable, an int 0 (SIG_DFL) or 1 (SIG_IGN), or empty (unknown, read as
// None). Touched only by the thread that owns the table.
class SignalHandlerTable {
public:
    SignalHandlerTable() = default;
    SignalHandlerTable(const SignalHandlerTable&) = delete;
    SignalHandlerTable& operator=(const SignalHandlerTable&) = delete;
    // New reference to entry n (null when empty).
    OwnedRef get(int n) const;
    // Stores `handler` (null empties the entry); returns the previous entry.
    OwnedRef exchange(int n, OwnedRef handler);

private:
    OwnedRef entries_[kSignalCount];
};

// The handler table of the calling thread's interpreter, or null when the
// thread may not run Python signal handlers.
SignalHandlerTable* thread_signal_handlers();
// Gives the calling thread a table (null takes it away).
void set_thread_signal_handlers(SignalHandlerTable* table);
// True while some thread holds a table (and so can run the handlers).
bool signal_handler_tables_held();

// The safe-point entry, in this order: answers a stop-the-world request
// for this thread, reports its quiescent state when deferred frees wait for
// it, then, when a signal (or a pending call) is pending and the thread
// holds a table, takes the pending bit and runs the handlers and the
// pending calls. Returns the exception a handler or a call raised.
VoidResult check_signals(VirtualMachine& vm);
// Runs the handler of every marked signal, lowest number first, each called
// with (signum, None). A handler that raises stops the run and leaves the
// pending bit set for the marks not yet visited. A nested run (a signal
// arriving while a handler runs) only re-arms the pending bit.
VoidResult run_signal_handlers(VirtualMachine& vm, SignalHandlerTable& table);

// Calls queued by any thread for the thread that runs the signal handlers
// (the main thread of the main interpreter), run at its next safe point in
// the order queued. A call returning an error ends that run with the error;
// the calls after it stay queued for the next safe point.
using PendingCallFn = VoidResult (*)(VirtualMachine& vm, void* arg);
// Gives `vm` its queue, which add_pending_call fills unless another VM's
// queue already is the one filled.
void enable_pending_calls(VirtualMachine& vm);
// Frees vm's queue (the calls still in it are dropped, never run).
void release_pending_calls(VirtualMachine& vm);
// Queues a call; false when no thread has a queue.
bool add_pending_call(PendingCallFn fn, void* arg);

// ---- waits the signal-handling thread can be interrupted in ------------------------------
//
// The thread that runs the Python handlers must leave a wait for another
// thread (a program's lock, a join, a queue get) when a signal arrives,
// whichever thread the system delivered the signal to. In such a wait it
// sleeps on one process-wide futex word, never on the object's own wake-up:
// on_os_signal (and add_pending_call) bump the word, and the object's waker
// bumps it too when the object records that this thread sleeps there. The
// word's value is read before the waiter checks its condition and for a
// pending signal, all sequentially consistent, so a bump after the read makes
// the sleep return at once.

// Whether the calling thread may run the Python handlers now (it holds the
// table, in the main interpreter, and is not inside a handler run): only
// such a thread makes its waits interruptible.
bool may_run_signal_handlers(VirtualMachine& vm);
// The word's value, to pass to handler_thread_sleep.
uint32_t handler_wake_seen();
// Bumps the word and wakes the thread sleeping on it (async-signal-safe).
void wake_handler_thread();
enum class HandlerSleep { Woken, TimedOut, Signal };
// Sleeps while the word still holds `seen`, until the deadline (none: no
// limit; TimedOut once it has passed). Signal, without sleeping, when a signal
// or a pending call waits for the handlers; Woken may be spurious. The
// caller is detached and runs check_signals after a Signal.
HandlerSleep handler_thread_sleep(uint32_t seen,
                                  const std::optional<std::chrono::steady_clock::time_point>& deadline);

// Installs `handler` for `signum` (already checked to be 1..63) on the
// calling thread's table: a callable reaches on_os_signal (with blocking
// calls interrupted, not restarted), an int 0 or 1 sets SIG_DFL or SIG_IGN.
// Pending signals are serviced first. Returns the previous entry (null when
// it was empty). Errors: ValueError outside the thread that holds the table,
// TypeError for another handler, OSError when the system refuses (SIGKILL).
ObjResult install_signal_handler(VirtualMachine& vm, int signum, ObjectHeader* handler);
// Fills the calling thread's table from the current dispositions without
// changing them: SIG_IGN as int 1, SIG_DFL as int 0, anything else empty.
void load_signal_dispositions(VirtualMachine& vm);

// Runs a blocking system call (returning -1 with errno on failure) again
// while it fails with EINTR, servicing pending signals between tries: a
// raising signal handler ends the retry with its exception. `err` receives
// the errno of a failure.
template <class F>
auto retry_on_eintr(VirtualMachine& vm, F&& call, int& err) -> CallResult<decltype(call())> {
    for (;;) {
        auto r = call();
        if (r != -1) return r;
        err = errno;
        if (err != EINTR) return r;
        DZ_CHECK(check_signals(vm));
    }
}

// The child of a fork: every mark and the pending bit cleared, no wakeup fd.
void reset_signal_state_after_fork();

}  // namespace dz
