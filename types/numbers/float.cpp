// The native slots of float: arithmetic with Python's division, modulo and
// power rules, the numeric hash, exact comparison with int, repr, and the
// float protocol that turns other objects into doubles.
#include <fmt/format.h>

#include <cmath>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/call/method_def.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/bytes/bytes.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/int_ops.h"
#include "types/numbers/number_new.h"
#include "types/numbers/kernel/float_ops.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"

namespace dz {

namespace {


// Implements the slots of float and the conversions that make floats from other objects. Binary
// arithmetic goes through float_binary, which turns both operands into doubles, returns
// NotImplemented if either is neither a float nor an int, and otherwise runs the operator's body.
// Construction goes through float_new_core, which asks try_float_protocol first and parses text
// only when that returns null. Null therefore means "not a number" and is distinct from an error,
// which is passed on at once. fill_float_slots ties the functions to the type's slot record.
inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
inline OwnedRef bool_ref(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}

// An operand as a double: handled (value), not handled, or an error.
enum class Coerce : uint8_t { Ok, NotHandled };
// The value has meaning only when kind is Ok. An error is carried by the surrounding CallResult,
// not by kind.
struct Operand {
    Coerce kind = Coerce::NotHandled;
    double value = 0;
};

CallResult<Operand> coerce_float_operand(VirtualMachine& vm, ObjectHeader* o) {
    // Subclasses of float pass as well, since the test looks at the payload and not at the exact
    // type.
    if (has_payload<PyFloat>(o)) return Operand{Coerce::Ok, float_value(o)};
    if (has_payload<PyInt>(o)) {
        double d;
        NumStatus st = int_value(o).to_double(d);
        // An int that cannot be converted to a double, such as 10**400, makes the whole operation
        // fail. It does not count as an unsupported operand.
        if (!st) return num_status_error(vm, st);
        return Operand{Coerce::Ok, d};
    }
    return Operand{Coerce::NotHandled, 0};
}

// Runs `body(x, y)` on the two operands as doubles, or declines / fails.
template <class Body>
ObjResult float_binary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, Body body) {
    DZ_TRY(Operand x, coerce_float_operand(vm, a));
    DZ_TRY(Operand y, coerce_float_operand(vm, b));
    // Both operands are coerced before either kind is tested, so a failed int conversion is
    // reported even when the other operand is unsupported.
    if (x.kind != Coerce::Ok || y.kind != Coerce::Ok) return not_impl(vm);
    return body(x.value, y.value);
}

ObjResult float_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [](double x, double y) -> ObjResult { return new_float(x + y); });
}
ObjResult float_sub(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [](double x, double y) -> ObjResult { return new_float(x - y); });
}
ObjResult float_mul(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [](double x, double y) -> ObjResult { return new_float(x * y); });
}
ObjResult float_truediv(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [&](double x, double y) -> ObjResult {
        // The test also catches -0.0. Without it the C++ division would yield an infinity or NaN
        // where Python raises an error.
        if (y == 0.0) return new_zero_division_error(vm, "division by zero");
        return new_float(x / y);
    });
}
ObjResult float_mod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [&](double x, double y) -> ObjResult {
        double m;
        // The null pointer stands for the quotient, which `%` does not need; float_floordiv passes
        // null for the remainder in the same way.
        NumStatus st = float_divmod(x, y, nullptr, &m);
        if (!st) return num_status_error(vm, st);
        return new_float(m);
    });
}
ObjResult float_floordiv(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [&](double x, double y) -> ObjResult {
        double q;
        NumStatus st = float_divmod(x, y, &q, nullptr);
        if (!st) return num_status_error(vm, st);
        return new_float(q);
    });
}
ObjResult float_divmod_slot(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return float_binary(vm, a, b, [&](double x, double y) -> ObjResult {
        double q, m;
        // One call yields both parts, so the quotient and remainder of the pair belong to the same
        // division.
        NumStatus st = float_divmod(x, y, &q, &m);
        if (!st) return num_status_error(vm, st);
        return new_tuple_pair(new_float(q), new_float(m));
    });
}
ObjResult float_pow_slot(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, ObjectHeader* m) {
    // The third argument is checked before the operands are coerced, so pow(2.0, 3, 5) is a
    // TypeError whatever the other types are.
    if (m != vm.ctx->none_value)
        return new_type_error(vm, "pow() 3rd argument not allowed unless all arguments are integers");
    return float_binary(vm, a, b, [&](double x, double y) -> ObjResult {
        FloatPowResult r = float_pow(x, y);
        if (!r.status) return num_status_error(vm, r.status);
        // In Python a negative base with a fractional exponent has a complex power, as in (-8.0)
        // ** 0.5, so this slot can return a complex instead of a float.
        if (r.is_complex) return new_complex(r.value, r.imag);
        return new_float(r.value);
    });
}

