// The memory reserve: address space held back so that the allocation that
// finds memory exhausted still succeeds and the program can be told with a
// MemoryError instead of the process ending.
//
// install_allocation_reserve maps the reserve (16 blocks of 1 MiB, address
// space only, no pages) and installs the allocation-failure handler of
// operator new. When an allocation fails, the handler gives back one block,
// calls `on_used` and lets the allocation try again. With every block given
// back, it calls `on_failed`, maps the blocks again where the space is there
// (a large request that failed in spite of them) and throws std::bad_alloc.
// reserve_malloc, reserve_realloc and reserve_aligned_alloc take the same
// path for the blocks the core manages with malloc, returning null where
// operator new throws.
#pragma once
#include <cstddef>

namespace dz {

using ReserveHook = void (*)();
// Idempotent: the first call maps the reserve and installs the handler.
void install_allocation_reserve(ReserveHook on_used, ReserveHook on_failed);
// Whether the reserve is mapped now (false before installation).
bool memory_reserve_held();
// Maps the reserve again after it was given back (nothing when it is held,
// was never installed, or the address space is still short).
void refill_memory_reserve();

// While one is alive on a thread, its operator new requests that find memory
// exhausted fail at once (std::bad_alloc) instead of being retried on the
// reserve: for optional allocations whose callers can do without the
// memory: such a request neither spends the reserve nor leaves the thread a
// pending MemoryError; its caller takes the other way.
class AllocationWithFallback {
public:
    AllocationWithFallback();
    ~AllocationWithFallback();
    AllocationWithFallback(const AllocationWithFallback&) = delete;
    AllocationWithFallback& operator=(const AllocationWithFallback&) = delete;
};

void* reserve_malloc(size_t n);
void* reserve_realloc(void* p, size_t n);
void* reserve_aligned_alloc(size_t align, size_t n);

}  // namespace dz
