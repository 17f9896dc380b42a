// Gamma and error functions of the math module. gamma and lgamma use the
// Lanczos approximation (N = 13, g = 6.024680040776729583740234375) with a
// reflection formula for negative arguments; erf and erfc are the C
// library's.
#include <cerrno>
#include <cmath>
#include <limits>

#include "modules/math/math_internal.h"
#include "runtime/support/fault.h"

namespace dz {
namespace mathmod {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLanczosG = 6.024680040776729583740234375;
// Equal to kLanczosG - 0.5, kept as a constant so that math_gamma can recover the rounding error
// of its sum.
constexpr double kLanczosGMinusHalf = 5.524680040776729583740234375;
constexpr double kLogPi = 1.1447298858494002;

// Entry i is the coefficient of x^i, in the numerator here and in the denominator below.
// lanczos_sum depends on this order in both of its loops.
constexpr double kLanczosNum[13] = {
    23531376880.41076,  42919803642.6491,   35711959237.35567,  17921034426.03721,
    6039542586.352028,  1439720407.3117216, 248874557.86205417, 31426415.585400194,
    2876370.6289353725, 186056.26539522348, 8071.672002365816,  210.82427775157936,
    2.5066282746310002};
constexpr double kLanczosDen[13] = {0.0,       39916800.0, 120543840.0, 150917976.0, 105258076.0,
                                    45995730.0, 13339535.0, 2637558.0,   357423.0,    32670.0,
                                    1925.0,     66.0,       1.0};

// Entry n - 1 holds gamma(n), which is (n - 1)!, so gamma(5) reads index 4 and gets 24.
constexpr double kGammaIntegral[23] = {
    1.0, 1.0, 2.0, 6.0, 24.0, 120.0, 720.0, 5040.0, 40320.0, 362880.0, 3628800.0, 39916800.0,
    479001600.0, 6227020800.0, 87178291200.0, 1307674368000.0, 20922789888000.0,
    355687428096000.0, 6402373705728000.0, 121645100408832000.0, 2432902008176640000.0,
    51090942171709440000.0, 1124000727777607680000.0};

double lanczos_sum(double x) {
    double num = 0.0, den = 0.0;
    // Small x uses Horner's rule from the highest power down. Larger x runs from the lowest power
    // with divisions, which scales both polynomials by x^-12: the ratio is unchanged and the
    // powers cannot overflow.
    if (x < 5.0) {
        for (int i = 12; i >= 0; --i) {
            num = std::fma(num, x, kLanczosNum[i]);
            den = std::fma(den, x, kLanczosDen[i]);
        }
    } else {
        for (int i = 0; i < 13; ++i) {
            num = num / x + kLanczosNum[i];
            den = den / x + kLanczosDen[i];
        }
    }
    return num / den;
}

// sin(pi * x) with argument reduction, exact zero for integral x.
double sinpi(double x) {
    // The sine has period 2 in x, and fmod is exact, so no precision is lost here. The argument
    // must be finite.
    double y = std::fmod(std::fabs(x), 2.0);
    double r;
    // The nearest multiple of one half selects a formula whose angle stays within pi/4 of zero.
    // For x = 2.5, y is 0.5 and case 1 gives cos(0) = 1; for y = 1.0, case 2 gives sin(0) = 0.
    switch (static_cast<int>(std::round(2.0 * y))) {
    case 0: r = std::sin(kPi * y); break;
    case 1: r = std::cos(kPi * (y - 0.5)); break;
    case 2: r = std::sin(kPi * (1.0 - y)); break;
    case 3: r = -std::cos(kPi * (y - 1.5)); break;
    case 4: r = std::sin(kPi * (y - 2.0)); break;
    default: fatal_fault("sinpi: reduced argument out of range");
    }
    // Sine is odd, so the sign removed by fabs is put back here.
    return std::signbit(x) ? -r : r;
}

ObjResult range_or_value(VirtualMachine& vm, double r) {
    if (std::isinf(r)) return math_error_to_exception(vm, kRange);
    return new_float(r);
}

ObjResult errno_only(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                     double (*f)(double)) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    // C library functions set errno on failure but do not clear it on success, so an old value
    // would look like an error.
    errno = 0;
    double r = f(x);
    // ERANGE is also used for underflow. A result of small magnitude is therefore returned as it
    // is, and only a large one raises.
    if (errno == ERANGE && std::fabs(r) >= 1.5) return math_error_to_exception(vm, kRange);
    if (errno == EDOM) return math_error_to_exception(vm, kDomain);
    return new_float(r);
}

}  // namespace

