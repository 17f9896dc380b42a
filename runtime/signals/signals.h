// The signal core: the OS-level handler that records an arriving signal,
// the process-wide marks it sets, the wakeup descriptor, and the table of
// Python-level handlers that safe points run.
//
// on_os_signal runs in signal context on any thread: it stores the
// signal's mark, sets bit 0x01 of the evaluation loop's pending_work_flags
// and writes one byte to the wakeup descriptor. Python handlers run later,
// at a safe point, through check_signals on a thread that holds a handler
// table (the main thread of the main interpreter).
#pragma once
#include <atomic>
#include <cstdint>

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

// The OS-level handler (installed with sigaction for signals that have a
// Python handler). Async-signal-safe: byte stores, one atomic OR, one write.
void on_os_signal(int signum);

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

// The safe-point entry: when a signal is pending and the thread holds a
// table, takes the pending bit and runs the handlers. Returns the exception
// a handler raised.
VoidResult check_signals(VirtualMachine& vm);
// Runs the handler of every marked signal, lowest number first, each called
// with (signum, None). A handler that raises stops the run and leaves the
// pending bit set for the marks not yet visited. A nested run (a signal
// arriving while a handler runs) only re-arms the pending bit.
VoidResult run_signal_handlers(VirtualMachine& vm, SignalHandlerTable& table);

// The child of a fork: every mark and the pending bit cleared, no wakeup fd.
void reset_signal_state_after_fork();

}  // namespace dz
