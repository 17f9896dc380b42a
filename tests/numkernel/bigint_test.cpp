/*
 * Checks arbitrary-precision integer arithmetic, bit operations, conversions and value handling
 * against fixed expected results. The typical test walks a local table of operands and answers,
 * and failing inputs are checked by the kind and the exact message of the returned status. Simple
 * operations return their result, while those that can fail return a status and write the result
 * through an argument, so the status is checked before the result is read. The cases crowd around
 * the edges where the work changes: the 64-bit limit of inline values, the 53-bit precision of a
 * double, rounding ties and sign changes. The tests share only constant strings and can run in any
 * order.
 */
#include <cmath>
#include <limits>

#include "tests/numkernel/helpers.h"

namespace dz {
namespace {
using test::N;
using test::P2;
using test::Pow10;
using test::S;

// The two ends of the signed 64-bit range, then 2^63, the first value above it, and 2^64. The
// range is lopsided: the magnitude of the minimum is 2^63, which does not fit, so negating it must
// leave the inline form.
const char* kI64Max = "9223372036854775807";
const char* kI64Min = "-9223372036854775808";
const char* k2p63 = "9223372036854775808";
const char* k2p64 = "18446744073709551616";

// Rows step one past either end of the 64-bit range and come back, so a result both grows out of
// the inline form and shrinks into it. 2^64 - 2^64 and (2^100) - (2^100 - 1) have large operands
// and tiny results, which must not stay in the large form.
TEST(BigIntArith, AddSubMulAcrossTheInlineBoundary) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* want;
    } cases[] = {
        {kI64Max, '+', "1", k2p63},
        {kI64Min, '-', "1", "-9223372036854775809"},
        {k2p63, '-', "1", kI64Max},
        {"-9223372036854775809", '+', "1", kI64Min},
        {kI64Min, '*', "-1", k2p63},
        {"4294967296", '*', "4294967296", k2p64},
        {k2p64, '-', k2p64, "0"},
        {k2p64, '*', "-" "18446744073709551616", "-340282366920938463463374607431768211456"},
        {"-3", '*', "7", "-21"},
        {"1267650600228229401496703205376", '+', "-1267650600228229401496703205375", "1"},
    };
    for (const Case& c : cases) {
        BigInt a = N(c.a), b = N(c.b), r;
        if (c.op == '+') r = add(a, b);
        if (c.op == '-') r = sub(a, b);
        if (c.op == '*') {
            ASSERT_TRUE(mul(a, b, r).ok());
        }
        EXPECT_EQ(S(r), c.want) << c.a << c.op << c.b;
        // Results that fit 64 bits are always inline.
        int64_t v;
        // Checked in both directions: get_i64 on the expected value tells whether it fits, and the
        // result must be small exactly then. 2^63 - 1 must come back small, and kI64Max + 1 must
        // not be.
        EXPECT_EQ(r.is_small(), N(c.want).get_i64(v)) << c.want;
    }
}

// Negation crosses the boundary both ways: the minimum becomes the large 2^63, and 2^63 becomes
// the small minimum. invert is -x - 1, so -2^63 - 1 gives 2^63 and 2^64 gives -(2^64 + 1).
TEST(BigIntArith, UnaryOperations) {
    EXPECT_EQ(S(neg(N(kI64Min))), k2p63);
    EXPECT_TRUE(neg(N(k2p63)).is_small());
    EXPECT_EQ(S(abs(N("-18446744073709551616"))), k2p64);
    EXPECT_EQ(S(invert(BigInt(0))), "-1");
    EXPECT_EQ(S(invert(N("-9223372036854775809"))), k2p63);
    EXPECT_EQ(S(invert(N(k2p64))), "-18446744073709551617");
}

