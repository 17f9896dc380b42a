// The slice class: an immutable record of three arbitrary objects, and the
// big-integer index resolution that range slicing uses.
#pragma once
#include "runtime/object/result.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;

struct PySlice {
    static const ObjectVTable vtable;
    ObjectHeader* start = nullptr;  // owned; null = absent (reads as None)
    ObjectHeader* stop = nullptr;   // owned; always present
    ObjectHeader* step = nullptr;   // owned; null = absent

    PySlice() = default;
    PySlice(PySlice&& o) noexcept : start(o.start), stop(o.stop), step(o.step) {
        o.start = o.stop = o.step = nullptr;
    }
    ~PySlice();
};

inline bool is_slice(ObjectHeader* o) { return has_payload<PySlice>(o); }

// A new slice of the builtin class (parts may be null for start and step).
OwnedRef new_slice(OwnedRef start, OwnedRef stop, OwnedRef step);

struct BigSliceIndices {
    BigInt start, stop, step;
};
// The indices of a slice over a non-negative length, with arbitrary
// precision: ValueError "slice step cannot be zero." and the __index__
// errors of the parts (converted in the order step, start, stop).
CallResult<BigSliceIndices> slice_indices_big(VirtualMachine& vm, PySlice& s, const BigInt& length);

void fill_slice_slots(TypeSlotRecord& r);

}  // namespace dz
