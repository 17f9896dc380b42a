// The math module: its definition and constants, the argument takers and
// error mapping shared by every function, and the simple one-argument
// functions that delegate to the C library.
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <string>

#include "modules/math/math_internal.h"
#include "modules/math/math_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/protocol/protocol.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"

namespace dz {
namespace mathmod {

// Each function takes its arguments as C++ doubles, evaluates, and turns the outcome into a Python
// object or an exception. A one-argument call runs from the method table through a DZ_UNARY
// wrapper into unary_function, which converts with take_float_arg, evaluates with math_call_unary
// and reads the MathOutcome. The takers work on argument lists whose position 0 is the module, so
// their counts are one higher than what the Python caller passed. The evaluation shares the C
// library's errno, which has to be cleared before the call and read right after it. The table also
// lists functions defined in the module's other sources, and math_module_exec adds the constants
// when the module is set up.
PyErr math_error_to_exception(VirtualMachine& vm, int kind) {
    if (kind == kDomain) return new_value_error(vm, "math domain error");
    return new_overflow_error(vm, "math range error");
}

// Works on the repr in three steps: strip the sign and exponent, gather the mantissa's digits
// without their point, then put the point back where the exponent moves it. For 1.5e-07 the digits
// are "15" and the point stands after 1 digit; adding -7 gives -6, so the text is "0.", six zeros
// and "15".
std::string math_value_text(double x) {
    if (std::isnan(x)) return "nan";
    // NaN and the infinities have to leave before the rewriting below, which expects a text made
    // of digits.
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // The shortest round-trip digits from the repr, spelled out without an
    // exponent: "1e+300" becomes a 1 and 300 zeros, "1e-07" "0.0000001".
    std::string repr = float_repr(x);
    std::string out;
    size_t pos = 0;
    // The sign is copied first and skipped, so that the point is counted in digits only: in "-2.5"
    // it stands after one digit, not two.
    if (repr[0] == '-') {
        out += '-';
        pos = 1;
    }
    size_t e_at = repr.find('e', pos);
    // A view into repr, not a copy, so repr must stay unchanged while the mantissa is read.
    std::string_view mantissa(repr.data() + pos, (e_at == std::string::npos ? repr.size() : e_at) - pos);
    // strtol accepts the sign and leading zeros of the exponent, so "e-07" gives -7 and "e+300"
    // gives 300. Without an exponent the point stays where it is.
    long exponent = e_at == std::string::npos ? 0 : std::strtol(repr.c_str() + e_at + 1, nullptr, 10);
    std::string digits;
    long point = -1;  // digits before the decimal point
    for (char c : mantissa) {
        if (c == '.')
            point = static_cast<long>(digits.size());
        else
            digits += c;
    }
    // A mantissa without a point, such as the "1" of "1e+300", has it after its last digit. There
    // point becomes 1, and adding the exponent gives 301.
    if (point < 0) point = static_cast<long>(digits.size());
    point += exponent;
    // The value is below one: -point zeros go between the point and the first digit. For "1e-07"
    // point is 1 - 7 = -6, which gives "0.0000001". With point at 0 no zeros are added.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= static_cast<long>(digits.size())) {
        // The point lies at or past the last digit, so the gap is filled with zeros. "1.5e+16" has
        // digits "15" and point 17, hence 15 zeros, and the ".0" keeps the text recognisable as a
        // float.
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // The point falls inside the digits, so they are split there: "100.0" has digits "1000"
        // and point 3, which gives back "100.0".
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point), std::string::npos);
    }
    return out;
}

CallResult<double> to_f64(VirtualMachine& vm, ObjectHeader* o) {
    if (is_exact_float(o)) return float_value(o);
    // The converted object is held in f until its double has been read out. A float subclass
    // instance also comes this way, because the shortcut above takes exact floats alone.
    DZ_TRY(OwnedRef f, to_float_object(vm, o));
    return float_value(f.get());
}

// There is no type check here: the caller must already know that o is an int instance, for example
// from index_int.
const BigInt& int_arg_value(ObjectHeader* o) { return int_value(o); }

// An object that already carries an int payload is returned as itself under its own reference,
// without going through the index protocol.
ObjResult index_int(VirtualMachine& vm, ObjectHeader* o) {
    if (has_payload<PyInt>(o)) return OwnedRef::borrow(o);
    return to_index_int(vm, o);
}