// The quotient rounds toward minus infinity and the remainder takes the divisor's sign, so that a
// = q * b + r holds: -7 // 2 is -4 with remainder 1, where C++ division would give -3 and -1. The
// minimum divided by -1 is in the table because its quotient, 2^63, overflows a native division.
// For 2^100 + 1 over -2^64 the exact quotient lies just below -2^36, so q is -2^36 - 1 and r is 1
// - 2^64.
TEST(BigIntArith, FloorDivisionAndModuloSigns) {
    struct Case {
        const char *a, *b, *q, *r;
    } cases[] = {
        {"-7", "2", "-4", "1"},
        {"7", "-2", "-4", "-1"},
        {"-7", "-2", "3", "-1"},
        {"7", "2", "3", "1"},
        {"0", "-3", "0", "0"},
        {"6", "-3", "-2", "0"},
        {kI64Min, "-1", k2p63, "0"},
        {"-18446744073709551616", "3", "-6148914691236517206", "2"},
        {"1267650600228229401496703205376", "-18446744073709551616", "-68719476736", "0"},
        {"1267650600228229401496703205377", "-18446744073709551616", "-68719476737",
         "-18446744073709551615"},
        {"5", "18446744073709551616", "0", "5"},
        {"-5", "18446744073709551616", "-1", "18446744073709551611"},
    };
    for (const Case& c : cases) {
        BigInt q, r, q2, r2;
        ASSERT_TRUE(floor_divmod(N(c.a), N(c.b), &q, &r).ok());
        EXPECT_EQ(S(q), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(S(r), c.r) << c.a << " % " << c.b;
        // Either output may be null when the caller wants just the other one; the answer must not
        // depend on which were asked for.
        ASSERT_TRUE(floor_divmod(N(c.a), N(c.b), &q2, nullptr).ok());
        ASSERT_TRUE(floor_divmod(N(c.a), N(c.b), nullptr, &r2).ok());
        EXPECT_EQ(q2, q);
        EXPECT_EQ(r2, r);
    }
    // A small and a large dividend, as the zero divisor must be caught for both kinds.
    for (const char* a : {"1", k2p64}) {
        BigInt q;
        NumStatus s = floor_divmod(N(a), BigInt(0), &q, nullptr);
        EXPECT_EQ(s.kind, NumError::ZeroDivision);
        EXPECT_EQ(s.message(), "division by zero");
    }
}

// The quotient is rounded once, from the exact value. (2^53 + 1) * 10^30 over 10^30 lies halfway
// between 2^53 and 2^53 + 2 and goes to the even 2^53; adding 1 to that dividend tips it to 2^53 +
// 2. Rounding the operands to double first would lose that last unit. The smallest subnormal is
// 2^-1074, so 3 / 2^1076, three quarters of it, rounds up to it.
TEST(BigIntArith, TrueDivisionIsCorrectlyRounded) {
    const double dmax = std::numeric_limits<double>::max();
    struct Case {
        BigInt a, b;
        double want;
    } cases[] = {
        {BigInt(1), BigInt(3), 1.0 / 3.0},
        {BigInt(-7), BigInt(2), -3.5},
        {P2(53, 1), BigInt(1), 9007199254740992.0},
        // Ties go to the even neighbour, also through the long path.
        {N("9007199254740995000000000000000000000000000000"), Pow10(30), 9007199254740996.0},
        {N("9007199254740993000000000000000000000000000000"), Pow10(30), 9007199254740992.0},
        {N("9007199254740993000000000000000000000000000001"), Pow10(30), 9007199254740994.0},
        {sub(P2(1024), P2(971)), BigInt(1), dmax},
        {Pow10(400), Pow10(399), 10.0},
        {BigInt(1), P2(1074), 5e-324},
        {BigInt(1), P2(1075), 0.0},               // exactly half the smallest subnormal
        {P2(0, 0), add(P2(1075), BigInt(-1)), 5e-324},  // just above half
        {BigInt(3), P2(1076), 5e-324},
        {P2(1100, 1), P2(1100), 1.0},
        {BigInt(1), Pow10(400), 0.0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a call that reports success without writing its output is noticed.
        double d = -1;
        ASSERT_TRUE(true_divide(c.a, c.b, d).ok()) << S(c.a) << " / " << S(c.b);
        EXPECT_EQ(d, c.want) << S(c.a) << " / " << S(c.b);
    }
    // The sign of zero needs signbit, because 0.0 == -0.0. An exact zero dividend gives +0.0 even
    // over a negative divisor, while -1 / 10^400 is a non-zero quotient that underflows and keeps
    // its minus sign.
    double d;
    ASSERT_TRUE(true_divide(BigInt(0), BigInt(-5), d).ok());
    EXPECT_TRUE(d == 0.0 && !std::signbit(d));
    ASSERT_TRUE(true_divide(BigInt(0), BigInt(5), d).ok());
    EXPECT_FALSE(std::signbit(d));
    ASSERT_TRUE(true_divide(BigInt(-1), Pow10(400), d).ok());
    EXPECT_TRUE(d == 0.0 && std::signbit(d));

    for (const BigInt& a : {Pow10(400), add(sub(P2(1024), P2(971)), P2(969)), P2(1024)}) {
        NumStatus s = true_divide(a, BigInt(1), d);
        EXPECT_EQ(s.kind, NumError::Overflow);
        EXPECT_EQ(s.message(), "integer division result too large for a float");
    }
    EXPECT_EQ(true_divide(BigInt(1), BigInt(0), d).message(), "division by zero");
}

// Exponents past 64 bits must still work for the bases 0, 1 and -1, whose powers never grow. For
// -1 just the parity counts: 2^64 + 1 is odd and gives -1, 2^64 is even and gives 1. A
// non-negative exponent leaves is_float false, and the answer is in r.
TEST(BigIntArith, Power) {
    struct Case {
        BigInt a, b;
        const char* want;
    } cases[] = {
        {BigInt(2), BigInt(10), "1024"},
        {BigInt(-3), BigInt(3), "-27"},
        {BigInt(0), BigInt(0), "1"},
        {BigInt(2), BigInt(64), k2p64},
        {BigInt(-2), BigInt(63), kI64Min},
        {BigInt(3), BigInt(40), "12157665459056928801"},
        {BigInt(-1), P2(64, 1), "-1"},
        {BigInt(-1), P2(64), "1"},
        {BigInt(1), P2(70), "1"},
        {BigInt(0), P2(70), "0"},
        {N(k2p64), BigInt(2), "340282366920938463463374607431768211456"},
    };
    for (const Case& c : cases) {
        BigInt r;
        double f;
        bool is_float;
        ASSERT_TRUE(pow(c.a, c.b, r, f, is_float).ok()) << S(c.a) << "**" << S(c.b);
        EXPECT_FALSE(is_float);
        EXPECT_EQ(S(r), c.want) << S(c.a) << "**" << S(c.b);
    }
}

TEST(BigIntArith, PowerNegativeExponentsHugeExponentsAndMemory) {
    BigInt r;
    double f = 0;
    bool is_float;
    // A negative exponent makes the result a float: is_float is set and the answer is in f, so
    // callers must look at the flag before they choose an output.
    ASSERT_TRUE(pow(BigInt(2), BigInt(-1), r, f, is_float).ok());
    EXPECT_TRUE(is_float);
    EXPECT_EQ(f, 0.5);
    ASSERT_TRUE(pow(BigInt(-2), BigInt(-3), r, f, is_float).ok());
    EXPECT_EQ(f, -0.125);

    struct Err {
        BigInt a, b;
        NumError kind;
        const char* text;
    } errors[] = {
        {BigInt(0), BigInt(-1), NumError::ZeroDivision, "zero to a negative power"},
        {Pow10(400), BigInt(-1), NumError::Overflow, "int too large to convert to float"},
        {BigInt(2), P2(64), NumError::Declined, ""},
        {BigInt(-2), P2(100), NumError::Declined, ""},
        // Refused before anything is allocated.
        {BigInt(2), P2(40), NumError::Memory, ""},
        {Pow10(6), Pow10(8), NumError::Memory, ""},
        {P2(1000), BigInt(3000000), NumError::Memory, ""},
    };
    // The size of the exponent decides between two refusals: 2 to the 2^64 is Declined, with no
    // message, while 2 to the 2^40 is a Memory error. The last row would need about 3,000,000,000
    // bits, 1000 for each of 3,000,000 factors. The float path fails earlier for 10^400, which has
    // no double value.
    for (const Err& e : errors) {
        NumStatus s = pow(e.a, e.b, r, f, is_float);
        EXPECT_EQ(s.kind, e.kind) << S(e.a) << "**" << S(e.b);
        EXPECT_EQ(s.message(), e.text);
    }
}

// The result takes the sign of the modulus, and a negative exponent means a power of the inverse.
// 38 * 23 = 874 = 9 * 97 + 1, so the inverse of 38 is 23 modulo 97 and 23 - 97 = -74 modulo -97.
// Modulo 1 the answer is 0 even for exponent 0, where a plain start value of 1 would be wrong.
TEST(BigIntArith, ModularPower) {
    const BigInt p = P2(61, -1);   // a Mersenne prime
    struct Case {
        BigInt a, b, m;
        BigInt want;
    } cases[] = {
        {BigInt(38), BigInt(-1), BigInt(97), BigInt(23)},
        {BigInt(38), BigInt(-1), BigInt(-97), BigInt(-74)},
        {BigInt(-2), BigInt(3), BigInt(5), BigInt(2)},
        {BigInt(2), BigInt(3), BigInt(-5), BigInt(-2)},
        {BigInt(-2), BigInt(3), BigInt(-5), BigInt(-3)},
        {BigInt(4), BigInt(2), BigInt(-4), BigInt(0)},
        {BigInt(5), BigInt(0), BigInt(1), BigInt(0)},
        {BigInt(5), BigInt(0), BigInt(7), BigInt(1)},
        {BigInt(7), BigInt(-2), BigInt(1), BigInt(0)},
        {BigInt(3), sub(p, BigInt(1)), p, BigInt(1)},          // Fermat
        // a^p = a (mod p), and 2^100 = 2^39 (mod 2^61-1).
        {P2(100, 7), p, p, P2(39, 7)},
    };
    for (const Case& c : cases) {
        BigInt r;
        ASSERT_TRUE(pow_mod(c.a, c.b, c.m, r).ok()) << S(c.a) << " " << S(c.b) << " " << S(c.m);
        EXPECT_EQ(r, c.want) << S(c.a) << " " << S(c.b) << " " << S(c.m) << " -> " << S(r);
    }
    // A big inverse: x * x^-1 = 1 (mod p).
    BigInt x = P2(64, 1), inv, prod, rem;
    // 2^64 + 1 is larger than p and leaves 9 modulo p. The inverse is proved by multiplying back,
    // not compared with a constant.
    ASSERT_TRUE(pow_mod(x, BigInt(-1), p, inv).ok());
    ASSERT_TRUE(mul(x, inv, prod).ok());
    ASSERT_TRUE(floor_divmod(prod, p, nullptr, &rem).ok());
    EXPECT_EQ(rem, BigInt(1));

    BigInt r;
    // 2 and 4 share the factor 2, so no inverse exists; this is a Value error, as is the zero
    // modulus below.
    NumStatus s = pow_mod(BigInt(2), BigInt(-1), BigInt(4), r);
    EXPECT_EQ(s.kind, NumError::Value);
    EXPECT_EQ(s.message(), "base is not invertible for the given modulus");
    s = pow_mod(BigInt(3), BigInt(2), BigInt(0), r);
    EXPECT_EQ(s.kind, NumError::Value);
    EXPECT_EQ(s.message(), "pow() 3rd argument cannot be 0");
}

// A right shift floors, so negative values never reach 0: -7 >> 1 is -4, and -5 shifted by 2^40
// stops at -1, where 5 gives 0. Zero may be shifted left by a count of any size in the table, here
// 2^100, since nothing has to be stored.
TEST(BigIntArith, Shifts) {
    struct Case {
        BigInt a;
        bool left;
        BigInt n;
        const char* want;
    } cases[] = {
        {BigInt(1), true, BigInt(64), k2p64},
        {BigInt(-1), true, BigInt(63), kI64Min},
        {BigInt(1), true, BigInt(63), k2p63},
        {BigInt(0), true, P2(100), "0"},
        {BigInt(-3), true, BigInt(2), "-12"},
        {BigInt(-5), false, P2(40), "-1"},
        {BigInt(5), false, P2(40), "0"},
        {N("-18446744073709551616"), false, BigInt(1), kI64Min},
        {N("-18446744073709551617"), false, BigInt(64), "-2"},
        {BigInt(-7), false, BigInt(1), "-4"},
        {BigInt(-1), false, BigInt(100), "-1"},
        {P2(200, 1), false, BigInt(199), "2"},
    };
    for (const Case& c : cases) {
        BigInt r;
        NumStatus s = c.left ? lshift(c.a, c.n, r) : rshift(c.a, c.n, r);
        ASSERT_TRUE(s.ok()) << S(c.a) << (c.left ? " << " : " >> ") << S(c.n);
        EXPECT_EQ(S(r), c.want) << S(c.a) << (c.left ? " << " : " >> ") << S(c.n);
    }
    BigInt r;
    // The count's sign is checked in both directions, with the same message.
    for (bool left : {true, false}) {
        NumStatus s = left ? lshift(BigInt(1), BigInt(-1), r) : rshift(BigInt(1), BigInt(-1), r);
        EXPECT_EQ(s.kind, NumError::Value);
        EXPECT_EQ(s.message(), "negative shift count");
    }
    // Two limits on a left shift: a count of 2^40 is refused as a number, while UINT32_MAX passes
    // that test and fails on memory, its result being 2^32 bits or 512 MiB long.
    NumStatus s = lshift(BigInt(1), P2(40), r);
    EXPECT_EQ(s.kind, NumError::Overflow);
    EXPECT_EQ(s.message(), "the number is too large to convert to int");
    EXPECT_EQ(lshift(BigInt(1), BigInt(int64_t(UINT32_MAX)), r).kind, NumError::Memory);
}

// Negative operands act as if their sign bit ran on for ever. -6 is ...11010 and 3 is ...00011,
// which gives 2 for and, ...11011 = -5 for or, and ...11001 = -7 for xor. -2^64 has bit 64 and all
// above it set, so xor with 2^64 clears that one bit and leaves -2^65, a result wider than either
// operand's magnitude suggests.
TEST(BigIntArith, BitwiseUsesTwosComplement) {
    struct Case {
        BigInt a;
        char op;
        BigInt b;
        BigInt want;
    } cases[] = {
        {BigInt(-6), '&', BigInt(3), BigInt(2)},
        {BigInt(-6), '|', BigInt(3), BigInt(-5)},
        {BigInt(-6), '^', BigInt(3), BigInt(-7)},
        {BigInt(-1), '&', P2(100, 5), P2(100, 5)},
        {neg(P2(64)), '&', P2(64, 5), P2(64)},
        {neg(P2(64)), '^', P2(64), neg(P2(65))},
        {P2(64), '|', BigInt(1), P2(64, 1)},
        {neg(P2(64, 1)), '|', P2(64), BigInt(-1)},
    };
    for (const Case& c : cases) {
        BigInt r = c.op == '&' ? bit_and(c.a, c.b) : c.op == '|' ? bit_or(c.a, c.b) : bit_xor(c.a, c.b);
        EXPECT_EQ(r, c.want) << S(c.a) << c.op << S(c.b) << " -> " << S(r);
    }
}

// compare answers -1, 0 or 1. Between negative values the larger magnitude is the smaller number,
// so -1 ranks above -2^64.
TEST(BigIntQueries, CompareHashAndBits) {
    EXPECT_EQ(compare(N(k2p64), N(kI64Max)), 1);
    EXPECT_EQ(compare(neg(N(k2p64)), N(kI64Min)), -1);
    EXPECT_EQ(compare(BigInt(-1), neg(N(k2p64))), 1);
    EXPECT_EQ(compare(P2(100), P2(100)), 0);
    EXPECT_EQ(compare(P2(100), P2(101)), -1);

    // The hash is the magnitude modulo 2^61 - 1 with the sign put back, and -1 is replaced by -2.
    // Hence 2^64 gives 2^3 = 8, 2^122 + 5 gives 1 + 5 = 6, and -2^61 first gives -1 and so ends as
    // -2. Small and large values must follow the same rule.
    struct HashCase {
        BigInt v;
        int64_t want;
    } hashes[] = {
        {BigInt(-1), -2},       {BigInt(5), 5},           {P2(61, -1), 0},
        {neg(P2(61)), -2},      {P2(61), 1},              {P2(64), 8},
        {neg(P2(64)), -8},      {P2(122, 5), 6},          {P2(63), 4},
        {N(kI64Min), -4},       {P2(61, -2), 2305843009213693950},
    };
    for (const HashCase& h : hashes) EXPECT_EQ(h.v.hash(), h.want) << S(h.v);

    // Both counts are taken from the magnitude, not from two's complement: -256 has 9 bits with
    // one set, and the 64-bit minimum has 64 bits with one set.
    struct BitCase {
        BigInt v;
        uint64_t length, count;
    } bits[] = {
        {BigInt(0), 0, 0},   {BigInt(-256), 9, 1},  {BigInt(-7), 3, 3},
        {N(kI64Min), 64, 1}, {P2(64), 65, 1},       {add(P2(100), P2(64, 1)), 101, 3},
        {P2(64, -1), 64, 64},
    };
    for (const BitCase& b : bits) {
        EXPECT_EQ(b.v.bit_length(), b.length) << S(b.v);
        EXPECT_EQ(b.v.bit_count(), b.count) << S(b.v);
    }
}

TEST(BigIntConvert, NativeIntegers) {
    int64_t i64;
    int32_t i32;
    uint64_t u64;
    uint32_t u32;
    EXPECT_TRUE(N(kI64Min).to_i64(i64).ok());
    EXPECT_EQ(i64, INT64_MIN);
    // One past the maximum. Too large is an Overflow that names the target type, whereas a
    // negative value for an unsigned target is a Value error.
    NumStatus s = P2(63).to_i64(i64);
    EXPECT_EQ(s.kind, NumError::Overflow);
    EXPECT_EQ(s.message(), "Python int too large to convert to type 'i64'");
    s = BigInt(-1).to_u64(u64);
    EXPECT_EQ(s.kind, NumError::Value);
    EXPECT_EQ(s.message(), "can't convert negative number to unsigned");
    s = P2(64).to_u64(u64);
    EXPECT_EQ(s.kind, NumError::Overflow);
    EXPECT_EQ(s.message(), "Python int too large to convert to type 'u64'");
    ASSERT_TRUE(P2(64, -1).to_u64(u64).ok());
    EXPECT_EQ(u64, UINT64_MAX);
    // The 32-bit limits are lopsided as well: 2^31 is refused, -2^31 is accepted.
    EXPECT_EQ(P2(31).to_i32(i32).kind, NumError::Overflow);
    ASSERT_TRUE(neg(P2(31)).to_i32(i32).ok());
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(neg(P2(100)).to_u32(u32).kind, NumError::Value);   // sign tested first
    // The caller can pass the type name that the message shows.
    EXPECT_EQ(P2(32).to_u32(u32, "size_t").message(),
              "Python int too large to convert to type 'size_t'");
    // from_u64 takes a magnitude and a negative flag. 2^63 with the flag set is the 64-bit minimum
    // and must equal the parsed one, while the next row's magnitude is far outside the signed
    // range.
    EXPECT_EQ(BigInt::from_u64(uint64_t(1) << 63, true), N(kI64Min));
    EXPECT_EQ(S(BigInt::from_u64(UINT64_MAX, true)), "-18446744073709551615");
}

// A double keeps 53 bits. Between 2^53 and 2^54 the spacing is 2, so 2^53 + 3 is a tie that goes
// to 2^53 + 4, whose last kept bit is even. At 2^100 the spacing is 2^48: adding 2^47 is a tie and
// stays, and one unit more rounds up, which shows that low bits far below the kept ones still
// count.
TEST(BigIntConvert, ToDoubleRoundsToNearestEven) {
    const double dmax = std::numeric_limits<double>::max();
    struct Case {
        BigInt v;
        double want;
    } cases[] = {
        {P2(53, 1), 9007199254740992.0},
        {P2(53, 3), 9007199254740996.0},
        {P2(54, 3), 18014398509481988.0},
        {P2(64, -1), 18446744073709551616.0},
        {N(kI64Min), -9223372036854775808.0},
        {N(kI64Max), 9223372036854775808.0},
        {add(P2(100), P2(47)), std::ldexp(1.0, 100)},                       // tie, even
        {add(P2(100), P2(47, 1)), std::ldexp(1.0, 100) + std::ldexp(1.0, 48)},
        {add(P2(100), add(P2(48), P2(47))), std::ldexp(1.0, 100) + std::ldexp(1.0, 49)},
        {sub(P2(1024), P2(971)), dmax},
        {neg(sub(P2(1024), P2(971))), -dmax},
    };
    for (const Case& c : cases) {
        double d = 0;
        ASSERT_TRUE(c.v.to_double(d).ok()) << S(c.v);
        EXPECT_EQ(d, c.want) << S(c.v);
    }
    for (const BigInt& v : {P2(1024), add(sub(P2(1024), P2(971)), P2(969)), neg(P2(1100))}) {
        double d;
        NumStatus s = v.to_double(d);
        EXPECT_EQ(s.kind, NumError::Overflow) << S(v);
        EXPECT_EQ(s.message(), "int too large to convert to float");
    }
}

// The fraction is dropped toward zero, so -2.7 gives -2 and not the floor -3. The double 2^63 is
// the first that no longer fits 64 bits, while -2^63 still does.
TEST(BigIntConvert, FromDoubleTruncates) {
    struct Case {
        double d;
        const char* want;
    } cases[] = {{-2.7, "-2"}, {1e20, "100000000000000000000"}, {-0.5, "0"},
                 {9223372036854775808.0, k2p63}, {-9223372036854775808.0, kI64Min},
                 {0x1p100, "1267650600228229401496703205376"}};
    for (const Case& c : cases) {
        BigInt v;
        ASSERT_TRUE(BigInt::from_double(c.d, v).ok());
        EXPECT_EQ(S(v), c.want);
    }
    BigInt v;
    // Infinity and NaN have no integer value, and they differ in kind: Overflow for the first,
    // Value for the second.
    NumStatus s = BigInt::from_double(HUGE_VAL, v);
    EXPECT_EQ(s.kind, NumError::Overflow);
    EXPECT_EQ(s.message(), "cannot convert float infinity to integer");
    s = BigInt::from_double(NAN, v);
    EXPECT_EQ(s.kind, NumError::Value);
    EXPECT_EQ(s.message(), "cannot convert float NaN to integer");
}

// Signed output needs room for the sign bit: 255 fits one unsigned byte but not one signed byte,
// and -2^64 needs 9 bytes because 8 reach only down to -2^63. -129 is 0xff7f in two bytes, written
// 7f ff in little-endian order. Strings with zero bytes are built with an explicit length, since a
// plain literal would end at the first one.
TEST(BigIntConvert, Bytes) {
    struct Case {
        BigInt v;
        size_t length;
        bool little, is_signed;
        std::string want;   // empty with `error` set: expected failure
        const char* error;
    } cases[] = {
        {BigInt(255), 1, false, false, "\xff", nullptr},
        {BigInt(255), 1, false, true, "", "int too big to convert"},
        {BigInt(-128), 1, false, true, "\x80", nullptr},
        {BigInt(-129), 2, true, true, "\x7f\xff", nullptr},
        {BigInt(-1), 1, false, false, "", "can't convert negative int to unsigned"},
        {BigInt(0), 0, false, false, "", nullptr},
        {BigInt(0), 3, false, true, std::string(3, '\0'), nullptr},
        {BigInt(1), 4, true, false, std::string("\x01\0\0\0", 4), nullptr},
        {P2(64), 9, false, false, "\x01" + std::string(8, '\0'), nullptr},
        {neg(P2(64)), 9, false, true, "\xff" + std::string(8, '\0'), nullptr},
        {neg(P2(64)), 8, false, true, "", "int too big to convert"},
        {N(kI64Min), 8, false, true, "\x80" + std::string(7, '\0'), nullptr},
        {P2(63), 8, false, true, "", "int too big to convert"},
        {P2(63), 8, false, false, "\x80" + std::string(7, '\0'), nullptr},
        {neg(P2(70, 1)), 10, true, true, "\xff" + std::string(7, '\xff') + "\xbf\xff", nullptr},
    };
    for (const Case& c : cases) {
        // A null buffer asks just whether the value fits, so a caller can learn of a failure
        // before it has a buffer to fill.
        NumStatus s = c.v.to_bytes(nullptr, c.length, c.little, c.is_signed);
        if (c.error) {
            EXPECT_EQ(s.kind, NumError::Overflow) << S(c.v);
            EXPECT_EQ(s.message(), c.error) << S(c.v);
            continue;
        }
        ASSERT_TRUE(s.ok()) << S(c.v);
        std::string out(c.length, '?');
        ASSERT_TRUE(c.v.to_bytes(reinterpret_cast<unsigned char*>(out.data()), c.length, c.little,
                                 c.is_signed).ok());
        EXPECT_EQ(out, c.want) << S(c.v);
        // And back again.
        BigInt back;
        // Reading back needs the same byte order and signedness; the bytes alone do not tell -1
        // from 255.
        ASSERT_TRUE(BigInt::from_bytes(reinterpret_cast<const unsigned char*>(out.data()), out.size(),
                                       c.little, c.is_signed, back).ok());
        EXPECT_EQ(back, c.v) << S(c.v);
    }
    // Input with more bytes than the value needs: nine ff bytes are -1 when signed and 2^72 - 1
    // when unsigned. In little-endian order ff fe is 0xfeff, and 65279 - 65536 = -257. No bytes at
    // all read as 0.
    struct From {
        std::string bytes;
        bool little, is_signed;
        BigInt want;
    } froms[] = {
        {"\xff\xfe", true, true, BigInt(-257)},
        {"", false, true, BigInt(0)},
        {"\x01\x02", false, false, BigInt(258)},
        {std::string(9, '\xff'), false, true, BigInt(-1)},
        {std::string(9, '\xff'), false, false, P2(72, -1)},
        {"\x80" + std::string(8, '\0'), false, true, neg(P2(71))},
        {std::string(8, '\xff'), true, false, P2(64, -1)},
    };
    for (const From& f : froms) {
        BigInt v;
        ASSERT_TRUE(BigInt::from_bytes(reinterpret_cast<const unsigned char*>(f.bytes.data()),
                                       f.bytes.size(), f.little, f.is_signed, v).ok());
        EXPECT_EQ(v, f.want) << S(v);
    }
}

// Rounds to a multiple of 10^k, with ties going to the even multiple: 1250 gives 1200 and 1350
// gives 1400, while -1251 is past the tie and gives -1300. With k = 0 the value stays. For k =
// 2^40 the power itself could not be built, and the answer must be 0 without trying.
TEST(BigIntArith, RoundToPowerOfTen) {
    struct Case {
        BigInt v;
        uint64_t k;
        BigInt want;
    } cases[] = {
        {BigInt(1234), 2, BigInt(1200)},  {BigInt(1250), 2, BigInt(1200)},
        {BigInt(1350), 2, BigInt(1400)},  {BigInt(-1250), 2, BigInt(-1200)},
        {BigInt(-1251), 2, BigInt(-1300)}, {BigInt(5), 0, BigInt(5)},
        {BigInt(5), 1, BigInt(0)},        {BigInt(15), 1, BigInt(20)},
        {BigInt(96), 1, BigInt(100)},     {P2(64), uint64_t(1) << 40, BigInt(0)},
        {add(Pow10(30), BigInt(5000000000)), 10, Pow10(30)},
        {add(Pow10(30), BigInt(15000000000)), 10, add(Pow10(30), BigInt(20000000000))},
    };
    for (const Case& c : cases) {
        BigInt r;
        ASSERT_TRUE(round_to_power_of_ten(c.v, c.k, r).ok());
        EXPECT_EQ(r, c.want) << S(c.v) << " k=" << c.k << " -> " << S(r);
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using test::P2;

TEST(BigIntArith, OutputsMayAliasInputs) {
    BigInt a = P2(100, 3), b = P2(64);
    // Both outputs overwrite the inputs, so neither may be written while an operand is still
    // needed: (2^100 + 3) / 2^64 is 2^36 with remainder 3.
    ASSERT_TRUE(floor_divmod(a, b, &a, &b).ok());
    EXPECT_EQ(a, P2(36));
    EXPECT_EQ(b, BigInt(3));
    a = P2(70);
    // One object is both factors and the result; writing digits into it during the multiplication
    // would spoil the factors.
    ASSERT_TRUE(mul(a, a, a).ok());
    EXPECT_EQ(a, P2(140));
    // The value shrinks from large to inline while it is also the source.
    ASSERT_TRUE(rshift(a, BigInt(139), a).ok());
    EXPECT_EQ(a, BigInt(2));
    a = P2(80, 1);
    ASSERT_TRUE(lshift(a, BigInt(1), a).ok());
    EXPECT_EQ(a, P2(81, 2));
    BigInt m = P2(61, -1);
    a = P2(65);
    ASSERT_TRUE(pow_mod(a, BigInt(2), m, a).ok());
    EXPECT_EQ(a, BigInt(256));   // 2^130 = 2^8 (mod 2^61 - 1)
    a = sub(P2(64), BigInt(1));
    a = a;   // self-assignment keeps the value
    EXPECT_EQ(a, P2(64, -1));
    // The move empties a, and the swap then gives it the value back, so a large and a small value
    // change places.
    BigInt c(std::move(a));
    EXPECT_EQ(c, P2(64, -1));
    a.swap(c);
    EXPECT_EQ(a, P2(64, -1));
}

// Copies, moves and assignments between every pairing of small and large
// values: each target ends with the source's value and its kind, and a
// moved-from value is a small 0 that can be assigned again.
TEST(BigIntValue, CopyAndMoveAcrossKinds) {
    // Inline values, the 64-bit minimum among them, and large ones of different lengths and both
    // signs. The loops pair each with each, itself included, so a target meets sources of its own
    // kind and of the other.
    const BigInt values[] = {BigInt(0), BigInt(-7), BigInt(INT64_MIN), P2(64), P2(200, -1),
                             sub(BigInt(0), P2(90))};
    for (const BigInt& src : values) {
        for (const BigInt& start : values) {
            BigInt copy = start;
            copy = src;
            EXPECT_EQ(copy, src);
            // Equal values alone would not show a target that kept the wrong form.
            EXPECT_EQ(copy.is_small(), src.is_small());
            BigInt moved_from = src;
            BigInt target = start;
            target = std::move(moved_from);
            EXPECT_EQ(target, src);
            EXPECT_EQ(target.is_small(), src.is_small());
            // Reading after the move is intended here: the emptied object must be a valid inline
            // 0, and the assignment below must be able to fill it again with either kind.
            EXPECT_TRUE(moved_from.is_small());
            EXPECT_TRUE(moved_from.is_zero());
            moved_from = start;
            EXPECT_EQ(moved_from, start);
        }
        // The constructors take another path than the assignments above, as there is no old value
        // to replace.
        BigInt built(src);
        BigInt taken(std::move(built));
        EXPECT_EQ(taken, src);
        EXPECT_TRUE(built.is_zero());
    }
    // A result that fits 64 bits again is held small.
    EXPECT_TRUE(sub(P2(64), P2(64, -1)).is_small());
}

}  // namespace
}  // namespace dz
