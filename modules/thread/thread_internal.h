// Shared pieces of the _thread module: the timed one-byte mutex, the wait
// helpers that detach the waiting thread, and the class accessors.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct FuncArgs;
struct CallDescription;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// While alive, the thread counts as detached from its interpreter (it holds
// no uncounted pointers), so deferred freeing does not wait for it.
class DetachScope {
public:
    DetachScope();
    ~DetachScope();
    DetachScope(const DetachScope&) = delete;
    DetachScope& operator=(const DetachScope&) = delete;
};

// One-byte mutex with a deadline: bit 0 locked, bit 1 a thread may be
// waiting on the bucket, bit 2 the signal-handling thread may be sleeping on
// its wake word (see signals.h). It records no owner; any thread may unlock
// it. A waiter spins a little (adaptively), then parks on the mutex's
// address in the parking lot, except the handler thread in an interruptible
// wait; an unlock wakes one parked waiter, and only when bit 1 says there is
// one.
class TimedByteMutex {
public:
    bool try_lock() {
        uint8_t s = state_.load(std::memory_order_relaxed);
        while ((s & 1) == 0)
            if (state_.compare_exchange_weak(s, s | 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }
    // Takes the byte, waiting (detached) until it is free or the deadline
    // passes; false on a time-out.
    bool lock_until(const Deadline& deadline);
    // The same for the signal-handling thread: Signal (with the byte not
    // taken) when a signal waits for the handlers, so that the caller can
    // run them and wait again with the same deadline.
    enum class Outcome { Taken, TimedOut, Signal };
    Outcome lock_interruptibly(const Deadline& deadline);
    void lock() { (void)lock_until(std::nullopt); }
    // False when the byte was not locked.
    bool unlock();
    bool is_locked() const { return (state_.load(std::memory_order_acquire) & 1) != 0; }
    void reset() { state_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> state_{0};
};

// Takes `m` for an acquire a program asked for, waiting until the deadline.
// On the signal-handling thread a signal ends the sleep: the handlers run
// (attached) and their exception is the result; when they return, the wait
// goes on with the same deadline. Elsewhere the same as lock_until.
CallResult<bool> acquire_interruptibly(VirtualMachine& vm, TimedByteMutex& m, const Deadline& deadline);

// A flag raised once; waiters detach while they wait.
struct OneShotSignal {
    std::mutex m;
    std::condition_variable cv;
    bool raised = false;
    void raise();
    void wait();
};

// The calling OS thread's ident: pthread_self() zero-extended.
uint64_t current_thread_ident();

ObjectHeader* lock_class();
ObjectHeader* rlock_class();
// A new unlocked _thread.lock.
OwnedRef new_lock_object();
// Unlocks a _thread.lock when it is locked (thread end, sentinel locks).
void unlock_if_locked(ObjectHeader* lock);
// Takes a _thread.lock, waiting with no signal handler run (Condition.wait
// taking its lock back); false when `lock` is not one.
bool relock_uninterrupted(ObjectHeader* lock);

}  // namespace dz

namespace dz {
// The monotonic time `secs` (finite, non-negative) from now, rounded to the
// nearest nanosecond; saturates at the clock's end.
std::chrono::steady_clock::time_point deadline_after_secs(double secs);
// A timeout argument in seconds: a float, or an int through a signed 64-bit
// value; NaN is refused.
CallResult<double> timeout_seconds_arg(VirtualMachine& vm, ObjectHeader* o);
}  // namespace dz

namespace dz {
// Binders of module functions, which receive the module first: no
// arguments; exactly one positional argument.
VoidResult module_no_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult module_one_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
}  // namespace dz

namespace dz {
// A VirtualMachine for another thread of `from`'s interpreter: its shared
// parts borrowed, its own frames and data stack. The caller deletes it.
VirtualMachine* clone_vm_for_thread(VirtualMachine& from);
}  // namespace dz
