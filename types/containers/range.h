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

// The next value of a range iterator, or null when it is exhausted (the
// specialised loop opcode calls this directly).
OwnedRef range_iterator_next_value(PyRangeIterator& it);

void fill_range_slots(TypeSlotRecord& r);

}  // namespace dz
