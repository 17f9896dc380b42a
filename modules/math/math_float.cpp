// Floating-point utilities of the math module: frexp, ldexp, modf, fmod,
// remainder, copysign, nextafter, ulp, isclose, fma and the rounding
// functions floor, ceil and trunc.
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "modules/math/math_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_ops.h"

namespace dz {
namespace mathmod {

namespace {

// Finite doubles of one sign are ordered like their bit patterns, and neighbours differ by 1. The
// stepping in math_nextafter relies on that. Copying with memcpy reads the representation without
// breaking the aliasing rules.
uint64_t bits_of(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Inverse of bits_of, so a pattern changed by integer arithmetic becomes a double without
// rounding.
double from_bits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

constexpr uint64_t kSignBit = uint64_t(1) << 63;

// The special method `name` of x's class, bound to x and called.
ObjResult call_rounding_method(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* x) {
    // The lookup goes through the class, so an attribute stored on the instance itself is not
    // considered.
    OwnedRef attr = type_lookup(x->type_obj(), name);
    if (!attr) {
        std::string_view method;
        (void)as_str(name, method);
        return new_type_error_owned(vm, fmt::format("type '{}' doesn't define '{}' method",
                                                    type_short_name(x->type_obj()), method));
    }
    DZ_TRY(OwnedRef bound, bind_class_attribute(vm, attr.get(), x));
    return call_no_args(vm, bound.get());
}

// floor and ceil: the special method when the class has one, else the
// float protocol and the C library's rounding.
ObjResult round_via_float(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                          ObjectHeader* name, double (*round)(double)) {
    DZ_TRY(OwnedRef x, take_object_arg(vm, args, d));
    // Exact floats and ints need no special method.
    if (is_exact_float(x.get())) {
        // Rounding happens before the conversion, so a fraction never reaches float_to_int from
        // here; a failed conversion comes back as a status and becomes an exception.
        BigInt out;
        NumStatus st = float_to_int(round(float_value(x.get())), out);
        if (!st.ok()) return num_status_error(vm, st);
        return int_from_bigint(std::move(out));
    }
    if (is_exact_int(x.get())) return x;
    // Instances that are not exactly float or int reach this point, so an override of the special
    // method in a subclass wins over the float path.
    if (OwnedRef attr = type_lookup(x->type_obj(), name)) {
        DZ_TRY(OwnedRef bound, bind_class_attribute(vm, attr.get(), x.get()));
        return call_no_args(vm, bound.get());
    }
    // An empty result without an error means the object has no float conversion, which is reported
    // as a TypeError. An error raised by the conversion itself propagates.
    DZ_TRY(OwnedRef f, try_float_protocol(vm, x.get()));
    if (!f) {
        std::string_view method;
        (void)as_str(name, method);
        return new_type_error_owned(vm, fmt::format("type '{}' doesn't define '{}' method",
                                                    type_short_name(x->type_obj()), method));
    }
    BigInt out;
    NumStatus st = float_to_int(round(float_value(f.get())), out);
    if (!st.ok()) return num_status_error(vm, st);
    return int_from_bigint(std::move(out));
}

}  // namespace

ObjResult math_frexp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    double m = x;
    int e = 0;
    // x equals m * 2^e with 0.5 <= |m| < 1, so 8.0 gives (0.5, 4). Zero, infinities and NaN skip
    // the call and keep exponent 0, because C leaves the exponent unspecified for non-finite
    // input.
    if (std::isfinite(x) && x != 0.0) m = std::frexp(x, &e);
    return new_tuple_pair(new_float(m), new_int_i32(e));
}

ObjResult math_ldexp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The count of 3 includes the module, which skip() passes over before x and the exponent are
    // bound.
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef xo = b.required();
    OwnedRef io = b.required();
    DZ_CHECK(b.finish());
    ObjectHeader* xp = xo.get();
    bool x_is_float = has_payload<PyFloat>(xp);
    if (!x_is_float && !has_payload<PyInt>(xp))
        return new_type_error_owned(vm, fmt::format("unexpected type {}", type_short_name(xp->type_obj())));
    if (!has_payload<PyInt>(io.get())) return new_downcast_type_error(vm, vm.ctx->int_type, io.get());
    double x;
    if (x_is_float) {
        x = float_value(xp);
    } else {
        DZ_TRY(double v, int_payload_to_f64(vm, int_value(xp)));
        x = v;
    }
    // Scaling cannot change these values, so they return before the exponent is examined, and even
    // a huge exponent raises no error for them.
    if (x == 0.0 || !std::isfinite(x)) return new_float(x);
    const BigInt& iv = int_value(io.get());
    int64_t i;
    // An exponent too wide for 64 bits is clamped by its sign, which is enough for the two range
    // tests below to classify it.
    if (!iv.get_i64(i)) i = iv.is_negative() ? std::numeric_limits<int64_t>::min()
                                             : std::numeric_limits<int64_t>::max();
    // Any finite double scaled this far down underflows, so the result is a zero with the sign of
    // x. The two tests also make the cast to int below lossless.
    if (i < -2147483648LL) return new_float(std::copysign(0.0, x));
    if (i > 2147483647LL) return math_error_to_exception(vm, kRange);
    double r = std::ldexp(x, static_cast<int>(i));
    // x is finite and nonzero here, so an infinity can only come from overflow. Underflow to zero
    // is returned as a normal result.
    if (std::isinf(r)) return math_error_to_exception(vm, kRange);
    return new_float(r);
}

ObjResult math_modf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    double frac, whole;
    // An infinity has no fractional part, so the fraction is a zero of the same sign. For finite
    // input both parts keep the sign: -3.25 gives (-0.25, -3.0).
    if (std::isinf(x)) {
        frac = std::copysign(0.0, x);
        whole = x;
    } else if (std::isnan(x)) {
        frac = whole = x;
    } else {
        frac = std::modf(x, &whole);
    }
    return new_tuple_pair(new_float(frac), new_float(whole));
}

