// collections.deque and its two iterator classes (the _collections module).
//
// A deque guards its ring buffer with a reader-writer lock of its own and
// keeps a mutation counter changed by atomic increments: searches and
// iterators release the lock between steps (comparisons run Python code)
// and compare the counter to notice a change. No lock is held while Python
// code runs: comparisons and reprs work on new references, and references
// removed under the exclusive lock are released after unlocking.
#pragma once
#include <atomic>
#include <cstdint>

#include "modules/collections/ring_buffer.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct PyDeque {
    static const ObjectVTable vtable;
    // -1: unbounded. Written under the exclusive lock, read without it.
    std::atomic<int32_t> maxlen{-1};
    mutable RwLock lock;
    RingBuffer ring;
    std::atomic<uint32_t> state{0};

    PyDeque() = default;
    PyDeque(PyDeque&& o) noexcept
        : maxlen(o.maxlen.load(std::memory_order_relaxed)),
          ring(std::move(o.ring)),
          state(o.state.load(std::memory_order_relaxed)) {}

    void bump() { state.fetch_add(1, std::memory_order_acq_rel); }
    uint32_t counter() const { return state.load(std::memory_order_acquire); }
};

ObjectHeader* deque_class();
ObjectHeader* deque_iterator_class();
ObjectHeader* deque_reverse_iterator_class();
ObjectHeader* defaultdict_class();

// A new iterator over `deque` (forward or reverse) starting at position 0.
ObjResult new_deque_iterator(VirtualMachine& vm, ObjectHeader* deque, bool reverse);

}  // namespace dz
