// The signal core: marks set in signal context, serviced at safe points.
#include "runtime/signals/signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/call/call.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/sync/park.h"
#include "vm/eval/eval.h"

namespace dz {

std::atomic<uint8_t> signal_triggers[kSignalCount];
std::atomic<int32_t> wakeup_fd{-1};

static_assert(std::atomic<uint8_t>::is_always_lock_free, "signal marks must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the wakeup fd must be lock-free");

namespace {

thread_local SignalHandlerTable* tls_table = nullptr;
// Set while run_signal_handlers runs on this thread.
thread_local bool tls_in_handlers = false;

// The kernel thread id of the thread that holds a handler table (0: none).
// A signal delivered to another thread is sent on to it, so that a blocking
// system call it makes fails with EINTR and its retry runs the handlers.
std::atomic<int32_t> g_handler_tid{0};
// The signals the handler thread blocks (bit n-1 for signal n), as far as
// signal.pthread_sigmask told: those are not sent on, as they would stay
// pending there.
std::atomic<uint32_t> g_handler_blocked[2];
// 1 while a signal sent on to the handler thread has not arrived there: its
// arrival only wakes that thread, the signal being recorded already.
std::atomic<uint8_t> g_forwarded[kSignalCount];

bool handler_thread_blocks(int signum) {
    uint32_t bit = uint32_t{1} << ((signum - 1) & 31);
    return (g_handler_blocked[(signum - 1) >> 5].load(std::memory_order_relaxed) & bit) != 0;
}

}  // namespace

void record_signal(int signum) {
    if (signum <= 0 || signum >= kSignalCount) return;
    int saved_errno = errno;
    signal_triggers[signum].store(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    pending_work_flags.fetch_or(kPendingSignal, std::memory_order_seq_cst);
    int32_t fd = wakeup_fd.load(std::memory_order_relaxed);
    if (fd != -1) {
        unsigned char b = static_cast<unsigned char>(signum);
        ssize_t ignored = ::write(fd, &b, 1);
        (void)ignored;
    }
    // The handler thread may sleep in a wait for another thread.
    wake_handler_thread();
    errno = saved_errno;
}

void on_os_signal(int signum) {
    if (signum <= 0 || signum >= kSignalCount) return;
    if (tls_table) {
        if (g_forwarded[signum].exchange(0, std::memory_order_relaxed)) {
            // Sent on by another thread, which recorded it: the interrupted
            // call (or a wait about to sleep) is all this arrival is for.
            int saved_errno = errno;
            wake_handler_thread();
            errno = saved_errno;
            return;
        }
        record_signal(signum);
        return;
    }
    record_signal(signum);
    int32_t tid = g_handler_tid.load(std::memory_order_relaxed);
    if (tid != 0 && !handler_thread_blocks(signum)) {
        int saved_errno = errno;
        // Only while this handler is the disposition: a direct call (a test)
        // must not send a signal the handler thread does not catch.
        struct sigaction now;
        if (::sigaction(signum, nullptr, &now) != 0 || now.sa_handler != &on_os_signal) {
            errno = saved_errno;
            return;
        }
        g_forwarded[signum].store(1, std::memory_order_relaxed);
        if (::syscall(SYS_tgkill, ::getpid(), tid, signum) != 0)
            g_forwarded[signum].store(0, std::memory_order_relaxed);
        errno = saved_errno;
    }
}

void note_handler_thread_mask() {
    if (!tls_table) return;
    sigset_t now;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) return;
    uint32_t words[2] = {0, 0};
    for (int n = 1; n < kSignalCount; ++n)
        if (::sigismember(&now, n) == 1) words[(n - 1) >> 5] |= uint32_t{1} << ((n - 1) & 31);
    g_handler_blocked[0].store(words[0], std::memory_order_relaxed);
    g_handler_blocked[1].store(words[1], std::memory_order_relaxed);
}

VoidResult check_signal_number(VirtualMachine& vm, int64_t signum) {
    if (signum < 1 || signum >= kSignalCount) return new_value_error(vm, "signal number out of range");
    return {};
}

OwnedRef SignalHandlerTable::get(int n) const {
    if (n <= 0 || n >= kSignalCount || !entries_[n]) return OwnedRef();
    return OwnedRef::borrow(entries_[n].get());
}

OwnedRef SignalHandlerTable::exchange(int n, OwnedRef handler) {
    if (n <= 0 || n >= kSignalCount) return OwnedRef();
    OwnedRef old = std::move(entries_[n]);
    entries_[n] = std::move(handler);
    return old;
}

SignalHandlerTable* thread_signal_handlers() { return tls_table; }
namespace {
// How many threads hold a table: while none does, no thread can run the
// handlers, and a pending mark is dropped at the safe points.
std::atomic<int> g_tables_held{0};
}  // namespace

void set_thread_signal_handlers(SignalHandlerTable* table) {
    if (table && !tls_table) g_tables_held.fetch_add(1, std::memory_order_relaxed);
    if (!table && tls_table) g_tables_held.fetch_sub(1, std::memory_order_relaxed);
    tls_table = table;
    int32_t tid = static_cast<int32_t>(::syscall(SYS_gettid));
    if (table) {
        g_handler_tid.store(tid, std::memory_order_relaxed);
        note_handler_thread_mask();
    } else {
        g_handler_tid.compare_exchange_strong(tid, 0, std::memory_order_relaxed);
    }
}

bool signal_handler_tables_held() { return g_tables_held.load(std::memory_order_relaxed) > 0; }

// ---- pending calls -----------------------------------------------------------------------

struct PendingCallQueue {
    std::mutex m;
    std::deque<std::pair<PendingCallFn, void*>> calls;
};

namespace {
std::atomic<PendingCallQueue*> g_pending_queue{nullptr};

// Runs the queued calls of vm, oldest first, each taken alone under the
// queue's lock and run without it.
VoidResult run_pending_calls(VirtualMachine& vm) {
    PendingCallQueue* q = vm.pending_calls;
    if (!q) return {};
    for (;;) {
        std::pair<PendingCallFn, void*> call;
        {
            std::lock_guard<std::mutex> g(q->m);
            if (q->calls.empty()) return {};
            call = q->calls.front();
            q->calls.pop_front();
        }
        VoidResult r = call.first(vm, call.second);
        if (r.is_err()) {
            std::lock_guard<std::mutex> g(q->m);
            if (!q->calls.empty()) pending_work_flags.fetch_or(kPendingSignal, std::memory_order_seq_cst);
            return r;
        }
    }
}
}  // namespace

void enable_pending_calls(VirtualMachine& vm) {
    if (!vm.pending_calls) vm.pending_calls = new PendingCallQueue();
    // The first queue stays the one filled: an interpreter built later does
    // not take the main thread's calls.
    PendingCallQueue* none = nullptr;
    g_pending_queue.compare_exchange_strong(none, vm.pending_calls);
}

void release_pending_calls(VirtualMachine& vm) {
    PendingCallQueue* q = vm.pending_calls;
    if (!q) return;
    PendingCallQueue* expected = q;
    g_pending_queue.compare_exchange_strong(expected, nullptr);
    vm.pending_calls = nullptr;
    delete q;
}

bool add_pending_call(PendingCallFn fn, void* arg) {
    PendingCallQueue* q = g_pending_queue.load(std::memory_order_acquire);
    if (!q) return false;
    {
        std::lock_guard<std::mutex> g(q->m);
        q->calls.emplace_back(fn, arg);
    }
    // The signal bit brings the owner to run_signal_handlers.
    pending_work_flags.fetch_or(kPendingSignal, std::memory_order_seq_cst);
    wake_handler_thread();
    return true;
}

// ---- interruptible waits of the handler thread -------------------------------------------

namespace {
// Bumped for every signal and pending call, and by the wakers of objects
// the handler thread sleeps on. Never freed: a signal handler on another
// thread may bump it at any time.
std::atomic<uint32_t> g_handler_wake{0};
}  // namespace

bool may_run_signal_handlers(VirtualMachine& vm) {
    return tls_table && !tls_in_handlers && (!vm.interp || vm.interp->is_main);
}

uint32_t handler_wake_seen() { return g_handler_wake.load(std::memory_order_seq_cst); }

void wake_handler_thread() {
    g_handler_wake.fetch_add(1, std::memory_order_seq_cst);
    sync_detail::futex_wake(&g_handler_wake, INT_MAX);
}

HandlerSleep handler_thread_sleep(uint32_t seen,
                                  const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (pending_work_flags.load(std::memory_order_seq_cst) & kPendingSignal) return HandlerSleep::Signal;
    int64_t timeout_ns = -1;
    if (deadline) {
        auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return HandlerSleep::TimedOut;
        timeout_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    }
    int err = sync_detail::futex_wait_for(&g_handler_wake, seen, timeout_ns);
    if (err == ETIMEDOUT) return HandlerSleep::TimedOut;
    return HandlerSleep::Woken;
}

// ---- the safe point ----------------------------------------------------------------------

VoidResult check_signals(VirtualMachine& vm) {
    // 1. Another thread stops the world: suspend until it restarts.
    if (stop_request_pending()) check_stop_request();
    // 2. Deferred frees wait for this thread's report. The bit stays set
    // until the queue is empty (other threads still have to report), so the
    // report is asked of the thread's record, not of the bit.
    uint8_t flags = pending_work_flags.load(std::memory_order_acquire);
    if ((flags & pending::kDeferredFrees) && deferred_free_report_pending()) report_quiescent_state();
    // 3. Signal handlers and pending calls, on the thread that holds a
    // table; the other threads leave the bit to it.
    if (!(flags & kPendingSignal)) return {};
    SignalHandlerTable* table = tls_table;
    // A sub-interpreter entered on the main thread leaves them to the main
    // interpreter.
    if (!table || (vm.interp && !vm.interp->is_main)) return {};
    uint8_t old = pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_seq_cst);
    if (!(old & kPendingSignal)) return {};  // another thread took it
    return run_signal_handlers(vm, *table);
}

