// _thread.lock and _thread.RLock over a timed one-byte mutex.
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "modules/thread/thread_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/sync/park.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

// ---- waiting ----------------------------------------------------------------------------

DetachScope::DetachScope() { quiescent_detach(); }
// Ties re-attaching to scope exit, so the waiting loops below can return from the middle and still
// leave the thread attached.
DetachScope::~DetachScope() { quiescent_attach(); }

namespace {

using sync_detail::cpu_relax;

// The spin before a sleep adapts per thread: it aims at about twice the
// number of re-reads that found the byte free lately, within bounds, and
// halves after a spin in vain. A lock held for a few hundred nanoseconds is
// then taken without a system call, and a thread that keeps spinning in vain
// soon spins little.
constexpr int kSpinMin = 16;
// Caps the budget of one spin, not the estimate itself. The estimate stays below it anyway, as it
// only moves towards an iteration count under this bound.
constexpr int kSpinMax = 2000;
// One estimate per thread, shared by every lock that thread spins on. Being thread-local, it needs
// no atomics.
thread_local int t_spin_estimate = 100;

// Re-reads the byte (no write while it is held, so the holder's cache line
// is not pulled away) and takes it when it is seen free; false when the
// budget ran out.
bool spin_then_take(std::atomic<uint8_t>& state) {
    // The starting estimate of 100 gives 210 re-reads, the floor of 16 gives 42, and from 995 up
    // the cap of 2000 applies. The added 10 keeps some spinning even when the estimate is tiny.
    int budget = 2 * t_spin_estimate + 10;
    if (budget > kSpinMax) budget = kSpinMax;
    for (int i = 0; i < budget; ++i) {
        // Relaxed is enough for looking: only the exchange that takes the byte needs acquire
        // order, to see what the last holder wrote.
        uint8_t s = state.load(std::memory_order_relaxed);
        // Setting s | 1 keeps the other bits, so marks left by sleeping threads survive the take.
        // A failed exchange reloads s, so the test of bit value 2 below sees the newer byte.
        if ((s & 1) == 0 &&
            state.compare_exchange_weak(s, s | 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            // Moves an eighth of the way towards this spin's count: from 100, success at i = 20
            // gives 90. The division truncates, so a difference under 8 changes nothing. The floor
            // is not applied here, only after a spin in vain.
            t_spin_estimate += (i - t_spin_estimate) / 8;
            return true;
        }
        // Threads already asleep on it: the lock is busy enough that spinning
        // too would only add a thread pulling at its cache line.
        if (s & 2) return false;
        cpu_relax();
    }
    // In vain: the holder keeps it long (or is not running). Spin less next
    // time.
    t_spin_estimate /= 2;
    // Halving 100 gives 50, while 20 would give 10 and is raised to 16.
    if (t_spin_estimate < kSpinMin) t_spin_estimate = kSpinMin;
    return false;
}

// Under the parking lot's bucket lock: sleep only while the byte is taken,
// and mark it as having a parked waiter first, so the unlock that follows
// wakes one.
bool should_sleep(const void* addr) {
    // The parking lot hands back the address it was given as a const void*. It is the state_ byte,
    // which is not const, so the cast may be undone.
    auto* state = static_cast<std::atomic<uint8_t>*>(const_cast<void*>(addr));
    uint8_t s = state->load(std::memory_order_relaxed);
    for (;;) {
        // The holder let go between the caller's last attempt and this check. Sleeping now could
        // miss the wake-up, because that unlock may have seen no mark.
        if ((s & 1) == 0) return false;
        if (s & 2) return true;
        // A compare-exchange rather than a plain OR: the mark must land only on a byte that is
        // still taken. If the byte changed, s is reloaded and both tests run again.
        if (state->compare_exchange_weak(s, s | 2, std::memory_order_relaxed, std::memory_order_relaxed))
            return true;
    }
}

// Under the bucket lock, once a waiter left the queue (woken or timed out):
// with nobody else parked, the byte no longer says so.
void waiters_left(const void* addr, bool others) {
    // With others still parked the mark must stay, or the next unlock would skip the wake-up they
    // depend on.
    if (others) return;
    auto* state = static_cast<std::atomic<uint8_t>*>(const_cast<void*>(addr));
    // An atomic AND clears just this bit. Other threads may be taking the byte or setting bit
    // value 4 at the same moment, and a plain store would lose that.
    state->fetch_and(static_cast<uint8_t>(~2u), std::memory_order_relaxed);
}

}  // namespace

// Tries the cheap ways first: one attempt, then a bounded spin, then parking in a loop. Returns
// true when the byte was taken and false when time ran out; an empty deadline waits without limit.
// Signals do not end this wait.
bool TimedByteMutex::lock_until(const Deadline& deadline) {
    if (try_lock()) return true;
    // A deadline already past (a time-out of 0) makes that one attempt only.
    if (deadline && *deadline <= std::chrono::steady_clock::now()) return false;
    if (spin_then_take(state_)) return true;
    // Detaches only once the quick attempts have failed, so a lock that is soon free costs no
    // detach. The thread then stays detached across all rounds of the loop until return.
    DetachScope detached;
    for (;;) {
        // A negative time tells park_for that there is no limit. A deadline that has run out never
        // reaches it as a negative number, since the test below returns first.
        int64_t left = -1;
        if (deadline) {
            left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline -
                                                                        std::chrono::steady_clock::now())
                       .count();
            // The time left is worked out afresh each round, so wake-ups that lose the race do not
            // stretch the wait. One last attempt catches a lock freed just as time ran out.
            if (left <= 0) return try_lock();
        }
        // A sleep that ends without a wake-up also gets a last attempt, as the unlock may have
        // come at the same moment.
        if (!sync_detail::park_for(&state_, &should_sleep, left, &waiters_left)) return try_lock();
        // Woken by an unlock (or the byte was free): take it, or spin for it
        // again, before another sleep. A waiter that loses the race finds the
        // byte taken, so the taker's unlock comes and wakes the next one.
        if (try_lock() || spin_then_take(state_)) return true;
    }
}

