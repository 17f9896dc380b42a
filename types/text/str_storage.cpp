// Text storage: kind detection, character counting, the sparse character
// index and the keyed hash of byte strings.
#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "types/text/str.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

// Builds, extends, indexes and hashes the bytes behind a str. A builder puts short text inside the
// record or longer text in a malloc buffer, sets the length, and then sets the kind, which decides
// how characters are counted. ASCII text maps character index to byte offset directly; other text
// uses its character count and, when out of line, a sparse index built on first use and stored in
// the text. Appending drops that index and the cached hash. Hashing takes a process-wide key that
// is fixed at its first use.
static_assert(std::endian::native == std::endian::little, "text storage assumes little endian");

// ---- payload ----------------------------------------------------------------------

static uint32_t count_chars(const char* p, uint32_t n);

// Valid just for the out-of-line form, since heap shares storage with the inline bytes. The text
// came from the malloc family and the index from new, so each goes back its own way. The pointers
// are not cleared, so a second call would free them twice.
void StrText::release_heap() {
    std::free(heap.bytes);
    if (StrIndexCache* c = heap.index_cache) {
        delete[] c->blocks;
        delete c;
    }
}

DZ_DEFINE_PAYLOAD(PyStr, nullptr, nullptr);

// Storage for the copies the core makes of texts it already holds; results
// of a size a program chooses go through make_str_payload_checked.
static char* alloc_text(size_t n) {
    if (n > 0xFFFFFFFFu) fatal_fault("str too large");
    char* p = static_cast<char*>(reserve_malloc(n));
    if (!p) throw_out_of_memory();
    return p;
}

// Sets the kind and the character count of a text whose bytes are in place.
static inline void set_text_kind(StrText& t, StrKind kind) {
    // t.len must be set already, because it decides the form. Inline text is counted right away;
    // out-of-line text that is not ASCII keeps the unknown marker until text_char_len needs the
    // number, so building a large string costs no extra scan.
    t.kind = kind;
    if (t.is_inline())
        t.inline_chars = uint8_t(kind == StrKind::Ascii ? t.len : count_chars(t.inl, t.len));
    else
        t.heap.char_count = kind == StrKind::Ascii ? t.len : kCharCountUnknown;
}

// The out-of-line form over `buf` (len > kStrInlineBytes); caches empty.
static inline void set_heap_form(StrText& t, char* buf, uint32_t len) {
    t.len = len;
    // This overwrites the union, so inline bytes must be copied out and an old buffer or index
    // released or reused beforehand.
    t.heap = StrHeapText{buf, kCharCountUnknown, nullptr};
}

// First half of a two-step build: reserves room for n bytes, which the caller writes before
// calling finish_str_payload. Needs an empty payload. False means the allocation failed and p is
// still empty.
bool start_str_payload(PyStr& p, size_t n) {
    DZ_ASSERT(p.text.len == 0 && n <= kMaxStrBytes);
    if (n <= kStrInlineBytes) {
        p.text.len = uint32_t(n);
        return true;
    }
    char* buf = static_cast<char*>(reserve_malloc(n));
    if (!buf) return false;
    set_heap_form(p.text, buf, uint32_t(n));
    return true;
}

// Call once all the bytes are written: for inline text that is not ASCII the count is taken from
// them here.
void finish_str_payload(PyStr& p, StrKind kind) { set_text_kind(p.text, kind); }

// Takes ownership of buf, which must come from the malloc family. Short text is copied into the
// record and buf is freed at once; longer text keeps buf as its storage, so the caller must not
// touch it afterwards in either case.
PyStr make_str_payload_adopt(char* buf, size_t len, StrKind kind) {
    if (len > 0xFFFFFFFFu) fatal_fault("str too large");
    PyStr s;
    if (len <= kStrInlineBytes) {
        if (len) std::memcpy(s.text.inl, buf, len);
        std::free(buf);
        s.text.len = uint32_t(len);
    } else {
        set_heap_form(s.text, buf, uint32_t(len));
    }
    set_text_kind(s.text, kind);
    return s;
}

