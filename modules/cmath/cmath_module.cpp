// The cmath module: functions of complex numbers with the branch cuts,
// special values and error reports of C99 Annex G. Infinite and NaN inputs
// are answered from 7 x 7 tables indexed by the classes of the two parts;
// finite inputs are computed from the C library's real functions.
#include "modules/cmath/cmath_module.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <limits>

#include "modules/math/math_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/complex_ops.h"

namespace dz {

namespace {

using namespace mathmod;
using C = ComplexValue;

// Computes complex functions and exposes them as a Python module. An argument passes through
// take_complex_arg into a C value, a kernel computes the result, and the wrapper returns a complex
// number or an exception. Kernels that can fail return Out, whose error number is turned into an
// exception by finish; the others return a bare C through plain_function. The circular functions
// rotate their argument by i and reuse the hyperbolic kernels, so a change to c_sinh also changes
// sin. The kernels keep no state and pay attention to the sign of zero, which selects the side of
// a branch cut.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double N = std::numeric_limits<double>::quiet_NaN();
constexpr double U = -9.542631940771103e+33;  // never read: both parts finite
// P, P2, P4 and P34 are pi, pi/2, pi/4 and 3 pi/4, the angles that the tables are built from.
constexpr double P = 3.141592653589793;
constexpr double P2 = 1.5707963267948966;
constexpr double P4 = 0.7853981633974483;
constexpr double P34 = 2.356194490192345;
constexpr double kE = 2.718281828459045;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn10 = 2.302585092994046;
constexpr double kLarge = 4.4942328371557893e307;  // a quarter of the largest double
// Above this size of the real part the exponential and hyperbolic kernels change their formula:
// most of them compute at an argument one closer to zero and multiply by kE at the end.
constexpr double kExpLimit = 709.0895657128241;
// The square root of kLarge. Beyond it c_atanh stops using formulas that square a part.
constexpr double kSqrtLarge = 6.703903964971298e153;
// The square of this is about 2.2e-308, near the smallest normal double; c_atanh needs it close to
// its pole at 1.
constexpr double kSqrtMin = 1.4916681462400413e-154;

// The class of a double: 0 -inf, 1 negative finite, 2 -0.0, 3 +0.0,
// 4 positive finite, 5 +inf, 6 NaN.
int special_type(double d) {
    // The returned numbers are the row and column indexes of the tables, so their order must not
    // change. signbit is needed for zeros, because -0.0 < 0.0 is false.
    if (std::isfinite(d)) {
        if (d != 0.0) return std::signbit(d) ? 1 : 4;
        return std::signbit(d) ? 2 : 3;
    }
    if (std::isnan(d)) return 6;
    return std::signbit(d) ? 0 : 5;
}

using Table = C[7][7];

// Rows: class of the real part (or r); columns: class of the imaginary part
// (or phi). Where Annex G leaves a sign open the positive one is used.
const Table kExpTable = {
    {{0., 0.}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {0., 0.}, {0., 0.}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {1., -0.}, {1., 0.}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {1., -0.}, {1., 0.}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{INF, N}, {U, U}, {INF, -0.}, {INF, 0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {N, N}, {N, -0.}, {N, 0.}, {N, N}, {N, N}, {N, N}},
};

// An example: log(-inf + 0i) is row 0, column 3, which gives inf + pi i; with -0.0 as the
// imaginary part, column 2 gives -pi. The cells for two zeros are not reached from c_log, which
// handles finite input itself.
const Table kLogTable = {
    {{INF, -P34}, {INF, -P}, {INF, -P}, {INF, P}, {INF, P}, {INF, P34}, {INF, N}},
    {{INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {-INF, -P}, {-INF, P}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {-INF, -0.}, {-INF, 0.}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P4}, {INF, -0.}, {INF, -0.}, {INF, 0.}, {INF, 0.}, {INF, P4}, {INF, N}},
    {{INF, N}, {N, N}, {N, N}, {N, N}, {N, N}, {INF, N}, {N, N}},
};

// An infinite imaginary part gives an infinite real part in each row, even in the last one, where
// the real part of the input is NaN. The imaginary part keeps its sign.
const Table kSqrtTable = {
    {{INF, -INF}, {0., -INF}, {0., -INF}, {0., INF}, {0., INF}, {INF, INF}, {N, INF}},
    {{INF, -INF}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, INF}, {N, N}},
    {{INF, -INF}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {INF, INF}, {N, N}},
    {{INF, -INF}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {INF, INF}, {N, N}},
    {{INF, -INF}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, INF}, {N, N}},
    {{INF, -INF}, {INF, -0.}, {INF, -0.}, {INF, 0.}, {INF, 0.}, {INF, INF}, {INF, N}},
    {{INF, -INF}, {N, N}, {N, N}, {N, N}, {N, N}, {INF, INF}, {N, N}},
};

// The imaginary part of the result has the opposite sign of the input's: acos(-inf + 1i) is row 0,
// column 4, which gives pi - inf i.
const Table kAcosTable = {
    {{P34, INF}, {P, INF}, {P, INF}, {P, -INF}, {P, -INF}, {P34, -INF}, {N, INF}},
    {{P2, INF}, {U, U}, {U, U}, {U, U}, {U, U}, {P2, -INF}, {N, N}},
    {{P2, INF}, {U, U}, {P2, 0.}, {P2, -0.}, {U, U}, {P2, -INF}, {P2, N}},
    {{P2, INF}, {U, U}, {P2, 0.}, {P2, -0.}, {U, U}, {P2, -INF}, {P2, N}},
    {{P2, INF}, {U, U}, {U, U}, {U, U}, {U, U}, {P2, -INF}, {N, N}},
    {{P4, INF}, {0., INF}, {0., INF}, {0., -INF}, {0., -INF}, {P4, -INF}, {N, INF}},
    {{N, INF}, {N, N}, {N, N}, {N, N}, {N, N}, {N, -INF}, {N, N}},
};

// The real parts here are zero, infinite or NaN, without a negative one; the sign of the input's
// imaginary part selects the sign of the angle.
const Table kAcoshTable = {
    {{INF, -P34}, {INF, -P}, {INF, -P}, {INF, P}, {INF, P}, {INF, P34}, {INF, N}},
    {{INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {0., -P2}, {0., P2}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {0., -P2}, {0., P2}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P4}, {INF, -0.}, {INF, -0.}, {INF, 0.}, {INF, 0.}, {INF, P4}, {INF, N}},
    {{INF, N}, {N, N}, {N, N}, {N, N}, {N, N}, {INF, N}, {N, N}},
};

// asinh is odd, so rows 0 and 5 differ in the sign of the real part, and so do rows 1 and 4 and
// the zero rows 2 and 3.
const Table kAsinhTable = {
    {{-INF, -P4}, {-INF, -0.}, {-INF, -0.}, {-INF, 0.}, {-INF, 0.}, {-INF, P4}, {-INF, N}},
    {{-INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {-INF, P2}, {N, N}},
    {{-INF, -P2}, {U, U}, {-0., -0.}, {-0., 0.}, {U, U}, {-INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {INF, P2}, {N, N}},
    {{INF, -P4}, {INF, -0.}, {INF, -0.}, {INF, 0.}, {INF, 0.}, {INF, P4}, {INF, N}},
    {{INF, N}, {N, N}, {N, -0.}, {N, 0.}, {N, N}, {INF, N}, {N, N}},
};

// Infinite input gives a zero real part with the sign of the input's real part, and an imaginary
// part of pi/2 with the sign of the input's. For a NaN real part the positive zero is used.
const Table kAtanhTable = {
    {{-0., -P2}, {-0., -P2}, {-0., -P2}, {-0., P2}, {-0., P2}, {-0., P2}, {-0., N}},
    {{-0., -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {-0., P2}, {N, N}},
    {{-0., -P2}, {U, U}, {-0., -0.}, {-0., 0.}, {U, U}, {-0., P2}, {-0., N}},
    {{0., -P2}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {0., P2}, {0., N}},
    {{0., -P2}, {U, U}, {U, U}, {U, U}, {U, U}, {0., P2}, {N, N}},
    {{0., -P2}, {0., -P2}, {0., -P2}, {0., P2}, {0., P2}, {0., P2}, {0., N}},
    {{0., -P2}, {N, N}, {N, N}, {N, N}, {N, N}, {0., P2}, {N, N}},
};

// cosh is even, so negating both parts gives the same result: row 0, column 2 and row 5, column 3
// both hold inf + 0i.
const Table kCoshTable = {
    {{INF, N}, {U, U}, {INF, 0.}, {INF, -0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{N, 0.}, {U, U}, {1., 0.}, {1., -0.}, {U, U}, {N, 0.}, {N, 0.}},
    {{N, 0.}, {U, U}, {1., -0.}, {1., 0.}, {U, U}, {N, 0.}, {N, 0.}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{INF, N}, {U, U}, {INF, -0.}, {INF, 0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {N, N}, {N, 0.}, {N, 0.}, {N, N}, {N, N}, {N, N}},
};

// sinh is odd: row 0, column 2 holds -inf - 0i, and its mirror in row 5, column 3 holds inf + 0i.
const Table kSinhTable = {
    {{INF, N}, {U, U}, {-INF, -0.}, {-INF, 0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{0., N}, {U, U}, {-0., -0.}, {-0., 0.}, {U, U}, {0., N}, {0., N}},
    {{0., N}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {0., N}, {0., N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{INF, N}, {U, U}, {INF, -0.}, {INF, 0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {N, N}, {N, -0.}, {N, 0.}, {N, N}, {N, N}, {N, N}},
};

// An infinite real part gives -1 or 1 whatever the imaginary part is, even when that is infinite
// or NaN.
const Table kTanhTable = {
    {{-1., 0.}, {U, U}, {-1., -0.}, {-1., 0.}, {U, U}, {-1., 0.}, {-1., 0.}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {-0., -0.}, {-0., 0.}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {N, N}, {N, N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{1., 0.}, {U, U}, {1., -0.}, {1., 0.}, {U, U}, {1., 0.}, {1., 0.}},
    {{N, N}, {N, N}, {N, -0.}, {N, 0.}, {N, N}, {N, N}, {N, N}},
};

// Indexed by r and phi, not by the parts of a complex number. A zero r with an infinite or NaN phi
// gives 0 instead of NaN.
const Table kRectTable = {
    {{INF, N}, {U, U}, {-INF, 0.}, {-INF, -0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{0., 0.}, {U, U}, {-0., 0.}, {-0., -0.}, {U, U}, {0., 0.}, {0., 0.}},
    {{0., 0.}, {U, U}, {0., -0.}, {0., 0.}, {U, U}, {0., 0.}, {0., 0.}},
    {{N, N}, {U, U}, {U, U}, {U, U}, {U, U}, {N, N}, {N, N}},
    {{INF, N}, {U, U}, {INF, -0.}, {INF, 0.}, {U, U}, {INF, N}, {INF, N}},
    {{N, N}, {N, N}, {N, 0.}, {N, 0.}, {N, N}, {N, N}, {N, N}},
};

// The first argument selects the row. In the tables for exp, cosh, sinh, tanh and rect an infinite
// row has U cells for a finite nonzero second part, so their users answer that case from the signs
// of sine and cosine before they come here.
C table_entry(const Table& t, double x, double y) { return t[special_type(x)][special_type(y)]; }
bool non_finite(C z) { return !std::isfinite(z.re) || !std::isfinite(z.im); }

// A kernel's result and its error number (0, kDomain or kRange).
struct Out {
    C v;
    int err = 0;
};

// Computes s = sqrt((|x| + |z|) / 2) and d = |y| / (2s), which are the two parts of the root up to
// order and sign. For 3 + 4i: ax is 0.375, the hypot 0.625, their sum 1, so s = 2 and d = 4 / 4 =
// 1, and the root is 2 + 1i.
C c_sqrt(C z) {
    double x = z.re, y = z.im;
    if (non_finite(z)) return table_entry(kSqrtTable, x, y);
    // s would be 0 here and the division below 0 / 0. The real part is +0.0 and the imaginary zero
    // keeps its sign.
    if (x == 0.0 && y == 0.0) return {0.0, y};
    double ax = std::fabs(x), ay = std::fabs(y), s;
    if (ax < DBL_MIN && ay < DBL_MIN) {
        // Parts below the normal range have lost precision, so they are scaled up by 2^53 first.
        // The root of that factor is 2^26.5; scaling back by 2^-27 also supplies the factor
        // 1/sqrt(2) of the formula.
        ax = std::ldexp(ax, 53);
        s = std::ldexp(std::sqrt(ax + std::hypot(ax, std::ldexp(ay, 53))), -27);
    } else {
        // Dividing by 8 keeps the sum from overflowing for huge parts; the factor 2 in front makes
        // up for it, as 2 * sqrt(t / 8) equals sqrt(t / 2).
        ax /= 8.0;
        s = 2.0 * std::sqrt(ax + std::hypot(ax, ay / 8.0));
    }
    double d = ay / (2.0 * s);
    // For negative x the parts change places, which keeps the real part from being negative: -3 +
    // 4i gives 1 + 2i. The sign of y, also of a zero, goes to the imaginary part.
    if (x >= 0.0) return {s, std::copysign(d, y)};
    return {d, std::copysign(s, y)};
}

Out c_exp(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        if (std::isinf(x) && std::isfinite(y) && y != 0.0) {
            // The size is infinite or zero and the angle only sets the signs: exp(inf + 2i) is
            // -inf + inf i, since cos(2) < 0 and sin(2) > 0.
            if (x > 0.0)
                o.v = {std::copysign(INF, std::cos(y)), std::copysign(INF, std::sin(y))};
            else
                o.v = {std::copysign(0.0, std::cos(y)), std::copysign(0.0, std::sin(y))};
        } else {
            o.v = table_entry(kExpTable, x, y);
        }
        // An infinite angle has no direction, which is a domain error. With x = -inf the result is
        // 0 all the same, and a NaN x stays NaN without an error.
        if (std::isinf(y) && (std::isfinite(x) || x == INF)) o.err = kDomain;
        return o;
    }
    if (x > kExpLimit) {
        // exp(x) alone may overflow where the product does not. For 710 + 0.8i, exp(710) is about
        // 2.2e308 and too large, but exp(709) * sin(0.8) * e is about 1.6e308 and fits. kE must be
        // multiplied in last.
        double l = std::exp(x - 1.0);
        o.v = {std::cos(y) * l * kE, std::sin(y) * l * kE};
    } else {
        double l = std::exp(x);
        o.v = {std::cos(y) * l, std::sin(y) * l};
    }
    // Reached with finite input only, so an infinite part here means overflow.
    if (std::isinf(o.v.re) || std::isinf(o.v.im)) o.err = kRange;
    return o;
}

// cosh(x + yi) = cosh(x) cos(y) + i sinh(x) sin(y). The special cases and the scaling follow
// c_exp.
Out c_cosh(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        if (std::isinf(x) && std::isfinite(y) && y != 0.0) {
            double re = std::copysign(INF, std::cos(y)), im = std::copysign(INF, std::sin(y));
            // sinh(x) is negative for x = -inf, which flips the imaginary part alone; cosh is
            // positive on both sides.
            o.v = x > 0.0 ? C{re, im} : C{re, -im};
        } else {
            o.v = table_entry(kCoshTable, x, y);
        }
        // An infinite y is a domain error for infinite x too, unlike in c_exp, because cosh does
        // not vanish at -inf.
        if (std::isinf(y) && !std::isnan(x)) o.err = kDomain;
        return o;
    }
    if (std::fabs(x) > kExpLimit) {
        // x moves by one towards zero, and kE restores the factor afterwards. At this size cosh(x)
        // and sinh(x) are in effect exp(|x|) / 2, so the step changes nothing that a double can
        // show.
        double x1 = x - std::copysign(1.0, x);
        o.v = {std::cos(y) * std::cosh(x1) * kE, std::sin(y) * std::sinh(x1) * kE};
    } else {
        o.v = {std::cos(y) * std::cosh(x), std::sin(y) * std::sinh(x)};
    }
    if (std::isinf(o.v.re) || std::isinf(o.v.im)) o.err = kRange;
    return o;
}

// sinh(x + yi) = sinh(x) cos(y) + i cosh(x) sin(y), built in the same way as c_cosh with the two
// factors swapped.
Out c_sinh(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        if (std::isinf(x) && std::isfinite(y) && y != 0.0) {
            double re = std::copysign(INF, std::cos(y)), im = std::copysign(INF, std::sin(y));
            // Here it is the real part that takes the sign of x.
            o.v = x > 0.0 ? C{re, im} : C{-re, im};
        } else {
            o.v = table_entry(kSinhTable, x, y);
        }
        if (std::isinf(y) && !std::isnan(x)) o.err = kDomain;
        return o;
    }
    if (std::fabs(x) > kExpLimit) {
        double x1 = x - std::copysign(1.0, x);
        o.v = {std::cos(y) * std::sinh(x1) * kE, std::sin(y) * std::cosh(x1) * kE};
    } else {
        o.v = {std::cos(y) * std::sinh(x), std::sin(y) * std::cosh(x)};
    }
    if (std::isinf(o.v.re) || std::isinf(o.v.im)) o.err = kRange;
    return o;
}

Out c_tanh(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        // The imaginary part goes to a zero with the sign of sin(2y), written as 2 sin(y) cos(y).
        if (std::isinf(x) && std::isfinite(y) && y != 0.0)
            o.v = {std::copysign(1.0, x), std::copysign(0.0, 2.0 * std::sin(y) * std::cos(y))};
        else
            o.v = table_entry(kTanhTable, x, y);
        // Only a finite x makes an infinite y an error; for infinite x the table gives a result of
        // size 1.
        if (std::isinf(y) && std::isfinite(x)) o.err = kDomain;
        return o;
    }
    if (std::fabs(x) > kExpLimit) {
        // cosh could overflow here. The real part has reached 1 in size, and the imaginary part is
        // the leading term sin(2y) * 2 * exp(-2|x|), which may shrink to zero without an error.
        o.v = {std::copysign(1.0, x), 4.0 * std::sin(y) * std::cos(y) * std::exp(-2.0 * std::fabs(x))};
        return o;
    }
    double tx = std::tanh(x), ty = std::tan(y), cx = 1.0 / std::cosh(x);
    double t = tx * ty;
    // With tx = tanh(x) and ty = tan(y) the result is (tx (1 + ty^2) + i ty / cosh(x)^2) / (1 +
    // (tx ty)^2). The denominator is at least 1, so it cannot be zero.
    double den = std::fma(t, t, 1.0);
    o.v = {tx * std::fma(ty, ty, 1.0) / den, cx * (cx * (ty / den))};
    return o;
}

C c_asinh(C z) {
    double x = z.re, y = z.im;
    if (non_finite(z)) return table_entry(kAsinhTable, x, y);
    if (std::fabs(x) > kLarge || std::fabs(y) > kLarge) {
        // For huge z the result is close to log(2z). 2|z| could overflow, so the parts are halved
        // and the missing factor 4 is added as 2 ln 2. The same step serves c_acos and c_acosh.
        double re = std::log(std::hypot(x / 2.0, y / 2.0)) + 2.0 * kLn2;
        return {std::copysign(re, x), std::atan2(y, std::fabs(x))};
    }
    // The roots of 1 - iz and 1 + iz. Taking them apart and joining their parts with real
    // functions keeps the precision that squaring z would lose. For z = 1 the difference of
    // products is 1, and the real part is asinh(1).
    C s1 = c_sqrt({1.0 + y, -x});
    C s2 = c_sqrt({1.0 - y, x});
    return {std::asinh(std::fma(s1.re, s2.im, -(s1.im * s2.re))),
            std::atan2(y, std::fma(s1.re, s2.re, -(s2.im * s1.im)))};
}

C c_acos(C z) {
    double x = z.re, y = z.im;
    if (non_finite(z)) return table_entry(kAcosTable, x, y);
    if (std::fabs(x) > kLarge || std::fabs(y) > kLarge) {
        double im = std::fabs(std::log(std::hypot(x / 2.0, y / 2.0)) + 2.0 * kLn2);
        // The imaginary part has the opposite sign of y, as in kAcosTable, and signbit makes that
        // hold for -0.0 too.
        return {std::atan2(std::fabs(y), x), std::signbit(y) ? im : -im};
    }
    // The roots of 1 - z and 1 + z. At z = 0 both are 1, so the real part is 2 * atan2(1, 1) =
    // pi/2.
    C s1 = c_sqrt({1.0 - x, -y});
    C s2 = c_sqrt({1.0 + x, y});
    return {2.0 * std::atan2(s1.re, s2.re), std::asinh(std::fma(s2.re, s1.im, -(s1.re * s2.im)))};
}

C c_acosh(C z) {
    double x = z.re, y = z.im;
    if (non_finite(z)) return table_entry(kAcoshTable, x, y);
    if (std::fabs(x) > kLarge || std::fabs(y) > kLarge)
        return {std::log(std::hypot(x / 2.0, y / 2.0)) + 2.0 * kLn2, std::atan2(y, x)};
    // The roots of z - 1 and z + 1, taken apart so that the branch cut falls in the right place.
    // At -1 + 0i they are sqrt(2) i and 0, so the real part is asinh(0) = 0 and the imaginary part
    // 2 * atan2(sqrt(2), 0) = pi.
    C s1 = c_sqrt({x - 1.0, y});
    C s2 = c_sqrt({x + 1.0, y});
    return {std::asinh(std::fma(s1.re, s2.re, s1.im * s2.im)), 2.0 * std::atan2(s1.im, s2.re)};
}

Out c_atanh(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        o.v = table_entry(kAtanhTable, x, y);
        return o;
    }
    if (x < 0.0) {
        // atanh is odd, so the rest handles x >= 0 only. The recursion is one level deep, since -x
        // is positive, and err is kept because only v is negated.
        o = c_atanh({-x, -y});
        o.v = {-o.v.re, -o.v.im};
        return o;
    }
    double ay = std::fabs(y);
    if (x > kSqrtLarge || ay > kSqrtLarge) {
        // For large z the real part is close to x / |z|^2. h is |z| / 2, hence the 4, and dividing
        // by h twice avoids a square that could overflow.
        double h = std::hypot(x / 2.0, y / 2.0);
        o.v = {x / 4.0 / h / h, std::copysign(P2, y)};
    } else if (x == 1.0 && ay < kSqrtMin) {
        if (ay == 0.0) {
            // The pole at 1: the result is infinite, but finish raises on err and the value is not
            // returned.
            o.v = {INF, y};
            o.err = kDomain;
        } else {
            // Next to the pole, where 1 - x is 0 and y * y would underflow, the general formula
            // would divide by a number that has lost its digits or become zero.
            o.v = {-std::log(std::sqrt(ay) / std::sqrt(std::hypot(ay, 2.0))),
                   std::copysign(std::atan2(2.0, -ay) / 2.0, y)};
        }
    } else {
        // log1p keeps small results exact. For z = 0.5 the quotient is 4 * 0.5 / 0.25 = 8, and
        // log(9) / 4 is about 0.549.
        o.v = {std::log1p(4.0 * x / std::fma(1.0 - x, 1.0 - x, y * y)) / 4.0,
               -std::atan2(-2.0 * y, std::fma(1.0 - x, 1.0 + x, -(y * y))) / 2.0};
    }
    return o;
}

// The natural logarithm; err set for a zero argument.
Out c_log(C z) {
    double x = z.re, y = z.im;
    Out o;
    if (non_finite(z)) {
        o.v = table_entry(kLogTable, x, y);
        return o;
    }
    double ax = std::fabs(x), ay = std::fabs(y), re;
    if (ax > kLarge || ay > kLarge) {
        // Halving keeps hypot from overflowing when both parts are near the largest double; kLn2
        // puts the factor back.
        re = std::log(std::hypot(ax / 2.0, ay / 2.0)) + kLn2;
    } else if (ax < DBL_MIN && ay < DBL_MIN) {
        if (ax > 0.0 || ay > 0.0) {
            // Both parts are below the normal range: they are scaled by 2^53 to regain precision,
            // and 53 ln 2 is taken off again.
            re = std::log(std::hypot(std::ldexp(ax, 53), std::ldexp(ay, 53))) - 53.0 * kLn2;
        } else {
            re = -INF;
            o.err = kDomain;
        }
    } else {
        double h = std::hypot(ax, ay);
        // Near |z| = 1 the logarithm is close to 0 and rounding in h would spoil it. |z|^2 - 1 is
        // computed directly as (am - 1)(am + 1) + an^2: for 0.6 + 0.8i that is -0.36 + 0.36, which
        // is about 0.
        if (0.71 <= h && h <= 1.73) {
            double am = ax > ay ? ax : ay, an = ax > ay ? ay : ax;
            re = std::log1p(std::fma(am - 1.0, am + 1.0, an * an)) / 2.0;
        } else {
            re = std::log(h);
        }
    }
    o.v = {re, std::atan2(y, x)};
    return o;
}

// A complex argument: complex, __complex__, or a real number.
CallResult<C> complex_argument(VirtualMachine& vm, ObjectHeader* o) {
    // Only the exact type is read directly. A subclass may define __complex__, so it goes through
    // the conversion protocol.
    if (is_complex(o) && o->type_obj() == vm.ctx->complex_type)
        return C{payload_unchecked<PyComplex>(o)->re, payload_unchecked<PyComplex>(o)->im};
    DZ_TRY(ComplexConversion c, try_complex_protocol(vm, o));
    if (c.kind == ComplexConversion::Kind::NotANumber)
        return new_type_error_owned(vm, "must be real number, not " + type_short_name(o->type_obj()));
    return C{c.parts.re, c.parts.im};
}

CallResult<C> take_complex_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Two positionals are the module and the argument, which is read in place; every other shape
    // goes through take_object_arg.
    if (args.npos() == 2 && args.kwargs.empty()) return complex_argument(vm, args.args[1]);
    DZ_TRY(OwnedRef x, take_object_arg(vm, args, d));
    return complex_argument(vm, x.get());
}

ObjResult finish(VirtualMachine& vm, const Out& o) {
    // With err set, the value computed by the kernel is dropped.
    if (o.err) return math_error_to_exception(vm, o.err);
    return new_complex(o.v.re, o.v.im);
}

// i * z and back: the trigonometric functions through the hyperbolic ones.
C times_i(C z) { return {-z.im, z.re}; }
// Swapping the parts and negating one is exact. A general product would compute 0 * inf = NaN for
// infinite input and could lose the sign of a zero.
C times_minus_i(C z) { return {z.im, -z.re}; }

// Gives the hand-written functions the one signature that the method table needs.
#define DZ_CMATH_FN(name) \
    ObjResult cmath_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// The trigonometric functions through the hyperbolic ones: f(z) = -i g(iz).
Out c_cos(C z) { return c_cosh(times_i(z)); }
// Only the value is turned back; the error number of the hyperbolic kernel stays in o and is
// reported for the circular function.
Out c_sin(C z) {
    Out o = c_sinh(times_i(z));
    o.v = times_minus_i(o.v);
    return o;
}
Out c_tan(C z) {
    Out o = c_tanh(times_i(z));
    o.v = times_minus_i(o.v);
    return o;
}
// The poles of atan at i and -i map to the ones of c_atanh: i * i = -1, so atan(1j) ends in its
// domain error.
Out c_atan(C z) {
    Out o = c_atanh(times_i(z));
    o.v = times_minus_i(o.v);
    return o;
}
C c_asin(C z) { return times_minus_i(c_asinh(times_i(z))); }

// A one-argument function over a kernel that never fails ...
template <C (*Kernel)(C)>
ObjResult plain_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The kernel is a template argument, so each instance is a plain function whose address fits
    // the method table.
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    C r = Kernel(z);
    return new_complex(r.re, r.im);
}
// ... and over one that reports domain and range errors.
template <Out (*Kernel)(C)>
ObjResult checked_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    return finish(vm, Kernel(z));
}

// log(z, base) is ln z / ln base. Both logarithms are taken before an error is reported, so a zero
// in either place gives the same domain error.
DZ_CMATH_FN(log) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef x = b.required();
    OwnedRef base = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(C z, complex_argument(vm, x.get()));
    Out l1 = c_log(z);
    if (!base) return finish(vm, l1);
    DZ_TRY(C bz, complex_argument(vm, base.get()));
    Out l2 = c_log(bz);
    if (l1.err || l2.err) return math_error_to_exception(vm, kDomain);
    C q;
    // Base 1 has the logarithm 0, which makes the divisor zero.
    if (!complex_quot(l1.v, l2.v, q)) return math_error_to_exception(vm, kDomain);
    return new_complex(q.re, q.im);
}

DZ_CMATH_FN(log10) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    Out o = c_log(z);
    if (o.err) return math_error_to_exception(vm, o.err);
    // kLn10 is real, so dividing the parts one by one is the whole change of base: 4.605 / 2.303
    // gives 2 for z = 100.
    return new_complex(o.v.re / kLn10, o.v.im / kLn10);
}

DZ_CMATH_FN(phase) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    // The C library sets errno on failure and does not reset it on success, so it is cleared
    // first.
    errno = 0;
    double phi = std::atan2(z.im, z.re);
    if (errno != 0) return math_error_to_exception(vm, errno == ERANGE ? kRange : kDomain);
    return new_float(phi);
}

