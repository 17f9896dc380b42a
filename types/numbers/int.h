// The payloads of int (and bool) and float, their constructors and the
// range-tested conversions to native values.
#pragma once
#include <cstdint>
#include <new>

#include "runtime/object/result.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

struct TypeSlotRecord;

struct PyInt {
    static const ObjectVTable vtable;
    BigInt value;
    PyInt() = default;
    explicit PyInt(BigInt v) : value(std::move(v)) {}
    PyInt(PyInt&&) noexcept = default;
    PyInt& operator=(PyInt&&) noexcept = default;
};

// Gives a reused int payload a machine-word value: the old value is destroyed
// (its GMP storage freed when it had some) and the new one built inline, with
// no call into the general assignment.
[[gnu::always_inline]] inline void set_machine_value(BigInt& slot, int64_t v) {
    slot.~BigInt();
    new (&slot) BigInt(v);
}

struct PyFloat {
    static const ObjectVTable vtable;
    double value = 0.0;
};

// ---- constructors ----------------------------------------------------------------
// Every constructor returns the cached object for -5..256.
OwnedRef new_int_object(BigInt v);
inline OwnedRef int_from_bigint(BigInt v) { return new_int_object(std::move(v)); }
OwnedRef new_int_u64(uint64_t v);
inline OwnedRef new_int_u16(uint16_t v);
inline OwnedRef new_int_i8(int8_t v);
inline OwnedRef new_int_u8(uint8_t v);
inline OwnedRef new_int_i64(int64_t v);
// A new instance of `cls` (int, or a subclass of int with int's layout;
// the caller checked) holding `v`; exact int goes through the cache.
OwnedRef new_int_of_class(ObjectHeader* cls, BigInt v);
// A float of class `cls` (float or a subclass with float's layout).
OwnedRef new_float_of_class(ObjectHeader* cls, double v);

// The BigInt of an int object (which must carry the int payload).
inline const BigInt& int_value(ObjectHeader* o) { return payload_unchecked<PyInt>(o)->value; }
inline double float_value(ObjectHeader* o) { return payload_unchecked<PyFloat>(o)->value; }
inline bool is_float(ObjectHeader* o) { return has_payload<PyFloat>(o); }
bool is_exact_int(ObjectHeader* o);
bool is_exact_float(ObjectHeader* o);

// ---- conversions with Python's errors ---------------------------------------------
// The exception of a failed kernel status (MemoryError from the pool for
// NumError::Memory). Must not be called with an ok or declined status.
PyErr num_status_error(VirtualMachine& vm, const NumStatus& st);

// OverflowError "Python int too large to convert to type '<target>'".
CallResult<int64_t> int_to_i64(VirtualMachine& vm, const BigInt& v);
CallResult<int32_t> int_to_native32(VirtualMachine& vm, const BigInt& v);
// ValueError "can't convert negative number to unsigned" first, then the
// OverflowError naming the target.
CallResult<uint64_t> int_to_u64(VirtualMachine& vm, const BigInt& v);
CallResult<uint32_t> int_to_unsigned_narrow(VirtualMachine& vm, const BigInt& v);
// Nearest double; OverflowError "int too large to convert to float".
CallResult<double> int_payload_to_f64(VirtualMachine& vm, const BigInt& v);
inline bool int_is_zero(const BigInt& v) { return v.is_zero(); }

// The value as an exact int: the object itself for an exact int, else a new
// int (cached for small values). `o` must carry the int payload.
OwnedRef int_as_exact(ObjectHeader* o);

// to_index_int (the __index__ conversion, runtime/protocol/protocol.h), then
// int_to_native32.
CallResult<int32_t> int_from_index_checked(VirtualMachine& vm, OwnedRef o);
// The truth value of an object (consumed).
CallResult<bool> to_bool(VirtualMachine& vm, OwnedRef o);

// ---- int text ------------------------------------------------------------------------
// The repr digit-limit test (ValueError) under the VM's current limit.
VoidResult int_max_str_digits_check(VirtualMachine& vm, const BigInt& v);
// Decimal text of an int (after the limit test).
ObjResult int_repr(VirtualMachine& vm, ObjectHeader* o);
// int(text, base) of raw bytes, the error naming `source`'s repr.
ObjResult int_from_text_object(VirtualMachine& vm, std::string_view text, int base,
                               ObjectHeader* source);

// ---- float helpers ------------------------------------------------------------------
// float(x) protocol: a float object, null (no error) when x is not a real
// number, or the error.
ObjResult try_float_protocol(VirtualMachine& vm, ObjectHeader* o);
// TypeError "must be real number, not <cls>" in place of null.
ObjResult to_float_object(VirtualMachine& vm, ObjectHeader* o);
// The value of a float instance; the downcast TypeError otherwise.
CallResult<double> object_as_double(VirtualMachine& vm, ObjectHeader* o);

// ---- slot fillers ---------------------------------------------------------------------
void fill_int_slots(TypeSlotRecord& r);
void fill_bool_slots(TypeSlotRecord& r);
void fill_float_slots(TypeSlotRecord& r);

OwnedRef int_from_i64(int64_t v);
inline OwnedRef new_int_i64(int64_t v) { return int_from_i64(v); }
inline OwnedRef new_int_u16(uint16_t v) { return int_from_i64(v); }
inline OwnedRef new_int_i8(int8_t v) { return int_from_i64(v); }
inline OwnedRef new_int_u8(uint8_t v) { return int_from_i64(v); }

}  // namespace dz
