/*
 * Checks both directions between doubles and text: parsing float literals, and writing shortest,
 * positional, complex, fixed, exponent and general forms. The parsers return a bool and fill a
 * double; the fixed, exponent and general formatters return a status and fill a caller's string.
 * The repr tests join the two halves by parsing the printed text again and comparing bits, so a
 * fault in either one can make them fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "types/numbers/kernel/float_text.h"

namespace dz {
namespace {

// Comparing bytes tells 0.0 from -0.0, which == does not. NaNs could differ in payload, so they
// are checked with std::isnan instead.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FloatParse, AcceptsFloatLiterals) {
    const double inf = HUGE_VAL;
    // Out-of-range values are not parse errors: they become infinity or zero with the text's sign,
    // even when the exponent itself exceeds 32 bits. Underscores between digits are dropped, so
    // 1_0e1_0 is 10e10 = 1e11.
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"1_000.5", 1000.5},
        {"1_0e1_0", 1e11},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.5e-3", -0.0005},
        {"+1.5E+2", 150.0},
        {"0.1", 0.1},
        {"INFINITY", inf},
        {"-Inf", -inf},
        {"+inf", inf},
        {"1e999999999999", inf},
        {"1e-999999999999", 0.0},
        {"-1e-999999999999", -0.0},
        {"1e308", 1e308},
        {"1e309", inf},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1.7976931348623159e308", inf},
        {"5e-324", 5e-324},
        {"2.4703282292062328e-324", 5e-324},   // just above half the smallest subnormal
        {"2.4703282292062327e-324", 0.0},      // just below
        {"2.5e-320", 2.5e-320},
        {"0.000000000000000000000000000001e30", 1.0},
        {"0000123.4500", 123.45},
        {"9007199254740993", 9007199254740992.0},   // tie to even
        {"-0", -0.0},
        {"0e5", 0.0},
        {"100000000000000000000000000000000000000000000000000e-50", 1.0},
    };
    for (const Case& c : cases) {
        double d = 12345;
        ASSERT_TRUE(parse_float_text(c.text, d)) << c.text;
        EXPECT_TRUE(same_bits(d, c.want)) << c.text << " -> " << d;
    }
    double d;
    ASSERT_TRUE(parse_float_text("nAn", d));
    EXPECT_TRUE(std::isnan(d) && !std::signbit(d));
    ASSERT_TRUE(parse_float_text("-nan", d));
    EXPECT_TRUE(std::isnan(d) && std::signbit(d));
}

TEST(FloatParse, LongTextsRoundCorrectly) {
    // 2^53 + 1 is a tie that goes down; any nonzero digit far to the right
    // breaks the tie upwards.
    std::string text = "9007199254740993." + std::string(1000, '0');
    double d;
    ASSERT_TRUE(parse_float_text(text, d));
    EXPECT_EQ(d, 9007199254740992.0);
    text += "1";
    ASSERT_TRUE(parse_float_text(text, d));
    EXPECT_EQ(d, 9007199254740994.0);
    // The digits alone mean 1e-401, which underflows, and 1e400 alone overflows; only their
    // combination, 1e-1, fits a double.
    std::string small = "0." + std::string(400, '0') + "1e400";
    ASSERT_TRUE(parse_float_text(small, d));
    EXPECT_EQ(d, 0.1);
}

TEST(FloatParse, RejectsMalformedText) {
    // An underscore needs a digit on both sides, the number and any exponent need at least one
    // digit, and nothing may follow. Spaces are rejected here because trimming belongs to
    // parse_float_bytes.
    const char* bad[] = {"_1",  "1_",  "1__0", "1_.5", "1._5", "1e_5", "+_1",     ".",
                         "e5",  "1e",  "1e+",  "infinit", "nan0", "",   "+",      " 1",
                         "1 ",  "0x10", "1.5.2", "--1", "in f", "1e5.0", "infinityy", "-"};
    for (const char* t : bad) {
        double d;
        EXPECT_FALSE(parse_float_text(t, d)) << t;
    }
}

TEST(FloatParse, WhitespaceTrimming) {
    double d;
    EXPECT_TRUE(parse_float_bytes(" \t1.5\n\r\f", d));
    EXPECT_EQ(d, 1.5);
    // Vertical tab is not among the trimmed characters, and neither are the non-ASCII bytes below.
    // The literal is split because a \x escape takes in every hex digit after it and would swallow
    // the 1.
    EXPECT_FALSE(parse_float_bytes("\x0b" "1.5", d));
    EXPECT_FALSE(parse_float_bytes("\xe3\x80\x80" "1.5", d));
}

TEST(FloatRepr, ShortestRoundTripInPythonLayout) {
    // Decimal exponents from -4 to 15 print positionally, with .0 added to whole numbers; others
    // use an exponent of at least two digits. So 1e15 is written out but 1e16 is 1e+16, and 0.0001
    // stays while 0.00001 becomes 1e-05.
    struct Case {
        double x;
        const char* want;
    } cases[] = {
        {0.1, "0.1"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {1e22, "1e+22"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {2.0 / 3.0, "0.6666666666666666"},
        {0.3, "0.3"},
        {100.0, "100.0"},
        {-1.5, "-1.5"},
        {123.456, "123.456"},
        {1234.5678, "1234.5678"},
        {12345678.0, "12345678.0"},
        {0.00012345, "0.00012345"},
        {-0.001, "-0.001"},
        {1e-300, "1e-300"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_repr(c.x), c.want);
        // Every finite repr reads back to the same double.
        double back;
        // A negative NaN prints as nan and loses its sign bit, so the bit comparison is kept to
        // finite values.
        if (std::isfinite(c.x)) {
            ASSERT_TRUE(parse_float_text(float_repr(c.x), back));
            EXPECT_TRUE(same_bits(back, c.x)) << c.want;
        }
    }
    EXPECT_EQ(float_repr_bare(2.0), "2");
    EXPECT_EQ(float_repr_bare(-0.0), "-0");
    EXPECT_EQ(float_repr_bare(1e16), "1e+16");
    std::string s = "x=";
    float_repr_append(0.5, s);
    EXPECT_EQ(s, "x=0.5");

    // A null want marks values whose expansion is too long to list; they are still checked for the
    // absence of an exponent and for the round trip.
    struct Positional {
        double x;
        const char* want;
    } positional[] = {{1e-07, "0.0000001"}, {2.0, "2"}, {-0.0, "-0"}, {1e22, "10000000000000000000000"},
                      {0.1, "0.1"}, {1.7976931348623157e308, nullptr}, {5e-324, nullptr}, {HUGE_VAL, "inf"}};
    for (const Positional& p : positional) {
        std::string t;
        float_positional_append(p.x, t);
        if (p.want) {
            EXPECT_EQ(t, p.want);
        }
        EXPECT_EQ(t.find('e'), std::string::npos) << t;
        double back;
        if (std::isfinite(p.x)) {
            ASSERT_TRUE(parse_float_text(t, back));
            EXPECT_TRUE(same_bits(back, p.x)) << t;
        }
    }
}

TEST(FloatRepr, ComplexRepr) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    // A real part of +0.0 is left out along with the parentheses; -0.0 keeps both, since its sign
    // would otherwise be lost. A NaN imaginary part gets a plus sign.
    struct Case {
        double re, im;
        const char* want;
    } cases[] = {
        {0.0, 1.0, "1j"},          {1.0, 2.0, "(1+2j)"},     {-0.0, -1.0, "(-0-1j)"},
        {1.0, nan, "(1+nanj)"},    {0.0, 0.0, "0j"},         {-0.0, 0.0, "(-0+0j)"},
        {inf, -inf, "(inf-infj)"}, {0.0, -2.5, "-2.5j"},     {1.5, 1e16, "(1.5+1e+16j)"},
        {2.0, -0.0, "(2-0j)"},     {nan, 1.0, "(nan+1j)"},   {0.0, nan, "nanj"},
    };
    for (const Case& c : cases) EXPECT_EQ(complex_repr(c.re, c.im), c.want);
}

TEST(FloatFormat, FixedExponentGeneral) {
    // The lambdas return a string, so they use EXPECT_TRUE: the fatal ASSERT macros work only in
    // functions returning void.
    auto fixed = [](double x, size_t p, bool upper = false, bool alt = false) {
        std::string s;
        EXPECT_TRUE(format_fixed(x, p, upper, alt, s).ok());
        return s;
    };
    auto expo = [](double x, size_t p, bool upper = false, bool alt = false) {
        std::string s;
        EXPECT_TRUE(format_exponent(x, p, upper, alt, s).ok());
        return s;
    };
    auto general = [](double x, size_t p, bool alt = false, int shift = 0, bool upper = false) {
        std::string s;
        EXPECT_TRUE(format_general(x, p, upper, alt, shift, s).ok());
        return s;
    };
    EXPECT_EQ(fixed(0.125, 2), "0.12");   // exact tie, even digit
    EXPECT_EQ(fixed(0.375, 2), "0.38");
    EXPECT_EQ(fixed(2.675, 2), "2.67");   // stored value is below the half
    EXPECT_EQ(fixed(2.5, 0), "2");
    EXPECT_EQ(fixed(2.5, 0, false, true), "2.");
    EXPECT_EQ(fixed(1e22, 0), "10000000000000000000000");
    // The later digits come from the exact value of the stored double, not from padding 0.1 with
    // zeros.
    EXPECT_EQ(fixed(0.1, 20), "0.10000000000000000555");
    EXPECT_EQ(fixed(HUGE_VAL, 3, true), "INF");
    EXPECT_EQ(fixed(std::nan(""), 3), "nan");
    std::string wide = fixed(1.0, 65537);
    EXPECT_EQ(wide.size(), 2u + 65537u);
    EXPECT_EQ(wide.substr(wide.size() - 3), "000");

    EXPECT_EQ(expo(0.0, 0, false, true), "0.e+00");
    EXPECT_EQ(expo(2.5, 6), "2.500000e+00");
    EXPECT_EQ(expo(12345.0, 2, true), "1.23E+04");
    EXPECT_EQ(expo(1e-100, 2), "1.00e-100");
    EXPECT_EQ(expo(1e5, 0, false, true), "1.e+05");
    EXPECT_EQ(expo(125.0, 1), "1.2e+02");
    EXPECT_EQ(expo(1.0, 65536).size(), 2u + 65536u + 4u);

    // Exponent form is used when the decimal exponent is below -4 or not below the precision:
    // 123456789 has exponent 8 against precision 6.
    EXPECT_EQ(general(1e-05, 6), "1e-05");
    EXPECT_EQ(general(0.0001, 6), "0.0001");
    EXPECT_EQ(general(123456789.0, 6), "1.23457e+08");
    EXPECT_EQ(general(1.0, 6, true), "1.00000");
    EXPECT_EQ(general(100.0, 3), "100");
    // A shift of 1 lowers that upper limit by one: 100 has exponent 2, which is below 3 but not
    // below 3 - 1.
    EXPECT_EQ(general(100.0, 3, false, 1), "1e+02");   // no type, precision given
    EXPECT_EQ(general(1234.0, 3, false, 1), "1.23e+03");
    EXPECT_EQ(general(0.5, 1), "0.5");
    EXPECT_EQ(general(0.0, 6), "0");
    EXPECT_EQ(general(1e16, 17), "10000000000000000");
    EXPECT_EQ(general(1e5, 1, true), "1.e+05");
    EXPECT_EQ(general(5.0, 1, true), "5.");
    EXPECT_EQ(general(1.5e-10, 3, false, 0, true), "1.5E-10");

    // A precision above the limit must fail without touching the string, so its old content stays.
    // size_t(-1) is the largest size, where adding room for a sign or point would wrap to a small
    // number.
    std::string s = "keep";
    EXPECT_EQ(format_fixed(1.0, kMaxFloatPrecision + 1, false, false, s).kind, NumError::Memory);
    EXPECT_EQ(format_exponent(1.0, size_t(-1), false, false, s).kind, NumError::Memory);
    EXPECT_EQ(format_general(1.0, kMaxFloatPrecision + 1, false, false, 0, s).kind, NumError::Memory);
    EXPECT_EQ(s, "keep");
}

}  // namespace
}  // namespace dz