// Copies bytes into t without releasing what t held before, so t must not own a buffer. Running
// out of memory does not return an error here: alloc_text throws.
void fill_str_text(StrText& t, std::string_view bytes, StrKind kind) {
    const size_t n = bytes.size();
    if (n <= kStrInlineBytes) {
        if (n) std::memcpy(t.inl, bytes.data(), n);
        t.len = uint32_t(n);
    } else {
        char* p = alloc_text(n);
        std::memcpy(p, bytes.data(), n);
        set_heap_form(t, p, uint32_t(n));
    }
    set_text_kind(t, kind);
}

PyStr make_str_payload(std::string_view bytes, StrKind kind) {
    PyStr s;
    fill_str_text(s.text, bytes, kind);
    return s;
}

// Reports an oversized text or a failed allocation as a Python MemoryError instead of ending in a
// fault or a throw. Inline sizes can go to make_str_payload because they allocate nothing.
CallResult<PyStr> make_str_payload_checked(VirtualMachine& vm, std::string_view bytes, StrKind kind) {
    if (bytes.size() > kMaxStrBytes) return new_memory_error(vm);
    if (bytes.size() <= kStrInlineBytes) return make_str_payload(bytes, kind);
    char* p = static_cast<char*>(reserve_malloc(bytes.size()));
    if (!p) return new_memory_error(vm);
    std::memcpy(p, bytes.data(), bytes.size());
    PyStr s;
    set_heap_form(s.text, p, uint32_t(bytes.size()));
    set_text_kind(s.text, kind);
    return s;
}

// Extends s by right without making a new payload. grow must behave like realloc: null means a
// fresh block, and on failure the old block stays valid. Each false return leaves s as it was, so
// the caller can fall back to building a new str. No one else may be reading s, as its buffer can
// move and its index is freed.
bool str_append_in_place_text(PyStr& s, const PyStr& right, bool same, void* (*grow)(void*, size_t)) {
    StrText& t = s.text;
    const StrText& r = right.text;
    DZ_ASSERT(t.kind != StrKind::Wtf8 && r.kind != StrKind::Wtf8);
    const uint32_t la = t.len, lb = r.len;
    if (lb == 0) return true;
    // Added in 64 bits because two 32-bit lengths could wrap and pass the limit.
    if (uint64_t(la) + lb > kMaxStrBytes) return false;
    const uint32_t n = la + lb;
    const StrKind kind = (t.kind == StrKind::Ascii && r.kind == StrKind::Ascii) ? StrKind::Ascii : StrKind::Utf8;
    // Reads a count that is already there and does not compute one, so an append does not scan the
    // old text. If either side is unknown, the sum stays unknown.
    auto known = [](const StrText& x) { return x.is_inline() ? uint32_t(x.inline_chars) : x.heap_char_count(); };
    const uint32_t ca = known(t), cb = known(r);
    const uint32_t chars = ca != kCharCountUnknown && cb != kCharCountUnknown ? ca + cb : kCharCountUnknown;
    if (n <= kStrInlineBytes) {
        // A record cut to fit holds no more than its room.
        if (n > t.room) return false;
        // Both texts are inline; `right` may be s itself, whose bytes stay
        // in the first la bytes.
        std::memcpy(t.inl + la, same ? t.inl : r.inl, lb);
        t.len = n;
        t.kind = kind;
        t.inline_chars = uint8_t(chars);
    } else {
        // The out-of-line form needs the whole union.
        if (t.room != kStrInlineBytes) return false;
        char* buf;
        if (t.is_inline()) {
            buf = static_cast<char*>(grow(nullptr, n));
            if (!buf) return false;
            std::memcpy(buf, t.inl, la);
        } else {
            buf = static_cast<char*>(grow(t.heap.bytes, n));
            if (!buf) return false;
            t.heap.bytes = buf;
            // The index describes the old length, and set_heap_form below clears the pointer to
            // it, so it must be freed here or it would leak.
            if (StrIndexCache* c = t.heap.index_cache) {
                delete[] c->blocks;
                delete c;
            }
        }
        // `right` may be s itself: its bytes are now the first la of buf.
        std::memcpy(buf + la, same ? buf : r.data(), lb);
        set_heap_form(t, buf, n);
        t.kind = kind;
        t.heap.char_count = chars;
    }
    // -1 marks the hash as not computed; the old value belonged to the shorter text.
    s.cached_hash.store(-1, std::memory_order_relaxed);
    return true;
}