ObjResult float_neg(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __neg__");
    // Negation flips the sign bit, so 0.0 becomes -0.0. Subtracting from zero would lose that.
    return new_float(-float_value(a));
}
ObjResult float_abs(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __abs__");
    return new_float(std::fabs(float_value(a)));
}
ObjResult float_pos(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __pos__");
    // Floats are immutable, so an exact float can be returned as itself. A subclass instance is
    // turned into a plain float, which lets this function serve as nb_float too.
    if (is_exact_float(a)) return OwnedRef::borrow(a);
    return new_float(float_value(a));
}
// Both zeros are false. NaN is true, because NaN != 0.0 holds.
CallResult<bool> float_bool(VirtualMachine&, ObjectHeader* a) { return float_value(a) != 0.0; }
ObjResult float_int(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __int__");
    BigInt v;
    NumStatus st = float_to_int(float_value(a), v);
    // Infinity and NaN have no int value, so the status has to be checked before v is used.
    if (!st) return num_status_error(vm, st);
    return int_from_bigint(std::move(v));
}

CallResult<int64_t> float_hash(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __hash__");
    int64_t h;
    // When there is no numeric hash to give, the object's address is used instead, as Python does
    // for NaN.
    if (!hash_double(float_value(a), h)) {
        h = int64_t(reinterpret_cast<uintptr_t>(a));
        // Python reserves -1 as the error mark of a hash function, so an address that happens to
        // give it is changed to -2.
        if (h == -1) h = -2;
    }
    return h;
}

ObjResult float_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    if (!has_payload<PyFloat>(a))
        return unexpected_payload_error(vm, compare_dunder(op));
    double x = float_value(a);
    // The cast relies on both enums numbering the six operators alike.
    NumCompare nop = static_cast<NumCompare>(op);
    if (has_payload<PyFloat>(b)) {
        double y = float_value(b);
        bool r;
        // These are the IEEE comparisons: if either side is NaN, every operator gives false except
        // Ne. The default case stands for Ge and also ensures that r is always set.
        switch (nop) {
            case NumCompare::Lt: r = x < y; break;
            case NumCompare::Le: r = x <= y; break;
            case NumCompare::Eq: r = x == y; break;
            case NumCompare::Ne: r = x != y; break;
            case NumCompare::Gt: r = x > y; break;
            default: r = x >= y; break;
        }
        return bool_ref(vm, r);
    }
    // The int is compared exactly, not converted first. As a double, 2**53 + 1 would round to
    // 2**53 and wrongly equal 9007199254740992.0.
    if (has_payload<PyInt>(b)) return bool_ref(vm, float_int_compare(x, int_value(b), nop));
    // NotImplemented gives the other operand's type its turn to answer the comparison.
    return not_impl(vm);
}

ObjResult float_repr_slot(VirtualMachine& vm, ObjectHeader* a) {
    if (!has_payload<PyFloat>(a)) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(float_repr(float_value(a)));
}

}  // namespace

// Has three outcomes: an exact float, null when the object offers neither __float__ nor __index__,
// or an error. Callers must test for null before they read the value.
ObjResult try_float_protocol(VirtualMachine& vm, ObjectHeader* o) {
    if (is_exact_float(o)) return OwnedRef::borrow(o);
    PyType* t = type_of(o);
    // __float__ takes precedence over __index__. Once the slot exists its answer is final: a wrong
    // result type is an error and does not fall through to the index path.
    if (UnaryFunc f = slot_get(t->slots.as_number.nb_float)) {
        DZ_TRY(OwnedRef r, f(vm, o));
        if (is_exact_float(r.get())) return r;
        if (has_payload<PyFloat>(r.get())) {
            // A strict subclass is still accepted, after a deprecation warning
            // (which is the error when warnings are errors).
            if (auto warn = type_services().warn)
                DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning,
                              fmt::format("{}.__float__ returned non-float (type {}).  The ability to "
                                          "return an instance of a strict subclass of float is "
                                          "deprecated, and may be removed in a future version of "
                                          "Python.",
                                          type_short_name(o->type_obj()),
                                          type_short_name(r->type_obj())),
                              1));
            // The value is copied into a plain float, so the result is exact even when __float__
            // returned a subclass instance.
            return new_float(float_value(r.get()));
        }
        return new_type_error(vm, fmt::format("{}.__float__ returned non-float (type {})",
                                              type_short_name(o->type_obj()),
                                              type_short_name(r->type_obj())));
    }
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    if (!i) return nullptr;
    // An int too large for a double is an error here, not a null result.
    DZ_TRY(double d, int_payload_to_f64(vm, int_value(i.get())));
    return new_float(d);
}