DZ_CMATH_FN(polar) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    double phi = std::atan2(z.im, z.re);
    double r;
    if (std::isfinite(z.re) && std::isfinite(z.im)) {
        r = std::hypot(z.re, z.im);
        // Finite parts can still have an infinite length: 1.5e308 in both gives about 2.1e308, a
        // range error.
        if (std::isinf(r)) return math_error_to_exception(vm, kRange);
    } else if (std::isinf(z.re) || std::isinf(z.im)) {
        // An infinite part decides the length even when the other one is NaN.
        r = INF;
    } else {
        r = N;
    }
    return new_tuple_pair(new_float(r), new_float(phi));
}

DZ_CMATH_FN(rect) {
    DZ_TRY(TwoDoubles v, take_two_float_args(vm, args, d));
    double r = v.a, phi = v.b;
    Out o;
    if (!std::isfinite(r) || !std::isfinite(phi)) {
        if (std::isinf(r) && std::isfinite(phi) && phi != 0.0) {
            double re = std::copysign(INF, std::cos(phi)), im = std::copysign(INF, std::sin(phi));
            // r = -inf turns the direction round, so both signs flip.
            o.v = r > 0.0 ? C{re, im} : C{-re, -im};
        } else {
            o.v = table_entry(kRectTable, r, phi);
        }
        // An infinite angle is an error unless r is 0 or NaN, for which the table already has the
        // answer.
        if (std::isinf(phi) && r != 0.0 && !std::isnan(r)) o.err = kDomain;
    } else if (phi == 0.0) {
        // The product keeps the signs of both zeros: r = -2 and phi = 0.0 give -2 - 0i.
        o.v = {r, r * phi};
    } else {
        o.v = {r * std::cos(phi), r * std::sin(phi)};
    }
    return finish(vm, o);
}

