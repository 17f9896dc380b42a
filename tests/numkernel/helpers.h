// Small helpers shared by the numeric kernel tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "types/numbers/kernel/bigint.h"

namespace dz::test {

// Decimal (or prefixed) literal to BigInt; fails the test on bad input.
inline BigInt N(std::string_view text) {
    BigInt v;
    IntParse p = int_from_text(text, 0, 0, v);
    EXPECT_EQ(p.kind, IntParse::Ok) << text;
    return v;
}

// 2**k + add.
inline BigInt P2(uint32_t k, int64_t add = 0) {
    BigInt v;
    EXPECT_TRUE(lshift(BigInt(1), BigInt(int64_t(k)), v).ok());
    return dz::add(v, BigInt(add));
}

inline BigInt Pow10(uint32_t k) {
    BigInt out;
    double f;
    bool is_float;
    EXPECT_TRUE(pow(BigInt(10), BigInt(int64_t(k)), out, f, is_float).ok());
    return out;
}

inline std::string S(const BigInt& v) { return v.to_string(); }

}  // namespace dz::test
