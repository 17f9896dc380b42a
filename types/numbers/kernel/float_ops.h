// Float arithmetic kernels with Python's rules: floor division and modulo
// signs, power special cases, the numeric hash of a double, exact comparison
// with integers and rounding.
#pragma once
#include <cstdint>

#include "types/numbers/kernel/num_status.h"

namespace dz {

class BigInt;

// Comparison operators in the order of Python's rich-comparison codes.
enum class NumCompare : uint8_t { Lt, Le, Eq, Ne, Gt, Ge };

// Applies `op` to the three-way result c (-1, 0, 1).
inline bool compare_result(int c, NumCompare op) {
    switch (op) {
        case NumCompare::Lt: return c < 0;
        case NumCompare::Le: return c <= 0;
        case NumCompare::Eq: return c == 0;
        case NumCompare::Ne: return c != 0;
        case NumCompare::Gt: return c > 0;
        case NumCompare::Ge: return c >= 0;
    }
    return false;
}

// Floor quotient and remainder of two doubles (the remainder takes the sign
// of b, a zero remainder too). Either output may be null.
// ZeroDivisionError "division by zero" for a zero divisor of either sign.
NumStatus float_divmod(double a, double b, double* floordiv, double* mod);

// a ** b. A negative base (or -0.0) with a non-integral exponent gives a
// complex result (value, imag) with is_complex set. ZeroDivisionError "zero
// to a negative power"; OverflowError "math range error" when finite
// operands give an infinite power.
struct FloatPowResult {
    NumStatus status;
    double value = 0.0;
    double imag = 0.0;
    bool is_complex = false;
};
FloatPowResult float_pow(double a, double b);

// Python's numeric hash of a double (modulus 2^61-1; ±inf hash to ±314159).
// Returns false for NaN, whose hash is the object's address.
bool hash_double(double x, int64_t& out);

// Exact comparison of a double with an integer (never rounds the integer).
// NaN is unordered: only Ne is true.
bool float_int_compare(double a, const BigInt& b, NumCompare op);
// Three-way exact comparison of a non-NaN double with an integer.
int float_int_cmp(double a, const BigInt& b);

// trunc(x) as an integer: OverflowError "cannot convert float infinity to
// integer" / ValueError "cannot convert float NaN to integer".
NumStatus float_to_int(double x, BigInt& out);

// round(x): to the nearest integer, exact halves to even.
NumStatus float_round_to_int(double x, BigInt& out);
// round(x, ndigits) with ndigits already clamped to 32 bits: correctly
// rounded to a multiple of 10^-ndigits, halves to even. OverflowError
// "overflow occurred during round" when the result is not finite.
NumStatus float_round_digits(double x, int32_t ndigits, double& out);

}  // namespace dz
