// The signal core: marks set in signal context, serviced at safe points.
#include "runtime/signals/signals.h"

#include <unistd.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/call/call.h"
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

}  // namespace

void on_os_signal(int signum) {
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
    errno = saved_errno;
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
void set_thread_signal_handlers(SignalHandlerTable* table) { tls_table = table; }

VoidResult check_signals(VirtualMachine& vm) {
    SignalHandlerTable* table = tls_table;
    if (!table) return {};
    if (!(pending_work_flags.load(std::memory_order_relaxed) & kPendingSignal)) return {};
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
    tls_in_handlers = false;
    return {};
}

void reset_signal_state_after_fork() {
    for (auto& t : signal_triggers) t.store(0, std::memory_order_relaxed);
    pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_relaxed);
    wakeup_fd.store(-1, std::memory_order_relaxed);
}

}  // namespace dz
