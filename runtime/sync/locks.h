// The small lock library every subsystem shares.
//
// There is no global interpreter lock: containers, classes and native objects
// each guard their own state with one of these. All of them are one byte or
// one word, wait on futexes, and call the detach/attach hooks around a
// blocking wait so that a thread waiting for a lock counts as detached from
// its interpreter (it does not hold up stop-the-world requests or deferred
// freeing while it sleeps). None of the locks is re-entrant.
#pragma once
#include <atomic>
#include <cstdint>

namespace dz {

// Hooks run around every blocking wait of the lock library. The interpreter
// installs them once at start-up; until then they are null and not called.
// A lock wait made from inside a hook does not call the hooks again.
struct LockWaitHooks {
    void (*before_wait)() = nullptr;  // the thread is about to sleep: detach
    void (*after_wait)() = nullptr;   // the thread woke up: attach again
};
void set_lock_wait_hooks(LockWaitHooks hooks);
const LockWaitHooks& lock_wait_hooks();

// One-byte mutex. Not re-entrant.
class RawMutex {
public:
    constexpr RawMutex() = default;
    RawMutex(const RawMutex&) = delete;
    RawMutex& operator=(const RawMutex&) = delete;

    void lock() {
        uint8_t expected = 0;
        if (!state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            lock_slow();
    }
    bool try_lock() {
        uint8_t expected = 0;
        return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == kContended) unlock_slow();
    }
    bool is_locked() const { return state_.load(std::memory_order_relaxed) != 0; }

private:
    static constexpr uint8_t kLocked = 1;
    static constexpr uint8_t kContended = 2;  // locked, and a thread may be parked on it
    void lock_slow();
    void unlock_slow();
    std::atomic<uint8_t> state_{0};
};

// One-word reader-writer lock with shared, exclusive and upgradable modes.
// At most one upgradable holder at a time; it coexists with readers and can
// be upgraded to exclusive once the readers leave. Writers are preferred over
// new readers so a stream of readers cannot starve a writer: while a writer
// (or an upgrading holder) waits, lock_shared and lock_upgradable wait too.
// The try_ forms never wait; they fail only when a holder of an incompatible
// mode is present.
class RwLock {
public:
    constexpr RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    [[gnu::always_inline]] void lock_shared() {
        uint32_t s = word_.load(std::memory_order_relaxed);
        if ((s & (kWriter | kWriterWaiting)) != 0 ||
            !word_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            lock_shared_slow();
    }
    bool try_lock_shared();
    [[gnu::always_inline]] void unlock_shared() {
        uint32_t old = word_.fetch_sub(kReader, std::memory_order_release);
        if ((old & kParked) != 0 && (old >> kReaderShift) == 1) wake_parked();
    }

    [[gnu::always_inline]] void lock() {
        uint32_t expected = 0;
        if (!word_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            lock_slow();
    }
    bool try_lock();
    [[gnu::always_inline]] void unlock() {
        if (word_.fetch_and(~(kWriter | kParked), std::memory_order_release) & kParked)
            wake_all();
    }

    void lock_upgradable();
    bool try_lock_upgradable();
    void unlock_upgradable();
    void upgrade();                // upgradable -> exclusive
    void downgrade();              // exclusive -> shared
    void downgrade_to_upgradable();  // exclusive -> upgradable

    bool is_locked() const { return (word_.load(std::memory_order_relaxed) & kHeldMask) != 0; }
    bool is_locked_exclusive() const {
        return (word_.load(std::memory_order_relaxed) & kWriter) != 0;
    }

private:
    // Bit layout: bit 0 writer, bit 1 upgradable holder, bit 2 writer waiting
    // (a writer or an upgrading holder wants the lock: new readers hold off),
    // bit 3 parked (a thread sleeps on the word: releasing must wake it),
    // bits 4.. reader count (in units of kReader).
    static constexpr uint32_t kWriter = 1;
    static constexpr uint32_t kUpgradable = 2;
    static constexpr uint32_t kWriterWaiting = 4;
    static constexpr uint32_t kParked = 8;
    static constexpr int kReaderShift = 4;
    static constexpr uint32_t kReader = 1u << kReaderShift;
    static constexpr uint32_t kHeldMask = ~(kWriterWaiting | kParked);
    void lock_shared_slow();
    void lock_slow();
    void wait_for_change(uint32_t seen);
    void wake_parked();  // clears the parked bit, then wakes every sleeper
    void wake_all();
    std::atomic<uint32_t> word_{0};
};

// RAII guards.
template <class M>
class LockGuard {
public:
    [[gnu::always_inline]] explicit LockGuard(M& m) : m_(m) { m_.lock(); }
    [[gnu::always_inline]] ~LockGuard() { m_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    M& m_;
};
class ReadGuard {
public:
    [[gnu::always_inline]] explicit ReadGuard(RwLock& l) : l_(l) { l_.lock_shared(); }
    [[gnu::always_inline]] ~ReadGuard() { l_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    RwLock& l_;
};
using WriteGuard = LockGuard<RwLock>;
using MutexGuard = LockGuard<RawMutex>;

// A once-cell: run an initialiser exactly once, even when several threads
// race to it; the losers wait until the winner has finished. When the
// initialiser throws, the flag goes back to idle (one waiter then runs its
// own initialiser) and the exception propagates to the caller.
class OnceFlag {
public:
    constexpr OnceFlag() = default;
    bool is_done() const { return state_.load(std::memory_order_acquire) == kDone; }
    // Runs fn() unless it has already run; returns once it has run.
    template <class F>
    void call_once(F&& fn) {
        if (is_done()) return;
        if (begin()) {
            struct Abandon {
                OnceFlag* flag;
                ~Abandon() {
                    if (flag) flag->abandon();
                }
            } on_throw{this};
            fn();
            on_throw.flag = nullptr;
            finish();
        }
    }

private:
    static constexpr uint8_t kIdle = 0, kRunning = 1, kDone = 2;
    static constexpr uint8_t kRunningWaited = 3;  // running, and a thread is parked on it
    bool begin();   // true: the caller runs the initialiser; false: it has run
    void finish();
    void abandon();  // the initialiser threw: back to idle
    std::atomic<uint8_t> state_{kIdle};
};

}  // namespace dz
