// Huge pages for the main heap: see heap_pages.h.
#include "runtime/support/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace dz {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// The end of the advised part of the heap; 0 while nothing is advised (no
// huge pages here, or prepare_heap not run), which leaves later growth
// alone too.
std::atomic<uintptr_t> g_advised_end{0};

// Blocks of 120 KiB (below the mmap threshold, so they come from the heap)
// are taken until one has grown the heap: a static executable starts with a
// heap whose top can hold the first. Freed, they go back to the top. The
// heap rarely begins on a huge-page boundary, and the part below the first
// boundary would still fill page by page (up to 2 MiB, some 350 faults): a
// block reaching from the top to the boundary is taken and never touched or
// freed (it costs address space only), so allocations continue in the
// advised part.
void* volatile heap_filler;  // volatile: the compiler keeps the allocation

}  // namespace

void prepare_heap() {
#if defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    void* probes[8];
    int count = 0;
    void* brk_before = ::sbrk(0);
    while (count < 8) {
        probes[count] = std::malloc(120 << 10);
        if (!probes[count]) break;
        ++count;
        if (::sbrk(0) != brk_before) break;
    }
    if (count == 0) return;
    uintptr_t base = reinterpret_cast<uintptr_t>(probes[0]);
    while (count > 0) std::free(probes[--count]);
    uintptr_t lo = (base + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t hi = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (hi <= lo || ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE) != 0) return;
    heap_filler = std::malloc(lo - base);
    if (reinterpret_cast<uintptr_t>(heap_filler) != base) std::free(heap_filler);
    g_advised_end.store(hi, std::memory_order_relaxed);
#endif
}

void advise_heap_growth() {
#if defined(MADV_HUGEPAGE)
    uintptr_t done = g_advised_end.load(std::memory_order_relaxed);
    if (done == 0) return;
    // sbrk(0) reads the break the C library keeps; it makes no system call.
    uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (end == done) return;
    if (end < done) {
        // Trimmed: the part above the new end is gone, and is advised
        // again when the heap grows back over it.
        g_advised_end.compare_exchange_strong(done, end, std::memory_order_relaxed);
        return;
    }
    if (!g_advised_end.compare_exchange_strong(done, end, std::memory_order_relaxed)) return;
    // The heap grew from `done` to `end` in one piece of the same mapping.
    uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    uintptr_t lo = done & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(lo), end - lo, MADV_HUGEPAGE);
#endif
}

}  // namespace dz
