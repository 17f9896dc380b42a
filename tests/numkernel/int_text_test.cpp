#include <string>

#include "tests/numkernel/helpers.h"

namespace dz {
namespace {
using test::N;
using test::P2;
using test::Pow10;
using test::S;

TEST(IntText, ParsesWhatIntAccepts) {
    struct Case {
        const char* text;
        int base;
        const char* want;
    } cases[] = {
        {"  -0x_1f ", 0, "-31"},
        {"1_0", 10, "10"},
        {"0_0", 0, "0"},
        {"000", 0, "0"},
        {"0__0", 0, "0"},
        {"-0", 0, "0"},
        {"0b101", 2, "5"},
        {"0B101", 0, "5"},
        {"0o17", 0, "15"},
        {"0O17", 8, "15"},
        {"0x1_f", 0, "31"},
        {"0_1", 16, "1"},
        {"z", 36, "35"},
        {"Zz", 36, "1295"},
        {"12", 16, "18"},
        {"+7", 10, "7"},
        {"\t\n\f\r 42 \r\n", 10, "42"},
        {"9223372036854775808", 10, "9223372036854775808"},
        {"-9223372036854775808", 0, "-9223372036854775808"},
        {"18446744073709551616", 10, "18446744073709551616"},
        {"0x1_0000_0000_0000_0000", 0, "18446744073709551616"},
        {"-1_000_000_000_000_000_000_000", 0, "-1000000000000000000000"},
    };
    for (const Case& c : cases) {
        BigInt v;
        IntParse p = int_from_text(c.text, c.base, 4300, v);
        ASSERT_EQ(p.kind, IntParse::Ok) << c.text;
        EXPECT_EQ(S(v), c.want) << c.text;
    }
}

TEST(IntText, RejectsMalformedLiterals) {
    struct Case {
        const char* text;
        int base;
    } cases[] = {
        {"0x__1f", 0}, {"1__0", 10}, {"07", 0},  {"0x", 16}, {"0x_", 0}, {"0b", 0},
        {"\x0b" "5", 10}, {"z", 35},  {"", 10},   {"+", 10},  {"1_", 10}, {"_1", 10},
        {"0_", 0},     {"- 1", 10},  {"1 2", 10}, {"0b102", 0}, {"12a", 10}, {"--1", 10},
        {"0x1f", 10},  {"0o8", 0},   {"1.0", 10},
    };
    for (const Case& c : cases) {
        BigInt v;
        IntParse p = int_from_text(c.text, c.base, 4300, v);
        EXPECT_EQ(p.kind, IntParse::InvalidLiteral) << c.text;
        EXPECT_EQ(p.base, c.base);
    }
    BigInt v;
    IntParse p = int_from_text("z", 35, 4300, v);
    EXPECT_EQ(p.message("'z'"), "invalid literal for int() with base 35: 'z'");
    for (int base : {1, 37, -1}) {
        p = int_from_text("1", base, 4300, v);
        EXPECT_EQ(p.kind, IntParse::BadBase);
        EXPECT_EQ(p.message(""), "int() base must be >= 2 and <= 36, or 0");
    }
}

TEST(IntText, RoundTripsInSeveralBases) {
    struct Known {
        BigInt v;
        int base;
        const char* text;
    } known[] = {
        {BigInt(255), 16, "ff"},
        {BigInt(-255), 2, "-11111111"},
        {BigInt(35), 36, "z"},
        {P2(64), 16, "10000000000000000"},
        {P2(64), 8, "2000000000000000000000"},
        {neg(P2(64)), 10, "-18446744073709551616"},
        {BigInt(INT64_MIN), 10, "-9223372036854775808"},
        {BigInt(-5), 10, "-5"},
        {BigInt(0), 7, "0"},
    };
    for (const Known& k : known) EXPECT_EQ(k.v.to_string(k.base), k.text);

    BigInt values[] = {BigInt(0), BigInt(-1), BigInt(INT64_MAX), P2(63), neg(P2(64, 1)),
                       sub(P2(521), BigInt(1)), neg(Pow10(100))};
    for (const BigInt& v : values) {
        for (int base : {2, 3, 8, 10, 16, 36}) {
            BigInt back;
            std::string text = v.to_string(base);
            ASSERT_EQ(int_from_text(text, base, 0, back).kind, IntParse::Ok) << text;
            EXPECT_EQ(back, v) << text << " base " << base;
        }
    }
}

TEST(IntText, DigitLimitWhenParsing) {
    BigInt v;
    std::string d4300(4300, '9');
    ASSERT_EQ(int_from_text(d4300, 10, 4300, v).kind, IntParse::Ok);
    EXPECT_EQ(v, sub(Pow10(4300), BigInt(1)));

    std::string d4301 = "1" + std::string(2150, '0') + "_" + std::string(2150, '0');
    IntParse p = int_from_text(d4301, 10, 4300, v);
    ASSERT_EQ(p.kind, IntParse::LimitExceeded);
    EXPECT_EQ(p.message(""),
              "Exceeds the limit (4300 digits) for integer string conversion: value has 4301 "
              "digits; use sys.set_int_max_str_digits() to increase the limit");

    // Power-of-two bases and a zero limit are exempt.
    EXPECT_EQ(int_from_text(std::string(5000, 'f'), 16, 4300, v).kind, IntParse::Ok);
    EXPECT_EQ(v, P2(20000, -1));
    EXPECT_EQ(int_from_text(d4301, 10, 0, v).kind, IntParse::Ok);
    EXPECT_EQ(int_from_text(std::string(4301, '1'), 3, 4300, v).kind, IntParse::LimitExceeded);
}

TEST(IntText, DigitLimitWhenFormatting) {
    // Every value of at most `limit` digits converts, however close its bit
    // length puts it to the limit.
    const BigInt ok[] = {sub(Pow10(4300), BigInt(1)), P2(14283), P2(14284), neg(P2(14284)),
                         P2(1400)};
    for (const BigInt& v : ok) EXPECT_TRUE(str_digits_check(v, 4300).ok()) << v.bit_length();
    EXPECT_TRUE(str_digits_check(P2(1499, -1), 5).ok());   // below 1500 bits: never tested
    EXPECT_FALSE(str_digits_check(P2(1499), 5).ok());

    for (const BigInt& v : {Pow10(4300), neg(Pow10(4300)), P2(14286), Pow10(10000)}) {
        NumStatus s = str_digits_check(v, 4300);
        EXPECT_EQ(s.kind, NumError::Value) << v.bit_length();
        EXPECT_EQ(s.message(),
                  "Exceeds the limit (4300 digits) for integer string conversion; "
                  "use sys.set_int_max_str_digits() to increase the limit");
    }
    EXPECT_TRUE(str_digits_check(Pow10(10000), 0).ok());

    EXPECT_EQ(Pow10(4300).decimal_digit_count(), 4301u);
    EXPECT_EQ(sub(Pow10(4300), BigInt(1)).decimal_digit_count(), 4300u);
    EXPECT_EQ(P2(14284).decimal_digit_count(), 4300u);
    EXPECT_EQ(BigInt(0).decimal_digit_count(), 1u);
    EXPECT_EQ(BigInt(INT64_MIN).decimal_digit_count(), 19u);
    EXPECT_EQ(sub(Pow10(4300), BigInt(1)).to_string(), std::string(4300, '9'));
}

}  // namespace
}  // namespace dz
