// The str payload: WTF-8 storage with its kind, character count, sparse
// character index and cached hash, and the storage operations every text
// routine builds on.
//
// Text is WTF-8: UTF-8 in which lone surrogates (U+D800..U+DFFF) may appear
// as their three-byte forms. A surrogate pair stays two characters. Python's
// positions count characters, so longer non-ASCII texts keep a lazily built
// index from character positions to byte offsets (one 20-byte block per 64
// characters). ASCII texts need none: character index and byte offset agree.
//
// Short texts live in the record itself (see StrText). The caches of a str
// (its hash; for an out-of-line text also character count and index) move
// once from "empty" to their value; racing threads compute the same value,
// and every cache field is read and written atomically.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/object/result.h"
#include "runtime/support/wtf8.h"

namespace dz {

struct CoreContext;
struct StringPool;

enum class StrKind : uint8_t {
    Ascii = 0,  // every byte below 0x80
    Utf8 = 1,   // valid UTF-8 with some byte >= 0x80, no surrogate
    Wtf8 = 2,   // holds at least one lone surrogate
};

// Characters 64b .. 64b+63 of a text: offsets[j] is the byte offset of
// character 64b+4j+1 relative to `start`, the offset of character 64b.
struct StrIndexBlock {
    uint8_t offsets[16];
    uint32_t start;
};
static_assert(sizeof(StrIndexBlock) == 20);

struct StrIndexCache {
    StrIndexBlock* blocks;  // owned (new[])
    uint32_t count;
};

constexpr uint32_t kCharCountUnknown = 0xFFFFFFFFu;
// The largest text a str holds, in bytes (lengths are signed 32-bit).
constexpr size_t kMaxStrBytes = 0x7FFFFFFF;

// The out-of-line form of a text: its bytes in their own malloc block and
// the two lazily filled character caches (read and written only through
// atomic_ref: racing threads fill them with the same value).
struct StrHeapText {
    char* bytes;                 // owned (malloc)
    uint32_t char_count;         // kCharCountUnknown until counted
    StrIndexCache* index_cache;  // owned; null until built
};

// Texts of up to kStrInlineBytes bytes are kept in the record itself, in the
// room the out-of-line form's pointer and caches take (16 bytes on 32-bit
// ARM, where the record's 8-byte alignment leaves 4 more after them; 24 on
// 64-bit targets). Such a str is one block: no second malloc/free per str
// made, and no pointer to follow on reads. An inline text never needs the
// index (a walk over at most kStrInlineBytes bytes is as fast), and its
// character count is computed when it is made and kept in a byte, so an
// inline text is never written after it is published.
//
// The form follows from the length alone (inline exactly when len <=
// kStrInlineBytes), so view() is one compare and a select.
//
// A payload held as a value, and the record of a str subclass instance, has
// the whole union. An exact str whose text is inline gets a block cut short
// after its text, rounded up to 8 bytes (`room`): a 7-character str is the
// header, the 16 bytes before the union and 8 bytes of text. Such a record
// is built in its block by the constructors below and never moved out of
// it; only `room` bytes of the union exist, so its text may grow in place
// only within them and it can never take the out-of-line form.
inline constexpr size_t kStrInlineBytes = (sizeof(StrHeapText) + 7) & ~size_t(7);

// The inline room an exact str of an inline text of n bytes is given.
constexpr uint32_t str_fitted_room(size_t n) { return uint32_t((n + 7) & ~size_t(7)); }

// The storage record of a text.
struct StrText {
    uint32_t len = 0;  // byte length; decides the form (see above)
    StrKind kind = StrKind::Ascii;
    uint8_t inline_chars = 0;  // character count of an inline text
    // Bytes of the union this record has (kStrInlineBytes, or fewer for an
    // exact str's block cut short after an inline text; see above). At
    // least len while the text is inline.
    uint8_t room = kStrInlineBytes;
    union {
        StrHeapText heap;             // len > kStrInlineBytes
        char inl[kStrInlineBytes];    // len <= kStrInlineBytes
    };

    StrText() : inl{} {}
    // An empty record of `r` bytes of room, built in a block cut to fit;
    // the bytes of the union are left for the caller to write.
    struct Fitted {
        uint8_t r;
    };
    explicit StrText(Fitted f) : room(f.r) {}
    // The same, holding an inline text of `n` bytes (n <= r) and `chars`
    // characters whose bytes the caller writes.
    StrText(Fitted f, uint32_t n, StrKind k, uint8_t chars) : len(n), kind(k), inline_chars(chars), room(f.r) {}
    // Payloads move only before they are published (into their object), so
    // the caches are copied plainly; both forms move as the bytes of the
    // union. Defined here: a str object is made through a few moves of its
    // payload. The new record has the whole union.
    StrText(StrText&& o) noexcept : len(o.len), kind(o.kind), inline_chars(o.inline_chars) {
        if (o.room == kStrInlineBytes)
            std::memcpy(inl, o.inl, sizeof inl);
        else
            copy_room(inl, o.inl, o.room);
        o.len = 0;
        o.kind = StrKind::Ascii;
        o.inline_chars = 0;
    }
    // Moves an inline text (len <= r) into a record of `r` bytes of room
    // built in a block cut to fit.
    StrText(StrText&& o, Fitted f) noexcept
        : len(o.len), kind(o.kind), inline_chars(o.inline_chars), room(f.r) {
        DZ_ASSERT(o.len <= f.r);
        copy_room(inl, o.inl, f.r);
        o.len = 0;
        o.kind = StrKind::Ascii;
        o.inline_chars = 0;
    }
    StrText& operator=(StrText&&) = delete;
    ~StrText() {
        if (!is_inline()) release_heap();
    }

