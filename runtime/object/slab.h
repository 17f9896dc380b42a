// Size-class pages for small object blocks.
//
// Blocks of up to kSlabMaxBlock bytes (8-byte aligned) come from 16 KiB
// pages cut into blocks of one size class (a multiple of 8 bytes), instead
// of one malloc block each: no per-block bookkeeping word and no rounding
// beyond 8 bytes. Each thread allocates from pages it owns, without locks or
// atomic operations. A block freed by its page's owner goes back on the
// page's own list; one freed by another thread is pushed on the page's
// remote list (one compare-and-swap), which the owner takes over whole when
// it runs short. A page whose blocks all came back goes back to the pool,
// and a chunk of pages that are all back goes back to the system.
//
// A thread's pages stay with its heap record when the thread ends; the
// record is kept for the next thread that starts, which takes over the pages
// and every block freed to them meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz {

constexpr uint32_t kSlabMaxBlock = 128;
constexpr uint32_t kSlabPageSize = 16384;

inline bool slab_fits(uint32_t size, uint32_t align) { return size <= kSlabMaxBlock && align <= 8; }

// A block of `size` bytes (1..kSlabMaxBlock), 8-byte aligned; null when no
// memory is left.
void* slab_allocate(uint32_t size);
// Gives back a block from slab_allocate, from any thread.
void slab_release(void* block);

// Pages currently held by heaps, and chunks of pages mapped (for tests and
// reports).
size_t slab_page_count();
size_t slab_chunk_count();
// In a forked child: the pool lock made usable again.
void slab_after_fork();

}  // namespace dz
