#include "runtime/sync/locks.h"

#include <pthread.h>
#include <sched.h>

#include <climits>

#include "runtime/sync/park.h"

namespace dz {

using sync_detail::cpu_relax;
using sync_detail::kSpinLimit;

static_assert(sizeof(RawMutex) == 1, "RawMutex is one byte");
static_assert(sizeof(OnceFlag) == 1, "OnceFlag is one byte");
static_assert(sizeof(RwLock) == 4, "RwLock is one word");

// ---- RawMutex --------------------------------------------------------------

void RawMutex::lock_slow() {
    // Short critical sections are the rule: spin a little while the holder
    // runs, before marking the lock contended and parking.
    for (int i = 0; i < kSpinLimit; ++i) {
        uint8_t s = state_.load(std::memory_order_relaxed);
        if (s == 0) {
            if (state_.compare_exchange_weak(s, kLocked, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            continue;
        }
        if (s == kContended) break;
        cpu_relax();
    }
    // Whoever takes the lock from here on leaves it marked contended, so the
    // unlock that follows wakes the next parked thread.
    while (state_.exchange(kContended, std::memory_order_acquire) != 0) {
        sync_detail::park(&state_, [](const void* p) {
            return static_cast<const std::atomic<uint8_t>*>(p)->load(std::memory_order_relaxed) ==
                   kContended;
        });
    }
}

void RawMutex::unlock_slow() { sync_detail::unpark_one(&state_); }

// ---- OnceFlag --------------------------------------------------------------

bool OnceFlag::begin() {
    uint8_t s = kIdle;
    for (;;) {
        if (s == kDone) return false;
        if (s == kIdle) {
            if (state_.compare_exchange_weak(s, kRunning, std::memory_order_acquire,
                                             std::memory_order_acquire))
                return true;
            continue;
        }
        if (s == kRunning &&
            !state_.compare_exchange_weak(s, kRunningWaited, std::memory_order_acquire,
                                          std::memory_order_acquire))
            continue;
        sync_detail::park(&state_, [](const void* p) {
            return static_cast<const std::atomic<uint8_t>*>(p)->load(std::memory_order_relaxed) ==
                   kRunningWaited;
        });
        s = state_.load(std::memory_order_acquire);
    }
}

void OnceFlag::finish() {
    if (state_.exchange(kDone, std::memory_order_release) == kRunningWaited)
        sync_detail::unpark_all(&state_);
}

void OnceFlag::abandon() {
    if (state_.exchange(kIdle, std::memory_order_release) == kRunningWaited)
        sync_detail::unpark_all(&state_);
}

// ---- writers asleep across a fork ------------------------------------------
//
// A writer that cannot have the lock sets the writer-waiting bit and keeps it
// set while it sleeps; new readers hold off until a writer takes the lock and
// clears it. In a forked child the sleeping writer does not exist: had its
// bit stayed, every reader of that lock in the child would wait for ever.
// So a writer that goes to sleep lists the lock (a record on its own stack)
// until it leaves, and the child clears the waiter bits (writer waiting,
// parked) of every listed lock, since nobody waits there, and empties the
// list. The list's guard is a short spin lock that never calls the wait
// hooks; the fork handlers hold it across fork() so the child never sees the
// list half changed. A thread stopped for a fork sleeps (listed) or runs
// attached outside the guard, so the handler's wait is short.
class SleepingWriter {
public:
    explicit SleepingWriter(std::atomic<uint32_t>& word) : word_(word) {}
    SleepingWriter(const SleepingWriter&) = delete;
    SleepingWriter& operator=(const SleepingWriter&) = delete;
    ~SleepingWriter() {
        if (!listed_) return;
        guard_lock();
        (prev_ ? prev_->next_ : g_head) = next_;
        if (next_) next_->prev_ = prev_;
        guard_unlock();
    }
    // Called before each sleep; lists the writer the first time.
    void enlist() {
        if (listed_) return;
        listed_ = true;
        guard_lock();
        next_ = g_head;
        if (next_) next_->prev_ = this;
        g_head = this;
        guard_unlock();
    }

    static void prepare_fork() { guard_lock(); }
    static void parent_after_fork() { guard_unlock(); }
    static void child_after_fork() {
        for (SleepingWriter* w = g_head; w; w = w->next_)
            w->word_.fetch_and(~(RwLock::kWriterWaiting | RwLock::kParked), std::memory_order_relaxed);
        g_head = nullptr;
        guard_unlock();
    }

private:
    static void guard_lock() {
        int spins = 0;
        while (g_busy.exchange(true, std::memory_order_acquire)) {
            if (++spins < kSpinLimit)
                cpu_relax();
            else
                sched_yield();
        }
    }
    static void guard_unlock() { g_busy.store(false, std::memory_order_release); }

    std::atomic<uint32_t>& word_;
    SleepingWriter* prev_ = nullptr;
    SleepingWriter* next_ = nullptr;
    bool listed_ = false;

    static inline std::atomic<bool> g_busy{false};
    static inline SleepingWriter* g_head = nullptr;
};

namespace {
[[maybe_unused]] const int g_sleepers_atfork = ::pthread_atfork(
    &SleepingWriter::prepare_fork, &SleepingWriter::parent_after_fork, &SleepingWriter::child_after_fork);
}  // namespace

// ---- RwLock ----------------------------------------------------------------

void RwLock::wait_for_change(uint32_t seen) {
    // Announce the sleeper in the word itself; the releasing side clears the
    // bit and wakes everyone, and those that still cannot proceed set it again.
    if ((seen & kParked) == 0 &&
        !word_.compare_exchange_strong(seen, seen | kParked, std::memory_order_relaxed,
                                       std::memory_order_relaxed))
        return;  // changed meanwhile: look again
    bool entered = sync_detail::enter_wait();
    sync_detail::futex_wait(&word_, seen | kParked);
    sync_detail::leave_wait(entered);
}

void RwLock::wake_parked() {
    if (word_.fetch_and(~kParked, std::memory_order_relaxed) & kParked) wake_all();
}

void RwLock::wake_all() { sync_detail::futex_wake(&word_, INT_MAX); }

void RwLock::lock_shared_slow() {
    int spins = 0;
    for (;;) {
        uint32_t s = word_.load(std::memory_order_relaxed);
        if ((s & (kWriter | kWriterWaiting)) == 0) {
            if (word_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        if (spins < kSpinLimit) {
            ++spins;
            cpu_relax();
            continue;
        }
        wait_for_change(s);
    }
}

bool RwLock::try_lock_shared() {
    uint32_t s = word_.load(std::memory_order_relaxed);
    while ((s & kWriter) == 0) {
        if (word_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RwLock::lock_slow() {
    int spins = 0;
    SleepingWriter sleeping(word_);
    for (;;) {
        uint32_t s = word_.load(std::memory_order_relaxed);
        if ((s & kHeldMask) == 0) {
            // Free: take it and withdraw the writer-waiting mark; other
            // waiting writers set it again when they look next.
            if (word_.compare_exchange_weak(s, (s & (kParked | kModeBits)) | kWriter,
                                            std::memory_order_seq_cst, std::memory_order_relaxed)) {
                if (s & kMarkedReads) wait_out_read_marks();
                return;
            }
            continue;
        }
        if ((s & kWriterWaiting) == 0) {
            word_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed,
                                        std::memory_order_relaxed);
            continue;
        }
        if (spins < kSpinLimit) {
            ++spins;
            cpu_relax();
            continue;
        }
        sleeping.enlist();
        wait_for_change(s);
    }
}

bool RwLock::try_lock() {
    uint32_t s = word_.load(std::memory_order_relaxed);
    while ((s & kHeldMask) == 0) {
        if (word_.compare_exchange_weak(s, s | kWriter, std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
            if (s & kMarkedReads) wait_out_read_marks();
            return true;
        }
    }
    return false;
}

void RwLock::lock_upgradable() {
    int spins = 0;
    for (;;) {
        uint32_t s = word_.load(std::memory_order_relaxed);
        if ((s & (kWriter | kUpgradable | kWriterWaiting)) == 0) {
            if (word_.compare_exchange_weak(s, s | kUpgradable, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        if (spins < kSpinLimit) {
            ++spins;
            cpu_relax();
            continue;
        }
        wait_for_change(s);
    }
}

bool RwLock::try_lock_upgradable() {
    uint32_t s = word_.load(std::memory_order_relaxed);
    while ((s & (kWriter | kUpgradable)) == 0) {
        if (word_.compare_exchange_weak(s, s | kUpgradable, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RwLock::unlock_upgradable() {
    if (word_.fetch_and(~(kUpgradable | kParked), std::memory_order_release) & kParked) wake_all();
}

void RwLock::upgrade() {
    int spins = 0;
    SleepingWriter sleeping(word_);
    for (;;) {
        uint32_t s = word_.load(std::memory_order_relaxed);
        if ((s >> kReaderShift) == 0) {
            uint32_t next = (s & (kParked | kModeBits)) | kWriter;
            if (word_.compare_exchange_weak(s, next, std::memory_order_seq_cst,
                                            std::memory_order_relaxed)) {
                if (s & kMarkedReads) wait_out_read_marks();
                return;
            }
            continue;
        }
        // Readers remain: hold new ones off so that they drain.
        if ((s & kWriterWaiting) == 0) {
            word_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed,
                                        std::memory_order_relaxed);
            continue;
        }
        if (spins < kSpinLimit) {
            ++spins;
            cpu_relax();
            continue;
        }
        sleeping.enlist();
        wait_for_change(s);
    }
}

void RwLock::downgrade() {
    uint32_t s = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(s, (s & ~(kWriter | kParked)) + kReader,
                                        std::memory_order_release, std::memory_order_relaxed)) {
    }
    if (s & kParked) wake_all();
}

void RwLock::downgrade_to_upgradable() {
    uint32_t s = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(s, (s & ~(kWriter | kParked)) | kUpgradable,
                                        std::memory_order_release, std::memory_order_relaxed)) {
    }
    if (s & kParked) wake_all();
}

}  // namespace dz
