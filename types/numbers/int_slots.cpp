// The native slots of int and bool: arithmetic, bitwise and shift
// operations, hash, comparison, repr, the constructors' cores, and the
// integer text conversions.
#include <fmt/format.h>

#include <cstring>

#include "runtime/object/alloc.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/call/method_def.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/int_ops.h"
#include "types/numbers/number_new.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/numbers/kernel/float_ops.h"
#include "types/text/str.h"
#include "runtime/protocol/protocol.h"

namespace dz {

namespace {


// Connects the operators, constructors and text conversion of int and bool to the BigInt kernel.
// The binary operators check that both operands carry a PyInt payload, pass the values to the
// kernel, and turn its outcome into an object, NotImplemented or a raised error. Construction runs
// through int_new_core, which parses text in a given base or leaves the choice of conversion to
// object_to_int; all text parsing meets in int_from_text_object. fill_int_slots writes the
// function pointers into a slot record, and fill_bool_slots calls it first and then replaces what
// differs for bool.
inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
inline OwnedRef bool_ref(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}
inline bool both_int(ObjectHeader* a, ObjectHeader* b) {
    return has_payload<PyInt>(a) && has_payload<PyInt>(b);
}

// A BigInt result or the kernel's error.
inline ObjResult from_status(VirtualMachine& vm, const NumStatus& st, BigInt& v) {
    // The kernel call sits in the argument list of from_status, so it has already filled v, which
    // comes in by reference, when this test runs. On failure v is not used.
    if (!st) {
        // Declined means the kernel has no answer but nothing went wrong. It becomes
        // NotImplemented, so operator dispatch may go on, instead of an exception.
        if (st.kind == NumError::Declined) return not_impl(vm);
        return num_status_error(vm, st);
    }
    // Takes the digits out of the caller's local, which must not be read afterwards.
    return int_from_bigint(std::move(v));
}

// Variadic because a body may hold a comma outside parentheses, as in "BigInt q, r;", which the
// preprocessor would otherwise split into separate arguments. The body sees the operands as x and
// y, references into a and b, so it must not outlive them.
#define DZ_INT_BINARY(name, ...)                                            \
    ObjResult name(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {   \
        if (!both_int(a, b)) return not_impl(vm);                            \
        const BigInt& x = int_value(a);                                      \
        const BigInt& y = int_value(b);                                      \
        __VA_ARGS__                                                          \
    }

// Sums, differences and bitwise results come back from the kernel as plain values and are wrapped
// at once. The others report a NumStatus that must be tested before the result is used. Floor
// division and modulo pass null for the half they do not need, so divmod(-7, 2) gives (-4, 1)
// while the single operators fetch just one of the two.
DZ_INT_BINARY(int_add, { return int_from_bigint(add(x, y)); })
DZ_INT_BINARY(int_sub, { return int_from_bigint(sub(x, y)); })
DZ_INT_BINARY(int_mul, {
    BigInt r;
    return from_status(vm, mul(x, y, r), r);
})
DZ_INT_BINARY(int_floordiv, {
    BigInt q;
    return from_status(vm, floor_divmod(x, y, &q, nullptr), q);
})
DZ_INT_BINARY(int_mod, {
    BigInt r;
    return from_status(vm, floor_divmod(x, y, nullptr, &r), r);
})
DZ_INT_BINARY(int_divmod, {
    BigInt q, r;
    NumStatus st = floor_divmod(x, y, &q, &r);
    if (!st) return num_status_error(vm, st);
    return new_tuple_pair(int_from_bigint(std::move(q)), int_from_bigint(std::move(r)));
})
DZ_INT_BINARY(int_truediv, {
    double d;
    NumStatus st = true_divide(x, y, d);
    if (!st) return num_status_error(vm, st);
    return new_float(d);
})
DZ_INT_BINARY(int_lshift, {
    BigInt r;
    return from_status(vm, lshift(x, y, r), r);
})
DZ_INT_BINARY(int_rshift, {
    BigInt r;
    return from_status(vm, rshift(x, y, r), r);
})
DZ_INT_BINARY(int_and, { return int_from_bigint(bit_and(x, y)); })
DZ_INT_BINARY(int_or, { return int_from_bigint(bit_or(x, y)); })
DZ_INT_BINARY(int_xor, { return int_from_bigint(bit_xor(x, y)); })
#undef DZ_INT_BINARY

ObjResult int_pow(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, ObjectHeader* m) {
    if (!has_payload<PyInt>(a) || !has_payload<PyInt>(b)) return not_impl(vm);
    // None as the third argument selects plain power, where the kernel may answer with an integer
    // in r or a float in f. 2 ** -1 sets is_float and returns 0.5.
    if (m == vm.ctx->none_value) {
        BigInt r;
        double f = 0;
        bool is_float = false;
        NumStatus st = pow(int_value(a), int_value(b), r, f, is_float);
        if (!st) {
            if (st.kind == NumError::Declined) return not_impl(vm);
            return num_status_error(vm, st);
        }
        if (is_float) return new_float(f);
        return int_from_bigint(std::move(r));
    }
    // A modulus that is neither None nor an int leaves the operation to other operands, just as a
    // foreign base or exponent does.
    if (!has_payload<PyInt>(m)) return not_impl(vm);
    BigInt r;
    return from_status(vm, pow_mod(int_value(a), int_value(b), int_value(m), r), r);
}

ObjResult int_neg(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __neg__");
    return int_from_bigint(neg(int_value(a)));
}
ObjResult int_abs(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __abs__");
    return int_from_bigint(abs(int_value(a)));
}
ObjResult int_invert(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __invert__");
    return int_from_bigint(invert(int_value(a)));
}
// Serves unary plus, __int__ and __index__ alike, so its error text names __index__ whichever slot
// was called.
ObjResult int_exact_copy(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __index__");
    return int_as_exact(a);
}
CallResult<bool> int_bool(VirtualMachine&, ObjectHeader* a) {
    return !int_value(a).is_zero();
}
ObjResult int_to_float_slot(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __float__");
    // A failed conversion leaves the function here with its error, so new_float sees only a
    // finished value.
    DZ_TRY(double d, int_payload_to_f64(vm, int_value(a)));
    return new_float(d);
}

CallResult<int64_t> int_hash(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __hash__");
    // The kernel's hash maps -1 to -2, so a successful hash never looks like the -1 that Python's
    // C convention keeps for errors.
    return int_value(a).hash();
}

ObjResult int_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                          PyComparisonOp op) {
    // A wrong left operand is an error, since this slot belongs to its type. A wrong right operand
    // merely yields NotImplemented, which lets the other side try.
    if (!has_payload<PyInt>(a))
        return unexpected_payload_error(vm, compare_dunder(op));
    if (!has_payload<PyInt>(b)) return not_impl(vm);
    // An object equals itself, so identity skips the comparison of digits.
    int c = a == b ? 0 : compare(int_value(a), int_value(b));
    // The cast carries the operator over by number, so PyComparisonOp and NumCompare must keep
    // matching values.
    return bool_ref(vm, compare_result(c, static_cast<NumCompare>(op)));
}

ObjResult int_repr_slot(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __repr__");
    return int_repr(vm, a);
}

// ---- bool ---------------------------------------------------------------------------

inline bool is_bool(VirtualMachine& vm, ObjectHeader* o) {
    // The two singletons are recognised by address; the walk through the type's bases is needed
    // only for other objects.
    return o == vm.ctx->true_value || o == vm.ctx->false_value ||
           type_mro_contains(o->type_obj(), vm.ctx->bool_type);
}

// Gives a bool only when both sides are bools. True ^ True takes the first branch and returns
// False, while True & 3 falls through to the int function and returns the int 1.
#define DZ_BOOL_BITWISE(name, int_fn, expr)                                    \
    ObjResult name(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {     \
        if (is_bool(vm, a) && is_bool(vm, b)) {                                \
            bool x = !int_value(a).is_zero(), y = !int_value(b).is_zero();     \
            return bool_ref(vm, expr);                                         \
        }                                                                      \
        return int_fn(vm, a, b);                                               \
    }
DZ_BOOL_BITWISE(bool_and, int_and, x && y)
DZ_BOOL_BITWISE(bool_or, int_or, x || y)
DZ_BOOL_BITWISE(bool_xor, int_xor, x != y)
#undef DZ_BOOL_BITWISE

ObjResult bool_repr(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyInt>(a)) return new_type_error(vm, "unexpected payload for __repr__");
    return OwnedRef::borrow(intern_str(int_value(a).is_zero() ? "False" : "True"));
}

}  // namespace

// ---- public routines -------------------------------------------------------------------

VoidResult int_max_str_digits_check(VirtualMachine& vm, const BigInt& v) {
    // The limit is read from the VM on each call, so a change to it applies to the next
    // conversion.
    NumStatus st = str_digits_check(v, vm.int_max_str_digits);
    if (!st) return num_status_error(vm, st);
    return {};
}

ObjResult int_repr(VirtualMachine& vm, ObjectHeader* o) {
    const BigInt& v = int_value(o);
    // Must come before to_string, so that a value over the digit limit fails before any digits are
    // produced.
    DZ_CHECK(int_max_str_digits_check(vm, v));
    return new_str(v.to_string(10));
}

ObjResult int_from_text_object(VirtualMachine& vm, std::string_view text, int base,
                               ObjectHeader* source) {
    BigInt v;
    // The text may be a normalised or copied form of the argument, hence the separate source
    // object, which the error is built from.
    IntParse p = int_from_text(text, base, vm.int_max_str_digits, v);
    if (p.kind != IntParse::Ok) return new_int_parse_error(vm, p, source);
    return int_from_bigint(std::move(v));
}

ObjResult int_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* x,
                       ObjectHeader* base) {
    CoreContext& ctx = *vm.ctx;
    // Only the bool type itself is refused. Building an instance of it here would add a bool
    // beside the True and False singletons that other code compares by address.
    if (cls == ctx.bool_type) return new_type_error(vm, "int.__new__(bool) is not safe, use bool.__new__()");
    OwnedRef value;
    if (!x && !base) {
        value = int_from_i64(0);
    } else if (base) {
        // A base without a value has nothing to parse, so it is rejected before the base is even
        // converted.
        if (!x) return new_type_error(vm, "int() missing string argument");
        DZ_TRY(OwnedRef b, to_index_int(vm, base));
        uint32_t bv;
        // get_u32 already fails for a negative or oversized base, and the range test then leaves 0
        // and 2 to 36. Base 1 passes the first test and fails the second.
        if (!int_value(b.get()).get_u32(bv) || (bv != 0 && (bv < 2 || bv > 36)))
            return new_value_error(vm, "int() base must be >= 2 and <= 36, or 0");
        if (is_str(x)) {
            // Declared outside the call because the prepared text may point into it and must stay
            // valid until parsing ends.
            std::string scratch;
            DZ_TRY(value, int_from_text_object(vm, prepare_int_text(x, scratch), int(bv), x));
        } else if (std::string_view bv_text; bytes_data(x, bv_text)) {
            DZ_TRY(value, int_from_text_object(vm, bv_text, int(bv), x));
        } else if (is_bytearray(x)) {
            // Parsing works on a private copy, which later changes to the mutable bytearray cannot
            // reach.
            std::string copy = bytearray_copy(x);
            DZ_TRY(value, int_from_text_object(vm, copy, int(bv), x));
        } else {
            // With an explicit base only text is accepted, so int(12, 10) fails here although
            // int(12) works.
            return new_type_error(vm, "int() can't convert non-string with explicit base");
        }
    } else {
        DZ_TRY(value, object_to_int(vm, x));
    }
    if (cls == ctx.int_type) return int_as_exact(value.get());
    DZ_CHECK(check_instance_class(vm, cls, ctx.int_type));
    // The subclass instance gets its own copy of the number. The converted value can be the
    // caller's own object, since object_to_int returns an exact int unchanged, so its digits must
    // not be moved out.
    return new_int_of_class(cls, BigInt(int_value(value.get())));
}