// For callers that accept numbers only: where float_new_core would go on to parse text, a null
// from the protocol becomes a TypeError here.
ObjResult to_float_object(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef f, try_float_protocol(vm, o));
    if (!f)
        return new_type_error(vm, fmt::format("must be real number, not {}",
                                              type_short_name(o->type_obj())));
    return f;
}

// Reads a double without converting anything. The object needs both the float payload and float
// among its base classes, so an int is refused.
CallResult<double> object_as_double(VirtualMachine& vm, ObjectHeader* o) {
    if (has_payload<PyFloat>(o) && type_mro_contains(o->type_obj(), vm.ctx->float_type))
        return float_value(o);
    return new_downcast_type_error(vm, vm.ctx->float_type, o);
}

ObjResult float_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* x) {
    CoreContext& ctx = *vm.ctx;
    // The shortcut holds only for float itself, because a subclass has to get a new instance of
    // its own. A null x means that no argument was given and leads to 0.0.
    if (cls == ctx.float_type && x && is_exact_float(x)) return OwnedRef::borrow(x);
    double value = 0.0;
    if (x) {
        DZ_TRY(OwnedRef f, try_float_protocol(vm, x));
        if (f) {
            value = float_value(f.get());
        } else {
            std::string_view text;
            bool parsed;
            if (is_str(x)) {
                // As for int(): Unicode white space around the number and
                // decimal digits of any script are read as their ASCII forms.
                std::string scratch;
                // scratch is declared outside the call because the returned text may refer to it
                // and must stay valid while it is parsed.
                parsed = parse_float_bytes(prepare_int_text(x, scratch), value);
            } else if (bytes_data(x, text)) {
                parsed = parse_float_bytes(text, value);
            } else if (slot_get(type_of(x)->slots.bf_getbuffer)) {
                // Other objects that expose a buffer are copied into an owned string first, and
                // the copy may itself fail.
                DZ_TRY(std::string copy, bytes_like_to_vec(vm, x));
                parsed = parse_float_bytes(copy, value);
            } else {
                return new_type_error(
                    vm, fmt::format("float() argument must be a string or a real number, not '{}'",
                                    type_short_name(x->type_obj())));
            }
            if (!parsed) {
                // The message shows the original object's repr, not the prepared text. If the repr
                // raises, that error replaces the ValueError.
                DZ_TRY(OwnedRef r, object_repr(vm, x));
                return new_value_error(
                    vm, fmt::format("could not convert string to float: {}", as_wtf8(r.get())));
            }
        }
    }
    // The class is checked after the conversion, so a bad argument is reported before a bad class,
    // and no instance is made until both have passed.
    DZ_CHECK(check_instance_class(vm, cls, ctx.float_type));
    return new_float_of_class(cls, value);
}

// The table and its count are defined next to the named methods in float_methods.cpp.
extern const PyMethodDef kFloatMethods[];
extern const uint32_t kFloatMethodCount;

void fill_float_slots(TypeSlotRecord& r) {
    // The same function goes into the left and right slot of each binary operator. That works
    // because float_binary coerces either side, so 1 + 2.0 and 2.0 + 1 take the same route.
    NumberSlots& n = r.as_number;
    n.nb_add = n.nb_add_right = &float_add;
    n.nb_subtract = n.nb_subtract_right = &float_sub;
    n.nb_multiply = n.nb_multiply_right = &float_mul;
    n.nb_remainder = n.nb_remainder_right = &float_mod;
    n.nb_divmod = n.nb_divmod_right = &float_divmod_slot;
    n.nb_power = n.nb_power_right = &float_pow_slot;
    n.nb_negative = &float_neg;
    n.nb_positive = &float_pos;
    n.nb_absolute = &float_abs;
    n.nb_bool = &float_bool;
    n.nb_int = &float_int;
    // float_pos already gives what __float__ must return: the object itself for an exact float and
    // a plain copy for a subclass.
    n.nb_float = &float_pos;
    n.nb_floor_divide = n.nb_floor_divide_right = &float_floordiv;
    n.nb_true_divide = n.nb_true_divide_right = &float_truediv;
    r.tp_new = &float_slot_new;
    r.tp_hash = &float_hash;
    r.tp_repr = &float_repr_slot;
    r.tp_richcompare = &float_richcompare;
    r.methods = kFloatMethods;
    r.method_count = kFloatMethodCount;
}

}  // namespace dz
