// The payloads of int (and bool) and float.
#pragma once
#include "runtime/object/object.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

struct PyInt {
    static const ObjectVTable vtable;
    BigInt value;
    PyInt() = default;
    explicit PyInt(BigInt v) : value(std::move(v)) {}
    PyInt(PyInt&&) noexcept = default;
    PyInt& operator=(PyInt&&) noexcept = default;
};

struct PyFloat {
    static const ObjectVTable vtable;
    double value = 0.0;
};

// A new int of the builtin class (small values from the cache).
OwnedRef new_int_object(BigInt v);
// The BigInt of an int object (which must carry the int payload).
inline const BigInt& int_value(ObjectHeader* o) { return payload_unchecked<PyInt>(o)->value; }
inline double float_value(ObjectHeader* o) { return payload_unchecked<PyFloat>(o)->value; }

}  // namespace dz