// ---- kind -------------------------------------------------------------------------

bool bytes_are_ascii(const char* p, size_t n) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    if (n <= 3) {
        for (size_t i = 0; i < n; ++i)
            if (u[i] & 0x80) return false;
        return true;
    }
    constexpr uint32_t kMask = 0x80808080u;
    uint32_t w;
    std::memcpy(&w, u, 4);
    if (w & kMask) return false;
    size_t i = 4 - (reinterpret_cast<uintptr_t>(u) & 3);  // first aligned word after the head
    if (i == 0) i = 4;
    for (; i + 4 <= n; i += 4) {
        std::memcpy(&w, u + i, 4);
        if (w & kMask) return false;
    }
    std::memcpy(&w, u + n - 4, 4);
    return (w & kMask) == 0;
}

// Expects well-formed WTF-8 and steps by lead byte without validating. Empty text is Ascii.
StrKind detect_str_kind(std::string_view s) {
    if (bytes_are_ascii(s)) return StrKind::Ascii;
    const auto* u = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        uint8_t b = u[i];
        if (b < 0x80) {
            i += 1;
        } else if (b < 0xE0) {
            i += 2;
        } else if (b == 0xED) {
            // Surrogates are encoded as ED followed by A0 or higher: U+D7FF is ED 9F BF, while
            // U+D800 is ED A0 80. One of them is enough to make the whole text Wtf8.
            if (i + 1 < n && u[i + 1] >= 0xA0) return StrKind::Wtf8;
            i += 3;
        } else {
            i += b >= 0xF0 ? 4 : 3;
        }
    }
    return StrKind::Utf8;
}

// ---- counting ---------------------------------------------------------------------

static uint32_t count_chars(const char* p, uint32_t n) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    uint32_t cont = 0, i = 0;
    if (n >= 16) {
        // Continuation bytes are 10xxxxxx: bit 7 set and bit 6 clear.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, u + i, 8);
            // The shift moves bit 6 of each byte under its bit 7. The bit that crosses into the
            // next byte lands in bit 0, which the mask removes.
            uint64_t c = w & ~(w << 1) & 0x8080808080808080ull;
            cont += uint32_t(std::popcount(c));
        }
    }
    for (; i < n; ++i) cont += (u[i] & 0xC0) == 0x80;
    return n - cont;
}

uint32_t text_char_len_slow(const StrText& t) {
    DZ_ASSERT(!t.is_inline());
    uint32_t c = count_chars(t.heap.bytes, t.len);
    // Filling the cache through a const text is harmless to the result: the count depends on the
    // bytes alone, so threads that race here compute the same number.
    const_cast<StrText&>(t).note_char_count(c);
    return c;
}

// ---- the index --------------------------------------------------------------------

static inline uint32_t step_fwd(const StrText& t, uint32_t pos) {
    DZ_ASSERT(pos < t.len);
    return pos + utf8_char_len(uint8_t(t.data()[pos]));
}

// Builds the index on first use. Block b covers characters 64b to 64b + 63: start is the byte
// position of character 64b, and offsets[j] is the distance from there to character 64b + 4j + 1.
// The largest distance is 61 characters of 4 bytes, 244, which fits a byte.
const StrIndexCache* index_cache_get(const StrText& t) {
    DZ_ASSERT(!t.is_inline());
    std::atomic_ref<StrIndexCache*> cell(const_cast<StrText&>(t).heap.index_cache);
    if (StrIndexCache* c = cell.load(std::memory_order_acquire)) return c;
    uint32_t n = text_char_len(t);
    // When n is a multiple of 64 this adds a last block that starts at the end of the text, so the
    // end position has a block too.
    uint32_t nblocks = n / 64 + 1;
    auto* blocks = new StrIndexBlock[nblocks]();
    uint32_t pos = 0;
    int64_t r = n;
    bool done = false;
    for (uint32_t b = 0; b < nblocks && !done; ++b) {
        blocks[b].start = pos;
        for (int j = 0; j < 16; ++j) {
            if (r != 0)
                pos = step_fwd(t, pos);
            else
                pos += 1;  // placeholder past the end; never consulted
            blocks[b].offsets[j] = uint8_t(pos - blocks[b].start);
            r -= 4;
            // r counts the characters left from the current group. Below zero means fewer than
            // four remained, so the three steps below would run past the end.
            if (r < 0) {
                done = true;
                break;
            }
            for (int k = 0; k < 3; ++k) pos = step_fwd(t, pos);
        }
    }
    auto* box = new StrIndexCache{blocks, nblocks};
    StrIndexCache* expected = nullptr;
    // Several threads may build the index at once; the first to publish wins. A failed exchange
    // loads the winner's pointer into expected, and the loser discards its own copy.
    if (!cell.compare_exchange_strong(expected, box, std::memory_order_seq_cst)) {
        delete[] blocks;
        delete box;
        return expected;
    }
    return box;
}

