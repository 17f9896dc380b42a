// BigInt: the signed arbitrary-precision integer behind every Python int.
//
// Values in the signed 64-bit range are kept inline, so ordinary arithmetic
// never touches GMP; larger values live in a GMP integer. The form is
// canonical: a value that fits 64 bits is never stored in GMP form, so the
// two forms can be compared without normalising.
//
// All operations follow Python's semantics (floor division, two's-complement
// bitwise operations of unbounded width, ...). Failures are returned as a
// NumStatus carrying the Python exception class and message; the operations
// never throw. Results whose size would exceed kMaxBigIntBits are refused
// with MemoryError before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/numbers/kernel/num_status.h"

namespace dz {

// Largest magnitude, in bits, that an operation may produce (128 MiB). Larger
// results are MemoryError, decided before allocating.
inline constexpr uint64_t kMaxBigIntBits = uint64_t(1) << 30;

class BigInt {
public:
    BigInt() noexcept { set_small(0); }
    explicit BigInt(int64_t v) noexcept { set_small(v); }
    // A magnitude with a sign; the most negative 64-bit value and magnitudes
    // up to 2^64 - 1 are both representable.
    static BigInt from_u64(uint64_t magnitude, bool negative = false);
    // Truncates a finite double toward zero. ±inf and NaN are errors
    // (OverflowError / ValueError with the float-to-int texts).
    static NumStatus from_double(double d, BigInt& out);

    BigInt(const BigInt& o);
    BigInt(BigInt&& o) noexcept;
    BigInt& operator=(const BigInt& o);
    BigInt& operator=(BigInt&& o) noexcept;
    ~BigInt() {
        if (big()) release();
    }

    // ---- Queries -----------------------------------------------------------
    bool is_small() const { return !big(); }            // fits signed 64 bits
    int64_t small_value() const { return small_; }      // valid when is_small()
    int sign() const;                                   // -1, 0, 1
    bool is_zero() const { return !big() && small_ == 0; }
    bool is_negative() const { return sign() < 0; }
    bool is_odd() const;
    uint64_t bit_length() const;                        // of |v|; 0 for 0
    uint64_t bit_count() const;                         // one bits of |v|

    // ---- Native conversions ------------------------------------------------
    // "Does not fit" is reported as false, never as a wrapped value.
    bool get_i64(int64_t& out) const;
    bool get_i32(int32_t& out) const;
    bool get_u64(uint64_t& out) const;                  // false for negatives
    bool get_u32(uint32_t& out) const;
    // The same with Python's errors: OverflowError "Python int too large to
    // convert to type '<target>'"; the unsigned forms give ValueError "can't
    // convert negative number to unsigned" for negatives first.
    NumStatus to_i64(int64_t& out, const char* target = "i64") const;
    NumStatus to_i32(int32_t& out, const char* target = "i32") const;
    NumStatus to_u64(uint64_t& out, const char* target = "u64") const;
    NumStatus to_u32(uint32_t& out, const char* target = "u32") const;

    // Nearest double, ties to even. `dir` (optional) receives the direction
    // of the rounding: -1 rounded down in magnitude, 0 exact, 1 up. Values
    // beyond the double range give ±inf here.
    double to_double_rounded(int* dir = nullptr) const;
    // Python's conversion: OverflowError "int too large to convert to float"
    // when the rounded value is infinite, or is the largest finite double
    // while the value lies beyond it.
    NumStatus to_double(double& out) const;

    // ---- Text --------------------------------------------------------------
    // Digits in base 2..36 (lower-case letters) with a leading '-' for
    // negatives; no prefix. Base 10 of 64-bit values avoids GMP.
    std::string to_string(int base = 10) const;
    void append_to(std::string& out, int base = 10) const;
    // Number of decimal digits of |v| (1 for 0), exact.
    uint64_t decimal_digit_count() const;

    // ---- Bytes (int.to_bytes / int.from_bytes) ---------------------------
    // Checks that the value fits `length` bytes (OverflowError "int too big to
    // convert", or "can't convert negative int to unsigned" for a negative
    // value when not signed) and, when `out` is not null, writes exactly
    // `length` bytes there (two's complement for negatives). The caller
    // allocates `out` only after a check with `out` null succeeded.
    NumStatus to_bytes(unsigned char* out, size_t length, bool little_endian,
                       bool is_signed) const;
    static NumStatus from_bytes(const unsigned char* data, size_t n, bool little_endian,
                                bool is_signed, BigInt& out);

    // ---- Hash --------------------------------------------------------------
    // Python's numeric hash: value mod 2^61-1 carrying the value's sign,
    // -1 becoming -2.
    int64_t hash() const;