DZ_CMATH_FN(isnan) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    // One NaN part is enough, so a value with an infinite and a NaN part is true for isnan and
    // isinf alike.
    return bool_result(vm, std::isnan(z.re) || std::isnan(z.im));
}
DZ_CMATH_FN(isinf) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    return bool_result(vm, std::isinf(z.re) || std::isinf(z.im));
}
DZ_CMATH_FN(isfinite) {
    DZ_TRY(C z, take_complex_arg(vm, args, d));
    return bool_result(vm, std::isfinite(z.re) && std::isfinite(z.im));
}

// |z| with infinite parts first: inf, then NaN, else hypot.
double complex_abs(C z) {
    // The order matters: an infinite part decides even beside a NaN.
    if (std::isinf(z.re) || std::isinf(z.im)) return INF;
    if (std::isnan(z.re) || std::isnan(z.im)) return N;
    return std::hypot(z.re, z.im);
}

DZ_CMATH_FN(isclose) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    C ab[2];
    for (C& slot : ab) {
        OwnedRef v = b.required();
        if (b.failed()) break;
        CallResult<C> r = complex_argument(vm, v.get());
        if (r.is_err()) {
            // The error is handed to the binder, which returns it from finish() below; the unset
            // slots of ab are not read in that case.
            b.raise(r.take_err());
            break;
        }
        slot = r.take();
    }
    double rel_tol, abs_tol;
    // Read after the positionals. The two tolerances have no initial value, so they may be used
    // only once finish() has succeeded.
    take_tolerances(vm, b, rel_tol, abs_tol);
    DZ_CHECK(b.finish());
    if (rel_tol < 0.0 || abs_tol < 0.0) return new_value_error(vm, "tolerances must be non-negative");
    C a = ab[0], bb = ab[1];
    // Equal infinities have to be accepted here, as their difference would be NaN.
    if (a.re == bb.re && a.im == bb.im) return bool_result(vm, true);
    // Any other infinity is far from everything. Without this test rel_tol * inf would be infinite
    // and accept the pair.
    if (std::isinf(a.re) || std::isinf(a.im) || std::isinf(bb.re) || std::isinf(bb.im))
        return bool_result(vm, false);
    double diff = complex_abs({a.re - bb.re, a.im - bb.im});
    // Being close relative to either number is enough: with rel_tol = 0.01, 100 and 101 differ by
    // 1, which exceeds neither 0.01 * 100 nor 0.01 * 101. A NaN makes each comparison false.
    bool close = diff <= rel_tol * complex_abs(bb) || diff <= rel_tol * complex_abs(a) ||
                 diff <= abs_tol;
    return bool_result(vm, close);
}

