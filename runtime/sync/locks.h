// The small lock library every subsystem shares.
//
// There is no global interpreter lock: containers, classes and native objects
// each guard their own state with one of these. All of them are one byte or
// one word, wait on futexes (C++20 atomic wait), and call the detach/attach
// hooks around a blocking wait so that a thread waiting for a lock counts as
// detached from its interpreter (it does not hold up stop-the-world requests
// or deferred freeing while it sleeps).
#pragma once
#include <atomic>
#include <cstdint>

namespace dz {

// Hooks run around every blocking wait of the lock library. The interpreter
// installs them once at start-up; until then they are null and not called.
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
    static constexpr uint8_t kContended = 2;
    void lock_slow();
    void unlock_slow();
    std::atomic<uint8_t> state_{0};
};

// One-word reader-writer lock with shared, exclusive and upgradable modes.
// At most one upgradable holder at a time; it coexists with readers and can
// be upgraded to exclusive once the readers leave. Writers are preferred over
// new readers so a stream of readers cannot starve a writer.
class RwLock {
public:
    constexpr RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

    void lock();
    bool try_lock();
    void unlock();

    void lock_upgradable();
    bool try_lock_upgradable();
    void unlock_upgradable();
    void upgrade();                // upgradable -> exclusive
    void downgrade();              // exclusive -> shared
    void downgrade_to_upgradable();  // exclusive -> upgradable

    bool is_locked() const { return word_.load(std::memory_order_relaxed) != 0; }
    bool is_locked_exclusive() const {
        return (word_.load(std::memory_order_relaxed) & kWriter) != 0;
    }

private:
    // Bit layout: bit 0 writer, bit 1 upgradable holder, bit 2 writer waiting,
    // bits 3.. reader count (in units of kReader).
    static constexpr uint32_t kWriter = 1;
    static constexpr uint32_t kUpgradable = 2;
    static constexpr uint32_t kWriterWaiting = 4;
    static constexpr uint32_t kReader = 8;
    void wait_for_change(uint32_t seen);
    void wake_all();
    std::atomic<uint32_t> word_{0};
};

// RAII guards.
template <class M>
class LockGuard {
public:
    explicit LockGuard(M& m) : m_(m) { m_.lock(); }
    ~LockGuard() { m_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    M& m_;
};
class ReadGuard {
public:
    explicit ReadGuard(RwLock& l) : l_(l) { l_.lock_shared(); }
    ~ReadGuard() { l_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    RwLock& l_;
};
using WriteGuard = LockGuard<RwLock>;
using MutexGuard = LockGuard<RawMutex>;

// A once-cell: run an initialiser exactly once, even when several threads
// race to it; the losers wait until the winner has finished.
class OnceFlag {
public:
    constexpr OnceFlag() = default;
    bool is_done() const { return state_.load(std::memory_order_acquire) == kDone; }
    // Runs fn() unless it has already run; returns once it has run.
    template <class F>
    void call_once(F&& fn) {
        if (is_done()) return;
        if (begin()) {
            fn();
            finish();
        }
    }

private:
    static constexpr uint8_t kIdle = 0, kRunning = 1, kDone = 2;
    bool begin();   // true: the caller runs the initialiser; false: it has run
    void finish();
    std::atomic<uint8_t> state_{kIdle};
};

}  // namespace dz