// Sleeps on the handler thread's wake word instead of in the parking lot, so that a signal can end
// the wait as well as an unlock. Bit value 4 of the byte asks unlock() for that wake-up. On Signal
// the lock is not held, and the caller decides whether to come back.
TimedByteMutex::Outcome TimedByteMutex::lock_interruptibly(const Deadline& deadline) {
    if (try_lock()) return Outcome::Taken;
    if (spin_then_take(state_)) return Outcome::Taken;
    DetachScope detached;
    for (;;) {
        // The word is read before the byte: an unlock after this read bumps
        // it (bit 2 is set below, or the byte is seen free), so the sleep
        // cannot miss it.
        uint32_t seen = handler_wake_seen();
        uint8_t s = state_.load(std::memory_order_seq_cst);
        if ((s & 1) == 0) {
            // When the exchange fails, the round starts over with a fresh read of the wake word,
            // which must come before the byte is read.
            if (state_.compare_exchange_weak(s, s | 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return Outcome::Taken;
            continue;
        }
        // This is the "bit 2" of the comment above, value 4. unlock() clears it, so a waiter that
        // was woken but lost the race has to set it again before sleeping. If the exchange fails
        // the byte may be free by now, hence the restart. A mark left by a wait that ended early
        // costs at most a spare wake-up.
        if ((s & 4) == 0 &&
            !state_.compare_exchange_weak(s, s | 4, std::memory_order_seq_cst,
                                          std::memory_order_relaxed))
            continue;
        switch (handler_thread_sleep(seen, deadline)) {
            case HandlerSleep::Signal: return Outcome::Signal;
            // The lock may have been released just as the time ran out, so one more attempt
            // decides the result.
            case HandlerSleep::TimedOut: return try_lock() ? Outcome::Taken : Outcome::TimedOut;
            case HandlerSleep::Woken: break;
        }
    }
}

// Threads that may not run signal handlers take the plain wait. Otherwise each signal ends the
// wait, its handlers run, and the wait resumes. The deadline is a point in time, not a duration,
// so resuming does not prolong it.
CallResult<bool> acquire_interruptibly(VirtualMachine& vm, TimedByteMutex& m, const Deadline& deadline) {
    if (!may_run_signal_handlers(vm)) return m.lock_until(deadline);
    for (;;) {
        switch (m.lock_interruptibly(deadline)) {
            case TimedByteMutex::Outcome::Taken: return true;
            case TimedByteMutex::Outcome::TimedOut: return false;
            case TimedByteMutex::Outcome::Signal: break;
        }
        // Runs with the lock not held. An error from a handler leaves here and ends the acquire.
        DZ_CHECK(check_signals(vm));
    }
}

// Returns false and changes nothing when the byte is not taken. No owner is checked, so a thread
// other than the taker may unlock. Ownership is not handed over: a woken thread has to compete for
// the byte again.
bool TimedByteMutex::unlock() {
    uint8_t s = state_.load(std::memory_order_relaxed);
    // Keeping only s & 2 drops the taken bit and the handler thread's mark in one step: 7 becomes
    // 2, 5 becomes 0. The release order pairs with the acquire order of the next take.
    do {
        if ((s & 1) == 0) return false;
    } while (!state_.compare_exchange_weak(s, static_cast<uint8_t>(s & 2), std::memory_order_release,
                                           std::memory_order_relaxed));
    // Bit 1 stays while threads are parked: wake one of them, and the bit
    // goes when it was the last (under the parking lot's lock, which
    // serialises this against a waiter marking the byte).
    if (s & 2) sync_detail::unpark_one_then(&state_, &waiters_left);
    // s still holds the value from before the exchange, so the mark is seen here although the byte
    // no longer carries it.
    if (s & 4) wake_handler_thread();
    return true;
}

void OneShotSignal::raise() {
    {
        // The flag is set under the mutex, so it cannot slip in between a waiter's check of it and
        // the start of that waiter's sleep, where the notification would be lost.
        std::lock_guard<std::mutex> g(m);
        raised = true;
    }
    cv.notify_all();
}

void OneShotSignal::wait() {
    // Declared before the mutex guard and so destroyed after it: the mutex is already released
    // when the thread attaches again.
    DetachScope detached;
    std::unique_lock<std::mutex> lk(m);
    // The predicate covers spurious wake-ups and a raise() that came before the wait, which then
    // returns at once.
    cv.wait(lk, [this] { return raised; });
}

uint64_t current_thread_ident() {
    // Going through void* lets the same line compile whether pthread_t is an integer or a pointer
    // type.
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self())));
}