    bool is_inline() const { return len <= kStrInlineBytes; }
    const char* data() const { return is_inline() ? inl : heap.bytes; }
    // Writable bytes, for a text being built or changed in place by the only
    // holder of its object.
    char* mutable_data() { return is_inline() ? inl : heap.bytes; }
    std::string_view view() const { return std::string_view(data(), len); }
    // Frees the out-of-line form's bytes and index.
    void release_heap();

    // The cached character count of an out-of-line text (kCharCountUnknown
    // until counted).
    uint32_t heap_char_count() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(heap.char_count))
            .load(std::memory_order_relaxed);
    }
    // Records a known character count (a payload not yet shared, or the
    // value any thread would count).
    void note_char_count(uint32_t c) {
        if (is_inline())
            inline_chars = uint8_t(c);
        else
            std::atomic_ref<uint32_t>(heap.char_count).store(c, std::memory_order_relaxed);
    }

private:
    // Copies r bytes (a multiple of 8, at most kStrInlineBytes) in 8-byte
    // steps.
    static void copy_room(char* dst, const char* src, uint32_t r) {
        for (uint32_t i = 0; i < r; i += 8) std::memcpy(dst + i, src + i, 8);
    }
};
static_assert(kStrInlineBytes >= sizeof(StrHeapText) && kStrInlineBytes < 256 && kStrInlineBytes % 8 == 0);

// The payload of every str object (exact str and subclasses).
struct PyStr {
    static const ObjectVTable vtable;
    std::atomic<int64_t> cached_hash{-1};
    StrText text;

    PyStr() = default;
    PyStr(PyStr&& o) noexcept
        : cached_hash(o.cached_hash.load(std::memory_order_relaxed)), text(std::move(o.text)) {}
    // The record of an exact str in a block cut to fit (see kStrInlineBytes).
    explicit PyStr(StrText::Fitted f) : text(f) {}
    PyStr(StrText::Fitted f, uint32_t n, StrKind k, uint8_t chars) : text(f, n, k, chars) {}
    PyStr(PyStr&& o, StrText::Fitted f) noexcept
        : cached_hash(o.cached_hash.load(std::memory_order_relaxed)), text(std::move(o.text), f) {}
};
// The inline room costs no size: the record is the hash plus the length
// word plus the larger of the two forms.
static_assert(sizeof(PyStr) == 16 + kStrInlineBytes);

// ---- making storage ---------------------------------------------------------------

bool bytes_are_ascii(const char* p, size_t n);
inline bool bytes_are_ascii(std::string_view s) { return bytes_are_ascii(s.data(), s.size()); }
StrKind detect_str_kind(std::string_view wtf8);

// A payload holding a copy of `bytes` of a known kind (the kind must be
// right: callers that do not know it use detect_str_kind).
// Fills a fresh (empty) text with a copy of `bytes` of a known kind: the
// storage step of make_str_payload, for a payload already in its object.
void fill_str_text(StrText& t, std::string_view bytes, StrKind kind);
PyStr make_str_payload(std::string_view bytes, StrKind kind);
// A payload taking over a malloc'd buffer of `len` bytes (a text that fits
// inline is copied into the record and the buffer freed).
PyStr make_str_payload_adopt(char* buf, size_t len, StrKind kind);
// Storage for a text of n bytes (n <= kMaxStrBytes) in a fresh payload: the
// caller writes the bytes through p.text.mutable_data() and then calls
// finish_str_payload with their kind. False when out-of-line storage cannot
// be allocated (p stays empty).
bool start_str_payload(PyStr& p, size_t n);
void finish_str_payload(PyStr& p, StrKind kind);
// Appends right's text to s's, for the only holder of s (right may be s
// itself: `same`). Both texts are ASCII or UTF-8; `grow` is the realloc the
// caller's memory policy asks for. False, with s unchanged, when the
// storage cannot be had, the result would be too long, or s's record is cut
// to fit (see kStrInlineBytes) without room for it: the caller then makes a
// new str.
bool str_append_in_place_text(PyStr& s, const PyStr& right, bool same, void* (*grow)(void*, size_t));
// As make_str_payload, for results whose size a program chooses: MemoryError
// beyond kMaxStrBytes or when the storage cannot be allocated.
CallResult<PyStr> make_str_payload_checked(VirtualMachine& vm, std::string_view bytes, StrKind kind);

// ---- storage operations -----------------------------------------------------------

