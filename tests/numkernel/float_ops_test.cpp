/*
 * Checks floor division, powers, hashing, comparison with big integers and rounding on doubles,
 * mostly by looping over tables of operands and expected results. Division and digit rounding also
 * compare std::signbit, because == cannot tell 0.0 from -0.0. Big integers built from doubles
 * serve as the reference for hashing and for comparison near 1e300.
 */
#include <cmath>
#include <limits>

#include "tests/numkernel/helpers.h"
#include "types/numbers/kernel/float_ops.h"

namespace dz {
namespace {
using test::N;
using test::P2;
using test::Pow10;
using test::S;

TEST(FloatOps, FloorDivisionAndModuloSigns) {
    // The quotient is floored, not truncated, and the remainder takes the divisor's sign: -7 / 2
    // is -3.5, which floors to -4 and leaves -7 + 8 = 1. The double 0.1 lies slightly above one
    // tenth, so ten of them exceed 1.0 and 1.0 // 0.1 is 9. For -1e-300 and 1e300 the remainder
    // rounds up to the divisor itself.
    struct Case {
        double a, b, floordiv, mod;
    } cases[] = {
        {-7.0, 2.0, -4.0, 1.0},   {7.0, -2.0, -4.0, -1.0}, {-7.0, -2.0, 3.0, -1.0},
        {7.5, 2.0, 3.0, 1.5},     {-0.0, 5.0, -0.0, 0.0},  {0.0, -5.0, -0.0, -0.0},
        {1.0, 0.1, 9.0, 0.09999999999999995}, {-1e-300, 1e300, -1.0, 1e300},
    };
    for (const Case& c : cases) {
        double q, m;
        ASSERT_TRUE(float_divmod(c.a, c.b, &q, &m).ok());
        EXPECT_EQ(q, c.floordiv) << c.a << " // " << c.b;
        EXPECT_EQ(std::signbit(q), std::signbit(c.floordiv)) << c.a << " // " << c.b;
        EXPECT_EQ(m, c.mod) << c.a << " % " << c.b;
        EXPECT_EQ(std::signbit(m), std::signbit(c.mod)) << c.a << " % " << c.b;
    }
    for (double zero : {0.0, -0.0}) {
        double q;
        NumStatus s = float_divmod(1.0, zero, &q, nullptr);
        EXPECT_EQ(s.kind, NumError::ZeroDivision);
        EXPECT_EQ(s.message(), "division by zero");
    }
}

TEST(FloatOps, PowerSpecialCases) {
    const double inf = HUGE_VAL;
    struct Ok {
        double a, b, want;
    } oks[] = {
        {-8.0, 2.0, 64.0}, {inf, 2.0, inf},     {2.0, -1.0, 0.5},   {0.0, 0.0, 1.0},
        {-2.0, 3.0, -8.0},  {2.0, -inf, 0.0},
        {-8.0, inf, inf},  {1.0, std::nan(""), 1.0},
    };
    for (const Ok& o : oks) {
        FloatPowResult r = float_pow(o.a, o.b);
        ASSERT_TRUE(r.status.ok()) << o.a << " ** " << o.b;
        EXPECT_FALSE(r.is_complex) << o.a << " ** " << o.b;
        EXPECT_EQ(r.value, o.want) << o.a << " ** " << o.b;
    }
    FloatPowResult r = float_pow(0.0, -1.0);
    EXPECT_EQ(r.status.kind, NumError::ZeroDivision);
    EXPECT_EQ(r.status.message(), "zero to a negative power");
    EXPECT_EQ(float_pow(-0.0, -inf).status.kind, NumError::ZeroDivision);
    // The exponent's sign bit decides: -0.0 and a negative NaN fail too.
    EXPECT_EQ(float_pow(0.0, -0.0).status.kind, NumError::ZeroDivision);
    EXPECT_EQ(float_pow(-0.0, -std::nan("")).status.kind, NumError::ZeroDivision);
    EXPECT_TRUE(float_pow(0.0, std::nan("")).status.ok());
    // A base of -0.0 counts as negative.
    r = float_pow(-0.0, 0.5);
    ASSERT_TRUE(r.status.ok());
    EXPECT_TRUE(r.is_complex);
    // Finite operands whose power leaves the double range are an error, while the infinite base in
    // the table above returns infinity with an ok status.
    r = float_pow(10.0, 400.0);
    EXPECT_EQ(r.status.kind, NumError::Overflow);
    EXPECT_EQ(r.status.message(), "math range error");

    // A negative base with a fractional exponent goes complex, however small
    // the fraction.
    for (double b : {1.0 / 3.0, 1e-20, 2.5}) {
        r = float_pow(-8.0, b);
        ASSERT_TRUE(r.status.ok());
        EXPECT_TRUE(r.is_complex) << b;
    }
    // The principal cube root is wanted, not -2: magnitude 2 at an angle of 60 degrees gives 1 +
    // sqrt(3)j.
    r = float_pow(-8.0, 1.0 / 3.0);
    EXPECT_NEAR(r.value, 1.0, 1e-12);
    EXPECT_NEAR(r.imag, std::sqrt(3.0), 1e-12);
}

TEST(FloatOps, HashMatchesIntegers) {
    // The finite values fit arithmetic modulo 2^61 - 1, where 2^61 is 1: 2^64 becomes 2^3 = 8, and
    // one half becomes 2^60, as twice that is again 1. -1.0 is special and maps to -2.
    struct Case {
        double x;
        int64_t want;
    } cases[] = {
        {1.0, 1}, {0.5, 1152921504606846976}, {-1.0, -2}, {0.0, 0}, {-0.0, 0},
        {HUGE_VAL, 314159}, {-HUGE_VAL, -314159}, {0x1p64, 8}, {-0x1p64, -8}, {1.5, 1152921504606846977},
    };
    for (const Case& c : cases) {
        int64_t h;
        ASSERT_TRUE(hash_double(c.x, h));
        EXPECT_EQ(h, c.want) << c.x;
    }
    int64_t h;
    EXPECT_FALSE(hash_double(std::nan(""), h));
    // Integral doubles hash like the equal int, also far beyond 64 bits.
    for (double x : {1e300, -1e300, 0x1p200, 123456789.0, -0x1p63, 0x1p61, 1e16}) {
        // Equal numbers of different types need the same hash to act as one hash table key, so
        // BigInt's own hash is the reference.
        BigInt v;
        ASSERT_TRUE(BigInt::from_double(x, v).ok());
        ASSERT_TRUE(hash_double(x, h));
        EXPECT_EQ(h, v.hash()) << x;
    }
}

TEST(FloatOps, ExactComparisonWithIntegers) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        double a;
        BigInt b;
        int want;
    } cases[] = {
        {0x1p53, P2(53), 0},
        {0x1p53, P2(53, 1), -1},   // the int rounds to the same double
        {inf, Pow10(400), 1},
        {-inf, neg(Pow10(400)), -1},
        {1e308, Pow10(400), -1},
        {-1e308, neg(Pow10(400)), 1},
        {-0.5, BigInt(0), -1},
        {0.5, BigInt(0), 1},
        {-0.0, BigInt(0), 0},
        {-1.5, BigInt(-1), -1},
        {-1.5, BigInt(-2), 1},
        {1e20, N("100000000000000000000"), 0},
        {0x1p63, P2(63), 0},
        {-0x1p63, BigInt(INT64_MIN), 0},
        {9.3e18, P2(63), 1},
        {0x1p64, P2(64, -1), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_int_cmp(c.a, c.b), c.want) << c.a << " vs " << S(c.b);
        EXPECT_EQ(float_int_compare(c.a, c.b, NumCompare::Eq), c.want == 0);
        EXPECT_EQ(float_int_compare(c.a, c.b, NumCompare::Ge), c.want >= 0);
    }
    // Neighbours of a huge integral double.
    BigInt e300;
    // Doubles near 1e300 are about 1.5e284 apart, so e300 + 1 and e300 - 1 both round back to
    // 1e300. Converting the integer to a double would report equality, so the comparison has to be
    // made on exact values.
    ASSERT_TRUE(BigInt::from_double(1e300, e300).ok());
    EXPECT_EQ(float_int_cmp(1e300, e300), 0);
    EXPECT_EQ(float_int_cmp(1e300, add(e300, BigInt(1))), -1);
    EXPECT_EQ(float_int_cmp(1e300, sub(e300, BigInt(1))), 1);
    EXPECT_EQ(float_int_cmp(-1e300, neg(add(e300, BigInt(1)))), 1);
    // NaN is unordered, so even Le, Ge and Eq are false and only Ne holds.
    for (NumCompare op : {NumCompare::Lt, NumCompare::Le, NumCompare::Eq, NumCompare::Gt, NumCompare::Ge})
        EXPECT_FALSE(float_int_compare(nan, BigInt(0), op));
    EXPECT_TRUE(float_int_compare(nan, BigInt(0), NumCompare::Ne));
}

