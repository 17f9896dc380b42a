// Engine-internal character predicates (the matcher instances inline the
// ASCII ones).
#pragma once
#include <cstdint>

#include "modules/sre/sre_engine.h"

namespace dz::sre {

inline bool ascii_word(uint32_t c) {
    return (c | 0x20) - 'a' < 26u || c - '0' < 10u || c == '_';
}
inline bool ascii_space(uint32_t c) { return c == 32 || (c >= 9 && c <= 13); }
inline bool uni_linebreak(uint32_t c) {
    return (c >= 10 && c <= 13) || (c >= 28 && c <= 30) || c == 133 || c == 8232 || c == 8233;
}
bool uni_digit(uint32_t c);
bool uni_space(uint32_t c);
bool uni_word(uint32_t c);
// IN_LOC_IGNORE: the ASCII lowercase form, then the ASCII uppercase form.
bool set_contains_locale_ignore(const uint32_t* set, uint32_t c);
// in_category for the characters below 256, one byte each (code < 18).
const uint8_t* category_table(uint32_t code);
inline bool char_locale_ignore_equal(uint32_t x, uint32_t c) {
    return x == c || x == ascii_lower(c) || x == ascii_upper(c);
}

}  // namespace dz::sre
