// Pending MemoryErrors of allocations that lived on the memory reserve.
#include "runtime/object/memory_reserve.h"

#include <atomic>
#include <cstdint>

#include "runtime/object/alloc.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

// Threads whose pending MemoryError has not been raised yet.
std::atomic<uint32_t> g_pending_threads{0};
thread_local bool t_pending = false;
thread_local uint32_t t_safe_points = 0;

// Bit kMemory of pending_work_flags: set while a MemoryError is pending or
// the reserve is spent.
void update_memory_bit() {
    if (g_pending_threads.load(std::memory_order_seq_cst) == 0 && memory_reserve_held()) {
        pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kMemory), std::memory_order_seq_cst);
        // A thread that became pending or spent the reserve meanwhile keeps
        // its mark.
        if (g_pending_threads.load(std::memory_order_seq_cst) == 0 && memory_reserve_held()) return;
    }
    pending_work_flags.fetch_or(pending::kMemory, std::memory_order_seq_cst);
}

void set_pending() {
    // Only a thread that runs Python code can receive the MemoryError.
    if (!t_pending && thread_ran_python()) {
        t_pending = true;
        g_pending_threads.fetch_add(1, std::memory_order_relaxed);
    }
    pending_work_flags.fetch_or(pending::kMemory, std::memory_order_seq_cst);
}

void clear_pending() {
    if (!t_pending) return;
    t_pending = false;
    g_pending_threads.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void install_memory_reserve() { install_allocation_reserve(&set_pending, &clear_pending); }

bool take_pending_memory_error() {
    if (!t_pending) return false;
    clear_pending();
    refill_memory_reserve();
    update_memory_bit();
    return true;
}

void drop_pending_memory_error() {
    clear_pending();
    refill_memory_reserve();
    if (pending_work_flags.load(std::memory_order_relaxed) & pending::kMemory) update_memory_bit();
}

void memory_reserve_upkeep() {
    // The reserve is spent: mapped again once the program has freed memory
    // (tried at every 64th safe point, a system call each).
    if (!memory_reserve_held() && (++t_safe_points & 63) == 0) refill_memory_reserve();
    update_memory_bit();
}

}  // namespace dz
