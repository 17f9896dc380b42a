/*
 * Runs complex products, quotients, powers and mixed real/complex arithmetic on chosen operands
 * and compares the results with expected ones. Where infinities, NaNs or signed zeros matter,
 * expect_same does the comparing; rounded results get a tolerance instead. Division and mixed
 * arithmetic report failure through a bool and powers through a status, and the value goes to an
 * output argument. Success is therefore asserted before an output is read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "types/numbers/kernel/complex_ops.h"

namespace dz {
namespace {

using C = ComplexValue;
const double inf = HUGE_VAL;

// Plain == would reject NaN against NaN and accept 0.0 for -0.0, so a part passes if both values
// are NaN, or if they are equal and share a sign bit. The sign of a NaN is ignored.
void expect_same(C got, C want, const char* what) {
    auto same = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    };
    EXPECT_TRUE(same(got.re, want.re) && same(got.im, want.im))
        << what << ": got (" << got.re << ", " << got.im << ") want (" << want.re << ", " << want.im
        << ")";
}

TEST(ComplexKernels, ProductsAndQuotientsRecoverInfinities) {
    // The textbook formula gives NaN here: inf*1 - inf*0 and inf*0 + inf*1 both contain inf*0. The
    // product must still come out infinite.
    expect_same(complex_prod({inf, inf}, {1, 0}), {inf, inf}, "(inf+infj)*(1+0j)");
    expect_same(complex_prod({2, 3}, {4, -5}), {23, 2}, "(2+3j)*(4-5j)");
    expect_same(complex_prod({inf, NAN}, {NAN, 1}), {NAN, inf}, "(inf+nanj)*(nan+1j)");
    // 1e300 * 1e300 overflows to infinity, so the NaN has to act like a zero: both calls give
    // (-inf, inf).
    expect_same(complex_prod({1e300, 1e300}, {NAN, 1e300}), complex_prod({1e300, 1e300}, {0, 1e300}),
                "overflowing products with a NaN");
    expect_same(complex_prod({NAN, 0}, {1, 0}), {NAN, NAN}, "NaN without infinities stays NaN");

    C q;
    ASSERT_TRUE(complex_quot({1, 1}, {inf, inf}, q));
    expect_same(q, {0, 0}, "(1+1j)/(inf+infj)");
    ASSERT_TRUE(complex_quot({inf, 0}, {1, 0}, q));
    expect_same(q, {inf, NAN}, "(inf+0j)/(1+0j)");
    ASSERT_TRUE(complex_quot({inf, 1}, {NAN, NAN}, q));
    EXPECT_TRUE(std::isnan(q.re) && std::isnan(q.im));
    ASSERT_TRUE(complex_quot({inf, 0}, {1, 1e-320}, q));
    ASSERT_TRUE(complex_quot({1, 2}, {3, 4}, q));
    EXPECT_NEAR(q.re, 0.44, 1e-15);
    EXPECT_NEAR(q.im, 0.08, 1e-15);
    ASSERT_TRUE(complex_quot({1, 0}, {0, 2}, q));
    expect_same(q, {0, -0.5}, "1/2j");
    ASSERT_TRUE(complex_quot({inf, inf}, {1, 2}, q));
    EXPECT_TRUE(std::isinf(q.re) || std::isinf(q.im));
    // A divisor is zero when both parts equal 0, so -0.0 counts too, and the call returns false.
    EXPECT_FALSE(complex_quot({1, 1}, {0, 0}, q));
    EXPECT_FALSE(complex_quot({1, 1}, {-0.0, 0}, q));

    EXPECT_FALSE(real_by_complex_quot(2, {0, 0}, q));
    ASSERT_TRUE(real_by_complex_quot(1, {inf, 0}, q));
    expect_same(q, {0, -0.0}, "1/(inf+0j)");
    ASSERT_TRUE(real_by_complex_quot(1, {inf, inf}, q));
    expect_same(q, {0, -0.0}, "1/(inf+infj)");
    ASSERT_TRUE(real_by_complex_quot(2, {0, 4}, q));
    expect_same(q, {0, -0.5}, "2/4j");
    ASSERT_TRUE(real_by_complex_quot(10, {3, 4}, q));
    EXPECT_NEAR(q.re, 1.2, 1e-15);
    EXPECT_NEAR(q.im, -1.6, 1e-15);
}

TEST(ComplexKernels, Powers) {
    struct Case {
        C z, w, want;
    } exact[] = {
        {{1, 1}, {2, 0}, {0, 2}},
        {{0, 1}, {4, 0}, {1, 0}},
        {{2, 0}, {-1, 0}, {0.5, 0}},
        {{0, 0}, {0, 0}, {1, 0}},
        {{0, 0}, {0.5, 0}, {0, 0}},
        {{5, 5}, {0, 0}, {1, 0}},
        {{1, 1}, {100, 0}, {-0x1p50, 0}},
        {{3, 0}, {0.5, 0}, {std::sqrt(3.0), 0}},
    };
    // (1+1j)**100 is (2j)**50 = -2^50, which a double holds exactly, so no tolerance is used.
    // EXPECT_EQ lets either sign of zero pass.
    for (const Case& c : exact) {
        C r;
        ASSERT_TRUE(complex_pow(c.z, c.w, r).ok());
        EXPECT_EQ(r.re, c.want.re) << c.z.re << "+" << c.z.im << "j ** " << c.w.re;
        EXPECT_EQ(r.im, c.want.im) << c.z.re << "+" << c.z.im << "j ** " << c.w.re;
    }
    // Exponent 101 and 100.5 take the polar form.
    C r;
    // One more factor of (1+1j) turns -2^50 into -2^50 - 2^50j; dividing by 2^50 makes the
    // tolerance relative.
    ASSERT_TRUE(complex_pow({1, 1}, {101, 0}, r).ok());
    EXPECT_NEAR(r.re / 0x1p50, -1.0, 1e-12);
    EXPECT_NEAR(r.im / 0x1p50, -1.0, 1e-12);
    ASSERT_TRUE(complex_pow({-1, 0}, {0.5, 0}, r).ok());
    EXPECT_NEAR(r.re, 0.0, 1e-15);
    EXPECT_NEAR(r.im, 1.0, 1e-15);
    ASSERT_TRUE(complex_pow({0, 1}, {0, 1}, r).ok());   // i**i = e^(-pi/2)
    EXPECT_NEAR(r.re, std::exp(-M_PI / 2), 1e-15);
    EXPECT_NEAR(r.im, 0.0, 1e-15);

    for (C w : {C{-1, 0}, C{0, 1}, C{-0.5, 0}}) {
        NumStatus s = complex_pow({0, 0}, w, r);
        EXPECT_EQ(s.kind, NumError::ZeroDivision) << w.re << "+" << w.im << "j";
        EXPECT_EQ(s.message(), "zero to a negative or complex power");
    }
    // 1e400 is out of double range, and an infinite base is reported as the same overflow instead
    // of returning infinity.
    for (C z : {C{1e200, 0}, C{inf, 0}}) {
        NumStatus s = complex_pow(z, {2, 0}, r);
        EXPECT_EQ(s.kind, NumError::Overflow);
        EXPECT_EQ(s.message(), "complex exponentiation");
    }
    EXPECT_EQ(complex_pow({10, 0}, {400.5, 0}, r).kind, NumError::Overflow);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// A real operand acts on the real part only: the other operand's imaginary
// part keeps its sign and no 0 * inf appears.
TEST(ComplexKernels, MixedModeArithmetic) {
    // op 0 adds, 1 subtracts, 2 multiplies and 3 divides. The im field of an operand flagged as
    // real is only a placeholder.
    struct Case {
        unsigned op;
        C a;
        bool a_real;
        C b;
        bool b_real;
        C want;
        const char* what;
    };
    // 1 - 0j shows the difference: negating the imaginary part gives -0.0, while 0 - 0 would give
    // +0.0.
    const Case cases[] = {
        {1, {1, 0}, true, {0, 0}, false, {1, -0.0}, "1 - 0j"},
        {0, {-0.0, 0}, true, {0, -0.0}, false, {0, -0.0}, "-0.0 + complex(0, -0.0)"},
        {1, {1, -0.0}, false, {1, 0}, true, {0, -0.0}, "complex(1, -0.0) - 1"},
        {2, {2, 0}, true, {inf, 0}, false, {inf, 0}, "2 * complex(inf, 0)"},
        {2, {inf, 1}, false, {2, 0}, true, {inf, 2}, "complex(inf, 1) * 2"},
        {2, {1, 2}, false, {3, 4}, false, {-5, 10}, "(1+2j) * (3+4j)"},
        {3, {1, -0.0}, false, {2, 0}, true, {0.5, -0.0}, "complex(1, -0.0) / 2"},
        {3, {2, 0}, true, {1, 1}, false, {1, -1}, "2 / (1+1j)"},
    };
    for (const Case& c : cases) {
        C got;
        ASSERT_TRUE(complex_mixed_arith(c.op, c.a, c.a_real, c.b, c.b_real, got)) << c.what;
        expect_same(got, c.want, c.what);
    }
    C out;
    EXPECT_FALSE(complex_mixed_arith(3, {1, 1}, false, {0, 0}, true, out));
    EXPECT_FALSE(complex_mixed_arith(3, {1, 0}, true, {0, 0}, false, out));
}

}  // namespace
}  // namespace dz
