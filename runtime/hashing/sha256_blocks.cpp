// SHA-256 block compression: the SHA extensions of x86-64 when present,
// libcrypto's block function otherwise.
#include "runtime/hashing/sha256_blocks.h"

#include <cstring>

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/sha.h>

#if defined(__x86_64__) && defined(__GNUC__)
#define DZ_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace dz {

namespace {

// libcrypto's block function, reached through its update call: with no
// buffered bytes and a whole number of blocks it hands them all to its block
// routine in one call and keeps nothing (one call per block would pay the
// routine's entry and state shuffles every 64 bytes).
void compress_portable(uint32_t h[8], const uint8_t* p, size_t blocks) {
    if (blocks == 0) return;
    SHA256_CTX c{};
    std::memcpy(c.h, h, sizeof c.h);
    c.md_len = SHA256_DIGEST_LENGTH;
    SHA256_Update(&c, p, blocks * 64);
    std::memcpy(h, c.h, sizeof c.h);
}

#if DZ_SHA_X86

bool detect_sha_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    bool sha = (b >> 29) & 1;
    return ssse3 && sse41 && sha;
}

const bool g_sha_ext = detect_sha_extensions();

alignas(16) const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

#define DZ_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The round instructions keep the eight words as two lanes, (A, B, E, F)
// and (C, D, G, H), highest word first.
struct Lanes {
    __m128i abef, cdgh;
};

DZ_SHA_TARGET inline Lanes load_lanes(const uint32_t* h) {
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    return {_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
}

DZ_SHA_TARGET inline void store_lanes(uint32_t* h, Lanes s) {
    __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// One stream's message schedule: four groups of four words in a ring.
struct Schedule {
    __m128i w[4];
};

// The words of group g (0..15) of the block at `p`, and its four rounds.
DZ_SHA_TARGET inline void four_rounds(Lanes& s, Schedule& m, const uint8_t* p, int g) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i& cur = m.w[g & 3];
    if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
    } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        const __m128i& prev = m.w[(g + 3) & 3];
        __m128i mid = _mm_alignr_epi8(prev, m.w[(g + 2) & 3], 4);
        cur = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(cur, m.w[(g + 1) & 3]), mid), prev);
    }
    __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

DZ_SHA_TARGET void compress_ext(uint32_t h[8], const uint8_t* p, size_t blocks) {
    Lanes s = load_lanes(h);
    for (; blocks; --blocks, p += 64) {
        Lanes start = s;
        Schedule m;
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) four_rounds(s, m, p, g);
        s.abef = _mm_add_epi32(s.abef, start.abef);
        s.cdgh = _mm_add_epi32(s.cdgh, start.cdgh);
    }
    store_lanes(h, s);
}

DZ_SHA_TARGET void compress_ext_pair(uint32_t ha[8], const uint8_t* pa, uint32_t hb[8], const uint8_t* pb,
                                     size_t blocks) {
    Lanes a = load_lanes(ha), b = load_lanes(hb);
    for (; blocks; --blocks, pa += 64, pb += 64) {
        Lanes start_a = a, start_b = b;
        Schedule ma, mb;
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            four_rounds(a, ma, pa, g);
            four_rounds(b, mb, pb, g);
        }
        a.abef = _mm_add_epi32(a.abef, start_a.abef);
        a.cdgh = _mm_add_epi32(a.cdgh, start_a.cdgh);
        b.abef = _mm_add_epi32(b.abef, start_b.abef);
        b.cdgh = _mm_add_epi32(b.cdgh, start_b.cdgh);
    }
    store_lanes(ha, a);
    store_lanes(hb, b);
}

#endif  // DZ_SHA_X86

}  // namespace

void sha256_compress(uint32_t h[8], const uint8_t* p, size_t blocks) {
#if DZ_SHA_X86
    if (g_sha_ext) return compress_ext(h, p, blocks);
#endif
    compress_portable(h, p, blocks);
}

void sha256_compress_pair(uint32_t ha[8], const uint8_t* pa, uint32_t hb[8], const uint8_t* pb, size_t blocks) {
#if DZ_SHA_X86
    if (g_sha_ext) return compress_ext_pair(ha, pa, hb, pb, blocks);
#endif
    compress_portable(ha, pa, blocks);
    compress_portable(hb, pb, blocks);
}

bool sha256_pairs_pay() {
#if DZ_SHA_X86
    return g_sha_ext;
#else
    return false;
#endif
}

}  // namespace dz
