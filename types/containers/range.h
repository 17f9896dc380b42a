// The range class and its two iterators: range_iterator (bounds within the
// signed 32-bit machine word, lock-free 32-bit stepping) and
// longrange_iterator (arbitrary-precision values).
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/object/result.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

struct TypeSlotRecord;

struct PyRange {
    static const ObjectVTable vtable;
    ObjectHeader* start = nullptr;  // owned int objects
    ObjectHeader* stop = nullptr;
    ObjectHeader* step = nullptr;  // never zero

    PyRange() = default;
    PyRange(PyRange&& o) noexcept : start(o.start), stop(o.stop), step(o.step) {
        o.start = o.stop = o.step = nullptr;
    }
    ~PyRange();
};

struct PyRangeIterator {
    static const ObjectVTable vtable;
    std::atomic<uint32_t> index{0};
    int32_t start = 0;
    int32_t step = 1;
    uint32_t length = 0;

    PyRangeIterator(int32_t s, int32_t st, uint32_t n) : start(s), step(st), length(n) {}
    PyRangeIterator(PyRangeIterator&& o) noexcept
        : index(o.index.load(std::memory_order_relaxed)),
          start(o.start),
          step(o.step),
          length(o.length) {}
};

struct PyLongRangeIterator {
    static const ObjectVTable vtable;
    std::atomic<uint32_t> index{0};
    BigInt start, step, length;

    PyLongRangeIterator(BigInt s, BigInt st, BigInt n)
        : start(std::move(s)), step(std::move(st)), length(std::move(n)) {}
    PyLongRangeIterator(PyLongRangeIterator&& o) noexcept
        : index(o.index.load(std::memory_order_relaxed)),
          start(std::move(o.start)),
          step(std::move(o.step)),
          length(std::move(o.length)) {}
};

inline bool is_range(ObjectHeader* o) { return has_payload<PyRange>(o); }

// range(start, stop, step) of int objects (step non-zero).
OwnedRef new_range(OwnedRef start, OwnedRef stop, OwnedRef step);
BigInt range_length(const PyRange& r);

// Advances the index by one unless it has reached `limit` (never wraps);
// the index before the step, or `limit` when it was already there.
inline uint32_t advance_index(std::atomic<uint32_t>& index, uint32_t limit) {
    uint32_t cur = index.load(std::memory_order_relaxed);
    while (cur < limit) {
        if (index.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return cur;
    }
    return limit;
}

// The next value of a range iterator into `v`; false when it is exhausted
// (the specialised loop opcode steps it inline).
inline bool range_iterator_step(PyRangeIterator& it, int64_t& v) {
    uint32_t i = advance_index(it.index, it.length);
    if (i >= it.length) return false;
    v = int64_t(it.start) + int64_t(i) * int64_t(it.step);
    return true;
}
// The same as a new int object, or null when exhausted.
OwnedRef range_iterator_next_value(PyRangeIterator& it);

void fill_range_slots(TypeSlotRecord& r);

}  // namespace dz