VoidResult run_signal_handlers(VirtualMachine& vm, SignalHandlerTable& table) {
    if (tls_in_handlers) {
        // The outer run is still going: leave the marks for the next safe point.
        pending_work_flags.fetch_or(kPendingSignal, std::memory_order_seq_cst);
        return {};
    }
    tls_in_handlers = true;
    for (int n = 1; n < kSignalCount; ++n) {
        if (signal_triggers[n].exchange(0, std::memory_order_seq_cst) == 0) continue;
        OwnedRef handler = table.get(n);
        if (!handler || !is_callable(handler.get())) continue;
        OwnedRef num = new_int_i32(n);
        ObjectHeader* args[] = {num.get(), vm.ctx->none_value};
        ObjResult r = call_object(vm, handler.get(), args, 2);
        if (r.is_err()) {
            pending_work_flags.fetch_or(kPendingSignal, std::memory_order_seq_cst);
            tls_in_handlers = false;
            return r.take_err();
        }
    }
    if (VoidResult r = run_pending_calls(vm); r.is_err()) {
        tls_in_handlers = false;
        return r;
    }
    tls_in_handlers = false;
    return {};
}

namespace {

PyErr signal_os_error(VirtualMachine& vm, int err) {
    OwnedRef code = new_int_i32(err);
    OwnedRef text = new_str(std::strerror(err));
    ObjectHeader* args[] = {code.get(), text.get()};
    ObjResult r = call_object(vm, vm.ctx->exc_OSError, args, 2);
    if (r.is_err()) return r.take_err();
    return PyErr(r.take());
}

}  // namespace

