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

// ---- read marks ------------------------------------------------------------
//
// Every thread that makes marked reads (RwLock::lock_shared_marked) owns one
// mark: a word naming the lock it is reading, or null. The marks live in a
// process-wide registry that writers of marked locks walk; the first 64
// threads (per block of the registry) each get a cache line of their own, so
// a marked read writes no line another running thread writes.
using ReadMark = std::atomic<const void*>;
namespace sync_detail {
// The calling thread's mark, or null before its first marked read (and after
// its mark was given back at thread exit).
extern constinit thread_local ReadMark* t_read_mark;
// Registers a mark for the calling thread; null when none can be had (the
// thread is ending, or the registry is full): the thread then reads with
// the ordinary shared lock.
ReadMark* claim_read_mark();
// Whether writers can make the heavy barrier light marked reads rely on
// (registers the process for it on the first call).
bool light_marks_available();
}  // namespace sync_detail
// The number of registry slots writers currently walk (for tests and
// statistics).
uint32_t read_mark_slots_in_use();

// One-word reader-writer lock with shared, exclusive and upgradable modes.
// At most one upgradable holder at a time; it coexists with readers and can
// be upgraded to exclusive once the readers leave. Writers are preferred over
// new readers so a stream of readers cannot starve a writer: while a writer
// (or an upgrading holder) waits, lock_shared and lock_upgradable wait too.
// The try_ forms never wait; they fail only when a holder of an incompatible
// mode is present.
//
// Marked reads. A lock flagged with enable_marked_reads has a second read
// side for short leaf reads (no call out, no allocation, no other lock, no
// wait): the reader writes only its own thread's mark. It publishes the
// lock's address in the mark, then looks at the word; with no writer holding
// or waiting it reads, then clears the mark. A writer that gains the
// exclusive mode of a flagged lock (lock, try_lock, upgrade) then waits until
// no thread's mark names the lock. Either the reader sees the writer bit (it
// clears its mark and takes the ordinary shared lock) or the writer sees the
// mark and waits for it to be cleared; the clearing store is a release and
// the writer's load that sees it an acquire, so the read happens before the
// writer's changes. The reader's word load is an acquire too: the last
// writer's unlock (a release) happens before the read.
//
// That "either ... or" is a store-then-load on each side (the reader: mark,
// then word; the writer: word, then marks), which needs a store-load fence
// on both sides or a heavy one on one side. Two ways, chosen per lock:
//
// - Light (the default where the system has it): the reader's mark store is
//   a plain store and its word load an acquire (no locked instruction on
//   x86-64, one barrier fewer each on 32-bit ARM); the writer, after its
//   acquiring read-modify-write, makes every running thread of the process
//   execute a full barrier (Linux membarrier, private expedited) before it
//   loads the marks. A reader whose mark store the writer does not see had
//   not made it when its barrier ran, so its word load comes after that
//   barrier, which comes after the writer's read-modify-write: it sees the
//   writer bit. The writer skips the heavy barrier when no other thread
//   holds a mark slot (a single-threaded program pays nothing): a thread
//   claims its slot (a sequentially consistent update of the count of held
//   slots, then a sequentially consistent fence) before its first mark store, so a
//   writer whose read of the count missed the claim made its
//   read-modify-write before that fence, and the reader's word load, after
//   the fence, sees the writer bit.
// - Fenced (bit kFencedMarks): the mark store and the word load are
//   sequentially consistent, and so are the writer's read-modify-write and
//   mark loads: of the two store-then-load pairs at least one sees the
//   other's store (on x86 the mark store is one locked exchange on the
//   thread's own line). A lock whose writers would make heavy barriers often
//   (namespaces stored into while other threads run: each barrier costs
//   microseconds) is switched to this mode for good by a writer that has
//   made many (read_marks.cpp); so is every lock when the system offers no
//   such barrier. The switch is made by a writer holding the lock, after its
//   own heavy barrier and mark walk, and a light reader checks the bit again
//   in its acquiring word load: a reader that read the word before the
//   switch was waited out by that writer, one that reads it after sees the
//   bit and takes the shared lock.
//
// The registry's slot count is stored and loaded sequentially consistent,
// so a writer that walked fewer slots than a reader's index had a word the
// reader saw with the writer bit. The flag is never cleared while other
// threads can see the lock.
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

    // A marked read of a flagged lock: returns the thread's mark, set, or,
    // when the lock is not flagged, a writer holds or waits for it or the
    // thread has no mark, null after taking the ordinary shared lock. Pass
    // the result to unlock_shared_marked.
    [[gnu::always_inline]] ReadMark* lock_shared_marked() {
        const uint32_t w = word_.load(std::memory_order_relaxed);
        if (w & kMarkedReads) {
            ReadMark* m = sync_detail::t_read_mark;
            if (m || (m = sync_detail::claim_read_mark())) {
                if (!(w & kFencedMarks)) {
                    m->store(this, std::memory_order_relaxed);
                    // The writer's heavy barrier orders the store before the load.
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                    if ((word_.load(std::memory_order_acquire) & (kWriter | kWriterWaiting | kFencedMarks)) == 0)
                        return m;
                } else {
                    m->store(this, std::memory_order_seq_cst);
                    if ((word_.load(std::memory_order_seq_cst) & (kWriter | kWriterWaiting)) == 0) return m;
                }
                // Withdrawn before waiting, so that a writer can get in.
                m->store(nullptr, std::memory_order_relaxed);
            }
        }
        lock_shared();
        return nullptr;
    }
    [[gnu::always_inline]] void unlock_shared_marked(ReadMark* m) {
        if (m)
            m->store(nullptr, std::memory_order_release);
        else
            unlock_shared();
    }
    // Flags the lock for marked reads (from then on its writers walk the
    // marks). Idempotent.
    void enable_marked_reads() {
        if (!marked_reads())
            word_.fetch_or(sync_detail::light_marks_available() ? kMarkedReads : kMarkedReads | kFencedMarks,
                           std::memory_order_relaxed);
    }
    // Only while no other thread can reach the lock (an object being reused).
    void disable_marked_reads() {
        if (marked_reads()) word_.fetch_and(~(kMarkedReads | kFencedMarks), std::memory_order_relaxed);
    }
    bool marked_reads() const { return (word_.load(std::memory_order_relaxed) & kMarkedReads) != 0; }
    // Whether marked reads use the fenced mode (see above).
    bool marked_reads_fenced() const { return (word_.load(std::memory_order_relaxed) & kFencedMarks) != 0; }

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
    // bit 4 marked reads (the lock's writers wait out read marks), bit 5
    // fenced marked reads, bits 6.. reader count (in units of kReader).
    static constexpr uint32_t kWriter = 1;
    static constexpr uint32_t kUpgradable = 2;
    static constexpr uint32_t kWriterWaiting = 4;
    static constexpr uint32_t kParked = 8;
    static constexpr uint32_t kMarkedReads = 16;
    static constexpr uint32_t kFencedMarks = 32;
    static constexpr int kReaderShift = 6;
    static constexpr uint32_t kReader = 1u << kReaderShift;
    // The bits a writer keeps when it takes the word.
    static constexpr uint32_t kModeBits = kMarkedReads | kFencedMarks;
    static constexpr uint32_t kHeldMask = ~(kWriterWaiting | kParked | kModeBits);
    // Lists a writer that sleeps on the lock, so that a forked child can
    // take back the writer-waiting mark of a waiter that does not exist there
    // (locks.cpp).
    friend class SleepingWriter;
    void lock_shared_slow();
    void lock_slow();
    // Waits until no thread's read mark names this lock.
    // Called holding the lock exclusively; may switch it to fenced marks.
    void wait_out_read_marks();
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
