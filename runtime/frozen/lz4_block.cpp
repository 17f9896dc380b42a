// The LZ4 block format: a bounds-checked decoder for the frozen payloads and
// a small greedy encoder for the build-time freezer.
//
// A block is a run of sequences. Each starts with a token byte: the high
// nibble is the literal count, the low nibble the match length minus 4; a
// nibble of 15 continues in the following bytes, each added, for as long as
// the byte added was 255. The literals follow, then (except after the last
// sequence, which ends the block) a two-byte little-endian offset back into
// the output from which the match is copied.
#include <cstring>

#include "runtime/frozen/frozen.h"

namespace dz {

namespace {

// Adds the continuation bytes of a length whose nibble was 15. False when the
// input ends inside them or the length passes `limit`.
bool read_length_extension(std::string_view in, size_t& ip, size_t& len, size_t limit) {
    for (;;) {
        if (ip >= in.size()) return false;
        uint8_t b = uint8_t(in[ip++]);
        len += b;
        if (len > limit) return false;
        if (b != 255) return true;
    }
}

}  // namespace

size_t lz4_output_limit(std::string_view block, uint32_t declared_size) {
    // A block expands at most about 255 times, so the output never passes
    // this; the declared size alone is not trusted for the allocation.
    const size_t n = block.size();
    size_t cap = n <= (SIZE_MAX - 64) / 256 ? n * 256 + 64 : SIZE_MAX;
    return declared_size < cap ? declared_size : cap;
}

namespace {

// Copies 16 bytes (the wide copies of short runs below).
inline void copy16(char* dst, const char* src) {
    char tmp[16];
    std::memcpy(tmp, src, 16);
    std::memcpy(dst, tmp, 16);
}

}  // namespace

bool lz4_decode_into(std::string_view in, size_t limit, char* dst, size_t& produced) {
    const size_t n = in.size();
    const char* src = in.data();
    size_t op = 0;
    size_t ip = 0;
    bool ok = false;
    for (;;) {
        // A block ends right after a literal run: no token where one is due.
        if (ip >= n) break;
        uint8_t token = uint8_t(src[ip++]);
        size_t lit = token >> 4;
        if (lit == 15 && !read_length_extension(in, ip, lit, n)) break;
        if (lit > n - ip || lit > limit - op) break;
        // A short run is copied 16 bytes wide when both sides have room
        // (the output buffer has kLz4Slack bytes past `limit`).
        if (lit <= 16 && n - ip >= 16) copy16(dst + op, src + ip);
        else std::memcpy(dst + op, src + ip, lit);
        op += lit;
        ip += lit;
        if (ip == n) {
            ok = true;
            break;
        }
        if (n - ip < 2) break;
        size_t offset = size_t(uint8_t(src[ip])) | size_t(uint8_t(src[ip + 1])) << 8;
        ip += 2;
        if (offset == 0 || offset > op) break;
        size_t match = token & 15;
        if (match == 15 && !read_length_extension(in, ip, match, limit)) break;
        match += 4;
        if (match > limit - op) break;
        char* to = dst + op;
        const char* from = to - offset;
        if (offset >= 16) {
            // Sixteen-byte steps never read what they write.
            for (size_t k = 0; k < match; k += 16) copy16(to + k, from + k);
        } else if (offset >= match) {
            std::memcpy(to, from, match);
        } else {
            // Overlapping: the copy repeats the last `offset` bytes.
            for (size_t k = 0; k < match; ++k) to[k] = from[k];
        }
        op += match;
    }
    produced = op;
    return ok;
}

bool lz4_decode_block(std::string_view in, uint32_t declared_size, std::string& out) {
    const size_t limit = lz4_output_limit(in, declared_size);
    out.assign(limit + kLz4Slack, '\0');
    size_t produced = 0;
    bool ok = lz4_decode_into(in, limit, out.data(), produced);
    out.resize(produced);
    return ok;
}

namespace {

void put_length_extension(std::string& out, size_t rest) {
    while (rest >= 255) {
        out.push_back(char(255));
        rest -= 255;
    }
    out.push_back(char(rest));
}

void put_sequence(std::string& out, std::string_view literals, size_t offset, size_t match) {
    size_t lit = literals.size();
    uint8_t token = uint8_t((lit >= 15 ? 15 : lit) << 4);
    if (match) token |= uint8_t(match - 4 >= 15 ? 15 : match - 4);
    out.push_back(char(token));
    if (lit >= 15) put_length_extension(out, lit - 15);
    out.append(literals);
    if (!match) return;
    out.push_back(char(offset & 0xFF));
    out.push_back(char(offset >> 8));
    if (match - 4 >= 15) put_length_extension(out, match - 4 - 15);
}

uint32_t read32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

std::string lz4_encode_block(std::string_view src) {
    // The format's end rules: the last 5 bytes are literals and no match
    // starts within the last 12 bytes.
    constexpr size_t kLastLiterals = 5;
    constexpr size_t kMatchStartLimit = 12;
    constexpr size_t kHashBits = 12;
    constexpr size_t kMaxOffset = 65535;
    const size_t n = src.size();
    std::string out;
    out.reserve(n + n / 255 + 16);
    size_t anchor = 0;
    if (n >= kMatchStartLimit + 1) {
        std::vector<uint32_t> table(size_t(1) << kHashBits, UINT32_MAX);
        size_t ip = 0;
        while (ip + kMatchStartLimit <= n) {
            uint32_t word = read32(src.data() + ip);
            size_t h = (word * 2654435761u) >> (32 - kHashBits);
            uint32_t ref = table[h];
            table[h] = uint32_t(ip);
            if (ref == UINT32_MAX || ip - ref > kMaxOffset || read32(src.data() + ref) != word) {
                ++ip;
                continue;
            }
            size_t len = 4;
            while (ip + len < n - kLastLiterals && src[ref + len] == src[ip + len]) ++len;
            put_sequence(out, src.substr(anchor, ip - anchor), ip - ref, len);
            ip += len;
            anchor = ip;
        }
    }
    put_sequence(out, src.substr(anchor), 0, 0);
    return out;
}

}  // namespace dz
