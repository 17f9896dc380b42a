// The replaced global operator new of the test binary (failing_allocator.h).
#include "tests/memfail/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace dz::memfail {

size_t g_fail_above = 0;

namespace {
std::atomic<bool> g_armed{false};
// Atomic because tests allocate from several threads at once: each counted attempt takes its own
// number.
std::atomic<uint64_t> g_attempts{0};
uint64_t g_fail_at = 0;
uint32_t g_fail_count = 0;

bool attempt_fails(size_t n) {
    // Returns before the counter, so an attempt refused for its size takes no number.
    if (g_fail_above != 0 && n > g_fail_above) return true;
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    uint64_t k = g_attempts.fetch_add(1, std::memory_order_relaxed) + 1;
    // Numbers start at 1. With at 5 and count 2, attempts 5 and 6 fail; subtracting instead of
    // adding keeps a huge `at` from overflowing.
    return k >= g_fail_at && k - g_fail_at < g_fail_count;
}

void* allocate(size_t n, size_t align) {
    // Each retry after the handler is a new numbered attempt, so a single armed failure is spent
    // by the time the handler returns. With no handler installed the failure becomes bad_alloc.
    for (;;) {
        if (!attempt_fails(n)) {
            void* p = nullptr;
            // malloc already gives this alignment. A size of 0 becomes 1, since malloc(0) may
            // return null, which would count as a failure here.
            if (align <= alignof(std::max_align_t))
                p = std::malloc(n ? n : 1);
            else if (::posix_memalign(&p, align, n ? n : 1) != 0)
                p = nullptr;
            if (p) return p;
        }
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}
}  // namespace

void arm_failure(uint64_t at, uint32_t count) {
    g_fail_at = at;
    g_fail_count = count;
    g_attempts.store(0, std::memory_order_relaxed);
    // Raised last, so counting begins from a zeroed counter with the range set.
    g_armed.store(true, std::memory_order_relaxed);
}

// Leaves the count alone, so it can still be read afterwards.
void disarm_failure() { g_armed.store(false, std::memory_order_relaxed); }

uint64_t attempts_since_armed() { return g_attempts.load(std::memory_order_relaxed); }

}  // namespace dz::memfail

void* operator new(size_t n) { return dz::memfail::allocate(n, 0); }
void* operator new[](size_t n) { return dz::memfail::allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return dz::memfail::allocate(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return dz::memfail::allocate(n, size_t(a)); }
// Both malloc and posix_memalign memory goes back through free, so the sized and aligned forms
// need nothing more.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