// ---- argument conversion --------------------------------------------------------------------

namespace {

// In seconds, and itself still accepted. Counted in nanoseconds it just fits a signed 64-bit
// integer.
constexpr double kTimeoutMax = 9223372036.0;

// blocking: any int instance (bool included), true when non-zero.
CallResult<bool> blocking_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!o) return true;
    if (!is_int(o))
        return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    return !int_value(o).is_zero();
}

CallResult<double> timeout_arg(VirtualMachine& vm, ObjectHeader* o) {
    // An argument left out becomes -1, so acquire_request cannot tell it from an explicit -1 and
    // treats both as no time-out.
    if (!o) return -1.0;
    return timeout_seconds_arg(vm, o);
}

}  // namespace

CallResult<double> timeout_seconds_arg(VirtualMachine& vm, ObjectHeader* o) {
    double t;
    if (is_float(o)) {
        t = float_value(o);
    } else {
        int64_t v;
        if (!is_int(o) || !int_to_i64(o, v))
            return new_type_error(vm, "unexpected type " + type_short_name(o->type_obj()));
        t = static_cast<double>(v);
    }
    // NaN has to be caught here: it compares false with everything, so it would pass both range
    // checks in acquire_request.
    if (std::isnan(t)) return new_value_error(vm, "Invalid value NaN (not a number)");
    return t;
}