CallResult<double> take_float_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The common call: the module and one positional value, no keywords.
    if (args.npos() == 2 && args.kwargs.empty()) return to_f64(vm, args.args[1]);
    // Every other call shape goes the slow way, where keywords are rejected before the values are
    // counted.
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    // The bounds of 2 and 2 include the module, so the Python caller has to pass exactly one
    // value. skip() steps over the module.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef x = b.required();
    double v = 0.0;
    // After a failed required() there is no value to convert, so the conversion runs only while
    // the binder has no failure.
    if (!b.failed()) {
        CallResult<double> r = to_f64(vm, x.get());
        if (r.is_err())
            b.raise(r.take_err());
        else
            v = r.take();
    }
    // Must come before v is used: a failure recorded above surfaces here, and v would still be
    // 0.0.
    DZ_CHECK(b.finish());
    return v;
}

// The binder must already be past the module. On a failure the function returns early and leaves
// out[i] and the later slots unwritten, so a caller has to check finish() before it reads them.
void take_doubles(VirtualMachine& vm, ArgBinder& b, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        OwnedRef x = b.required();
        if (b.failed()) return;
        CallResult<double> r = to_f64(vm, x.get());
        if (r.is_err()) {
            b.raise(r.take_err());
            return;
        }
        out[i] = r.take();
    }
}

// Both defaults are written first, so a keyword that was not given leaves its default in place.
// The two arrays run in parallel: names[i] is converted into *slots[i].
void take_tolerances(VirtualMachine& vm, ArgBinder& b, double& rel_tol, double& abs_tol) {
    rel_tol = 1e-09;
    abs_tol = 0.0;
    double* slots[2] = {&rel_tol, &abs_tol};
    const char* names[2] = {"rel_tol", "abs_tol"};
    for (int i = 0; i < 2; ++i) {
        OwnedRef t = b.keyword_only(names[i]);
        // The loop goes on after a failure, so keyword_only is still called for both names, but
        // nothing more is converted and no second error is raised over the first.
        if (!t || b.failed()) continue;
        CallResult<double> r = to_f64(vm, t.get());
        if (r.is_err())
            b.raise(r.take_err());
        else
            *slots[i] = r.take();
    }
}

CallResult<TwoDoubles> take_two_float_args(VirtualMachine& vm, FuncArgs& args,
                                           const CallDescription& d) {
    // Three positional values are the module and the two arguments. They are converted left to
    // right, so if both are unsuitable the error is about the first.
    if (args.npos() == 3 && args.kwargs.empty()) {
        DZ_TRY(double a, to_f64(vm, args.args[1]));
        DZ_TRY(double b, to_f64(vm, args.args[2]));
        return TwoDoubles{a, b};
    }
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    // The zeros are placeholders for slots that take_doubles leaves unwritten on failure; finish()
    // returns the error before they could be used.
    double v[2] = {0.0, 0.0};
    take_doubles(vm, b, v, 2);
    DZ_CHECK(b.finish());
    return TwoDoubles{v[0], v[1]};
}

// The value is not converted, so the caller still sees its type: one_log needs that to give ints
// their own branch. one_log handles the plain one-value call itself and comes here for the other
// shapes, so there is no shortcut for it.
ObjResult take_object_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    return x;
}

// Judges by the values alone and does not look at errno, so callers need not clear it. With x =
// 1.0, y = 0.0 and r = NaN it raises the domain error; with x = NaN and r = NaN it returns the NaN
// as a float.
ObjResult two_arg_result(VirtualMachine& vm, double x, double y, double r) {
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) return math_error_to_exception(vm, kDomain);
    if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) return math_error_to_exception(vm, kRange);
    return new_float(r);
}