// An index at or past the end gives the byte length. For i = 70 the index yields block 1, group 1,
// which is character 69, and one step forward reaches 70.
uint32_t char_index_to_byte(const StrText& t, uint32_t i) {
    if (t.kind == StrKind::Ascii) return i < t.len ? i : t.len;
    uint32_t n = text_char_len(t);
    if (i >= n) return t.len;
    if (t.is_inline()) {
        uint32_t pos = 0;
        for (uint32_t k = 0; k < i; ++k) pos = step_fwd(t, pos);
        return pos;
    }
    const StrIndexCache* c = index_cache_get(t);
    const StrIndexBlock& blk = c->blocks[i / 64];
    uint32_t base = blk.start + blk.offsets[(i / 4) % 16];
    switch (i % 4) {
        case 1:
            return base;
        case 2:
            return step_fwd(t, base);
        case 3:
            return step_fwd(t, step_fwd(t, base));
        default:
            // i is a multiple of 4, and the stored position is that of character i + 1, so the
            // answer lies one character back.
            return wtf8_prev_boundary(t.heap.bytes, base);
    }
}

// b must lie on a character boundary. With 70 two-byte characters and b = 140, block 1 starts at
// 128 and its first offset leads to 130, character 65; five steps then give 70.
uint32_t byte_to_char_index(const StrText& t, uint32_t b) {
    if (t.kind == StrKind::Ascii) return b;
    DZ_ASSERT(b <= t.len);
    if (t.is_inline()) return count_chars(t.inl, b);
    int64_t n = text_char_len(t);
    int64_t rem = int64_t(t.len) - b;
    const StrIndexCache* c = index_cache_get(t);
    // A character takes 1 to 4 bytes, so the bytes before and after b bound the result from both
    // sides and narrow the block search.
    int64_t lower = std::max<int64_t>(std::max<int64_t>(n - rem - 1, 0), b / 4);
    int64_t upper = std::min<int64_t>(std::max<int64_t>(n - rem / 4, 0), b);
    uint32_t lo = uint32_t(lower / 64), hi = uint32_t(upper / 64);
    if (hi >= c->count) hi = c->count - 1;
    if (lo > hi) lo = hi;
    while (lo < hi) {
        // Rounding up makes lo = mid advance even when hi is lo + 1; rounding down would loop
        // forever.
        uint32_t mid = (lo + hi) / 2 + 1;
        if (b >= c->blocks[mid].start)
            lo = mid;
        else
            hi = (lo + hi) / 2;
    }
    const StrIndexBlock& blk = c->blocks[lo];
    if (blk.start == b) return 64 * lo;
    // The last block may be partly filled, so the scan is limited to groups whose offsets are
    // real; the walk below covers the remaining characters.
    uint32_t groups = (lo == c->count - 1) ? uint32_t(((n - 1) / 4) % 16) : 16;
    uint32_t pos = blk.start, idx = 64 * lo;
    for (uint32_t j = 0; j < groups; ++j) {
        uint32_t off = blk.start + blk.offsets[j];
        if (off >= b) break;
        pos = off;
        idx = 64 * lo + 4 * j + 1;
    }
    while (pos < b) {
        pos = step_fwd(t, pos);
        ++idx;
    }
    return idx;
}