// Does no range check of its own. acquire_request lets only 0 to kTimeoutMax through, which keeps
// the duration within 64-bit nanoseconds.
std::chrono::steady_clock::time_point deadline_after_secs(double secs) {
    // Whole seconds and nanoseconds rounded to nearest, ties to even.
    double whole = std::floor(secs);
    // 1.5 gives 1 second and 500000000 ns. A fraction that rounds up to a full 1000000000 ns needs
    // no special case, as the sum below carries it.
    double ns = std::nearbyint((secs - whole) * 1e9);
    auto d = std::chrono::seconds(static_cast<int64_t>(whole)) +
             std::chrono::nanoseconds(static_cast<int64_t>(ns));
    auto now = std::chrono::steady_clock::now();
    // Compares against the room left instead of adding first, because the addition itself could
    // overflow. A deadline too far off becomes the latest time point.
    if (d > std::chrono::steady_clock::time_point::max() - now)
        return std::chrono::steady_clock::time_point::max();
    return now + d;
}

namespace {

}  // namespace

namespace {

// The checked form of the blocking and timeout arguments. Default-constructed, it means wait
// without limit, which rlock_acquire_restore relies on.
struct AcquireRequest {
    bool try_only = false;  // one attempt, never wait
    Deadline deadline;      // absent: wait forever
};

// Non-blocking with -1 gives a single attempt, and with any other time-out an error. Blocking with
// -1 leaves the deadline empty, with 2.5 sets it 2.5 seconds ahead, and with -0.5 is an error.
CallResult<AcquireRequest> acquire_request(VirtualMachine& vm, bool blocking, double timeout) {
    AcquireRequest r;
    if (!blocking) {
        if (timeout != -1.0)
            return new_value_error(vm, "can't specify a timeout for a non-blocking call");
        r.try_only = true;
        return r;
    }
    // Must come before the test for negative values, which would otherwise reject the -1 that
    // stands for no time-out.
    if (timeout == -1.0) return r;
    if (timeout < 0) return new_value_error(vm, "timeout value must be a non-negative number");
    if (timeout > kTimeoutMax) return new_overflow_error(vm, "timeout value is too large");
    r.deadline = deadline_after_secs(timeout);
    return r;
}

struct AcquireArgs {
    // Keeps a reference to the lock object for the whole call, since the payload pointer taken
    // from it is used during a wait that may be long.
    OwnedRef self;
    bool blocking;
    double timeout;
};

CallResult<AcquireArgs> bind_acquire(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds count the receiver: self alone up to self, blocking and timeout.
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef blocking = b.pos_or_kw("blocking");
    OwnedRef timeout = b.pos_or_kw("timeout");
    // Binding errors are reported before either value is converted, and blocking is converted
    // before timeout.
    DZ_CHECK(b.finish());
    DZ_TRY(bool bl, blocking_arg(vm, blocking.get()));
    DZ_TRY(double t, timeout_arg(vm, timeout.get()));
    return AcquireArgs{std::move(self), bl, t};
}

OwnedRef bool_obj(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}
OwnedRef none_obj(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

std::string address_text(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace

// ---- _thread.lock -------------------------------------------------------------------------

struct PyLock {
    static const ObjectVTable vtable;
    // No owner is stored beside it, which is why a thread that did not take the lock can release
    // it, and why taking it twice in one thread blocks.
    TimedByteMutex mutex;
};
DZ_DEFINE_PAYLOAD(PyLock, nullptr, nullptr);

namespace {

// The method functions receive self as an ordinary argument, so its payload type is checked before
// use; a mismatch becomes a type error.
CallResult<PyLock*> lock_receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyLock* p = payload_of<PyLock>(self)) return p;
    return new_downcast_type_error(vm, lock_class(), self);
}

// Also serves __enter__, which therefore returns a bool and not the lock. A time-out or a failed
// single attempt gives False rather than an error.
ObjResult lock_acquire(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(AcquireArgs a, bind_acquire(vm, args, d));
    DZ_TRY(PyLock * p, lock_receiver(vm, a.self.get()));
    DZ_TRY(AcquireRequest r, acquire_request(vm, a.blocking, a.timeout));
    // A single attempt never sleeps, so it skips the signal handling as well.
    if (r.try_only) return bool_obj(vm, p->mutex.try_lock());
    DZ_TRY(bool taken, acquire_interruptibly(vm, p->mutex, r.deadline));
    return bool_obj(vm, taken);
}

ObjResult lock_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyLock * p, lock_receiver(vm, self.get()));
    if (!p->mutex.unlock()) return new_runtime_error(vm, "release unlocked lock");
    return none_obj(vm);
}

