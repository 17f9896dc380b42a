// Complex arithmetic kernels.
#include "types/numbers/kernel/complex_ops.h"

#include <cmath>

namespace dz {

namespace {
// Reduces an infinity to 1 and anything else to 0, keeping the sign, so that an infinite operand's
// direction can be used in finite arithmetic.
inline double unit_or_zero(double v) { return std::copysign(std::isinf(v) ? 1.0 : 0.0, v); }
inline double nan_to_zero(double v) { return std::isnan(v) ? std::copysign(0.0, v) : v; }
}  // namespace

ComplexValue complex_prod(ComplexValue z, ComplexValue w) {
    double a = z.re, b = z.im, c = w.re, d = w.im;
    double ac = a * c, bd = b * d, ad = a * d, bc = b * c;
    double x = ac - bd, y = ad + bc;
    // Recovery is tried when both parts are NaN; a result with one NaN part is returned as it is.
    if (!(std::isnan(x) && std::isnan(y))) return {x, y};
    bool recalc = false;
    // (inf+inf i) * (1+0i) first gives NaN in both parts. Here it becomes (1+1i) * (1+0i), and the
    // scaling by HUGE_VAL at the end yields inf+inf i.
    if (std::isinf(a) || std::isinf(b)) {
        a = unit_or_zero(a);
        b = unit_or_zero(b);
        c = nan_to_zero(c);
        d = nan_to_zero(d);
        recalc = true;
    }
    if (std::isinf(c) || std::isinf(d)) {
        c = unit_or_zero(c);
        d = unit_or_zero(d);
        a = nan_to_zero(a);
        b = nan_to_zero(b);
        recalc = true;
    }
    // No operand is infinite, but a partial product overflowed beside a NaN. With a = c = 1e200, b
    // = NaN and d = 1, zeroing the NaN lets both parts come out infinite.
    if (!recalc && (std::isinf(ac) || std::isinf(bd) || std::isinf(ad) || std::isinf(bc))) {
        a = nan_to_zero(a);
        b = nan_to_zero(b);
        c = nan_to_zero(c);
        d = nan_to_zero(d);
        recalc = true;
    }
    if (!recalc) return {x, y};
    return {HUGE_VAL * (a * c - b * d), HUGE_VAL * (a * d + b * c)};
}

bool complex_quot(ComplexValue z, ComplexValue w, ComplexValue& out) {
    double a = z.re, b = z.im, c = w.re, d = w.im;
    double abs_c = std::fabs(c), abs_d = std::fabs(d);
    double re, im;
    // Dividing by the larger component keeps the ratio r within 1 in magnitude and avoids forming
    // c*c + d*d, which could overflow. For 1 / (3+4i), r = 0.75 and den = 6.25, giving 0.12-0.16i.
    if (abs_c >= abs_d) {
        // abs_c is the larger or equal one here, so zero means that both components are zero.
        if (abs_c == 0.0) return false;
        double r = d / c, den = c + d * r;
        re = (a + b * r) / den;
        im = (b - a * r) / den;
    } else if (abs_c <= abs_d) {
        double r = c / d, den = d + c * r;
        re = (a * r + b) / den;
        im = (b * r - a) / den;
    } else {
        re = im = NAN;
    }
    if (std::isnan(re) && std::isnan(im)) {
        // An infinite dividend over a finite divisor is rebuilt as infinity, and a finite one over
        // an infinite divisor as signed zero. Infinity over infinity stays NaN.
        if ((std::isinf(a) || std::isinf(b)) && std::isfinite(c) && std::isfinite(d)) {
            double a1 = unit_or_zero(a), b1 = unit_or_zero(b);
            re = HUGE_VAL * (a1 * c + b1 * d);
            im = HUGE_VAL * (b1 * c - a1 * d);
        } else if (std::isfinite(a) && std::isfinite(b) && (std::isinf(c) || std::isinf(d))) {
            double c1 = unit_or_zero(c), d1 = unit_or_zero(d);
            re = 0.0 * (a * c1 + b * d1);
            im = 0.0 * (b * c1 - a * d1);
        }
    }
    out = {re, im};
    return true;
}

// The dividend has no imaginary part at all, rather than a zero one, which affects signed zeros: 1
// / (1+0i) has imaginary part -0.0 here but 0.0 through complex_quot.
bool real_by_complex_quot(double x, ComplexValue w, ComplexValue& out) {
    double c = w.re, d = w.im;
    double abs_c = std::fabs(c), abs_d = std::fabs(d);
    double re, im;
    if (abs_c >= abs_d) {
        if (abs_c == 0.0) return false;
        double r = d / c, den = c + d * r;
        re = x / den;
        im = -(x * r) / den;
    } else if (abs_c <= abs_d) {
        double r = c / d, den = d + c * r;
        re = x * r / den;
        im = -x / den;
    } else {
        re = im = NAN;
    }
    if (std::isnan(re) && std::isnan(im) && std::isfinite(x) && (std::isinf(c) || std::isinf(d))) {
        double c1 = unit_or_zero(c), d1 = unit_or_zero(d);
        re = x * c1 * 0.0;
        im = x * (-d1) * 0.0;
    }
    out = {re, im};
    return true;
}

ComplexValue complex_powu(ComplexValue z, uint64_t n) {
    ComplexValue r{1.0, 0.0}, p = z;
    // Walks the bits of n from the lowest while p holds z^mask: n = 5 multiplies z by z^4. The
    // mask > 0 test ends the loop when the top bit is shifted out; n = 0 returns 1.
    for (uint64_t mask = 1; mask > 0 && mask <= n; mask <<= 1) {
        if (n & mask) r = complex_prod(r, p);
        p = complex_prod(p, p);
    }
    return r;
}

NumStatus complex_pow(ComplexValue z, ComplexValue w, ComplexValue& out) {
    const double a = z.re, b = z.im, c = w.re, d = w.im;
    auto zero_error = [] {
        return NumStatus::error(NumError::ZeroDivision, msg::kZeroNegOrComplexPower);
    };
    ComplexValue r;
    // Small whole exponents use repeated multiplication instead of logarithms and angles. The
    // range test also keeps the conversion to int defined.
    if (d == 0.0 && std::fabs(c) <= 100.0 && c == std::floor(c)) {
        int n = int(c);
        if (n >= 1) {
            r = complex_powu(z, uint64_t(n));
        } else if (!complex_quot(ComplexValue{1.0, 0.0}, complex_powu(z, uint64_t(-n)), r)) {
            return zero_error();
        }
    } else if (a == 0.0 && b == 0.0) {
        if (c < 0.0 || d != 0.0) return zero_error();
        r = c == 0.0 ? ComplexValue{1.0, 0.0} : ComplexValue{0.0, 0.0};
    } else if (c == 0.0 && d == 0.0) {
        r = {1.0, 0.0};
    } else {
        // Polar form: the length is |z|^c * e^(-at*d) and the angle at*c + d*ln|z|. For i**i the
        // length is e^(-pi/2), about 0.208, and the angle is 0.
        double vabs = std::hypot(a, b);
        double len = std::pow(vabs, c);
        double at = std::atan2(b, a);
        double phase = at * c;
        if (d != 0.0) {
            len *= std::exp(-at * d);
            phase += d * std::log(vabs);
        }
        r = {len * std::cos(phase), len * std::sin(phase)};
    }
    if (std::isinf(r.re) || std::isinf(r.im))
        return NumStatus::error(NumError::Overflow, msg::kComplexExponentiation);
    out = r;
    return kNumOk;
}

}  // namespace dz

namespace dz {

bool complex_mixed_arith(unsigned op, ComplexValue a, bool a_real, ComplexValue b, bool b_real,
                         ComplexValue& out) {
    switch (op) {
        case 0:
            // The part a real operand lacks is left out instead of added as 0.0, which would turn
            // an imaginary -0.0 into 0.0.
            out = {a.re + b.re, a_real ? b.im : b_real ? a.im : a.im + b.im};
            return true;
        case 1:
            out = {a.re - b.re, a_real ? -b.im : b_real ? a.im : a.im - b.im};
            return true;
        case 2:
            // Scaling each part avoids 0 * inf: 2 * (inf+1i) is inf+2i, where complex_prod would
            // give a NaN imaginary part.
            if (a_real) out = {a.re * b.re, a.re * b.im};
            else if (b_real) out = {a.re * b.re, a.im * b.re};
            else out = complex_prod(a, b);
            return true;
        default:
            if (b_real) {
                if (b.re == 0.0) return false;
                out = {a.re / b.re, a.im / b.re};
                return true;
            }
            return a_real ? real_by_complex_quot(a.re, b, out) : complex_quot(a, b, out);
    }
}

}  // namespace dz
