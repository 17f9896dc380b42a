// Helpers shared by the Unicode database sources; not part of the interface.
#pragma once
#include <cstdint>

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