ObjResult lock_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    if (args.npos() == 0) return new_type_error(vm, "__exit__ needs a receiver");
    // The receiver is taken out before clear() empties the arguments. The exception details are
    // dropped unread, and the None returned lets an exception from the with body carry on.
    OwnedRef self = OwnedRef::borrow(args.args[0]);
    args.clear();
    DZ_TRY(PyLock * p, lock_receiver(vm, self.get()));
    if (!p->mutex.unlock()) return new_runtime_error(vm, "release unlocked lock");
    return none_obj(vm);
}

ObjResult lock_locked(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyLock * p, lock_receiver(vm, self.get()));
    // Only a snapshot: another thread may take or release the lock before the caller looks at the
    // answer.
    return bool_obj(vm, p->mutex.is_locked());
}

ObjResult lock_at_fork_reinit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyLock * p, lock_receiver(vm, self.get()));
    // Unlike release, this does not ask whether the lock is held. After a fork the thread that
    // held it may not exist in the child, so nobody could release it there.
    p->mutex.reset();
    return none_obj(vm);
}

ObjResult lock_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyLock* p = payload_of<PyLock>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(std::string("<") + (p->mutex.is_locked() ? "locked" : "unlocked") + " " +
                   type_short_name(self->type_obj()) + " object at " + address_text(self) + ">");
}

// The requested class must be `base` or a subtype of the same instance size.
VoidResult check_lock_subtype(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base) {
    if (cls == base) return {};
    if (!type_mro_contains(cls, base))
        return new_type_error(vm, type_short_name(cls) + " is not a subtype of " + type_short_name(base));
    return {};
}

ObjResult lock_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("lock");
    // Arguments are refused here, whereas rlock_new discards them.
    DZ_CHECK(check_arguments_consumed(vm, args, d));
    DZ_CHECK(check_lock_subtype(vm, cls, lock_class()));
    return alloc_emplace<PyLock>(OwnedRef::borrow(cls));
}

constexpr uint32_t kM = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kMK = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// Several names share one function, so a change to lock_acquire or lock_release also changes the
// with statement or the older *_lock names.
const PyMethodDef kLockMethods[] = {
    {"__enter__", &lock_acquire, kMK, "__enter__($self, args, /)\n--\n\n"},
    {"acquire_lock", &lock_acquire, kMK, "acquire_lock($self, args, /)\n--\n\n"},
    {"acquire", &lock_acquire, kMK, "acquire($self, args, /)\n--\n\n"},
    {"release_lock", &lock_release, kM, "release_lock($self, /)\n--\n\n"},
    {"release", &lock_release, kM, "release($self, /)\n--\n\n"},
    {"_at_fork_reinit", &lock_at_fork_reinit, kM, "_at_fork_reinit($self, /)\n--\n\n"},
    {"__exit__", &lock_exit, kMK, "__exit__($self, *args, **kwargs)\n--\n\n"},
    {"locked", &lock_locked, kM, "locked($self, /)\n--\n\n"},
};

ObjectHeader* make_lock_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_thread.lock";
    rec.doc =
        "A lock object is a synchronization primitive.  To create a lock,\n"
        "call threading.Lock().  Methods are:\n\n"
        "acquire() -- lock the lock, possibly blocking until it can be obtained\n"
        "release() -- unlock of the lock\n"
        "locked() -- test whether the lock is currently locked\n\n"
        "A lock is not owned by the thread that locked it; another thread may\n"
        "unlock it.  A thread attempting to lock a lock that it has already locked\n"
        "will block until another thread unlocks it.  Deadlocks may ensue.";
    // Has no BASETYPE flag, unlike the RLock record below.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyLock);
    rec.tp_new = &lock_new;
    rec.tp_repr = &lock_repr;
    rec.methods = kLockMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kLockMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_thread");
    return cls;
}

}  // namespace

ObjectHeader* lock_class() {
    // Built on the first call; C++ makes other threads wait until that initialisation is done.
    // make_lock_class must not call back into this function while it runs.
    static ObjectHeader* const cls = make_lock_class();
    return cls;
}