inline std::string_view text_wtf8(const StrText& t) { return t.view(); }
// Counts an out-of-line text's characters and caches the count.
uint32_t text_char_len_slow(const StrText& t);
// The characters of the text (an out-of-line text's counted and cached on
// first use).
inline uint32_t text_char_len(const StrText& t) {
    if (t.is_inline()) return t.inline_chars;
    uint32_t c = t.heap_char_count();
    return c != kCharCountUnknown ? c : text_char_len_slow(t);
}
// Byte offset of character i; the byte length when i is at or past the end.
uint32_t char_index_to_byte(const StrText& t, uint32_t i);
// Character index of the character starting at byte offset b (a boundary or
// the byte length).
uint32_t byte_to_char_index(const StrText& t, uint32_t b);
// Byte offsets of characters lo and hi (lo <= hi <= count), for slicing.
std::pair<uint32_t, uint32_t> char_range_to_bytes(const StrText& t, uint32_t lo, uint32_t hi);
// The index, built on first call (never for ASCII or inline texts).
const StrIndexCache* index_cache_get(const StrText& t);
// The code point at Python index i (negative counts from the end), or
// IndexError "string index out of range".
CallResult<uint32_t> nth_char(VirtualMachine& vm, const PyStr& s, int64_t i);

// ---- hashing ----------------------------------------------------------------------

// Plain SipHash-2-4 of a message.
uint64_t siphash24(uint64_t k0, uint64_t k1, const void* data, size_t n);
struct HashKey {
    uint64_t k0, k1;
};
// SipHash-2-4 over the 4-byte little-endian length and the bytes, reduced
// modulo 2^61-1; the empty string hashes to 0.
int64_t hash_bytes(uint64_t k0, uint64_t k1, const void* data, size_t n);
HashKey hash_key_from_seed(uint32_t seed);
// The process's key: set once by the process entry (from a configured seed)
// or drawn from the operating system's random source on first use. All
// interpreters of the process share it, since interned strings and their
// cached hashes are process-wide.
HashKey str_hash_key();
// Fixes the key from a seed; effective only before the first hash.
void set_str_hash_seed(uint32_t seed);
inline int64_t hash_bytes_keyed(std::string_view s) {
    HashKey k = str_hash_key();
    return hash_bytes(k.k0, k.k1, s.data(), s.size());
}
int64_t pystr_hash_value(PyStr& s);

// ---- code points -----------------------------------------------------------------

// Length of the character whose lead byte is b.
inline uint32_t utf8_char_len(uint8_t b) {
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}
// decode_wtf8_char, encode_utf8_char_to, push_code_point and is_surrogate:
// runtime/support/wtf8.h.
// Offset of the character that ends just before boundary p (p > 0).
inline uint32_t wtf8_prev_boundary(const char* s, uint32_t p) {
    auto cont = [&](uint32_t i) { return (uint8_t(s[i]) & 0xC0) == 0x80; };
    if (uint8_t(s[p - 1]) < 0x80) return p - 1;
    if (!cont(p - 2)) return p - 2;
    if (!cont(p - 3)) return p - 3;
    return p - 4;
}

// ---- str objects (see also runtime/object/core_api.h) -------------------------------

// The PyStr payload of a str object (exact or subclass), or null.
inline PyStr* str_payload(ObjectHeader* o) { return payload_of<PyStr>(o); }

// Wraps a payload into a new object of the builtin str class (never cached).
OwnedRef new_str_object(PyStr payload);
// Wraps a payload into an object of `cls` (str or a subclass; the caller has
// checked it).
OwnedRef new_str_object_of_class(PyStr payload, ObjectHeader* cls);
// A str of WTF-8 text of unknown kind (one-character texts from the cache),
// with the MemoryError of make_str_payload_checked.
ObjResult str_object_from_wtf8_checked(VirtualMachine& vm, std::string_view wtf8);
// The shared one-character str for cp < 256.
ObjectHeader* latin1_char(uint32_t cp);
// A new reference to the one-character str of cp (shared below U+0100).
OwnedRef str_from_code_point(uint32_t cp);
// str from bytes known to be valid UTF-8 (one-character cache applies).
OwnedRef str_object_from_string(std::string utf8);
// str from WTF-8 bytes of a known kind (one-character cache applies).
OwnedRef str_from_wtf8_kind(std::string_view wtf8, StrKind kind);
// The same with the context at hand (callers making many strs).
OwnedRef str_from_wtf8_kind_in(CoreContext& ctx, std::string_view wtf8, StrKind kind);
// The shared empty str.
OwnedRef empty_str();
uint32_t str_char_len(ObjectHeader* s);
// The text as UTF-8 with every lone surrogate shown as U+FFFD (for
// messages).
std::string str_display_text(ObjectHeader* s);

// ---- the interned-string pool -------------------------------------------------------

StringPool* new_string_pool();
ObjectHeader* intern_str_in(CoreContext& ctx, std::string_view text);
// The text of an interned str (always valid UTF-8).
std::string_view interned_as_str(ObjectHeader* s);

}  // namespace dz
