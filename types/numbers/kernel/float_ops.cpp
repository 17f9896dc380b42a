// Float arithmetic kernels.
#include "types/numbers/kernel/float_ops.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "types/numbers/kernel/bigint.h"
#include "types/numbers/kernel/complex_ops.h"

namespace dz {

NumStatus float_divmod(double a, double b, double* floordiv, double* mod) {
    if (b == 0.0) return NumStatus::error(NumError::ZeroDivision, msg::kDivisionByZero);
    double m = std::fmod(a, b);
    double div = (a - m) / b;
    if (m != 0.0) {
        if (std::signbit(b) != std::signbit(m)) {
            m += b;
            div -= 1.0;
        }
    } else {
        m = std::copysign(0.0, b);
    }
    double fd;
    if (div != 0.0) {
        fd = std::floor(div);
        if (div - fd > 0.5) fd += 1.0;
    } else {
        fd = std::copysign(0.0, a / b);
    }
    if (floordiv) *floordiv = fd;
    if (mod) *mod = m;
    return kNumOk;
}

FloatPowResult float_pow(double a, double b) {
    FloatPowResult r;
    // A zero base fails for every exponent whose sign bit is set: negative
    // values, -0.0 and negative NaNs alike.
    if (a == 0.0 && std::signbit(b)) {
        r.status = NumStatus::error(NumError::ZeroDivision, msg::kZeroNegativePower);
        return r;
    }
    // A base with its sign bit set (-0.0 included) and a finite non-integral
    // exponent goes complex, however small the fraction.
    if (std::signbit(a) && std::isfinite(b) && b != std::floor(b)) {
        ComplexValue out;
        r.status = complex_pow(ComplexValue{a, 0.0}, ComplexValue{b, 0.0}, out);
        r.value = out.re;
        r.imag = out.im;
        r.is_complex = true;
        return r;
    }
    double c = std::pow(a, b);
    if (std::isinf(c) && std::isfinite(a) && std::isfinite(b)) {
        r.status = NumStatus::error(NumError::Overflow, msg::kMathRange);
        return r;
    }
    r.value = c;
    return r;
}

bool hash_double(double x, int64_t& out) {
    constexpr uint64_t P = (uint64_t(1) << 61) - 1;
    if (std::isnan(x)) return false;
    if (std::isinf(x)) {
        out = x > 0 ? 314159 : -314159;
        return true;
    }
    int e;
    double m = std::frexp(x, &e);
    int64_t sign = 1;
    if (m < 0) {
        sign = -1;
        m = -m;
    }
    uint64_t h = 0;
    while (m != 0.0) {
        h = ((h << 28) & P) | (h >> (61 - 28));
        m *= 268435456.0;   // 2^28
        e -= 28;
        uint64_t y = uint64_t(m);
        m -= double(y);
        h += y;
        if (h >= P) h -= P;
    }
    int ex = e >= 0 ? e % 61 : 61 - 1 - ((-1 - e) % 61);
    if (ex) h = ((h << ex) & P) | (h >> (61 - ex));
    int64_t v = int64_t(h) * sign;
    out = v == -1 ? -2 : v;
    return true;
}

int float_int_cmp(double a, const BigInt& b) {
    if (std::isinf(a)) return a > 0 ? 1 : -1;
    // Signs first: a big integer lies beyond every double below 2^63.
    int sa = (a > 0) - (a < 0), sb = b.sign();
    if (sa != sb) return sa > sb ? 1 : -1;
    double t = std::trunc(a);
    int c;
    if (std::fabs(t) < 9223372036854775808.0) {
        if (!b.is_small()) return -sb;   // |b| >= 2^63 > |t|
        int64_t ti = int64_t(t), bi = b.small_value();
        c = (ti > bi) - (ti < bi);
    } else {
        BigInt tb;
        (void)BigInt::from_double(t, tb);   // t is finite here
        c = compare(tb, b);
    }
    if (c != 0) return c;
    // Equal integer parts: the fraction decides.
    double frac = a - t;
    return (frac > 0) - (frac < 0);
}

bool float_int_compare(double a, const BigInt& b, NumCompare op) {
    if (std::isnan(a)) return op == NumCompare::Ne;
    return compare_result(float_int_cmp(a, b), op);
}

NumStatus float_to_int(double x, BigInt& out) { return BigInt::from_double(x, out); }

NumStatus float_round_to_int(double x, BigInt& out) {
    if (!std::isfinite(x)) return BigInt::from_double(x, out);
    // A value within 2**-52 of a half counts as a tie (so the doubles just
    // above 0.5 in magnitude round to 0) and goes to the even neighbour;
    // anything else rounds to nearest with halves away from zero.
    double t = std::trunc(x);
    double r;
    if (std::fabs(std::fabs(x - t) - 0.5) < 0x1p-52)
        r = std::fmod(t, 2.0) == 0.0 ? t : 2.0 * x - t;
    else
        r = std::round(x);
    return BigInt::from_double(r, out);
}

NumStatus float_round_digits(double x, int32_t ndigits, double& out) {
    if (!std::isfinite(x) || ndigits >= 324) {
        out = x;
        return kNumOk;
    }
    if (ndigits < -308) {
        out = std::copysign(0.0, x);
        return kNumOk;
    }
    char buf[700];
    double r;
    if (ndigits >= 0) {
        // The fixed rendering is correctly rounded from the exact binary value.
        auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
        if (std::from_chars(buf, res.ptr, r).ec != std::errc()) r = HUGE_VAL;
    } else {
        size_t k = size_t(-int64_t(ndigits));
        double t = std::trunc(std::fabs(x));
        auto res = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 0);
        std::string digits(buf, res.ptr);
        if (digits.size() < k + 1) digits.insert(0, k + 1 - digits.size(), '0');
        size_t head_len = digits.size() - k;
        char first_tail = digits[head_len];
        bool up;
        if (first_tail > '5') {
            up = true;
        } else if (first_tail < '5') {
            up = false;
        } else {
            bool later = digits.find_first_not_of('0', head_len + 1) != std::string::npos;
            up = later || std::fabs(x) != t || ((digits[head_len - 1] - '0') & 1);
        }
        digits.resize(head_len);
        if (up) {
            size_t i = head_len;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[i - 1];
        }
        digits.append(k, '0');
        // Only overflow can fail here: the text is a nonzero integer or zero.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), r).ec != std::errc())
            r = HUGE_VAL;
        r = std::copysign(r, x);
    }
    if (!std::isfinite(r)) return NumStatus::error(NumError::Overflow, msg::kRoundOverflow);
    out = r;
    return kNumOk;
}

}  // namespace dz