OwnedRef new_lock_object() { return alloc_emplace<PyLock>(OwnedRef::borrow(lock_class())); }

void unlock_if_locked(ObjectHeader* lock) {
    // An object of another type and a lock that is not held are both passed over silently.
    if (PyLock* p = payload_of<PyLock>(lock)) (void)p->mutex.unlock();
}

// False means only that the object is not a plain lock; an RLock counts as another type here. The
// wait itself reports no time-out or signal.
bool relock_uninterrupted(ObjectHeader* lock) {
    PyLock* p = payload_of<PyLock>(lock);
    if (!p) return false;
    p->mutex.lock();
    return true;
}

// ---- _thread.RLock --------------------------------------------------------------------------

namespace {

// The identity of the calling OS thread for lock ownership: the address of
// a per-thread marker byte.
uintptr_t thread_marker() {
    // Nothing reads or writes the byte; its address alone matters. It differs between live threads
    // and is never null, which leaves 0 free to mean "no owner".
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

}  // namespace

struct PyRLock {
    static const ObjectVTable vtable;
    // Atomic because other threads read it to test ownership while the owner changes it. 0 means
    // nobody.
    std::atomic<uintptr_t> owner{0};
    // Counts the give_back() calls needed before the mutex is unlocked, not the acquires a program
    // made; those are in count.
    uint32_t lock_count = 0;  // written by the owner only
    TimedByteMutex mutex;
    // The depth the program sees. Three acquires in one thread give count 3 with lock_count still
    // 1, and the third release then calls give_back() once.
    std::atomic<uint32_t> count{0};

    // Relaxed order is enough: a thread can find its own marker here only if it stored it itself,
    // and other threads' values merely have to differ from it.
    bool owned_by_caller() const { return owner.load(std::memory_order_relaxed) == thread_marker(); }
    // Takes the mutex for the caller (which does not own it).
    bool take(const AcquireRequest& r) { return took(r.try_only ? mutex.try_lock() : mutex.lock_until(r.deadline)); }
    // The same, for an acquire a program asked for (a signal ends the wait).
    CallResult<bool> take_interruptibly(VirtualMachine& vm, const AcquireRequest& r) {
        if (r.try_only) return took(mutex.try_lock());
        DZ_TRY(bool ok, acquire_interruptibly(vm, mutex, r.deadline));
        return took(ok);
    }
    bool took(bool ok) {
        if (ok) {
            // Written only once the mutex is held, so two threads never record themselves at the
            // same time. A failed attempt leaves all fields alone.
            owner.store(thread_marker(), std::memory_order_relaxed);
            lock_count = 1;
        }
        return ok;
    }
    void give_back() {
        if (--lock_count == 0) {
            // The owner is cleared before the unlock. Done afterwards, it could wipe out the
            // marker of a thread that had just taken the mutex.
            owner.store(0, std::memory_order_relaxed);
            (void)mutex.unlock();
        }
    }
};
DZ_DEFINE_PAYLOAD(PyRLock, nullptr, nullptr);

namespace {

CallResult<PyRLock*> rlock_receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyRLock* p = payload_of<PyRLock>(self)) return p;
    return new_downcast_type_error(vm, rlock_class(), self);
}

ObjResult rlock_acquire(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(AcquireArgs a, bind_acquire(vm, args, d));
    DZ_TRY(PyRLock * p, rlock_receiver(vm, a.self.get()));
    // The ownership test comes before the mutex is touched, because an owner that went on to wait
    // for it would be waiting for itself.
    if (p->owned_by_caller()) {
        p->count.fetch_add(1, std::memory_order_relaxed);
        return bool_obj(vm, true);
    }
    DZ_TRY(AcquireRequest r, acquire_request(vm, a.blocking, a.timeout));
    DZ_TRY(bool taken, p->take_interruptibly(vm, r));
    if (!taken) return bool_obj(vm, false);
    // The first level: the mutex was just taken, so this thread is the one that sets the count.
    p->count.store(1, std::memory_order_relaxed);
    return bool_obj(vm, true);
}

