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

// An allocation without an error path of its own that found no memory, the
// reserve given back: std::bad_alloc. The boundary of a native call (and the
// evaluation loop's call and operator steps) turns it into MemoryError;
// where no such boundary is, the terminate handler ends the process.
[[noreturn]] void throw_out_of_memory();

// The start-up: from the process entry until the program's code runs. A
// fault in that time that follows memory running out is no interpreter
// fault but a start-up without enough memory: fatal_fault then writes
// "diduzad: out of memory" and ends the process with status 1.
void set_starting_up(bool on);
// Records that memory ran out (an allocation failed for want of it).
void note_memory_exhausted();
// During the start-up, when memory has run out (an allocation failed, or a
// probe mapping finds no address space now): the message and status 1.
// Otherwise it returns. Async-signal-safe: fatal_fault calls it.
void exit_if_starting_without_memory();

}  // namespace dz
