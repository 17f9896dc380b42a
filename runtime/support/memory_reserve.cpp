// The memory reserve and the allocation-failure handler (see memory_reserve.h).
#include "runtime/support/memory_reserve.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace dz {

namespace {

// Enough for the work between a failed allocation and the handler that
// catches its MemoryError: unwinding, a traceback, a report on stderr.
constexpr size_t kReserveSize = size_t(4) << 20;

std::atomic<void*> g_reserve{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<ReserveHook> g_on_used{nullptr};
std::atomic<ReserveHook> g_on_failed{nullptr};

void* map_reserve() {
    // Never touched, so no page is ever committed.
    void* p = ::mmap(nullptr, kReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// True when the failed request is to be tried again on the space the
// reserve gave back; false when the reserve was spent already (or this is
// the request's second failure).
bool release_reserve_for_retry() {
    void* r = g_reserve.exchange(nullptr, std::memory_order_acq_rel);
    if (!r) {
        if (ReserveHook h = g_on_failed.load(std::memory_order_acquire)) h();
        refill_memory_reserve();
        return false;
    }
    ::munmap(r, kReserveSize);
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
    if (!release_reserve_for_retry()) throw std::bad_alloc();
}

}  // namespace

void install_allocation_reserve(ReserveHook on_used, ReserveHook on_failed) {
    if (g_installed.exchange(true)) return;
    g_on_used.store(on_used, std::memory_order_release);
    g_on_failed.store(on_failed, std::memory_order_release);
    g_reserve.store(map_reserve(), std::memory_order_release);
    std::set_new_handler(&on_allocation_failure);
}

bool memory_reserve_held() { return g_reserve.load(std::memory_order_acquire) != nullptr; }

void refill_memory_reserve() {
    if (!g_installed.load(std::memory_order_relaxed) || g_reserve.load(std::memory_order_acquire)) return;
    void* p = map_reserve();
    if (!p) return;
    void* expected = nullptr;
    if (!g_reserve.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) ::munmap(p, kReserveSize);
}

void* reserve_malloc(size_t n) {
    void* p = std::malloc(n);
    if (__builtin_expect(p != nullptr || n == 0, 1)) return p;
    if (!release_reserve_for_retry()) return nullptr;
    if ((p = std::malloc(n))) return p;
    release_reserve_for_retry();
    return nullptr;
}

void* reserve_realloc(void* old, size_t n) {
    void* p = std::realloc(old, n);
    if (__builtin_expect(p != nullptr || n == 0, 1)) return p;
    if (!release_reserve_for_retry()) return nullptr;
    if ((p = std::realloc(old, n))) return p;
    release_reserve_for_retry();
    return nullptr;
}

}  // namespace dz