VoidResult rlock_release_once(VirtualMachine& vm, PyRLock* p) {
    if (!p->owned_by_caller()) return new_runtime_error(vm, "cannot release un-acquired lock");
    // fetch_sub returns the value before the subtraction, so 1 means the last level has just gone.
    // From 3 it only drops to 2 and the mutex stays held.
    if (p->count.fetch_sub(1, std::memory_order_relaxed) == 1) p->give_back();
    return {};
}

ObjResult rlock_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRLock * p, rlock_receiver(vm, self.get()));
    DZ_CHECK(rlock_release_once(vm, p));
    return none_obj(vm);
}

ObjResult rlock_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    if (args.npos() == 0) return new_type_error(vm, "__exit__ needs a receiver");
    OwnedRef self = OwnedRef::borrow(args.args[0]);
    args.clear();
    DZ_TRY(PyRLock * p, rlock_receiver(vm, self.get()));
    DZ_CHECK(rlock_release_once(vm, p));
    return none_obj(vm);
}

// The receiver of a method taking no arguments.
CallResult<PyRLock*> rlock_noargs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                  OwnedRef& self) {
    ArgBinder b(vm, args, d, 1, 1);
    // Stored in the caller's variable, so the reference outlives this function and the returned
    // payload pointer stays usable.
    self = b.required();
    DZ_CHECK(b.finish());
    return rlock_receiver(vm, self.get());
}

ObjResult rlock_locked(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyRLock * p, rlock_noargs(vm, args, d, self));
    // True when any thread holds it; _is_owned answers for the calling thread alone.
    return bool_obj(vm, p->mutex.is_locked());
}

ObjResult rlock_is_owned(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyRLock * p, rlock_noargs(vm, args, d, self));
    return bool_obj(vm, p->owned_by_caller());
}

ObjResult rlock_recursion_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyRLock * p, rlock_noargs(vm, args, d, self));
    // A thread that does not own the lock gets 0, whatever depth the owner has reached.
    return new_int_u32(p->owned_by_caller() ? p->count.load(std::memory_order_relaxed) : 0);
}

ObjResult rlock_release_save(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyRLock * p, rlock_noargs(vm, args, d, self));
    if (!p->owned_by_caller()) return new_runtime_error(vm, "cannot release un-acquired lock");
    // Read and zeroed before give_back(): once the mutex is free, another thread may store its own
    // count of 1 here. A depth of 3 is returned as (3, ident), for _acquire_restore to put back.
    uint32_t count = p->count.exchange(0, std::memory_order_relaxed);
    p->give_back();
    return new_tuple_pair(new_int_u32(count),
                          int_from_bigint(BigInt::from_u64(current_thread_ident())));
}

CallResult<uint64_t> unsigned_item(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    const BigInt& v = int_value(o);
    // Tested apart from the size check so that a negative number gives a value error and one that
    // is too large an overflow error.
    if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint64_t out;
    if (!v.get_u64(out)) return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
    return out;
}

// The state is checked in full before the lock is touched, so a malformed tuple raises without
// taking anything.
ObjResult rlock_acquire_restore(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRLock * p, rlock_receiver(vm, self.get()));
    if (!is_tuple(state.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, state.get());
    if (tuple_len(state.get()) != 2)
        return new_type_error(vm, "_acquire_restore() argument 1 must be a 2-item tuple");
    DZ_TRY(uint64_t count, unsigned_item(vm, tuple_item(state.get(), 0)));
    if (count > UINT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to C unsigned int");
    // The thread ident must be a valid unsigned number but is otherwise ignored: the calling
    // thread becomes the owner.
    DZ_TRY(uint64_t owner_unused, unsigned_item(vm, tuple_item(state.get(), 1)));
    (void)owner_unused;
    // A saved depth of 0 means there is nothing to hold, so the lock is not taken.
    if (count == 0) return none_obj(vm);
    // A caller that does not own the lock waits with an empty request: no deadline, and no signal
    // handlers run during the wait.
    if (p->owned_by_caller()) {
        // One more increment would wrap the counter to 0 and break the bookkeeping in give_back(),
        // so the process stops instead of raising an error.
        if (p->lock_count == UINT32_MAX) fatal_fault("RLock: recursion count overflow");
        ++p->lock_count;
    } else {
        (void)p->take(AcquireRequest{});
    }
    // Replaces the count rather than adding to it: a saved depth of 3 is 3 again, and needs three
    // releases.
    p->count.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
    return none_obj(vm);
}

ObjResult rlock_at_fork_reinit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyRLock * p, rlock_noargs(vm, args, d, self));
    // Owner and counts are reset along with the byte. A marker left behind would let its thread
    // re-enter without holding the mutex.
    p->owner.store(0, std::memory_order_relaxed);
    p->lock_count = 0;
    p->mutex.reset();
    p->count.store(0, std::memory_order_relaxed);
    return none_obj(vm);
}

