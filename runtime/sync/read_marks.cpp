// The registry of read marks (see locks.h) and the writer's wait on them.
//
// Marks sit in blocks of 64 cache lines that are allocated on demand and
// never freed, so a writer may read any slot below the published limit at any
// time. Slot j of a block lives on line j % 64 at position j / 64: the first
// 64 threads of a block each have a line to themselves, later ones share
// lines (only then can two readers' mark stores touch one line). Threads take
// the lowest free slot and give it back at exit; the limit drops when the top
// slots are free, so writers walk only as far as the highest live thread.
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/sync/locks.h"
#include "runtime/sync/park.h"

namespace dz {

namespace sync_detail {
constinit thread_local ReadMark* t_read_mark = nullptr;
}  // namespace sync_detail

namespace {

using sync_detail::cpu_relax;
using sync_detail::kSpinLimit;
using sync_detail::t_read_mark;

constexpr size_t kLineBytes = 64;
constexpr uint32_t kSlotsPerLine = kLineBytes / sizeof(ReadMark);
constexpr uint32_t kLinesPerBlock = 64;
constexpr uint32_t kSlotsPerBlock = kSlotsPerLine * kLinesPerBlock;
constexpr uint32_t kMaxBlocks = 1024;

struct alignas(kLineBytes) MarkBlock {
    ReadMark slots[kSlotsPerBlock] = {};
};

std::atomic<MarkBlock*> g_blocks[kMaxBlocks] = {};
// Writers walk the slots below this. Stored and loaded sequentially
// consistent (locks.h explains why).
std::atomic<uint32_t> g_limit{0};
// Slots held by live threads: a writer alone in holding one (or holding none
// while nobody does) skips the heavy barrier. Stored and loaded sequentially
// consistent, like the limit.
std::atomic<uint32_t> g_slots_held{0};

// Guards the bookkeeping below: a short spin lock, so that it can be reset
// in a forked child and never calls the wait hooks.
std::atomic<bool> g_registry_busy{false};
// One bit per slot. Never destroyed: threads still running while the
// process exits give their slots back from their thread-exit destructors
// after the static destructors have run.
std::vector<uint32_t>& g_used = *new std::vector<uint32_t>();
bool g_atfork_done = false;

void registry_lock() {
    int spins = 0;
    while (g_registry_busy.exchange(true, std::memory_order_acquire)) {
        if (++spins < kSpinLimit)
            cpu_relax();
        else
            sched_yield();
    }
}
void registry_unlock() { g_registry_busy.store(false, std::memory_order_release); }

ReadMark& slot_at(MarkBlock* b, uint32_t j) {
    return b->slots[(j % kLinesPerBlock) * kSlotsPerLine + j / kLinesPerBlock];
}

bool slot_used(uint32_t i) { return i / 32 < g_used.size() && (g_used[i / 32] >> (i % 32)) & 1; }

// Lowers the limit past free top slots. Registry lock held.
void shrink_limit() {
    uint32_t n = g_limit.load(std::memory_order_relaxed);
    while (n > 0 && !slot_used(n - 1)) --n;
    g_limit.store(n, std::memory_order_seq_cst);
}

// Gives the thread's slot back at thread exit. Later marked reads of the
// thread (from destructors that run after this one) take the shared lock.
struct MarkOwner {
    uint32_t index = 0;
    bool held = false;
    bool closed = false;
    ~MarkOwner() {
        closed = true;
        if (!held) return;
        held = false;
        t_read_mark = nullptr;
        registry_lock();
        g_used[index / 32] &= ~(1u << (index % 32));
        g_slots_held.fetch_sub(1, std::memory_order_seq_cst);
        shrink_limit();
        registry_unlock();
    }
};
thread_local MarkOwner t_mark_owner;

// ---- the heavy barrier of light marked reads (locks.h) ----

bool register_heavy_barrier() {
#ifdef __NR_membarrier
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#else
    return false;
#endif
}

// Makes every running thread of the process execute a full memory barrier
// before it returns (threads not running pass one when they are scheduled).
void heavy_barrier() {
#ifdef __NR_membarrier
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
#endif
    // Cannot happen once registered (the kernel keeps the registration for
    // the address space); without the barrier a reader's mark could be
    // missed, so there is no safe way on.
    std::fputs("diduzad: the memory barrier of marked reads failed\n", stderr);
    std::abort();
}

// Whether the heavy barrier is registered: -1 not asked yet, 0 no, 1 yes.
std::atomic<int> g_light_marks{-1};

// Heavy barriers this thread has made as a writer. Past the budget, a writer
// switches the lock it writes to fenced marks: a namespace a thread stores
// into while other threads run would otherwise cost a barrier per store
// (microseconds, more with many threads running).
constexpr uint32_t kHeavyBarrierBudget = 64;
thread_local uint32_t t_heavy_barriers = 0;

// In a forked child only the forking thread exists: it keeps its slot, every
// other slot is free, and the registry lock (perhaps held by a vanished
// thread) is free.
void registry_prepare_fork() { registry_lock(); }
void registry_after_fork_parent() { registry_unlock(); }
void registry_after_fork_child() {
    for (uint32_t& w : g_used) w = 0;
    uint32_t limit = 0;
    if (t_read_mark) {
        uint32_t i = t_mark_owner.index;
        g_used[i / 32] |= 1u << (i % 32);
        limit = i + 1;
    }
    g_slots_held.store(t_read_mark ? 1 : 0, std::memory_order_seq_cst);
    g_limit.store(limit, std::memory_order_seq_cst);
    // The registration for heavy barriers belongs to the address space;
    // Linux hands it to the child, and registering again is harmless.
    if (g_light_marks.load(std::memory_order_relaxed) == 1) register_heavy_barrier();
    registry_unlock();
}

}  // namespace

ReadMark* sync_detail::claim_read_mark() {
    MarkOwner& owner = t_mark_owner;
    if (owner.closed || owner.held) return t_read_mark;
    registry_lock();
    if (!g_atfork_done) {
        g_atfork_done = true;
        pthread_atfork(registry_prepare_fork, registry_after_fork_parent, registry_after_fork_child);
    }
    uint32_t i = 0;
    size_t w = 0;
    while (w < g_used.size() && g_used[w] == ~0u) ++w;
    if (w == g_used.size()) g_used.push_back(0);
    while ((g_used[w] >> i) & 1) ++i;
    i += static_cast<uint32_t>(w) * 32;
    uint32_t block = i / kSlotsPerBlock;
    if (block >= kMaxBlocks) {
        registry_unlock();
        return nullptr;  // reads of this thread take the shared lock
    }
    MarkBlock* b = g_blocks[block].load(std::memory_order_relaxed);
    if (!b) {
        b = new MarkBlock;
        g_blocks[block].store(b, std::memory_order_release);
    }
    g_used[i / 32] |= 1u << (i % 32);
    g_slots_held.fetch_add(1, std::memory_order_seq_cst);
    if (g_limit.load(std::memory_order_relaxed) <= i) g_limit.store(i + 1, std::memory_order_seq_cst);
    registry_unlock();
    owner.index = i;
    owner.held = true;
    t_read_mark = &slot_at(b, i % kSlotsPerBlock);
    // Writers that read a slot count without this slot skip the heavy
    // barrier: this fence puts the claim before the thread's first mark
    // store and word load (locks.h).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return t_read_mark;
}

bool sync_detail::light_marks_available() {
    // Registered before the first lock is flagged: no writer can then find a
    // light lock without the barrier registered. Threads that race here all
    // register (it is idempotent) and find the same answer.
    int v = g_light_marks.load(std::memory_order_acquire);
    if (v < 0) {
        v = register_heavy_barrier() ? 1 : 0;
        g_light_marks.store(v, std::memory_order_release);
    }
    return v == 1;
}

uint32_t read_mark_slots_in_use() { return g_limit.load(std::memory_order_acquire); }

namespace {
// The reader is inside a few instructions; it may have been preempted there.
[[gnu::noinline, gnu::cold]] void wait_for_mark_to_clear(const ReadMark& m, const void* lock) {
    int spins = 0;
    while (m.load(std::memory_order_seq_cst) == lock) {
        if (++spins < kSpinLimit)
            cpu_relax();
        else
            sched_yield();
    }
}
}  // namespace

void RwLock::wait_out_read_marks() {
    const uint32_t limit = g_limit.load(std::memory_order_seq_cst);
    if (!(word_.load(std::memory_order_relaxed) & kFencedMarks)) {
        // Light reads: no barrier while no other thread holds a slot (a
        // thread claims one before its first mark store; locks.h).
        const uint32_t held = g_slots_held.load(std::memory_order_seq_cst);
        const bool alone = held == 0 || (held == 1 && t_mark_owner.held);
        if (!alone) {
            heavy_barrier();
            if (++t_heavy_barriers > kHeavyBarrierBudget) {
                // Later readers see the bit and take the fenced mode; the
                // walk below waits out any light reader still inside.
                word_.fetch_or(kFencedMarks, std::memory_order_relaxed);
            }
        }
    }
    for (uint32_t first = 0; first < limit; first += kSlotsPerBlock) {
        MarkBlock* b = g_blocks[first / kSlotsPerBlock].load(std::memory_order_acquire);
        const uint32_t n = limit - first;
        if (n >= kSlotsPerBlock) {
            // A full block: every slot, in memory order.
            for (const ReadMark& m : b->slots)
                if (m.load(std::memory_order_seq_cst) == this) wait_for_mark_to_clear(m, this);
        } else {
            for (uint32_t j = 0; j < n; ++j) {
                const ReadMark& m = slot_at(b, j);
                if (m.load(std::memory_order_seq_cst) == this) wait_for_mark_to_clear(m, this);
            }
        }
    }
}

}  // namespace dz
