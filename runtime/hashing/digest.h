// The digest engine: the fourteen digest algorithms of the hash modules
// (MD5, SHA-1, SHA-2, SHA-3/SHAKE, BLAKE2b/s) and the HMAC construction.
//
// States are fixed-size records with nothing on the heap, so they copy by
// value. Finalisation works on a private copy: a digest can be taken any
// number of times while feeding continues. No operation raises or needs the
// interpreter; an unknown algorithm name gives an absent result and the
// caller words the exception. Names match byte for byte ("sha256", never
// "SHA256" or "sha-256").
//
// The MD5, SHA-1 and SHA-512 block functions come from libcrypto, SHA-256's
// from sha256_blocks.h (the SHA extensions where present); the Keccak
// permutation and the BLAKE2 compressions are our own (libcrypto exposes
// neither with a caller-held state nor the full BLAKE2 parameter block).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dz {

enum class DigestKind : uint8_t {
    Md5,
    Sha1,
    Sha224,
    Sha256,
    Sha384,
    Sha512,
    Sha3_224,
    Sha3_256,
    Sha3_384,
    Sha3_512,
    Shake128,
    Shake256,
    Blake2b,
    Blake2s,
};

inline constexpr unsigned kDigestKindCount = 14;

// A byte slice of input (pointer, length).
struct ByteSlice {
    const uint8_t* data = nullptr;
    size_t size = 0;
    ByteSlice() = default;
    ByteSlice(const uint8_t* d, size_t n) : data(d), size(n) {}
    ByteSlice(std::string_view s)
        : data(reinterpret_cast<const uint8_t*>(s.data())), size(s.size()) {}
};

using DigestBytes = std::vector<uint8_t>;

// Running states of each family.
struct Md5State {  // also SHA-1, SHA-224, SHA-256 (32-bit words, 64-byte blocks)
    uint32_t h[8];
    uint64_t blocks;
    uint8_t buffer[64];
    uint8_t fill;
};
using Sha256State = Md5State;
struct Sha512State {  // also SHA-384
    uint64_t h[8];
    uint64_t blocks_lo, blocks_hi;  // 128-bit block count
    uint8_t buffer[128];
    uint8_t fill;
};
struct KeccakState {
    uint64_t lanes[25];
    uint8_t position;  // absorb position, 0 to rate - 1
};
struct Blake2bState {
    uint64_t h[8];
    uint64_t count_lo, count_hi;  // bytes compressed (128-bit)
    uint8_t buffer[128];
    uint8_t fill;  // 0 to 128: a full block waits for more input
    uint8_t out_len;
    bool last_node;
};
struct Blake2sState {
    uint32_t h[8];
    uint64_t count;
    uint8_t buffer[64];
    uint8_t fill;  // 0 to 64
    uint8_t out_len;
    bool last_node;
};

struct DigestState {
    DigestKind kind;
    union {
        Md5State w32;  // MD5, SHA-1, SHA-224, SHA-256
        Sha512State w64;
        KeccakState keccak;
        Blake2bState b2b;
        Blake2sState b2s;
    };
};

struct HmacState {
    DigestState inner;
    DigestState outer;
};

// BLAKE2 parameter records; the caller has checked every field's range
// (digest length 1..64 / 1..32, key up to 64 / 32 bytes, salt and person up
// to 16 / 8 bytes, node offset below 2^48 for BLAKE2s).
template <uint8_t DefaultSize>
struct Blake2ParamsOf {
    uint8_t digest_size = DefaultSize;
    ByteSlice key;
    ByteSlice salt;
    ByteSlice person;
    uint8_t fanout = 1;
    uint8_t depth = 1;
    uint32_t leaf_size = 0;
    uint64_t node_offset = 0;
    uint8_t node_depth = 0;
    uint8_t inner_size = 0;
    bool last_node = false;
};
using Blake2bParams = Blake2ParamsOf<64>;
using Blake2sParams = Blake2ParamsOf<32>;

// The kind whose name equals `name` byte for byte; absent for any other.
std::optional<DigestKind> digest_kind_by_name(ByteSlice name);
// The name of a kind ("md5", ..., "blake2s").
const char* digest_kind_name(DigestKind kind);

// A fresh state of the named kind (BLAKE2 with the default parameters).
std::optional<DigestState> digest_state_new(ByteSlice name);
DigestState digest_state_of(DigestKind kind);
DigestState blake2b_state_from_params(const Blake2bParams& params);
DigestState blake2s_state_from_params(const Blake2sParams& params);

void digest_state_update(DigestState& state, ByteSlice data);
// The digest of everything fed so far; the state is left as it was. Only
// the SHAKE kinds use `length` (exactly that many bytes).
DigestBytes digest_state_finalize(const DigestState& state, uint32_t length = 0);
// The SHAKE output of a SHAKE state written into a caller's buffer of
// `length` bytes (the caller allocates, so a huge length can fail there).
void shake_output_into(const DigestState& state, uint8_t* out, size_t length);
inline DigestState digest_state_copy(const DigestState& state) { return state; }

// Digest size and HMAC block size of a name; absent for the SHAKE kinds and
// unknown names.
std::optional<unsigned> digest_size_by_name(ByteSlice name);
std::optional<unsigned> digest_block_size(ByteSlice name);

// RFC 2104 keyed pair; absent exactly when digest_block_size is absent.
std::optional<HmacState> hmac_state_new(ByteSlice name, ByteSlice key);
inline void hmac_state_update(HmacState& state, ByteSlice data) {
    digest_state_update(state.inner, data);
}
DigestBytes hmac_state_finalize(const HmacState& state);

// One-shot SHA-256 of a whole byte string (the start-up manifest check).
struct Sha256Digest {
    uint8_t bytes[32];
};
Sha256Digest sha256_digest(ByteSlice data);
Sha256Digest sha256_finalize(const DigestState& sha256_state);
// Feeds `blocks` whole 64-byte blocks to each of two SHA-256 states at once
// (side by side where that pays); neither state may hold a partial block.
void sha256_update_pair(DigestState& a, const uint8_t* pa, DigestState& b, const uint8_t* pb, size_t blocks);

}  // namespace dz