// Hands out the context's own true or false object instead of making a new one, so identity tests
// in Python code hold.
OwnedRef bool_result(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

namespace {

// Classifies a finite result by errno: an underflow (ERANGE with a small
// result) is no error.
MathOutcome math_errno_check(double r) {
    // Overflowing results are huge and underflowing ones close to zero, so the 1.5 bound separates
    // the two. exp(-1000.0) gives 0.0 with ERANGE and is returned as 0.0.
    if (errno == ERANGE) return std::fabs(r) < 1.5 ? math_ok(r) : math_fail(kRange);
    if (errno == EDOM) return math_fail(kDomain);
    return math_ok(r);
}

// Checks the values before errno. sqrt(-1.0) gives NaN from a number and is a domain failure.
// exp(1000.0) gives infinity from a finite number and, with can_overflow set, is a range failure;
// atanh(1.0) also gives infinity, but at a pole, so it counts as a domain failure.
MathOutcome math_call_unary(double x, double (*f)(double), bool can_overflow) {
    // The C library sets errno on an error but does not reset it on success, so a value left by an
    // earlier call would be taken for a failure of this one.
    errno = 0;
    double r = f(x);
    if (!std::isnan(x) && std::isnan(r)) return math_fail(kDomain);
    if (std::isfinite(x) && std::isinf(r)) return math_fail(can_overflow ? kRange : kDomain);
    // Only finite results are judged by errno. A NaN or an infinity that gets this far came from a
    // non-finite argument, as in exp(inf) = inf, and is the proper answer.
    if (std::isfinite(r) && errno != 0) return math_errno_check(r);
    return math_ok(r);
}

// One function of the C-library family: `domain_text` null gives "math
// domain error", else the text followed by the argument's value text.
ObjResult unary_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                         double (*f)(double), bool can_overflow, const char* domain_text) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    MathOutcome o = math_call_unary(x, f, can_overflow);
    if (!o.failed) return new_float(o.value);
    // The special text is used for domain failures only: sqrt(-1.0) reports "expected a
    // nonnegative input, got -1.0". A range failure gets the general message even when a text was
    // given.
    if (o.kind == kDomain && domain_text)
        return new_value_error_owned(vm, std::string(domain_text) + math_value_text(x));
    return math_error_to_exception(vm, o.kind);
}

// std::fabs is overloaded, so this wrapper supplies one function of the exact pointer type that
// unary_function takes.
double math_fabs_fn(double x) { return std::fabs(x); }

// These texts end in a space because the argument's value text is appended directly.
constexpr const char* kNonNegative = "expected a nonnegative input, got ";
constexpr const char* kFinite = "expected a finite input, got ";
constexpr const char* kRangeMinusOneToOne = "expected a number in range from -1 up to 1, got ";
// Worded differently from the text above because atanh excludes both ends, where it is infinite,
// while asin and acos accept -1 and 1.
constexpr const char* kBetweenMinusOneAndOne = "expected a number between -1 and 1, got ";

}  // namespace

// Generates one method entry per row, matching the declarations in math_internal.h. The overflow
// column is true where an infinite result from a finite argument means "too large", as in exp or
// cosh, and false elsewhere. It decides between OverflowError and ValueError.
#define DZ_UNARY(name, fn, overflow, text)                                                  \
    ObjResult math_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { \
        return unary_function(vm, args, d, fn, overflow, text);                             \
    }
// The casts in the rows below select the double version of each C function, since the headers may
// also declare float and long double overloads under the same name.
DZ_UNARY(fabs, &math_fabs_fn, false, nullptr)
DZ_UNARY(cbrt, static_cast<double (*)(double)>(&::cbrt), false, nullptr)
DZ_UNARY(sqrt, static_cast<double (*)(double)>(&::sqrt), false, kNonNegative)
DZ_UNARY(exp, static_cast<double (*)(double)>(&::exp), true, nullptr)
DZ_UNARY(exp2, static_cast<double (*)(double)>(&::exp2), true, nullptr)
DZ_UNARY(expm1, static_cast<double (*)(double)>(&::expm1), true, nullptr)
DZ_UNARY(sin, static_cast<double (*)(double)>(&::sin), false, kFinite)
DZ_UNARY(cos, static_cast<double (*)(double)>(&::cos), false, kFinite)
DZ_UNARY(tan, static_cast<double (*)(double)>(&::tan), false, kFinite)
DZ_UNARY(asin, static_cast<double (*)(double)>(&::asin), false, kRangeMinusOneToOne)
DZ_UNARY(acos, static_cast<double (*)(double)>(&::acos), false, kRangeMinusOneToOne)
DZ_UNARY(atan, static_cast<double (*)(double)>(&::atan), false, nullptr)
DZ_UNARY(sinh, static_cast<double (*)(double)>(&::sinh), true, nullptr)
DZ_UNARY(cosh, static_cast<double (*)(double)>(&::cosh), true, nullptr)
DZ_UNARY(tanh, static_cast<double (*)(double)>(&::tanh), false, nullptr)
DZ_UNARY(asinh, static_cast<double (*)(double)>(&::asinh), false, nullptr)
DZ_UNARY(acosh, static_cast<double (*)(double)>(&::acosh), false, nullptr)
DZ_UNARY(atanh, static_cast<double (*)(double)>(&::atanh), false, kBetweenMinusOneAndOne)
#undef DZ_UNARY

