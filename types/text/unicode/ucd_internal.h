// Helpers shared by the Unicode database sources; not part of the interface.
#pragma once
#include <cstdint>
#include <optional>

#include "types/text/unicode/ucd.h"

namespace dz::ucd {

// Hangul syllable arithmetic (Unicode chapter 3.12).
inline constexpr uint32_t kHangulSBase = 0xAC00, kHangulLBase = 0x1100, kHangulVBase = 0x1161,
                          kHangulTBase = 0x11A7;
inline constexpr uint32_t kHangulLCount = 19, kHangulVCount = 21, kHangulTCount = 28;
inline constexpr uint32_t kHangulNCount = kHangulVCount * kHangulTCount;  // 588
inline constexpr uint32_t kHangulSCount = kHangulLCount * kHangulNCount;  // 11172

// A double converted to an unsigned 64-bit integer, saturating: negative
// values (and NaN) give 0, values of 2^64 and above give 2^64 - 1.
uint64_t saturating_u64(double v);

}  // namespace dz::ucd

namespace dz::ucd {

// The Unicode 3.2.0 view's answers (ucd_320.cpp); surrogates are the
// callers' business.
GeneralCategory category_3_2_0(uint32_t cp);
std::optional<BidiClass> bidirectional_3_2_0(uint32_t cp);
bool mirrored_3_2_0(uint32_t cp);
EastAsianWidth east_asian_width_3_2_0(uint32_t cp);
uint8_t combining_3_2_0(uint32_t cp);
NumericType numeric_type_3_2_0(uint32_t cp);
std::optional<double> numeric_value_3_2_0(uint32_t cp);
// The 3.2.0 canonical mapping of a code point whose mapping changed since.
std::optional<uint32_t> decomposition_change_3_2_0(uint32_t cp);

}  // namespace dz::ucd