// Expects lo <= hi, both within the text; the ASCII path returns them unchanged.
std::pair<uint32_t, uint32_t> char_range_to_bytes(const StrText& t, uint32_t lo, uint32_t hi) {
    if (t.kind == StrKind::Ascii) return {lo, hi};
    uint32_t n = text_char_len(t);
    // A range that leaves out at most four characters at each end, such as 1 to 99 of 100, is
    // found by walking, without building the index.
    if (lo <= 4 && hi <= n && n - hi <= 4) {
        uint32_t start = 0;
        for (uint32_t k = 0; k < lo && start < t.len; ++k) start = step_fwd(t, start);
        uint32_t end = t.len;
        for (uint32_t k = hi; k < n; ++k) end = wtf8_prev_boundary(t.data(), end);
        return {start, end};
    }
    return {char_index_to_byte(t, lo), char_index_to_byte(t, hi)};
}

// Returns the code point at i, with negative i counted from the end: -1 in a text of 5 becomes 4.
// Positions near either end are reached by walking, which spares the index.
CallResult<uint32_t> nth_char(VirtualMachine& vm, const PyStr& s, int64_t i) {
    const StrText& t = s.text;
    int64_t n = text_char_len(t);
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, "string index out of range");
    const char* bytes = t.data();
    if (t.kind == StrKind::Ascii) return uint32_t(uint8_t(bytes[i]));
    uint32_t off;
    if (i <= 4) {
        off = 0;
        for (int64_t k = 0; k < i; ++k) off = step_fwd(t, off);
    } else if (n - i <= 4) {
        off = t.len;
        for (int64_t k = i; k < n; ++k) off = wtf8_prev_boundary(bytes, off);
    } else {
        off = char_index_to_byte(t, uint32_t(i));
    }
    return decode_wtf8_char(bytes + off);
}

// ---- hashing ----------------------------------------------------------------------

namespace {

// Streaming SipHash-2-4. Bytes that do not yet fill a word wait in tail, lowest byte first, and
// ntail stays below 8 between calls, so the way input is split across feed calls does not change
// the result.
struct SipState {
    uint64_t v0, v1, v2, v3;
    uint64_t tail = 0;
    unsigned ntail = 0;
    uint64_t total = 0;