ObjResult install_signal_handler(VirtualMachine& vm, int signum, ObjectHeader* handler) {
    SignalHandlerTable* table = tls_table;
    if (!table || (vm.interp && !vm.interp->is_main))
        return new_value_error(vm, "signal only works in main thread of the main interpreter");
    void (*action)(int) = nullptr;
    if (is_callable(handler)) {
        action = &on_os_signal;
    } else {
        int64_t v = -1;
        if (!is_int(handler) || !int_to_i64(handler, v) || (v != 0 && v != 1)) {
            return new_type_error(vm, "signal handler must be signal.SIG_IGN, signal.SIG_DFL, or a callable object");
        }
        action = v == 0 ? SIG_DFL : SIG_IGN;
    }
    if (pending_work_flags.load(std::memory_order_relaxed) & kPendingSignal) {
        uint8_t old = pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_seq_cst);
        if (old & kPendingSignal) DZ_CHECK(run_signal_handlers(vm, *table));
    }
    struct sigaction sa {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a blocking call fails with EINTR so that its retry
    // loop services the signal.
    sa.sa_flags = 0;
    if (::sigaction(signum, &sa, nullptr) != 0) return signal_os_error(vm, errno);
    return table->exchange(signum, OwnedRef::borrow(handler));
}

void load_signal_dispositions(VirtualMachine& vm) {
    (void)vm;
    SignalHandlerTable* table = tls_table;
    if (!table) return;
    for (int n = 1; n < kSignalCount; ++n) {
        struct sigaction old {};
        // SIGKILL and SIGSTOP cannot be caught; 32 to 34 are reserved by the C
        // library for its own threads and timers.
        if (n == SIGKILL || n == SIGSTOP || (n >= 32 && n <= 34) || ::sigaction(n, nullptr, &old) != 0) {
            table->exchange(n, OwnedRef());
            continue;
        }
        if (old.sa_handler == SIG_IGN) {
            table->exchange(n, new_int_i32(1));
        } else if (old.sa_handler == SIG_DFL) {
            table->exchange(n, new_int_i32(0));
        } else {
            table->exchange(n, OwnedRef());
        }
    }
}

void reset_signal_state_after_fork() {
    for (auto& t : signal_triggers) t.store(0, std::memory_order_relaxed);
    pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_relaxed);
    wakeup_fd.store(-1, std::memory_order_relaxed);
    // Only the calling thread exists: it holds a table or none, and the
    // queue of pending calls is given again to whichever VM asks.
    g_tables_held.store(tls_table ? 1 : 0, std::memory_order_relaxed);
    g_handler_tid.store(tls_table ? static_cast<int32_t>(::syscall(SYS_gettid)) : 0, std::memory_order_relaxed);
    for (auto& f : g_forwarded) f.store(0, std::memory_order_relaxed);
    g_pending_queue.store(nullptr);
}

}  // namespace dz