    // Swaps in O(1).
    void swap(BigInt& o) noexcept;

private:
    friend struct BigIntAccess;
    // Layout of GMP's __mpz_struct; checked against gmp.h in the sources.
    struct Mpz {
        int alloc;
        int size;
        void* d;
    };
    // A small value is held in small_, with z_.d null (small_ never reaches
    // it); a large one is the mpz, whose limb pointer is never null.
    union {
        int64_t small_;
        Mpz z_;
    };

    bool big() const noexcept { return z_.d != nullptr; }
    void set_small(int64_t v) noexcept {
        z_.d = nullptr;
        small_ = v;
    }

    void release() noexcept;
};

// ---- Comparison -------------------------------------------------------------
int compare(const BigInt& a, const BigInt& b);   // -1, 0, 1
inline bool operator==(const BigInt& a, const BigInt& b) { return compare(a, b) == 0; }
inline bool operator==(const BigInt& a, int64_t b) {
    return a.is_small() && a.small_value() == b;
}

// ---- Arithmetic -------------------------------------------------------------
// Exact operations. Sum, difference, negation and invert cannot fail (their
// results are at most one bit longer than an operand).
BigInt add(const BigInt& a, const BigInt& b);
BigInt sub(const BigInt& a, const BigInt& b);
BigInt neg(const BigInt& a);
BigInt abs(const BigInt& a);
BigInt invert(const BigInt& a);   // ~a = -(a + 1)
// MemoryError when the product would exceed kMaxBigIntBits.
NumStatus mul(const BigInt& a, const BigInt& b, BigInt& out);

// Floor quotient and floor remainder (the remainder takes the divisor's
// sign); either output may be null. ZeroDivisionError "division by zero".
NumStatus floor_divmod(const BigInt& a, const BigInt& b, BigInt* q, BigInt* r);
// Correctly rounded a / b (ties to even, subnormals included). 0 / negative
// is -0.0. ZeroDivisionError; OverflowError "integer division result too
// large for a float".
NumStatus true_divide(const BigInt& a, const BigInt& b, double& out);

// pow(a, b) without modulus. For b >= 0 the result is an int in `out`; for
// b < 0 it is a double in `fout` and `is_float` is set. A huge exponent
// (2^64 or more) with a base other than 0, 1, -1 gives NumError::Declined
// (the operator reports unsupported operand types).
NumStatus pow(const BigInt& a, const BigInt& b, BigInt& out, double& fout, bool& is_float);
// pow(a, b, m): ValueError for m = 0 and for a non-invertible base with a
// negative exponent. The result has the sign of m.
NumStatus pow_mod(const BigInt& a, const BigInt& b, const BigInt& m, BigInt& out);

// a << b: ValueError "negative shift count"; OverflowError "the number is
// too large to convert to int" when b does not fit 32 unsigned bits.
NumStatus lshift(const BigInt& a, const BigInt& b, BigInt& out);
// a >> b, floor semantics; ValueError for a negative count.
NumStatus rshift(const BigInt& a, const BigInt& b, BigInt& out);
BigInt bit_and(const BigInt& a, const BigInt& b);
BigInt bit_or(const BigInt& a, const BigInt& b);
BigInt bit_xor(const BigInt& a, const BigInt& b);

// round(a, -k) for k >= 0: half to even to a multiple of 10^k.
NumStatus round_to_power_of_ten(const BigInt& a, uint64_t k, BigInt& out);

// ---- Text conversion --------------------------------------------------------
struct IntParse {
    enum Kind : uint8_t { Ok, InvalidLiteral, BadBase, LimitExceeded, TooLarge };
    Kind kind = Ok;
    int base = 0;             // the base as passed (for InvalidLiteral)
    uint64_t limit = 0;       // for LimitExceeded
    uint64_t digits = 0;      // for LimitExceeded
    // The ValueError message; `repr` is the repr of the converted object
    // (used by InvalidLiteral only).
    std::string message(std::string_view repr) const;
};

// int(text, base): strips tab, LF, FF, CR and space (not VT), one sign,
// base prefixes (base 0 detects them), single underscores between digits.
// `limit` is the digit limit (0 = none); bases that are powers of two are
// exempt. TooLarge (MemoryError) when the value would exceed kMaxBigIntBits.
IntParse int_from_text(std::string_view text, int base, uint64_t limit, BigInt& out);

// The int-to-decimal limit test: ValueError "Exceeds the limit (L digits)
// ..." when |v| has more than `limit` decimal digits (limit 0: no test).
// Values below 1500 bits are never tested.
NumStatus str_digits_check(const BigInt& v, uint64_t limit);

}  // namespace dz