    SipState(uint64_t k0, uint64_t k1)
        : v0(k0 ^ 0x736f6d6570736575ull),
          v1(k1 ^ 0x646f72616e646f6dull),
          v2(k0 ^ 0x6c7967656e657261ull),
          v3(k1 ^ 0x7465646279746573ull) {}

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void block(uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    void feed(const uint8_t* p, size_t n) {
        total += n;
        while (ntail && n) {
            tail |= uint64_t(*p++) << (8 * ntail);
            --n;
            if (++ntail == 8) {
                block(tail);
                tail = 0;
                ntail = 0;
            }
        }
        // If tail is still partly filled at this point, n is 0 and neither loop runs; otherwise
        // input starts on a fresh word.
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t m;
            std::memcpy(&m, p, 8);
            block(m);
        }
        for (; n; --n) tail |= uint64_t(*p++) << (8 * ntail++);
    }
    uint64_t finish() {
        // The shift keeps the low 8 bits of the total length in the top byte; at most seven
        // pending bytes fill the rest. Finishing alters the state, so it can be done once.
        uint64_t b = (total << 56) | tail;
        block(b);
        v2 ^= 0xff;
        round();
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

}  // namespace

uint64_t siphash24(uint64_t k0, uint64_t k1, const void* data, size_t n) {
    SipState s(k0, k1);
    s.feed(static_cast<const uint8_t*>(data), n);
    return s.finish();
}

// Hashes the 32-bit length followed by the data, reduced to 0 through 2^61 - 2. Empty input gives
// 0 whatever the key is. Both branches feed the same byte sequence; the longer one just skips the
// tail handling for the first word.
int64_t hash_bytes(uint64_t k0, uint64_t k1, const void* data, size_t n) {
    if (n == 0) return 0;
    SipState s(k0, k1);
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t len32 = uint32_t(n);
    if (n >= 4) {
        // The little-endian length and the first four bytes form the first
        // word; the rest goes through feed() from an 8-byte boundary.
        uint8_t first[8] = {uint8_t(len32), uint8_t(len32 >> 8), uint8_t(len32 >> 16),
                            uint8_t(len32 >> 24), p[0], p[1], p[2], p[3]};
        uint64_t m;
        std::memcpy(&m, first, 8);
        s.block(m);
        // The first word bypassed feed, so its 8 bytes are counted by hand.
        s.total = 8;
        s.feed(p + 4, n - 4);
    } else {
        uint8_t prefix[4] = {uint8_t(len32), uint8_t(len32 >> 8), uint8_t(len32 >> 16),
                             uint8_t(len32 >> 24)};
        s.feed(prefix, 4);
        s.feed(p, n);
    }
    // x mod 2^61-1 without a division (a library call on 32-bit ARM):
    // 2^61 is 1 modulo 2^61-1, so the bits above 61 fold onto the rest.
    constexpr uint64_t kMersenne61 = (uint64_t(1) << 61) - 1;
    const uint64_t x = s.finish();
    uint64_t r = (x & kMersenne61) + (x >> 61);
    // The fold adds at most 7, so one subtraction is enough. For x = 2^61 the fold gives 0 + 1 =
    // 1.
    if (r >= kMersenne61) r -= kMersenne61;
    return int64_t(r);
}

// Equal seeds give equal keys, which makes hashes repeatable between runs. The generator relies on
// 32-bit wraparound; seed 0 gives x = 2531011 and so a first byte of 38.
HashKey hash_key_from_seed(uint32_t seed) {
    uint8_t b[16];
    uint32_t x = seed;
    for (int i = 0; i < 16; ++i) {
        x = x * 214013u + 2531011u;
        b[i] = uint8_t((x >> 16) & 0xFF);
    }
    HashKey k{0, 0};
    for (int i = 0; i < 8; ++i) {
        k.k0 |= uint64_t(b[i]) << (8 * i);
        k.k1 |= uint64_t(b[8 + i]) << (8 * i);
    }
    return k;
}

namespace {
OnceFlag g_key_once;
HashKey g_key{0, 0};
std::atomic<bool> g_seed_set{false};
// A plain integer, published by the release store to g_seed_set and read after the matching
// acquire load.
uint32_t g_seed = 0;

// 16 bytes from the operating system's random source (getrandom, retried on
// EINTR; /dev/urandom without it): the whole key, so all 128 bits of
// sys.hash_info.seed_bits are random.
HashKey os_random_key() {
    uint8_t b[16];
    ssize_t r;
    do {
        r = getrandom(b, sizeof b, 0);
    } while (r < 0 && errno == EINTR);
    if (r != ssize_t(sizeof b)) {
        int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        r = fd >= 0 ? ::read(fd, b, sizeof b) : -1;
        if (fd >= 0) ::close(fd);
        if (r != ssize_t(sizeof b)) fatal_fault("no random source for the hash key");
    }
    HashKey k{0, 0};
    for (int i = 0; i < 8; ++i) {
        k.k0 |= uint64_t(b[i]) << (8 * i);
        k.k1 |= uint64_t(b[8 + i]) << (8 * i);
    }
    return k;
}
}  // namespace

// Has no effect once the key exists, since changing it then would disagree with hashes already
// cached. Call it before the first string is hashed.
void set_str_hash_seed(uint32_t seed) {
    if (g_key_once.is_done()) return;
    g_seed = seed;
    g_seed_set.store(true, std::memory_order_release);
}

HashKey str_hash_key() {
    g_key_once.call_once([] {
        g_key = g_seed_set.load(std::memory_order_acquire) ? hash_key_from_seed(g_seed) : os_random_key();
    });
    return g_key;
}

// Relaxed order is enough because the hash follows from the text and the fixed key, so racing
// threads store the same value. hash_bytes yields no negative number, which leaves -1 free as the
// marker.
int64_t pystr_hash_value(PyStr& s) {
    int64_t h = s.cached_hash.load(std::memory_order_relaxed);
    if (h != -1) return h;
    h = hash_bytes_keyed(s.text.view());
    s.cached_hash.store(h, std::memory_order_relaxed);
    return h;
}

}  // namespace dz
