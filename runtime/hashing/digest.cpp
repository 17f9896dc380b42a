// The digest engine (see digest.h).
#include "runtime/hashing/digest.h"
#include "runtime/hashing/sha256_blocks.h"

#include <cstring>

// The MD5, SHA-1 and SHA-2 single-block functions of libcrypto: they run on
// a caller-held context, which lets the engine keep its own heap-free state
// and buffering.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "runtime/support/fault.h"
#include "runtime/support/keccak_position.h"

namespace dz {
namespace {

// One row per kind. The finalisers size their output from `digest_size`, `update_keccak` picks its
// template instance by `rate`, and a zero size or block size makes the lookups by name return an
// absent result.
struct KindInfo {
    std::string_view name;
    uint8_t digest_size;  // 0: chosen by the caller (SHAKE)
    uint8_t block_size;   // HMAC block size; 0 for SHAKE
    uint8_t rate;         // sponge rate for the Keccak kinds, else 0
};

// Indexed by the numeric value of `DigestKind`, so the rows must keep the enum's order. For the
// Keccak kinds the rate is 200 state bytes less twice the security strength in bytes: sha3_256 has
// 200 - 2 * 32 = 136, and shake_128 has 200 - 2 * 16 = 168.
constexpr KindInfo kKinds[kDigestKindCount] = {
    {"md5", 16, 64, 0},          {"sha1", 20, 64, 0},          {"sha224", 28, 64, 0},
    {"sha256", 32, 64, 0},       {"sha384", 48, 128, 0},       {"sha512", 64, 128, 0},
    {"sha3_224", 28, 144, 144},  {"sha3_256", 32, 136, 136},   {"sha3_384", 48, 104, 104},
    {"sha3_512", 64, 72, 72},    {"shake_128", 0, 0, 168},     {"shake_256", 0, 0, 136},
    {"blake2b", 64, 128, 0},     {"blake2s", 32, 64, 0},
};

const KindInfo& info(DigestKind k) { return kKinds[unsigned(k)]; }

// A range test: it holds only while the SHA-3 and SHAKE kinds stay next to each other in the enum,
// from `Sha3_224` to `Shake256`.
bool is_keccak(DigestKind k) { return k >= DigestKind::Sha3_224 && k <= DigestKind::Shake256; }
bool is_w64(DigestKind k) { return k == DigestKind::Sha384 || k == DigestKind::Sha512; }

// Also the IV of BLAKE2s, read by both `blake2_init` and `blake2_compress`.
constexpr uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// SHA-224 runs the SHA-256 compression; it differs only in these starting words and in dropping
// the last word of the result.
constexpr uint32_t kSha224Iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                   0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
// Also the IV of BLAKE2b, as `kSha256Iv` is for BLAKE2s.
constexpr uint64_t kSha512Iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr uint64_t kSha384Iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                   0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                   0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters. Bytes 01
// 02 followed by six zeros give 0x0201.
uint64_t load64le(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void store64le(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
void store32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void store64be(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}
void store32be(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
// In these three rotations `n` must lie strictly between 0 and the word size, since a shift by the
// full width is undefined. The callers pass constants in that range.
uint64_t rotl64(uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }
uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }
uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// ---- MD5, SHA-1, SHA-2: block functions of libcrypto ------------------------

void compress_w32(DigestKind kind, uint32_t* h, const uint8_t* p, size_t blocks) {
    switch (kind) {
    case DigestKind::Md5: {
        // The libcrypto context is only a carrier for the chaining words: they are loaded, run
        // through the transforms and stored back. Its own length and buffer fields play no part,
        // because the engine counts and buffers itself.
        MD5_CTX c{};
        c.A = h[0], c.B = h[1], c.C = h[2], c.D = h[3];
        for (size_t i = 0; i < blocks; ++i) MD5_Transform(&c, p + 64 * i);
        h[0] = c.A, h[1] = c.B, h[2] = c.C, h[3] = c.D;
        return;
    }
    case DigestKind::Sha1: {
        SHA_CTX c{};
        c.h0 = h[0], c.h1 = h[1], c.h2 = h[2], c.h3 = h[3], c.h4 = h[4];
        for (size_t i = 0; i < blocks; ++i) SHA1_Transform(&c, p + 64 * i);
        h[0] = c.h0, h[1] = c.h1, h[2] = c.h2, h[3] = c.h3, h[4] = c.h4;
        return;
    }
    // SHA-224 and SHA-256 both come here.
    default:
        sha256_compress(h, p, blocks);
        return;
    }
}

void compress_w64(uint64_t* h, const uint8_t* p, size_t blocks) {
    SHA512_CTX c{};
    for (int i = 0; i < 8; ++i) c.h[i] = h[i];
    for (size_t i = 0; i < blocks; ++i) SHA512_Transform(&c, p + 128 * i);
    for (int i = 0; i < 8; ++i) h[i] = c.h[i];
}

// Block-buffered feeding shared by the MD and SHA families: a block is
// compressed as soon as it is complete; whole blocks go straight from the
// caller's bytes. `compress(p, n)` compresses n blocks and counts them.
template <size_t Block, class Compress>
void feed_blocks(uint8_t* buffer, uint8_t& fill, const uint8_t* p, size_t n, Compress compress) {
    // Covers input that doesn't complete a block. With 64-byte blocks and `fill` 60, three more
    // bytes are just stored, while four complete the block and take the path below. The `n` test
    // keeps a null pointer from an empty slice away from `memcpy`.
    if (fill + n < Block) {
        if (n) std::memcpy(buffer + fill, p, n);
        fill = uint8_t(fill + n);
        return;
    }
    // Tops up the partial block first, so bytes are compressed in the order they arrived. `take`
    // can't exceed `n`, because the early return did not fire. With 64-byte blocks, `fill` 10 and
    // `n` 200, 54 bytes finish the buffer, two whole blocks go straight through and 18 bytes stay
    // behind.
    if (fill) {
        size_t take = Block - fill;
        std::memcpy(buffer + fill, p, take);
        compress(buffer, 1);
        p += take, n -= take, fill = 0;
    }
    if (size_t whole = n / Block) {
        compress(p, whole);
        p += whole * Block, n -= whole * Block;
    }
    // Fewer than `Block` bytes remain here, so `fill` stays below the block size between calls;
    // `pad_and_compress` asserts this.
    if (n) std::memcpy(buffer, p, n);
    fill = uint8_t(n);
}

void update_w32(DigestState& s, const uint8_t* p, size_t n) {
    Md5State& st = s.w32;
    DigestKind kind = s.kind;
    feed_blocks<64>(st.buffer, st.fill, p, n, [&](const uint8_t* b, size_t k) {
        compress_w32(kind, st.h, b, k);
        // Counted together with the compression, so `blocks * 64 + fill` is the number of bytes
        // fed so far. `finish_w32` derives the message length from it.
        st.blocks += k;
    });
}

void update_w64(Sha512State& st, const uint8_t* p, size_t n) {
    feed_blocks<128>(st.buffer, st.fill, p, n, [&](const uint8_t* b, size_t k) {
        compress_w64(st.h, b, k);
        uint64_t before = st.blocks_lo;
        st.blocks_lo += k;
        // An unsigned sum smaller than the old value has wrapped, so the comparison yields the
        // carry into the high word.
        st.blocks_hi += st.blocks_lo < before;
    });
}

// Pads a copy with 0x80, zeros and the message length (written by
// `put_length` into the last `len_bytes` of the block) and compresses it.
template <size_t Block, class Compress, class PutLength>
void pad_and_compress(uint8_t* buffer, unsigned fill, unsigned len_bytes, Compress compress,
                      PutLength put_length) {
    // Room for the 0x80 marker is needed in the current block, which holds because full blocks are
    // compressed during feeding.
    DZ_ASSERT(fill < Block);
    buffer[fill++] = 0x80;
    // If the marker leaves too little room for the length, this block is closed with zeros and the
    // length goes into another. For 64-byte blocks with an 8-byte length, 55 buffered bytes become
    // 56 and still fit, while 56 become 57 and need a second block.
    if (fill > Block - len_bytes) {
        std::memset(buffer + fill, 0, Block - fill);
        compress(buffer);
        fill = 0;
    }
    std::memset(buffer + fill, 0, Block - len_bytes - fill);
    put_length(buffer + Block - len_bytes);
    compress(buffer);
}

// The chaining words after padding a copy of a 32-bit-word state (MD5 writes
// its length little-endian, SHA-1 and SHA-2 big-endian).
Md5State finish_w32(const DigestState& s) {
    Md5State st = s.w32;
    // The length must be taken before padding overwrites the buffer and compresses extra blocks,
    // and it counts message bytes only. For 130 bytes, `blocks` is 2 and `fill` is 2, giving 1040
    // bits. The sum wraps modulo 2^64.
    uint64_t bits = st.blocks * 512 + uint64_t(st.fill) * 8;
    bool md5 = s.kind == DigestKind::Md5;
    pad_and_compress<64>(
        st.buffer, st.fill, 8, [&](const uint8_t* b) { compress_w32(s.kind, st.h, b, 1); },
        [&](uint8_t* out) { md5 ? store64le(out, bits) : store64be(out, bits); });
    return st;
}

DigestBytes finalize_w32(const DigestState& s) {
    Md5State st = finish_w32(s);
    bool md5 = s.kind == DigestKind::Md5;
    unsigned size = info(s.kind).digest_size;
    DigestBytes out(size);
    uint8_t full[32];
    // Writes out all eight words whatever the kind, then keeps the first `digest_size` bytes. MD5
    // uses only four words and SHA-1 five; the rest were zeroed by `digest_state_of` and are cut
    // off, as is the eighth word of SHA-224.
    for (unsigned i = 0; i < 8; ++i) md5 ? store32le(full + 4 * i, st.h[i]) : store32be(full + 4 * i, st.h[i]);
    std::memcpy(out.data(), full, size);
    return out;
}

DigestBytes finalize_w64(const DigestState& s) {
    Sha512State st = s.w64;
    // Bit length = blocks * 1024 + fill * 8, as 128 bits.
    uint64_t lo = (st.blocks_lo << 10) + uint64_t(st.fill) * 8;
    // The shift by 10 pushes the top ten bits of `blocks_lo` out of `lo`; shifting right by 54
    // recovers them for the high word.
    uint64_t hi = (st.blocks_hi << 10) | (st.blocks_lo >> 54);
    hi += lo < (st.blocks_lo << 10);
    pad_and_compress<128>(
        st.buffer, st.fill, 16, [&](const uint8_t* b) { compress_w64(st.h, b, 1); },
        [&](uint8_t* out) {
            // The 16-byte length is big-endian as a whole, so the high word goes first.
            store64be(out, hi);
            store64be(out + 8, lo);
        });
    unsigned size = info(s.kind).digest_size;
    DigestBytes out(size);
    uint8_t full[64];
    for (unsigned i = 0; i < 8; ++i) store64be(full + 8 * i, st.h[i]);
    // SHA-384 keeps the first 48 of these 64 bytes, SHA-512 all of them.
    std::memcpy(out.data(), full, size);
    return out;
}

// ---- SHA-3 and SHAKE: Keccak-f[1600] ----------------------------------------

constexpr uint64_t kKeccakRc[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};
// Rotation amounts in the order the rho and pi loop visits the lanes, not in lane order. Entry i
// belongs to the move into lane `kKeccakPi[i]`, so the two tables can only be changed together.
constexpr unsigned kKeccakRho[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                     27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
// Destination lanes along one cycle that starts at lane 1 and visits lanes 1 to 24 once each. Lane
// 0 is absent because it neither moves nor rotates.
constexpr unsigned kKeccakPi[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                    15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// Permutes the 25 lanes in place, with the lane of column x and row y at index x + 5 * y. The
// absorb and squeeze code calls it once per rate-sized block.
void keccak_f1600(uint64_t* a) {
    uint64_t c[5], d[5];
    for (unsigned round = 0; round < 24; ++round) {
        // theta
#pragma GCC unroll 5
        for (unsigned x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        // Each `d[x]` mixes the parity of the column before with the rotated parity of the column
        // after, wrapping modulo 5. All parities are computed before any lane changes.
        d[0] = c[4] ^ rotl64(c[1], 1);
        d[1] = c[0] ^ rotl64(c[2], 1);
        d[2] = c[1] ^ rotl64(c[3], 1);
        d[3] = c[2] ^ rotl64(c[4], 1);
        d[4] = c[3] ^ rotl64(c[0], 1);
#pragma GCC unroll 25
        for (unsigned i = 0; i < 25; ++i) a[i] ^= d[i % 5];
        // rho and pi
        uint64_t t = a[1];
#pragma GCC unroll 24
        for (unsigned i = 0; i < 24; ++i) {
            unsigned j = kKeccakPi[i];
            // The old content of the target lane is saved before it is overwritten, as it is the
            // next value to move. The first steps put lane 1, rotated by 1, into lane 10, then the
            // old lane 10, rotated by 3, into lane 7.
            uint64_t next = a[j];
            a[j] = rotl64(t, kKeccakRho[i]);
            t = next;
        }
        // chi
#pragma GCC unroll 5
        for (unsigned y = 0; y < 25; y += 5) {
            // The row is copied first because each new lane depends on old values of its
            // neighbours; updating straight from `a` would feed changed lanes into later ones.
            uint64_t c0 = a[y], c1 = a[y + 1], c2 = a[y + 2], c3 = a[y + 3], c4 = a[y + 4];
            a[y] = c0 ^ (~c1 & c2);
            a[y + 1] = c1 ^ (~c2 & c3);
            a[y + 2] = c2 ^ (~c3 & c4);
            a[y + 3] = c3 ^ (~c4 & c0);
            a[y + 4] = c4 ^ (~c0 & c1);
        }
        // iota
        a[0] ^= kKeccakRc[round];
    }
}


// Maps a byte position in the sponge to its lane, least significant byte first. Position 10 is
// lane 1, shifted by 16 bits. `keccak_byte` reads with the same mapping.
void keccak_xor_byte(uint64_t* lanes, unsigned pos, uint8_t b) {
    lanes[pos / 8] ^= uint64_t(b) << (8 * (pos % 8));
}
uint8_t keccak_byte(const uint64_t* lanes, unsigned pos) {
    return uint8_t(lanes[pos / 8] >> (8 * (pos % 8)));
}

// XORs input into the first `Rate` bytes of the state and permutes whenever they are full. There
// is no separate buffer: a partial block already sits in the lanes, and `position` tells where the
// next byte goes.
template <unsigned Rate>
void keccak_absorb(KeccakState& st, const uint8_t* p, size_t n) {
    unsigned pos = st.position;
    if (pos + n < Rate) {
        for (size_t i = 0; i < n; ++i) keccak_xor_byte(st.lanes, pos + unsigned(i), p[i]);
        keccak_set_position<Rate>(st.position, pos + unsigned(n));
        return;
    }
    // Completes a partly filled block. With rate 136, position 130 and 10 bytes of input, six
    // bytes fill the block, the state is permuted, and the last four land at positions 0 to 3.
    if (pos) {
        unsigned take = Rate - pos;
        for (unsigned i = 0; i < take; ++i) keccak_xor_byte(st.lanes, pos + i, p[i]);
        keccak_f1600(st.lanes);
        p += take, n -= take;
    }
    // Takes whole blocks a lane at a time, which works because the rates in use are multiples of
    // 8.
    for (; n >= Rate; p += Rate, n -= Rate) {
        for (unsigned i = 0; i < Rate / 8; ++i) st.lanes[i] ^= load64le(p + 8 * i);
        keccak_f1600(st.lanes);
    }
    // Fewer than `Rate` bytes are left, so the stored position is a valid index for the padding
    // byte that `squeeze_keccak` adds.
    for (size_t i = 0; i < n; ++i) keccak_xor_byte(st.lanes, unsigned(i), p[i]);
    keccak_set_position<Rate>(st.position, unsigned(n));
}

void update_keccak(DigestState& s, const uint8_t* p, size_t n) {
    // Turns the run-time rate into a template constant. The five cases cover the non-zero rates of
    // `kKinds`; SHA3-256 and SHAKE256 share 136. A new rate in the table needs a case here, or
    // feeding ends in the fault below.
    switch (info(s.kind).rate) {
    case 144: return keccak_absorb<144>(s.keccak, p, n);
    case 136: return keccak_absorb<136>(s.keccak, p, n);
    case 104: return keccak_absorb<104>(s.keccak, p, n);
    case 72: return keccak_absorb<72>(s.keccak, p, n);
    case 168: return keccak_absorb<168>(s.keccak, p, n);
    }
    fatal_fault("keccak rate");
}

// Pads a copy of the sponge and squeezes `want` bytes into `out`.
void squeeze_keccak(const DigestState& s, uint8_t* out, size_t want) {
    KeccakState st = s.keccak;
    unsigned rate = info(s.kind).rate;
    bool shake = s.kind == DigestKind::Shake128 || s.kind == DigestKind::Shake256;
    // The first padding byte also carries the domain bits that keep SHA-3 and SHAKE outputs apart.
    // Both padding bytes must be XORed, not stored: at position `rate - 1` they fall on the same
    // byte, where 0x06 and 0x80 combine to 0x86.
    keccak_xor_byte(st.lanes, st.position, shake ? 0x1F : 0x06);
    keccak_xor_byte(st.lanes, rate - 1, 0x80);
    for (size_t done = 0; done < want;) {
        // The first pass absorbs the padded block; later passes produce further output. For 200
        // bytes of SHAKE128, the first pass yields 168 and the second 32. If `want` is zero, the
        // loop doesn't run and `out` isn't touched.
        keccak_f1600(st.lanes);
        size_t take = want - done < rate ? want - done : rate;
        for (size_t i = 0; i < take; ++i) out[done + i] = keccak_byte(st.lanes, unsigned(i));
        done += take;
    }
}

DigestBytes finalize_keccak(const DigestState& s, uint32_t length) {
    bool shake = s.kind == DigestKind::Shake128 || s.kind == DigestKind::Shake256;
    // The caller's `length` counts only for SHAKE; a SHA-3 kind takes its fixed size from the
    // table.
    size_t want = shake ? length : info(s.kind).digest_size;
    DigestBytes out(want);
    squeeze_keccak(s, out.data(), want);
    return out;
}

// ---- BLAKE2b and BLAKE2s (RFC 7693) -------------------------------------------

constexpr uint8_t kBlake2Sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// One compression; `Word` is uint64_t (BLAKE2b: 12 rounds, rotations 32, 24,
// 16, 63) or uint32_t (BLAKE2s: 10 rounds, rotations 16, 12, 8, 7).
template <class Word>
void blake2_compress(Word* h, const uint8_t* block, Word t0, Word t1, bool last, bool last_node) {
    constexpr bool big = sizeof(Word) == 8;
    constexpr unsigned rounds = big ? 12 : 10;
    constexpr unsigned r1 = big ? 32 : 16, r2 = big ? 24 : 12, r3 = big ? 16 : 8, r4 = big ? 63 : 7;
    auto rotr = [](Word x, unsigned n) -> Word {
        if constexpr (big) return rotr64(x, n);
        else return rotr32(x, n);
    };
    // `m` holds the message words, read little-endian. `v` is the working state: the chaining
    // words in the lower half and the IV in the upper half, into which the counter and the final
    // flags are then mixed.
    Word m[16], v[16];
    for (unsigned i = 0; i < 16; ++i) {
        if constexpr (big) m[i] = load64le(block + 8 * i);
        else m[i] = load32le(block + 4 * i);
    }
    for (unsigned i = 0; i < 8; ++i) {
        v[i] = h[i];
        if constexpr (big) v[i + 8] = kSha512Iv[i];
        else v[i + 8] = kSha256Iv[i];
    }
    v[12] ^= t0;
    v[13] ^= t1;
    if (last) v[14] = ~v[14];
    if (last_node) v[15] = ~v[15];
    // The mixing step: it stirs two message words into four words of `v`. The additions wrap at
    // the width of `Word`.
    auto g = [&](unsigned a, unsigned b, unsigned c, unsigned d, Word x, Word y) {
        v[a] = v[a] + v[b] + x;
        v[d] = rotr(v[d] ^ v[a], r1);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], r2);
        v[a] = v[a] + v[b] + y;
        v[d] = rotr(v[d] ^ v[a], r3);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], r4);
    };
#pragma GCC unroll 12
    for (unsigned r = 0; r < rounds; ++r) {
        // BLAKE2b's 12 rounds outnumber the ten schedule rows, so rounds 10 and 11 reuse rows 0
        // and 1.
        const uint8_t* s = kBlake2Sigma[r % 10];
        // The first four calls mix the columns of `v` seen as a 4 by 4 matrix, the next four its
        // diagonals.
        g(0, 4, 8, 12, m[s[0]], m[s[1]]);
        g(1, 5, 9, 13, m[s[2]], m[s[3]]);
        g(2, 6, 10, 14, m[s[4]], m[s[5]]);
        g(3, 7, 11, 15, m[s[6]], m[s[7]]);
        g(0, 5, 10, 15, m[s[8]], m[s[9]]);
        g(1, 6, 11, 12, m[s[10]], m[s[11]]);
        g(2, 7, 8, 13, m[s[12]], m[s[13]]);
        g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (unsigned i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

// Adds `n` to the byte count and hands the compression its counter words.
void blake2_count(Blake2bState& st, uint64_t n) {
    uint64_t before = st.count_lo;
    st.count_lo += n;
    st.count_hi += st.count_lo < before;
}
// A single 64-bit count is enough here: `blake2_block` splits it into the two 32-bit counter
// words.
void blake2_count(Blake2sState& st, uint64_t n) { st.count += n; }
void blake2_block(Blake2bState& st, const uint8_t* block, bool last) {
    // `last_node` takes effect only together with `last`, so a state marked as a last node still
    // compresses its earlier blocks normally.
    blake2_compress<uint64_t>(st.h, block, st.count_lo, st.count_hi, last, last && st.last_node);
}
void blake2_block(Blake2sState& st, const uint8_t* block, bool last) {
    blake2_compress<uint32_t>(st.h, block, uint32_t(st.count), uint32_t(st.count >> 32), last,
                              last && st.last_node);
}

// BLAKE2 feeding: the last block, even a full one, waits in the buffer for
// finalisation; whole blocks before it go straight from the caller's bytes.
template <class State>
void update_blake2(State& st, const uint8_t* p, size_t n) {
    constexpr size_t B = sizeof st.buffer;
    if (n == 0) return;
    if (st.fill) {
        // If the buffer is already full, `take` is 0 and the waiting block is simply compressed
        // below.
        size_t take = B - st.fill < n ? B - st.fill : n;
        std::memcpy(st.buffer + st.fill, p, take);
        st.fill = uint8_t(st.fill + take);
        p += take, n -= take;
        // No input is left, so the buffered block may turn out to be the final one. It must stay
        // even when full, because the final block is compressed with a different flag.
        if (n == 0) return;
        // The count must be raised before the compression, since the counter mixed in includes the
        // bytes of the block being compressed.
        blake2_count(st, B);
        blake2_block(st, st.buffer, false);
        st.fill = 0;
    }
    if (n > B) {
        // Rounding down from `n - 1` holds back between 1 and B bytes. With B 128, 300 bytes send
        // 256 directly and keep 44, while 256 bytes send 128 and keep a full block of 128.
        size_t direct = ((n - 1) / B) * B;
        for (size_t off = 0; off < direct; off += B) {
            blake2_count(st, B);
            blake2_block(st, p + off, false);
        }
        p += direct, n -= direct;
    }
    std::memcpy(st.buffer, p, n);
    st.fill = uint8_t(n);
}

// Compresses the zero-padded buffer as the final block of a copy.
template <class State, class Word>
DigestBytes finalize_blake2(const State& s) {
    constexpr unsigned B = sizeof s.buffer;
    State st = s;
    DZ_ASSERT(st.fill <= B && st.out_len >= 1 && st.out_len <= B / 2);
    // Counts only the bytes held, not the zero padding added next. An unkeyed empty message is one
    // all-zero block with count 0; a key with no data counts a full block.
    blake2_count(st, st.fill);
    std::memset(st.buffer + st.fill, 0, B - st.fill);
    blake2_block(st, st.buffer, true);
    uint8_t full[B / 2];
    for (unsigned i = 0; i < 8; ++i) {
        if constexpr (sizeof(Word) == 8) store64le(full + 8 * i, st.h[i]);
        else store32le(full + 4 * i, st.h[i]);
    }
    return DigestBytes(full, full + st.out_len);
}

// Copies up to `cap` bytes of `s` to `out` (the rest stays zero).
void put_padded(uint8_t* out, ByteSlice s, size_t cap) {
    // Only the given bytes are written, so the zero padding relies on `blake2_init` having cleared
    // the parameter block.
    DZ_ASSERT(s.size <= cap);
    if (s.size) std::memcpy(out, s.data, s.size);
}

template <class Params>
void blake2_param_block(uint8_t* pb, const Params& p, bool big) {
    pb[0] = p.digest_size;
    // Only the key's length enters the parameter block; the key bytes themselves are fed as the
    // first data block.
    pb[1] = uint8_t(p.key.size);
    pb[2] = p.fanout;
    pb[3] = p.depth;
    store32le(pb + 4, p.leaf_size);
    if (big) {
        store64le(pb + 8, p.node_offset);
        pb[16] = p.node_depth;
        pb[17] = p.inner_size;
        put_padded(pb + 32, p.salt, 16);
        put_padded(pb + 48, p.person, 16);
    } else {
        // BLAKE2s has six bytes for the node offset, at 8 to 13, where BLAKE2b has eight. This is
        // why `blake2_init` asserts an offset below 2^48.
        for (int i = 0; i < 6; ++i) pb[8 + i] = uint8_t(p.node_offset >> (8 * i));
        pb[14] = p.node_depth;
        pb[15] = p.inner_size;
        put_padded(pb + 16, p.salt, 8);
        put_padded(pb + 24, p.person, 8);
    }
}

// A BLAKE2 state from a checked parameter record: the parameter block XORed
// into the IV; a key becomes the first block, zero-padded and held in the
// buffer (so it is the final block when no data follows).
template <class State, class Params>
void blake2_init(State& st, const Params& p) {
    constexpr unsigned B = sizeof st.buffer;
    constexpr bool big = B == 128;
    DZ_ASSERT(p.digest_size >= 1 && p.digest_size <= B / 2 && p.key.size <= B / 2);
    DZ_ASSERT(big || p.node_offset < (uint64_t(1) << 48));
    std::memset(&st, 0, sizeof st);
    uint8_t pb[B / 2] = {};
    blake2_param_block(pb, p, big);
    for (unsigned i = 0; i < 8; ++i) {
        if constexpr (big) st.h[i] = kSha512Iv[i] ^ load64le(pb + 8 * i);
        else st.h[i] = kSha256Iv[i] ^ load32le(pb + 4 * i);
    }
    // The output length is kept in the state because BLAKE2 finalisation takes it from here rather
    // than from `kKinds`, where only the default size stands.
    st.out_len = p.digest_size;
    st.last_node = p.last_node;
    if (p.key.size) {
        std::memcpy(st.buffer, p.key.data, p.key.size);
        // A key of any non-zero length occupies a whole block. With a 5-byte BLAKE2s key, `fill`
        // is 64; the first data byte then makes `update_blake2` compress the key block with count
        // 64 and buffer that byte.
        st.fill = B;
    }
}

}  // namespace

// ---- Public operations -------------------------------------------------------

std::optional<DigestKind> digest_kind_by_name(ByteSlice name) {
    std::string_view n(reinterpret_cast<const char*>(name.data), name.size);
    for (unsigned i = 0; i < kDigestKindCount; ++i)
        if (kKinds[i].name == n) return DigestKind(i);
    // Also reached for an empty name, since no row has one.
    return std::nullopt;
}

// Usable as a C string because the table's names are string literals, whose terminator follows the
// viewed characters.
const char* digest_kind_name(DigestKind kind) { return info(kind).name.data(); }

DigestState blake2b_state_from_params(const Blake2bParams& p) {
    DigestState s;
    // `kind` is the tag of the union: the update and finalise functions choose the member to read
    // by it, so it must match the member initialised next.
    s.kind = DigestKind::Blake2b;
    blake2_init(s.b2b, p);
    return s;
}

DigestState blake2s_state_from_params(const Blake2sParams& p) {
    DigestState s;
    s.kind = DigestKind::Blake2s;
    blake2_init(s.b2s, p);
    return s;
}

DigestState digest_state_of(DigestKind kind) {
    if (kind == DigestKind::Blake2b) return blake2b_state_from_params(Blake2bParams{});
    if (kind == DigestKind::Blake2s) return blake2s_state_from_params(Blake2sParams{});
    DigestState s;
    s.kind = kind;
    if (is_keccak(kind)) {
        // A fresh sponge is all zeros at position 0, the same for every Keccak kind; only the rate
        // and padding tell them apart later.
        std::memset(&s.keccak, 0, sizeof s.keccak);
    } else if (is_w64(kind)) {
        std::memset(&s.w64, 0, sizeof s.w64);
        std::memcpy(s.w64.h, kind == DigestKind::Sha384 ? kSha384Iv : kSha512Iv, sizeof s.w64.h);
    } else {
        // Clears the whole record before the IV is copied in. MD5 sets four words and SHA-1 five,
        // and `finalize_w32` reads all eight, so the others must hold defined values.
        std::memset(&s.w32, 0, sizeof s.w32);
        switch (kind) {
        case DigestKind::Md5: {
            constexpr uint32_t iv[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
            std::memcpy(s.w32.h, iv, sizeof iv);
            break;
        }
        case DigestKind::Sha1: {
            constexpr uint32_t iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
            std::memcpy(s.w32.h, iv, sizeof iv);
            break;
        }
        case DigestKind::Sha224: std::memcpy(s.w32.h, kSha224Iv, sizeof kSha224Iv); break;
        default: std::memcpy(s.w32.h, kSha256Iv, sizeof kSha256Iv); break;
        }
    }
    return s;
}

std::optional<DigestState> digest_state_new(ByteSlice name) {
    if (auto kind = digest_kind_by_name(name)) return digest_state_of(*kind);
    return std::nullopt;
}

void digest_state_update(DigestState& s, ByteSlice data) {
    const uint8_t* p = data.data;
    size_t n = data.size;
    // The 32-bit-word family is the fallback, so a kind with another state layout must be caught
    // by a test above it. `digest_state_finalize` dispatches in the same order.
    if (is_keccak(s.kind)) return update_keccak(s, p, n);
    if (is_w64(s.kind)) return update_w64(s.w64, p, n);
    if (s.kind == DigestKind::Blake2b) return update_blake2(s.b2b, p, n);
    if (s.kind == DigestKind::Blake2s) return update_blake2(s.b2s, p, n);
    update_w32(s, p, n);
}

DigestBytes digest_state_finalize(const DigestState& s, uint32_t length) {
    if (is_keccak(s.kind)) return finalize_keccak(s, length);
    if (is_w64(s.kind)) return finalize_w64(s);
    if (s.kind == DigestKind::Blake2b) return finalize_blake2<Blake2bState, uint64_t>(s.b2b);
    if (s.kind == DigestKind::Blake2s) return finalize_blake2<Blake2sState, uint32_t>(s.b2s);
    return finalize_w32(s);
}

void shake_output_into(const DigestState& s, uint8_t* out, size_t length) {
    // A fixed-size kind has no output of free length, so asking for one is treated as a caller
    // error and not as an absent result.
    if (s.kind != DigestKind::Shake128 && s.kind != DigestKind::Shake256)
        fatal_fault("shake output of a fixed-size digest");
    squeeze_keccak(s, out, length);
}

std::optional<unsigned> digest_size_by_name(ByteSlice name) {
    auto kind = digest_kind_by_name(name);
    if (!kind || info(*kind).digest_size == 0) return std::nullopt;
    return info(*kind).digest_size;
}

std::optional<unsigned> digest_block_size(ByteSlice name) {
    auto kind = digest_kind_by_name(name);
    if (!kind || info(*kind).block_size == 0) return std::nullopt;
    return info(*kind).block_size;
}

std::optional<HmacState> hmac_state_new(ByteSlice name, ByteSlice key) {
    auto kind = digest_kind_by_name(name);
    if (!kind || info(*kind).block_size == 0) return std::nullopt;
    size_t block = info(*kind).block_size;
    // 144 bytes is the largest HMAC block size in the table, that of SHA3-224. The zeros pad a
    // shorter key to the block size.
    uint8_t padded[144] = {};
    // Only a key longer than the block is hashed first. For SHA-256, a 64-byte key is used as it
    // is, while a 65-byte key is replaced by its 32-byte digest followed by 32 zeros.
    if (key.size > block) {
        DigestState k = digest_state_of(*kind);
        digest_state_update(k, key);
        DigestBytes d = digest_state_finalize(k);
        std::memcpy(padded, d.data(), d.size());
        // The digest stands in for the key from here on, so it is wiped like key material.
        OPENSSL_cleanse(d.data(), d.size());
    } else if (key.size) {
        std::memcpy(padded, key.data, key.size);
    }
    uint8_t pad[144];
    HmacState h{digest_state_of(*kind), digest_state_of(*kind)};
    // Each pad is exactly one block and is fed before any message data. The hashed key is thus
    // already inside both states, and neither the key nor the pads are needed afterwards.
    for (size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x36;
    digest_state_update(h.inner, ByteSlice(pad, block));
    for (size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x5C;
    digest_state_update(h.outer, ByteSlice(pad, block));
    // `OPENSSL_cleanse` is used because a plain `memset` of buffers that are about to go out of
    // scope may be optimised away.
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(padded, sizeof padded);
    return h;
}

DigestBytes hmac_state_finalize(const HmacState& h) {
    DigestBytes inner = digest_state_finalize(h.inner);
    // The outer state is copied before the inner digest is fed to it, so `h` stays usable for more
    // data and later finalisation.
    DigestState outer = h.outer;
    digest_state_update(outer, ByteSlice(inner.data(), inner.size()));
    return digest_state_finalize(outer);
}

Sha256Digest sha256_finalize(const DigestState& s) {
    DZ_ASSERT(s.kind == DigestKind::Sha256);
    // Shares the padding with `finalize_w32` but writes the words into a fixed array, so no vector
    // is allocated.
    Md5State st = finish_w32(s);
    Sha256Digest d;
    for (unsigned i = 0; i < 8; ++i) store32be(d.bytes + 4 * i, st.h[i]);
    return d;
}

Sha256Digest sha256_digest(ByteSlice data) {
    DigestState s = digest_state_of(DigestKind::Sha256);
    update_w32(s, data.data, data.size);
    return sha256_finalize(s);
}

void sha256_update_pair(DigestState& a, const uint8_t* pa, DigestState& b, const uint8_t* pb, size_t blocks) {
    DZ_ASSERT(a.kind == DigestKind::Sha256 && b.kind == DigestKind::Sha256);
    // A partial block would have to precede the new bytes, but the pair compression reads whole
    // blocks only from `pa` and `pb` and would put them ahead of it.
    DZ_ASSERT(a.w32.fill == 0 && b.w32.fill == 0);
    sha256_compress_pair(a.w32.h, pa, b.w32.h, pb, blocks);
    // The pair compression is handed only the chaining words, so the block counts are raised here;
    // otherwise `finish_w32` would pad with too short a length.
    a.w32.blocks += blocks;
    b.w32.blocks += blocks;
}

}  // namespace dz