ObjResult object_to_int(VirtualMachine& vm, ObjectHeader* x) {
    // Subclasses of int do not stop here; they go on to the slots below, where an overridden
    // __int__ can take effect.
    if (is_exact_int(x)) return OwnedRef::borrow(x);
    PyType* t = type_of(x);
    // Numeric slots are tried before text, so a str subclass that defines __int__ is converted by
    // that method and its characters are not parsed.
    if (UnaryFunc f = slot_get(t->slots.as_number.nb_int)) {
        DZ_TRY(OwnedRef r, f(vm, x));
        return check_int_result(vm, "__int__", std::move(r));
    }
    // The slot is only tested for presence; to_index_int makes the call and checks the result.
    if (slot_get(t->slots.as_number.nb_index)) {
        DZ_TRY(OwnedRef r, to_index_int(vm, x));
        return int_as_exact(r.get());
    }
    if (is_str(x)) {
        std::string scratch;
        return int_from_text_object(vm, prepare_int_text(x, scratch), 10, x);
    }
    if (std::string_view text; bytes_data(x, text)) return int_from_text_object(vm, text, 10, x);
    // Other exporters of a buffer are copied into a string first, and the copy lives until the
    // parse returns.
    if (slot_get(t->slots.bf_getbuffer)) {
        DZ_TRY(std::string copy, bytes_like_to_vec(vm, x));
        return int_from_text_object(vm, copy, 10, x);
    }
    return new_type_error(
        vm, fmt::format("int() argument must be a string, a bytes-like object or a real number, "
                        "not '{}'",
                        type_short_name(x->type_obj())));
}

