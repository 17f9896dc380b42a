// Encoding and decoding of one code point in WTF-8 (UTF-8 that may also hold
// lone surrogates in their three-byte form). Shared by the lexer, the
// Unicode tables and str: the one place these byte layouts are written.
#pragma once
#include <cstdint>
#include <string>

namespace dz {

// Writes cp (surrogates in their three-byte form) to out; returns 1..4.
inline int encode_utf8_char_to(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Appends cp to out.
inline void push_code_point(std::string& out, uint32_t cp) {
    char buf[4];
    out.append(buf, encode_utf8_char_to(cp, buf));
}

// The code point starting at p (which must start a well-formed sequence).
inline uint32_t decode_wtf8_char(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    uint8_t b = u[0];
    if (b < 0x80) return b;
    if (b < 0xE0) return (uint32_t(b & 0x1F) << 6) | (u[1] & 0x3F);
    if (b < 0xF0) return (uint32_t(b & 0x0F) << 12) | (uint32_t(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    return (uint32_t(b & 0x07) << 18) | (uint32_t(u[1] & 0x3F) << 12) |
           (uint32_t(u[2] & 0x3F) << 6) | (u[3] & 0x3F);
}

inline bool is_surrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// The Unicode White_Space property: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// (str.isspace counts more: U+001C..U+001F through their bidirectional
// class.) What int() and float() strip around the digits of a str.
inline bool is_white_space_char(uint32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 9 && cp <= 13);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace dz
