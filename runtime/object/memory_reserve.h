// MemoryError for allocations that lived on the memory reserve
// (runtime/support/memory_reserve.h).
//
// install_memory_reserve installs the reserve with this layer's hooks: when
// a failed allocation of a thread that runs Python code is retried on the
// reserve, the thread gets a pending MemoryError (bit kMemory of
// pending_work_flags), raised at its next safe point or by the next iterator
// step of a native loop. A request that fails in spite of the reserve
// throws std::bad_alloc (or returns null) and its caller reports MemoryError
// itself, so none is left pending for it. With the reserve spent, an object
// allocation that fails ends the process through the fault handler.
//
// The reserve is mapped again when a MemoryError is made, at every
// collection pass and, while it is spent, now and then at safe points
// (bit kMemory stays set meanwhile), once memory is free again.
#pragma once
#include "runtime/support/memory_reserve.h"

namespace dz {

void install_memory_reserve();
// True (and cleared) when an allocation of this thread lived on the reserve
// and no MemoryError has been raised for it yet.
bool take_pending_memory_error();
// Clears this thread's pending MemoryError: one is being raised already.
void drop_pending_memory_error();
// The safe point's memory work (bit kMemory set): maps a spent reserve
// again now and then, and clears the bit once nothing is left to do.
void memory_reserve_upkeep();

}  // namespace dz