ObjResult math_atan2(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The first argument is y and the second x, the order std::atan2 takes them in too, so yx.a is
    // y.
    DZ_TRY(TwoDoubles yx, take_two_float_args(vm, args, d));
    return two_arg_result(vm, yx.a, yx.b, std::atan2(yx.a, yx.b));
}

ObjResult math_degrees(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    // The factor is 180/pi. The product skips the error checks, so a finite x near the top of the
    // double range gives inf, not an exception.
    return new_float(x * 57.29577951308232);
}

ObjResult math_radians(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    // The factor is pi/180, the inverse of the one in math_degrees: 180.0 becomes about 3.14159.
    return new_float(x * 0.017453292519943295);
}

// This and the two tests below it do not use math_call_unary, because NaN and the infinities are
// ordinary inputs to them and not failures.
ObjResult math_isnan(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    return bool_result(vm, std::isnan(x));
}

ObjResult math_isinf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    return bool_result(vm, std::isinf(x));
}

ObjResult math_isfinite(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    return bool_result(vm, std::isfinite(x));
}

}  // namespace mathmod

namespace {

using namespace mathmod;

// Docs: the signature line, "--", an empty line and the description.
#define DZ_DOC1(name, text) name "(x, /)\n--\n\n" text
// Each row ties a Python name to its handler, calling flag and doc text. Handlers not defined
// above are declared in math_internal.h and live in the other math sources, so a new function
// needs a declaration there, a definition and a row here.
const PyMethodDef kMathMethods[] = {
    {"fabs", &math_fabs, methflags::O, DZ_DOC1("fabs", "Return the absolute value of the float x.")},
    {"isfinite", &math_isfinite, methflags::O,
     DZ_DOC1("isfinite", "Return True if x is neither an infinity nor a NaN, and False otherwise.")},
    {"isinf", &math_isinf, methflags::O,
     DZ_DOC1("isinf", "Return True if x is a positive or negative infinity, and False otherwise.")},
    {"isnan", &math_isnan, methflags::O,
     DZ_DOC1("isnan", "Return True if x is a NaN (not a number), and False otherwise.")},
    {"isclose", &math_isclose, methflags::O,
     "isclose(args, /)\n--\n\nDetermine whether two floating-point numbers are close in value."},
    {"copysign", &math_copysign, methflags::FASTCALL,
     "copysign(x, y, /)\n--\n\nReturn a float with the magnitude (absolute value) of x but the "
     "sign of y."},
    {"exp", &math_exp, methflags::O, DZ_DOC1("exp", "Return e raised to the power of x.")},
    {"exp2", &math_exp2, methflags::O, DZ_DOC1("exp2", "Return 2 raised to the power of x.")},
    {"expm1", &math_expm1, methflags::O,
     DZ_DOC1("expm1", "Return exp(x)-1.\n\nThis function avoids the loss of precision involved "
                      "in the direct evaluation of exp(x)-1 for small x.")},
    {"log", &math_log, methflags::FASTCALL,
     "log(x, base, /)\n--\n\nReturn the logarithm of x to the given base.\n\nIf the base is not "
     "specified, returns the natural logarithm (base e) of x."},
    {"log1p", &math_log1p, methflags::O,
     DZ_DOC1("log1p", "Return the natural logarithm of 1+x (base e).\n\nThe result is computed "
                      "in a way which is accurate for x near zero.")},
    {"log2", &math_log2, methflags::O, DZ_DOC1("log2", "Return the base 2 logarithm of x.")},
    {"log10", &math_log10, methflags::O, DZ_DOC1("log10", "Return the base 10 logarithm of x.")},
    {"pow", &math_pow, methflags::FASTCALL, "pow(x, y, /)\n--\n\nReturn x**y (x to the power of y)."},
    {"sqrt", &math_sqrt, methflags::O, DZ_DOC1("sqrt", "Return the square root of x.")},
    {"acos", &math_acos, methflags::O,
     DZ_DOC1("acos", "Return the arc cosine (measured in radians) of x.\n\nThe result is "
                     "between 0 and pi.")},
    {"asin", &math_asin, methflags::O,
     DZ_DOC1("asin", "Return the arc sine (measured in radians) of x.\n\nThe result is between "
                     "-pi/2 and pi/2.")},
    {"atan", &math_atan, methflags::O,
     DZ_DOC1("atan", "Return the arc tangent (measured in radians) of x.\n\nThe result is "
                     "between -pi/2 and pi/2.")},
    {"atan2", &math_atan2, methflags::FASTCALL,
     "atan2(y, x, /)\n--\n\nReturn the arc tangent (measured in radians) of y/x.\n\nUnlike "
     "atan(y/x), the signs of both x and y are considered."},
    {"cos", &math_cos, methflags::O, DZ_DOC1("cos", "Return the cosine of x (measured in radians).")},
    {"hypot", &math_hypot, methflags::FASTCALL,
     "hypot(coordinates, /)\n--\n\nMultidimensional Euclidean distance from the origin to a "
     "point."},
    {"dist", &math_dist, methflags::FASTCALL,
     "dist(p, q, /)\n--\n\nReturn the Euclidean distance between two points p and q.\n\nThe "
     "points should be specified as sequences (or iterables) of coordinates.  Both inputs must "
     "have the same dimension."},
    {"sin", &math_sin, methflags::O, DZ_DOC1("sin", "Return the sine of x (measured in radians).")},
    {"tan", &math_tan, methflags::O, DZ_DOC1("tan", "Return the tangent of x (measured in radians).")},
    {"degrees", &math_degrees, methflags::O,
     DZ_DOC1("degrees", "Convert angle x from radians to degrees.")},
    {"radians", &math_radians, methflags::O,
     DZ_DOC1("radians", "Convert angle x from degrees to radians.")},
    {"acosh", &math_acosh, methflags::O,
     DZ_DOC1("acosh", "Return the inverse hyperbolic cosine of x.")},
    {"asinh", &math_asinh, methflags::O,
     DZ_DOC1("asinh", "Return the inverse hyperbolic sine of x.")},
    {"atanh", &math_atanh, methflags::O,
     DZ_DOC1("atanh", "Return the inverse hyperbolic tangent of x.")},
    {"cosh", &math_cosh, methflags::O, DZ_DOC1("cosh", "Return the hyperbolic cosine of x.")},
    {"sinh", &math_sinh, methflags::O, DZ_DOC1("sinh", "Return the hyperbolic sine of x.")},
    {"tanh", &math_tanh, methflags::O, DZ_DOC1("tanh", "Return the hyperbolic tangent of x.")},
    {"erf", &math_erf, methflags::O, DZ_DOC1("erf", "Error function at x.")},
    {"erfc", &math_erfc, methflags::O, DZ_DOC1("erfc", "Complementary error function at x.")},
    {"gamma", &math_gamma, methflags::O, DZ_DOC1("gamma", "Gamma function at x.")},
    {"lgamma", &math_lgamma, methflags::O,
     DZ_DOC1("lgamma", "Natural logarithm of absolute value of Gamma function at x.")},
    {"trunc", &math_trunc, methflags::O,
     DZ_DOC1("trunc", "Truncates the Real x to the nearest Integral toward 0.\n\nUses the "
                      "__trunc__ magic method.")},
    {"ceil", &math_ceil, methflags::O,
     DZ_DOC1("ceil", "Return the ceiling of x as an Integral.\n\nThis is the smallest integer "
                     ">= x.")},
    {"floor", &math_floor, methflags::O,
     DZ_DOC1("floor", "Return the floor of x as an Integral.\n\nThis is the largest integer <= "
                      "x.")},
    {"frexp", &math_frexp, methflags::O,
     DZ_DOC1("frexp", "Return the mantissa and exponent of x, as pair (m, e).\n\nm is a float "
                      "and e is an int, such that x = m * 2.**e.\nIf x is 0, m and e are both "
                      "0.  Else 0.5 <= abs(m) < 1.0.")},
    {"ldexp", &math_ldexp, methflags::FASTCALL,
     "ldexp(x, i, /)\n--\n\nReturn x * (2**i).\n\nThis is essentially the inverse of frexp()."},
    {"cbrt", &math_cbrt, methflags::O, DZ_DOC1("cbrt", "Return the cube root of x.")},
    {"fsum", &math_fsum, methflags::O,
     "fsum(seq, /)\n--\n\nReturn an accurate floating-point sum of values in the iterable seq.\n\n"
     "Assumes IEEE-754 floating-point arithmetic."},
    {"modf", &math_modf, methflags::O,
     DZ_DOC1("modf", "Return the fractional and integer parts of x.\n\nBoth results carry the "
                     "sign of x and are floats.")},
    {"nextafter", &math_nextafter, methflags::O,
     "nextafter(arg, /)\n--\n\nReturn the floating-point value the given number of steps after x "
     "towards y."},
    {"ulp", &math_ulp, methflags::O,
     DZ_DOC1("ulp", "Return the value of the least significant bit of the float x.")},
    {"fmod", &math_fmod, methflags::FASTCALL,
     "fmod(x, y, /)\n--\n\nReturn fmod(x, y), according to platform C.\n\nx % y may differ."},
    {"remainder", &math_remainder, methflags::FASTCALL,
     "remainder(x, y, /)\n--\n\nDifference between x and the closest integer multiple of y.\n\n"
     "Return x - n*y where n*y is the closest integer multiple of y.\nIn the case where x is "
     "exactly halfway between two multiples of\ny, the nearest even value of n is used. The "
     "result is always exact."},
    {"prod", &math_prod, methflags::O,
     "prod(args, /)\n--\n\nCalculate the product of all the elements in the input iterable.\n\n"
     "The default start value for the product is 1."},
    {"sumprod", &math_sumprod, methflags::FASTCALL,
     "sumprod(p, q, /)\n--\n\nReturn the sum of products of values from two iterables p and q."},
    {"fma", &math_fma, methflags::FASTCALL, "fma(x, y, z, /)\n--\n\nFused multiply-add operation."},
    {"isqrt", &math_isqrt, methflags::O,
     "isqrt(n, /)\n--\n\nReturn the integer part of the square root of the input."},
    {"gcd", &math_gcd, methflags::FASTCALL, "gcd(args, /)\n--\n\nGreatest Common Divisor."},
    {"lcm", &math_lcm, methflags::FASTCALL, "lcm(args, /)\n--\n\nLeast Common Multiple."},
    {"factorial", &math_factorial, methflags::O, "factorial(n, /)\n--\n\nFind n!."},
    {"perm", &math_perm, methflags::FASTCALL,
     "perm(n, k, /)\n--\n\nNumber of ways to choose k items from n items without repetition and "
     "with order."},
    {"comb", &math_comb, methflags::FASTCALL,
     "comb(n, k, /)\n--\n\nNumber of ways to choose k items from n items without repetition and "
     "without order."},
};
#undef DZ_DOC1
// Pins the number of rows: adding or dropping one stops the build until this number is changed
// with it.
static_assert(std::size(kMathMethods) == 57);

// Run through the pointer in kMathModuleDef, with the module object to fill. The functions come
// from the table, so only the constants are set here.
VoidResult math_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    const std::pair<const char*, double> constants[] = {
        {"e", 2.718281828459045},
        {"pi", 3.141592653589793},
        {"tau", 6.283185307179586},
        {"inf", std::numeric_limits<double>::infinity()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& [name, value] : constants) {
        OwnedRef v = new_float(value);
        // A constant that cannot be set ends in fatal_fault instead of an error result, so the
        // function has no error return of its own.
        if (set_attr(vm, module, intern_str(name), v.get()).is_err())
            fatal_fault("math: cannot set a constant");
    }
    return {};
}

}  // namespace

// The method count is computed from the table, so it follows the table's size without a second
// number to maintain here.
const PyModuleDef kMathModuleDef = {
    "math", kMathMethods, static_cast<uint32_t>(std::size(kMathMethods)),
    "This module provides access to the mathematical functions\ndefined by the C standard.",
    nullptr, &math_module_exec};

}  // namespace dz