TEST(FloatOps, RoundToInt) {
    struct Case {
        double x;
        int64_t want;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {-0.5, 0},
                 {0.5000000000000001, 0}, {-0.5000000000000001, 0}, {2.4999999999999996, 2}, {1.5000000000000002, 2}, {-3.7, -4}, {1e15 + 0.5, 1000000000000000}};
    for (const Case& c : cases) {
        BigInt v;
        ASSERT_TRUE(float_round_to_int(c.x, v).ok());
        EXPECT_EQ(v, BigInt(c.want)) << c.x;
    }
    BigInt v;
    EXPECT_EQ(float_round_to_int(HUGE_VAL, v).message(), "cannot convert float infinity to integer");
    EXPECT_EQ(float_round_to_int(std::nan(""), v).message(), "cannot convert float NaN to integer");
}

TEST(FloatOps, RoundToDigits) {
    // A negative nd rounds left of the decimal point. Ties go to the even digit: 1235 gives 1240
    // and 1225 gives 1220. 2.675 is no tie, since the stored double lies just below it. An nd far
    // outside the range of x's digits returns x unchanged or a zero with its sign.
    struct Case {
        double x;
        int32_t nd;
        double want;
    } cases[] = {
        {2.675, 2, 2.67},     {0.125, 2, 0.12},      {0.375, 2, 0.38},   {1234.5, -1, 1230.0},
        {1235.0, -1, 1240.0}, {1225.0, -1, 1220.0},  {1225.5, -1, 1230.0}, {5.0, -1, 0.0},
        {15.0, -1, 20.0},     {1.5, 400, 1.5},       {1e300, -400, 0.0}, {-1e300, -400, -0.0},
        {-1234.5, -1, -1230.0}, {0.5, 0, 0.0},       {1.5, 0, 2.0},      {99.5, -2, 100.0},
        {-0.4, 0, -0.0},      {1.5, INT32_MAX, 1.5}, {3.0, INT32_MIN, 0.0}, {1e-320, 322, 1e-320},
    };
    for (const Case& c : cases) {
        // Starting from 42, which no row expects, exposes a call that succeeds without writing r.
        double r = 42;
        ASSERT_TRUE(float_round_digits(c.x, c.nd, r).ok()) << c.x << " " << c.nd;
        EXPECT_EQ(r, c.want) << c.x << " " << c.nd;
        EXPECT_EQ(std::signbit(r), std::signbit(c.want)) << c.x << " " << c.nd;
    }
    double r;
    // The nearest multiple of 1e308 is 2e308, above the largest double.
    NumStatus s = float_round_digits(1.7e308, -308, r);
    EXPECT_EQ(s.kind, NumError::Overflow);
    EXPECT_EQ(s.message(), "overflow occurred during round");
    // Infinity passes through unchanged here, although float_round_to_int rejects it.
    ASSERT_TRUE(float_round_digits(HUGE_VAL, 2, r).ok());
    EXPECT_EQ(r, HUGE_VAL);
}

}  // namespace
}  // namespace dz