ObjResult bool_new_core(VirtualMachine& vm, ObjectHeader* x) {
    if (!x) return bool_ref(vm, false);
    // The singletons are their own answer, which avoids a truth test that may call into user code
    // and fail.
    if (x == vm.ctx->true_value || x == vm.ctx->false_value) return OwnedRef::borrow(x);
    DZ_TRY(bool b, object_is_true(vm, x));
    return bool_ref(vm, b);
}

// The extern is needed because namespace-scope constants in C++ are otherwise private to the file
// that defines them.
extern const PyMethodDef kIntMethods[];
extern const uint32_t kIntMethodCount;
extern const PyMethodDef kBoolMethods[];
extern const uint32_t kBoolMethodCount;

void fill_int_slots(TypeSlotRecord& r) {
    NumberSlots& n = r.as_number;
    // One function fills both the left and the right slot and cannot tell which one was used.
    // Callers must therefore pass the left operand first in both cases, or 5 - 3 would come out as
    // -2.
    n.nb_add = n.nb_add_right = &int_add;
    n.nb_subtract = n.nb_subtract_right = &int_sub;
    n.nb_multiply = n.nb_multiply_right = &int_mul;
    n.nb_remainder = n.nb_remainder_right = &int_mod;
    n.nb_divmod = n.nb_divmod_right = &int_divmod;
    n.nb_power = n.nb_power_right = &int_pow;
    n.nb_negative = &int_neg;
    n.nb_positive = &int_exact_copy;
    n.nb_absolute = &int_abs;
    n.nb_bool = &int_bool;
    n.nb_invert = &int_invert;
    n.nb_lshift = n.nb_lshift_right = &int_lshift;
    n.nb_rshift = n.nb_rshift_right = &int_rshift;
    n.nb_and = n.nb_and_right = &int_and;
    n.nb_xor = n.nb_xor_right = &int_xor;
    n.nb_or = n.nb_or_right = &int_or;
    n.nb_int = &int_exact_copy;
    n.nb_float = &int_to_float_slot;
    n.nb_floor_divide = n.nb_floor_divide_right = &int_floordiv;
    n.nb_true_divide = n.nb_true_divide_right = &int_truediv;
    n.nb_index = &int_exact_copy;
    r.tp_new = &int_slot_new;
    r.tp_hash = &int_hash;
    r.tp_richcompare = &int_richcompare;
    r.tp_repr = &int_repr_slot;
    r.methods = kIntMethods;
    r.method_count = kIntMethodCount;
}

void fill_bool_slots(TypeSlotRecord& r) {
    // Has to run first, because the assignments below overwrite some of its entries. What stays is
    // shared with int: True + True goes through int_add and gives 2, and True hashes and compares
    // like 1.
    fill_int_slots(r);
    NumberSlots& n = r.as_number;
    n.nb_and = n.nb_and_right = &bool_and;
    n.nb_or = n.nb_or_right = &bool_or;
    n.nb_xor = n.nb_xor_right = &bool_xor;
    r.tp_repr = &bool_repr;
    r.tp_new = &bool_slot_new;
    r.methods = kBoolMethods;
    r.method_count = kBoolMethodCount;
}

}  // namespace dz