ObjResult math_fmod(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(TwoDoubles v, take_two_float_args(vm, args, d));
    // A finite value modulo an infinity is the value itself, sign included.
    if (std::isfinite(v.a) && std::isinf(v.b)) return new_float(v.a);
    double r = std::fmod(v.a, v.b);
    // A NaN produced from operands that are not NaN marks an invalid operation, such as fmod(1.0,
    // 0.0). A NaN operand just passes through.
    if (std::isnan(r) && !std::isnan(v.a) && !std::isnan(v.b)) return math_error_to_exception(vm, kDomain);
    return new_float(r);
}

ObjResult math_remainder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(TwoDoubles v, take_two_float_args(vm, args, d));
    // The quotient is rounded to the nearest integer, ties to even, so remainder(5, 3) is 5 - 2 *
    // 3 = -1, where fmod gives 2.
    return two_arg_result(vm, v.a, v.b, std::remainder(v.a, v.b));
}

ObjResult math_copysign(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(TwoDoubles v, take_two_float_args(vm, args, d));
    // Working on the bits also honours the sign of a zero or NaN: copysign(1.0, -0.0) is -1.0.
    double r = from_bits((bits_of(v.a) & ~kSignBit) | (bits_of(v.b) & kSignBit));
    return two_arg_result(vm, v.a, v.b, r);
}

// Without steps this is a single C nextafter. With steps it jumps by integer arithmetic on the bit
// patterns, so the cost does not grow with the count, and the result never passes y.
ObjResult math_nextafter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    double xy[2] = {0.0, 0.0};
    take_doubles(vm, b, xy, 2);
    OwnedRef steps_obj = b.keyword_only("steps");
    DZ_CHECK(b.finish());
    double x = xy[0], y = xy[1];
    if (!steps_obj) return new_float(std::nextafter(x, y));
    DZ_TRY(OwnedRef steps_int, index_int(vm, steps_obj.get()));
    DZ_TRY(int64_t steps_signed, int_to_i64(vm, int_value(steps_int.get())));
    if (steps_signed < 0) return new_value_error(vm, "steps must be a non-negative integer");
    uint64_t steps = static_cast<uint64_t>(steps_signed);
    // A NaN x wins over a NaN y, and zero steps return x even when y is NaN.
    if (steps == 0 || std::isnan(x)) return new_float(x);
    if (std::isnan(y)) return new_float(y);
    uint64_t ux = bits_of(x), uy = bits_of(y);
    if (ux == uy) return new_float(x);
    // With the sign bit cleared, each pattern is the number of steps between that value and zero.
    // Zeros of opposite sign have different patterns, so they take the crossing branch and yield
    // y.
    uint64_t ax = ux & ~kSignBit, ay = uy & ~kSignBit;
    if ((ux ^ uy) & kSignBit) {
        // Crossing zero: ax steps reach the zero, the rest go on from it.
        if (ax + ay <= steps) return new_float(y);
        // Example: x is the negative value nearest zero (ax = 1), y = 1.0, steps = 3. One step
        // reaches zero and two remain, giving the second smallest positive double.
        if (ax < steps) return new_float(from_bits((uy & kSignBit) | (steps - ax)));
        return new_float(from_bits(ux - steps));
    }
    if (ax > ay) {
        // y is nearer zero with the same sign, so subtracting from the pattern shrinks the
        // magnitude; too many steps stop at y.
        if (ax - ay >= steps) return new_float(from_bits(ux - steps));
        return new_float(y);
    }
    if (ay - ax >= steps) return new_float(from_bits(ux + steps));
    return new_float(y);
}