ObjResult math_gamma(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    if (std::isnan(x)) return new_float(x);
    if (x == std::numeric_limits<double>::infinity()) return new_float(x);
    // The poles are zero of either sign and the negative integers; negative infinity is rejected
    // with them.
    if (std::isinf(x) || x == 0.0 || (x < 0.0 && x == std::trunc(x)))
        return new_value_error_owned(
            vm, "expected a noninteger or positive integer, got " + math_value_text(x));
    if (x == std::trunc(x) && x >= 1.0 && x <= 22.0)
        return new_float(kGammaIntegral[static_cast<int>(x) - 1]);
    double a = std::fabs(x);
    // Close to zero gamma(x) behaves like 1/x. For the very smallest values the quotient overflows
    // and becomes a range error.
    if (a < 1e-20) return range_or_value(vm, 1.0 / x);
    if (a > 200.0) {
        // The magnitude underflows this far out, but the sign still alternates between poles, and
        // dividing zero by sinpi supplies it: x = -200.5 gives -0.0.
        if (x < 0.0) return new_float(0.0 / sinpi(x));
        return math_error_to_exception(vm, kRange);
    }
    double y = a + kLanczosGMinusHalf;
    // z is the rounding error made in forming y. Subtracting the larger term first recovers it,
    // and the z * r corrections below apply its effect on the result.
    double z = a > kLanczosGMinusHalf ? (y - a) - kLanczosGMinusHalf : (y - kLanczosGMinusHalf) - a;
    z = z * kLanczosG / y;
    double r;
    if (x < 0.0) {
        // Reflection formula: gamma(-a) = -pi / (a * sin(pi * a) * gamma(a)). The Lanczos factors
        // of gamma(a) therefore appear inverted, and the correction is subtracted rather than
        // added.
        r = (std::exp(y) * ((-kPi / sinpi(a)) / a)) / lanczos_sum(a);
        r -= z * r;
        if (a < 140.0) {
            r /= std::pow(y, a - 0.5);
        } else {
            // For large a the full power can overflow although the final result does not, so its
            // square root is applied twice. With a = 160 the exponent 79.75 is used twice, making
            // 159.5 = a - 0.5.
            double s = std::pow(y, a * 0.5 - 0.25);
            r = (r / s) / s;
        }
    } else {
        r = lanczos_sum(a) / std::exp(y);
        r += z * r;
        if (a < 140.0) {
            r = std::pow(y, a - 0.5) * r;
        } else {
            double s = std::pow(y, a * 0.5 - 0.25);
            r = s * (s * r);
        }
    }
    return range_or_value(vm, r);
}

ObjResult math_lgamma(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    if (std::isnan(x)) return new_float(x);
    if (std::isinf(x)) return new_float(std::numeric_limits<double>::infinity());
    // Integers up to 2 are settled exactly: zero and below are poles, while gamma(1) and gamma(2)
    // are both 1, whose logarithm is 0.
    if (x == std::trunc(x) && x <= 2.0) {
        if (x <= 0.0) return math_error_to_exception(vm, kDomain);
        return new_float(0.0);
    }
    double a = std::fabs(x);
    if (a < 1e-20) return new_float(-std::log(a));
    // The logarithms are summed without forming gamma itself, so arguments whose gamma would
    // overflow still work.
    double r = std::fma(a - 0.5, std::log((a + kLanczosG) - 0.5) - 1.0,
                        std::log(lanczos_sum(a)) - kLanczosG);
    // The logarithm of the reflection formula, taken with the absolute value of the sine because
    // lgamma is defined on |gamma|.
    if (x < 0.0) r = ((kLogPi - std::log(std::fabs(sinpi(a)))) - std::log(a)) - r;
    return range_or_value(vm, r);
}

ObjResult math_erf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return errno_only(vm, args, d, static_cast<double (*)(double)>(&::erf));
}

ObjResult math_erfc(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // For large arguments erfc underflows towards zero, which errno_only accepts as a result.
    return errno_only(vm, args, d, static_cast<double (*)(double)>(&::erfc));
}

}  // namespace mathmod
}  // namespace dz
