// The memory reserve and the allocation-failure handler (see memory_reserve.h).
#include "runtime/support/memory_reserve.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace dz {

namespace {

// Blocks given back one per failed attempt: each is enough for the work
// between a failed allocation and the handler that catches its MemoryError
// (unwinding, a traceback, a report on stderr), and several threads that
// run out at once each find one.
constexpr size_t kBlockSize = size_t(1) << 20;
constexpr int kBlocks = 16;

std::atomic<void*> g_blocks[kBlocks];
std::atomic<bool> g_installed{false};
std::atomic<ReserveHook> g_on_used{nullptr};
std::atomic<ReserveHook> g_on_failed{nullptr};
// Depth of AllocationWithFallback scopes on this thread.
thread_local uint32_t t_fallback_depth = 0;
// The start-up runs (set_starting_up), and memory has run out since the
// process began.
std::atomic<bool> g_starting_up{false};
std::atomic<bool> g_memory_ran_out{false};

void* map_reserve() {
    // Never touched, so no page is ever committed.
    void* p = ::mmap(nullptr, kBlockSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Gives back one block of the reserve: true when the failed request is to
// be tried again on its space; false when every block is given back.
bool release_reserve_for_retry() {
    g_memory_ran_out.store(true, std::memory_order_relaxed);
    void* r = nullptr;
    for (std::atomic<void*>& b : g_blocks)
        if (b.load(std::memory_order_relaxed) && (r = b.exchange(nullptr, std::memory_order_acq_rel))) break;
    if (!r) {
        if (ReserveHook h = g_on_failed.load(std::memory_order_acquire)) h();
        refill_memory_reserve();
        return false;
    }
    ::munmap(r, kBlockSize);
#if defined(M_TOP_PAD)
    // The start-up may have asked the heap to grow in large steps; with
    // memory short, a step must fit in what the reserve gave back.
    mallopt(M_TOP_PAD, 64 << 10);
#endif
    if (ReserveHook h = g_on_used.load(std::memory_order_acquire)) h();
    return true;
}

// operator new's failure handler: runs on the failing thread and allocates
// nothing. Returning makes operator new try again.
void on_allocation_failure() {
    g_memory_ran_out.store(true, std::memory_order_relaxed);
    // The allocation has a way to do without the memory: it fails at once and
    // leaves the reserve (and no pending MemoryError) to allocations that
    // have none.
    if (t_fallback_depth != 0) throw std::bad_alloc();
    if (!release_reserve_for_retry()) throw std::bad_alloc();
}

}  // namespace

void install_allocation_reserve(ReserveHook on_used, ReserveHook on_failed) {
    if (g_installed.exchange(true)) return;
    g_on_used.store(on_used, std::memory_order_release);
    g_on_failed.store(on_failed, std::memory_order_release);
    for (std::atomic<void*>& b : g_blocks) b.store(map_reserve(), std::memory_order_release);
    std::set_new_handler(&on_allocation_failure);
}

bool memory_reserve_held() {
    for (std::atomic<void*>& b : g_blocks)
        if (!b.load(std::memory_order_acquire)) return false;
    return true;
}

void refill_memory_reserve() {
    if (!g_installed.load(std::memory_order_relaxed)) return;
    for (std::atomic<void*>& b : g_blocks) {
        if (b.load(std::memory_order_acquire)) continue;
        void* p = map_reserve();
        if (!p) return;
        void* expected = nullptr;
        if (!b.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) ::munmap(p, kBlockSize);
    }
}

AllocationWithFallback::AllocationWithFallback() { ++t_fallback_depth; }
AllocationWithFallback::~AllocationWithFallback() { --t_fallback_depth; }

[[gnu::cold]] void throw_out_of_memory() {
    g_memory_ran_out.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
}

void set_starting_up(bool on) { g_starting_up.store(on, std::memory_order_relaxed); }

void note_memory_exhausted() { g_memory_ran_out.store(true, std::memory_order_relaxed); }

void exit_if_starting_without_memory() {
    if (!g_starting_up.load(std::memory_order_relaxed)) return;
    if (!g_memory_ran_out.load(std::memory_order_relaxed)) {
        // No failure seen here (one inside the C library, a stack that could
        // not grow): the address space left decides.
        constexpr size_t kProbe = size_t(4) << 20;
        void* p = ::mmap(nullptr, kProbe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            ::munmap(p, kProbe);
            return;
        }
    }
    static const char kMessage[] = "diduzad: out of memory\n";
    const char* at = kMessage;
    size_t left = sizeof kMessage - 1;
    while (left > 0) {
        ssize_t w = ::write(2, at, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        at += w;
        left -= size_t(w);
    }
    ::_exit(1);
}

void* reserve_malloc(size_t n) {
    void* p = std::malloc(n);
    if (__builtin_expect(p != nullptr || n == 0, 1)) return p;
    while (release_reserve_for_retry())
        if ((p = std::malloc(n))) return p;
    return nullptr;
}

void* reserve_realloc(void* old, size_t n) {
    void* p = std::realloc(old, n);
    if (__builtin_expect(p != nullptr || n == 0, 1)) return p;
    while (release_reserve_for_retry())
        if ((p = std::realloc(old, n))) return p;
    return nullptr;
}

void* reserve_aligned_alloc(size_t align, size_t n) {
    void* p = std::aligned_alloc(align, n);
    if (__builtin_expect(p != nullptr || n == 0, 1)) return p;
    while (release_reserve_for_retry())
        if ((p = std::aligned_alloc(align, n))) return p;
    return nullptr;
}

}  // namespace dz