ObjResult math_ulp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    if (std::isnan(x)) return new_float(x);
    x = std::fabs(x);
    if (std::isinf(x)) return new_float(x);
    double inf = std::numeric_limits<double>::infinity();
    double n = std::nextafter(x, inf);
    // The largest finite double has only infinity above it, so the gap to its lower neighbour is
    // used instead.
    if (std::isinf(n)) return new_float(x - std::nextafter(x, -inf));
    return new_float(n - x);
}

ObjResult math_isclose(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    double ab[2] = {0.0, 0.0};
    take_doubles(vm, b, ab, 2);
    double rel_tol, abs_tol;
    take_tolerances(vm, b, rel_tol, abs_tol);
    DZ_CHECK(b.finish());
    double a = ab[0], bb = ab[1];
    if (rel_tol < 0.0 || abs_tol < 0.0) return new_value_error(vm, "tolerances must be non-negative");
    // Equality is tested first because subtracting equal infinities would give NaN. Past this
    // point, an infinite operand is close to nothing; otherwise its relative tolerance would be
    // infinite and accept everything.
    if (a == bb) return bool_result(vm, true);
    if (std::isinf(a) || std::isinf(bb)) return bool_result(vm, false);
    double diff = std::fabs(bb - a);
    // Either operand may supply the relative tolerance, so swapping them does not change the
    // answer. With rel_tol 0.01, 100 and 101 are close: 1 <= 1.01. A NaN operand fails each
    // comparison.
    bool close = (diff <= std::fabs(rel_tol * bb)) || (diff <= std::fabs(rel_tol * a)) ||
                 diff <= abs_tol;
    return bool_result(vm, close);
}

ObjResult math_fma(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    double v[3] = {0.0, 0.0, 0.0};
    take_doubles(vm, b, v, 3);
    DZ_CHECK(b.finish());
    double r = std::fma(v[0], v[1], v[2]);
    if (std::isfinite(r)) return new_float(r);
    if (std::isnan(r)) {
        // NaN input passes through quietly, while a NaN from other input, such as infinity times
        // zero, is an error.
        if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2])) return new_float(r);
        return new_value_error(vm, "invalid operation in fma");
    }
    // An infinite input makes an infinite result legitimate; with three finite inputs it can only
    // be overflow.
    for (double x : v)
        if (!std::isfinite(x)) return new_float(r);
    return new_overflow_error(vm, "overflow in fma");
}

ObjResult math_floor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The cast selects the double overload of the C function, whose address would be ambiguous if
    // other overloads are declared.
    return round_via_float(vm, args, d, vm.ctx->names.__floor__,
                           static_cast<double (*)(double)>(&::floor));
}

ObjResult math_ceil(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return round_via_float(vm, args, d, vm.ctx->names.__ceil__,
                           static_cast<double (*)(double)>(&::ceil));
}

ObjResult math_trunc(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef x, take_object_arg(vm, args, d));
    if (is_exact_float(x.get())) {
        BigInt out;
        // No rounding function is applied first, so dropping the fraction is left to float_to_int.
        NumStatus st = float_to_int(float_value(x.get()), out);
        if (!st.ok()) return num_status_error(vm, st);
        return int_from_bigint(std::move(out));
    }
    if (is_exact_int(x.get())) return x;
    // Unlike floor and ceil, trunc has no fallback to the float protocol: a class without the
    // special method gets a TypeError.
    return call_rounding_method(vm, vm.ctx->names.__trunc__, x.get());
}

}  // namespace mathmod
}  // namespace dz
