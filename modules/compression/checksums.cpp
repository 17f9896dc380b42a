// CRC-32 with sixteen tables of 256 entries (sixteen bytes per step) and
// Adler-32 with the modulus reduction deferred over runs of 5552 bytes.
#include "modules/compression/checksums.h"

#include <cstring>

namespace dz {

namespace {

// Continues CRC-32 and Adler-32 from a running value, so input can arrive in pieces with each
// result passed to the next call. The tables are built at compile time: t[k][i] is the effect of
// byte i followed by k zero bytes, which lets crc32_update fold sixteen bytes with one lookup
// each. Neither function keeps state between calls.
struct CrcTables {
    uint32_t t[16][256];
    constexpr CrcTables() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 16; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

constexpr CrcTables kCrc{};

inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t n = data.size();
    // The inversion here undoes the one on return, so chained calls act like one pass over the
    // joined data.
    uint32_t c = ~crc;
    const auto& t = kCrc.t;
    if (n >= 64) {
        while (n >= 16) {
            // The running value enters through the first four bytes. Byte 0 has fifteen bytes
            // after it, hence table 15; the last byte uses table 0.
            uint32_t a = load_le32(p) ^ c, b = load_le32(p + 4), d = load_le32(p + 8), e = load_le32(p + 12);
            c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
                t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
                t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
                t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
            p += 16;
            n -= 16;
        }
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

uint32_t adler32_update(uint32_t adler, std::string_view data) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kRun = 5552;  // largest run whose sums cannot overflow 32 bits
    // The run bound assumes both sums start below the modulus.
    uint32_t a = (adler & 0xFFFF) % kMod, b = (adler >> 16) % kMod;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t n = data.size();
    while (n) {
        size_t run = n < kRun ? n : kRun;
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return (b << 16) | a;
}

}  // namespace dz
