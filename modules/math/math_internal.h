// Shared machinery of the math module's functions (and of cmath and
// _statistics): argument takers, the outcome of a C-library evaluation, the
// exceptions for domain and range failures and the text of a value inside a
// message. Only the math, cmath and statistics sources include this header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"

namespace dz {

class BigInt;

namespace mathmod {

// The error numbers of the C library on Linux, used as failure kinds.
inline constexpr uint8_t kDomain = 33;  // EDOM
inline constexpr uint8_t kRange = 34;   // ERANGE

// The result of one evaluation through the C library.
struct MathOutcome {
    uint8_t failed = 0;
    uint8_t kind = 0;
    double value = 0.0;
};
inline MathOutcome math_ok(double v) { return MathOutcome{0, 0, v}; }
inline MathOutcome math_fail(uint8_t kind) { return MathOutcome{1, kind, 0.0}; }

// ValueError "math domain error" for kDomain, OverflowError "math range
// error" for any other kind.
PyErr math_error_to_exception(VirtualMachine& vm, int kind);

// The text of a double inside an error message: positional notation of the
// shortest round-trip digits, ".0" added when there is no point.
std::string math_value_text(double x);

// Any object to a double: an exact float directly, else through the float
// protocol (__float__, then __index__), with its errors.
CallResult<double> to_f64(VirtualMachine& vm, ObjectHeader* o);

// The value of an int instance (bool and subclasses included).
const BigInt& int_arg_value(ObjectHeader* o);

// Argument takers. Module functions receive the module as their first
// positional value; the takers skip it. Each argument is converted as it is
// taken, so a conversion failure wins over a count error for surplus values.
CallResult<double> take_float_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
struct TwoDoubles {
    double a, b;
};
CallResult<TwoDoubles> take_two_float_args(VirtualMachine& vm, FuncArgs& args,
                                           const CallDescription& d);
// Takes n positional values from the binder, each converted to a double;
// the first failure is recorded in the binder.
void take_doubles(VirtualMachine& vm, ArgBinder& b, double* out, size_t n);
// The keyword-only rel_tol (default 1e-09) and abs_tol (default 0.0) of
// isclose, converted to doubles.
void take_tolerances(VirtualMachine& vm, ArgBinder& b, double& rel_tol, double& abs_tol);
// One positional value taken as is (exactly one).
ObjResult take_object_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// __index__ conversion of an object: an int (exact or not).
ObjResult index_int(VirtualMachine& vm, ObjectHeader* o);

// The two-argument check shared by atan2, copysign and remainder: a NaN
// result from non-NaN arguments is a domain error; an infinite result from
// finite arguments a range error.
ObjResult two_arg_result(VirtualMachine& vm, double x, double y, double r);

// Python objects for results.
OwnedRef bool_result(VirtualMachine& vm, bool v);

// The method entries, one per function, defined in the area that computes
// them.
#define DZ_MATH_FN(name) ObjResult math_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
// simple functions (math_module.cpp)
DZ_MATH_FN(fabs); DZ_MATH_FN(isfinite); DZ_MATH_FN(isinf); DZ_MATH_FN(isnan);
DZ_MATH_FN(exp); DZ_MATH_FN(exp2); DZ_MATH_FN(expm1); DZ_MATH_FN(sqrt); DZ_MATH_FN(acos);
DZ_MATH_FN(asin); DZ_MATH_FN(atan); DZ_MATH_FN(atan2); DZ_MATH_FN(cos); DZ_MATH_FN(sin);
DZ_MATH_FN(tan); DZ_MATH_FN(degrees); DZ_MATH_FN(radians); DZ_MATH_FN(acosh);
DZ_MATH_FN(asinh); DZ_MATH_FN(atanh); DZ_MATH_FN(cosh); DZ_MATH_FN(sinh); DZ_MATH_FN(tanh);
DZ_MATH_FN(cbrt);
// exact integer functions (math_integer.cpp)
DZ_MATH_FN(factorial); DZ_MATH_FN(comb); DZ_MATH_FN(perm); DZ_MATH_FN(gcd); DZ_MATH_FN(lcm);
DZ_MATH_FN(isqrt);
// sums, products and norms (math_sums.cpp)
DZ_MATH_FN(fsum); DZ_MATH_FN(sumprod); DZ_MATH_FN(prod); DZ_MATH_FN(hypot); DZ_MATH_FN(dist);
// gamma and error functions (math_gamma.cpp)
DZ_MATH_FN(gamma); DZ_MATH_FN(lgamma); DZ_MATH_FN(erf); DZ_MATH_FN(erfc);
// floating-point utilities (math_float.cpp)
DZ_MATH_FN(frexp); DZ_MATH_FN(ldexp); DZ_MATH_FN(modf); DZ_MATH_FN(fmod);
DZ_MATH_FN(remainder); DZ_MATH_FN(copysign); DZ_MATH_FN(nextafter); DZ_MATH_FN(ulp);
DZ_MATH_FN(isclose); DZ_MATH_FN(fma); DZ_MATH_FN(floor); DZ_MATH_FN(ceil); DZ_MATH_FN(trunc);
// logarithms and powers (math_log.cpp)
DZ_MATH_FN(log); DZ_MATH_FN(log2); DZ_MATH_FN(log10); DZ_MATH_FN(log1p); DZ_MATH_FN(pow);
#undef DZ_MATH_FN

}  // namespace mathmod
}  // namespace dz