ObjResult rlock_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyRLock* p = payload_of<PyRLock>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    // The state and the count are read one after the other without holding the lock, so under
    // contention they may not belong to the same moment.
    return new_str(std::string("<") + (p->mutex.is_locked() ? "locked" : "unlocked") + " " +
                   type_short_name(self->type_obj()) + " object count=" +
                   std::to_string(p->count.load(std::memory_order_relaxed)) + " at " +
                   address_text(self) + ">");
}

ObjResult rlock_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Arguments are dropped without complaint, so a subclass whose __init__ takes parameters can
    // still be created through this function.
    args.clear();
    DZ_CHECK(check_lock_subtype(vm, cls, rlock_class()));
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Has to be worked out before dict is moved into the new object, because the move leaves it
    // empty.
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<PyRLock>(OwnedRef::borrow(cls), std::move(dict));
    // An instance with neither a dict nor a heap type is left out of the collector.
    if (track) gc_track(obj.get());
    return obj;
}

// _release_save and _acquire_restore work as a pair: threading.Condition uses them to let go of
// every level around a wait and to get the same depth back afterwards.
const PyMethodDef kRLockMethods[] = {
    {"__enter__", &rlock_acquire, kMK, "__enter__($self, args, /)\n--\n\n"},
    {"acquire_lock", &rlock_acquire, kMK, "acquire_lock($self, args, /)\n--\n\n"},
    {"acquire", &rlock_acquire, kMK, "acquire($self, args, /)\n--\n\n"},
    {"release_lock", &rlock_release, kM, "release_lock($self, /)\n--\n\n"},
    {"release", &rlock_release, kM, "release($self, /)\n--\n\n"},
    {"_at_fork_reinit", &rlock_at_fork_reinit, kM, "_at_fork_reinit($self, /)\n--\n\n"},
    {"locked", &rlock_locked, kM, "locked($self, /)\n--\n\n"},
    {"_is_owned", &rlock_is_owned, kM, "_is_owned($self, /)\n--\n\n"},
    {"_recursion_count", &rlock_recursion_count, kM, "_recursion_count($self, /)\n--\n\n"},
    {"_release_save", &rlock_release_save, kM, "_release_save($self, /)\n--\n\n"},
    {"_acquire_restore", &rlock_acquire_restore, kM, "_acquire_restore($self, state, /)\n--\n\n"},
    {"__exit__", &rlock_exit, kMK, "__exit__($self, *args, **kwargs)\n--\n\n"},
};

ObjectHeader* make_rlock_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_thread.RLock";
    // BASETYPE allows subclasses, which is why rlock_new has to deal with instance dicts and heap
    // types.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::BASETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyRLock);
    rec.tp_new = &rlock_new;
    rec.tp_repr = &rlock_repr;
    rec.methods = kRLockMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kRLockMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_thread");
    return cls;
}

}  // namespace

ObjectHeader* rlock_class() {
    static ObjectHeader* const cls = make_rlock_class();
    return cls;
}

}  // namespace dz

namespace dz {

VoidResult module_no_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The one positional allowed is the leading argument that skip() passes over, so a call with
    // anything more fails in finish().
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    return b.finish();
}

ObjResult module_one_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds of 2 count the skipped leading argument as well, leaving exactly one value for
    // the caller.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    return v;
}

}  // namespace dz