#undef DZ_CMATH_FN

// Puts the signature line and its closing "--" in front of the text, for functions that take z
// alone.
#define DZ_DOC1(name, text) name "(z, /)\n--\n\n" text
// Here each kernel is paired with its wrapper: kernels that return Out go through
// checked_function, those that return C through plain_function. The flags have to agree with the
// argument shape that each function binds.
const PyMethodDef kCmathMethods[] = {
    {"phase", &cmath_phase, methflags::O, DZ_DOC1("phase", "Return argument, also known as the phase angle, of a complex.")},
    {"polar", &cmath_polar, methflags::O,
     DZ_DOC1("polar", "Convert a complex from rectangular coordinates to polar coordinates.\n\nr is "
                      "the distance from 0 and phi the phase angle.")},
    {"rect", &cmath_rect, methflags::FASTCALL,
     "rect(r, phi, /)\n--\n\nConvert from polar coordinates to rectangular coordinates."},
    {"isinf", &cmath_isinf, methflags::O,
     DZ_DOC1("isinf", "Checks if the real or imaginary part of z is infinite.")},
    {"isfinite", &cmath_isfinite, methflags::O,
     DZ_DOC1("isfinite", "Return True if both the real and imaginary parts of z are finite, else "
                         "False.")},
    {"isnan", &cmath_isnan, methflags::O,
     DZ_DOC1("isnan", "Checks if the real or imaginary part of z not a number (NaN).")},
    {"exp", &checked_function<c_exp>, methflags::O, DZ_DOC1("exp", "Return the exponential value e**z.")},
    {"sqrt", &plain_function<c_sqrt>, methflags::O, DZ_DOC1("sqrt", "Return the square root of z.")},
    {"sin", &checked_function<c_sin>, methflags::O, DZ_DOC1("sin", "Return the sine of z.")},
    {"asin", &plain_function<c_asin>, methflags::O, DZ_DOC1("asin", "Return the arc sine of z.")},
    {"cos", &checked_function<c_cos>, methflags::O, DZ_DOC1("cos", "Return the cosine of z.")},
    {"acos", &plain_function<c_acos>, methflags::O, DZ_DOC1("acos", "Return the arc cosine of z.")},
    {"log", &cmath_log, methflags::FASTCALL,
     "log(z, base=<unrepresentable>, /)\n--\n\nlog(z[, base]) -> the logarithm of z to the given "
     "base.\n\nIf the base is not specified, returns the natural logarithm (base e) of z."},
    {"log10", &cmath_log10, methflags::O, DZ_DOC1("log10", "Return the base-10 logarithm of z.")},
    {"acosh", &plain_function<c_acosh>, methflags::O,
     DZ_DOC1("acosh", "Return the inverse hyperbolic cosine of z.")},
    {"atan", &checked_function<c_atan>, methflags::O, DZ_DOC1("atan", "Return the arc tangent of z.")},
    {"atanh", &checked_function<c_atanh>, methflags::O,
     DZ_DOC1("atanh", "Return the inverse hyperbolic tangent of z.")},
    {"tan", &checked_function<c_tan>, methflags::O, DZ_DOC1("tan", "Return the tangent of z.")},
    {"tanh", &checked_function<c_tanh>, methflags::O, DZ_DOC1("tanh", "Return the hyperbolic tangent of z.")},
    {"sinh", &checked_function<c_sinh>, methflags::O, DZ_DOC1("sinh", "Return the hyperbolic sine of z.")},
    {"cosh", &checked_function<c_cosh>, methflags::O, DZ_DOC1("cosh", "Return the hyperbolic cosine of z.")},
    {"asinh", &plain_function<c_asinh>, methflags::O,
     DZ_DOC1("asinh", "Return the inverse hyperbolic sine of z.")},
    {"isclose", &cmath_isclose, methflags::FASTCALL | methflags::KEYWORDS,
     "isclose(a, b, *, rel_tol=1e-09, abs_tol=0.0)\n--\n\nDetermine whether two complex numbers "
     "are close in value."},
};
#undef DZ_DOC1
// Catches an entry that was dropped or added by accident; the number has to be changed along with
// the table.
static_assert(std::size(kCmathMethods) == 23);

// Runs on the new module object and stores the constants. The array owns the values until the loop
// is done, and a failed store goes to fatal_fault instead of being returned.
VoidResult cmath_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    const std::pair<const char*, OwnedRef> constants[] = {
        {"e", new_float(kE)},
        {"pi", new_float(P)},
        {"tau", new_float(6.283185307179586)},
        {"inf", new_float(INF)},
        {"nan", new_float(N)},
        {"infj", new_complex(0.0, INF)},
        {"nanj", new_complex(0.0, N)},
    };
    for (const auto& [name, value] : constants)
        if (set_attr(vm, module, intern_str(name), value.get()).is_err())
            fatal_fault("cmath: cannot set a constant");
    return {};
}

}  // namespace

// Joins the name, the method table, the module text and the exec function. The count is taken from
// the table, so it stays in step.
const PyModuleDef kCmathModuleDef = {
    "cmath", kCmathMethods, static_cast<uint32_t>(std::size(kCmathMethods)),
    "This module provides access to mathematical functions for complex\nnumbers.", nullptr,
    &cmath_module_exec};

}  // namespace dz
