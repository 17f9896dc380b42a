// str storage: kinds, character counts, the sparse index, hashing, the
// one-character cache and interning.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {
namespace {

// Checks str storage on two levels: PyStr payloads built by make_str_payload, and str objects made
// through new_str, new_str_copy and the interning calls. Expected values come from a second,
// simpler source: offsets recorded while a text is built, a fresh payload of the same bytes, or
// constants in the test. The payload tests touch a VM just where an error or object is needed,
// while the object tests first open a ScopedTestVm, since they read its context. The two thread
// tests line up their threads on a counter, then compare what they got.
std::string cp_utf8(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

// A text of n characters cycling through 1-, 2-, 3- and 4-byte characters
// (and a lone surrogate when `with_surrogate`), with its naive offsets.
struct MixedText {
    std::string bytes;
    std::vector<uint32_t> offsets;  // n + 1 entries
    std::vector<uint32_t> cps;
};
// Offsets and code points are recorded before the bytes of a character are appended, so offsets[i]
// is where character i starts. Six characters of the plain cycle take 13 bytes, with starts 0, 1,
// 3, 6, 10 and 11.
MixedText mixed_text(uint32_t n, bool with_surrogate = false) {
    static const uint32_t cycle[] = {'a', 0xE9, 0x20AC, 0x1F600, 'z', 0x3B1};
    MixedText t;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t cp = cycle[i % 6];
        // The first surrogate is character 3, 0xDC83, in place of the 4-byte one. Steps of 7
        // against a cycle of 6 make later surrogates replace characters of other widths too. The
        // values stay within 0xDC80 to 0xDCB1, three bytes apiece.
        if (with_surrogate && i % 7 == 3) cp = 0xDC80 + i % 50;
        t.offsets.push_back(uint32_t(t.bytes.size()));
        t.cps.push_back(cp);
        push_code_point(t.bytes, cp);
    }
    // The extra entry is the end of the text, so position n can be looked up like the others. For
    // n = 4 the offsets are 0, 1, 3, 6, 10.
    t.offsets.push_back(uint32_t(t.bytes.size()));
    return t;
}

TEST(StrStorage, KindDetection) {
    struct Case {
        std::string text;
        StrKind kind;
    } cases[] = {
        {"", StrKind::Ascii},
        {"plain ascii text that is longer than a word", StrKind::Ascii},
        {"caf\xC3\xA9", StrKind::Utf8},
        {"abcdefgh\x7F\x80", StrKind::Utf8},  // not well-formed, but a high byte late in the text
        {"\xED\x9F\xBF", StrKind::Utf8},      // U+D7FF
        {"x\xED\xA0\x80", StrKind::Wtf8},     // U+D800
        {"\xF0\x9F\x98\x80\xED\xBF\xBF", StrKind::Wtf8},
    };
    // U+D7FF and U+D800 share the lead byte ED, so the kind hangs on the second byte: 9F is still
    // ordinary UTF-8, A0 and above is a surrogate and makes the text Wtf8.
    for (const Case& c : cases) EXPECT_EQ(detect_str_kind(c.text), c.kind) << c.text;
    EXPECT_FALSE(bytes_are_ascii(std::string(100, 'a') + "\xC3\xA9"));
    EXPECT_FALSE(bytes_are_ascii(std::string("\xC3\xA9") + std::string(100, 'a')));
    // One high byte is tried in all positions of texts up to 11 bytes, which covers texts shorter
    // than, equal to and longer than an 8-byte word, including the leftover bytes after one.
    // Length 0 runs no inner step.
    for (size_t len = 0; len < 12; ++len)
        for (size_t pos = 0; pos < len; ++pos) {
            std::string s(len, 'q');
            // 0x80 is the lowest byte that is not ASCII, with just the top bit set.
            s[pos] = char(0x80);
            EXPECT_FALSE(bytes_are_ascii(s.data(), s.size())) << len << " " << pos;
        }
}

TEST(StrStorage, EmptyText) {
    PyStr s = make_str_payload("", StrKind::Ascii);
    EXPECT_EQ(text_char_len(s.text), 0u);
    // Position 0 of an empty text is also its end, so it must resolve without reading a byte.
    EXPECT_EQ(char_index_to_byte(s.text, 0), 0u);
    EXPECT_EQ(pystr_hash_value(s), 0);
}

// Index and offsets agree with a naive walk for every position, around the
// 64-character block boundaries.
TEST(StrStorage, IndexRoundTripsEveryPosition) {
    for (bool sur : {false, true}) {
        for (uint32_t n : {1u, 4u, 5u, 8u, 9u, 10u, 11u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 1000u}) {
            MixedText m = mixed_text(n, sur);
            PyStr s = make_str_payload(m.bytes, detect_str_kind(m.bytes));
            // Character 0 is 'a', so a text of one character is Ascii. Character 1 is two bytes
            // wide, which makes longer ones at least Utf8, and the first surrogate sits at index
            // 3, so Wtf8 needs four characters.
            ASSERT_EQ(s.text.kind, n == 1 ? StrKind::Ascii : sur && n > 3 ? StrKind::Wtf8 : StrKind::Utf8);
            ASSERT_EQ(text_char_len(s.text), n);
            // The bound is inclusive: position n must map to the byte size and back.
            for (uint32_t i = 0; i <= n; ++i) {
                ASSERT_EQ(char_index_to_byte(s.text, i), m.offsets[i]) << n << " " << i;
                ASSERT_EQ(byte_to_char_index(s.text, m.offsets[i]), i) << n << " " << i;
            }
            // A position past the end is clamped to the byte size and is not an error.
            EXPECT_EQ(char_index_to_byte(s.text, n + 10), m.bytes.size());
            EXPECT_EQ(s.text.is_inline(), m.bytes.size() <= kStrInlineBytes);
            // An inline text has no index to inspect, so the entry count is checked for
            // out-of-line texts alone.
            if (s.text.is_inline()) continue;
            const StrIndexCache* c = index_cache_get(s.text);
            // There is one entry per 64-character boundary, with position 0 counted: 63 characters
            // give 1 entry, 64 give 2 and 129 give 3.
            EXPECT_EQ(c->count, n / 64 + 1);
        }
    }
}

TEST(StrStorage, RangesAndNearEndsAvoidTheIndex) {
    MixedText m = mixed_text(300);
    PyStr s = make_str_payload(m.bytes, StrKind::Utf8);
    // Ranges touching both ends are found by short scans.
    for (auto [lo, hi] : {std::pair{0u, 300u}, {2u, 297u}, {4u, 296u}}) {
        auto r = char_range_to_bytes(s.text, lo, hi);
        EXPECT_EQ(r.first, m.offsets[lo]);
        EXPECT_EQ(r.second, m.offsets[hi]);
    }
    // The null pointer is the evidence that the lookups above went without the index. This has to
    // be checked before the range 10 to 150 below, which builds it.
    EXPECT_EQ(s.text.heap.index_cache, nullptr);
    ScopedTestVm tvm;
    for (int64_t i : {0, 1, 4, 296, 299, -1, -4, -300}) {
        auto r = nth_char(tvm.vm(), s, i);
        ASSERT_TRUE(r.ok());
        // Negative positions count from the end, so with 300 characters -1 is 299 and -300 is 0.
        EXPECT_EQ(r.value(), m.cps[size_t(i < 0 ? i + 300 : i)]);
    }
    EXPECT_EQ(s.text.heap.index_cache, nullptr);
    // Character 10 is too far from the start and 150 too far from both ends for a short scan, so
    // this range makes the index appear.
    auto mid = char_range_to_bytes(s.text, 10, 150);
    EXPECT_EQ(mid.first, m.offsets[10]);
    EXPECT_EQ(mid.second, m.offsets[150]);
    EXPECT_NE(s.text.heap.index_cache, nullptr);
    // The same lookup as before, now in the middle of the text and with the index in place.
    auto r = nth_char(tvm.vm(), s, 150);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), m.cps[150]);
}

TEST(StrStorage, NthCharOutOfRange) {
    ScopedTestVm tvm;
    for (const char* text : {"abc", "\xC3\xA9\xC3\xA9\xC3\xA9"}) {
        PyStr s = make_str_payload(text, detect_str_kind(text));
        // With three characters the valid positions are -3 to 2, so 3 and -4 are the nearest
        // misses. The second text has six bytes, so 3 would pass a bounds check that counted bytes
        // instead of characters.
        for (int64_t i : {3, -4, 100}) {
            auto r = nth_char(tvm.vm(), s, i);
            ASSERT_TRUE(r.is_err());
            EXPECT_TRUE(exception_matches(r.err(), tvm.vm().ctx->exc_IndexError));
        }
    }
}

// A payload keeps its text through moves in either form, and appending in
// place crosses from the inline form to the out-of-line one with the text,
// kind and character count right (also when a text is appended to itself).
TEST(StrStorage, InlineFormThroughMovesAndAppends) {
    const std::string e = "\xC3\xA9";  // two bytes, one character
    for (size_t n : {kStrInlineBytes - 1, kStrInlineBytes, kStrInlineBytes + 1}) {
        std::string text(n, 'k');
        PyStr a = make_str_payload(text, StrKind::Ascii);
        EXPECT_EQ(a.text.is_inline(), n <= kStrInlineBytes);
        PyStr b(std::move(a));
        EXPECT_EQ(b.text.view(), text);
        // The source of a move must be left as a valid empty text in both forms, since its
        // destructor still runs at the end of the loop body.
        EXPECT_EQ(a.text.view(), "");
        PyStr c(std::move(b));
        EXPECT_EQ(c.text.view(), text);
        EXPECT_EQ(text_char_len(c.text), n);
    }
    struct Case {
        std::string left, right;
        // When self is set, the right text is ignored and the left one is appended to itself.
        bool self;
    } cases[] = {
        {"ab", "cd", false},
        {std::string(kStrInlineBytes - 2, 'a'), e, false},      // fills the room exactly
        {std::string(kStrInlineBytes - 1, 'a'), e, false},      // one byte past it
        {std::string(kStrInlineBytes / 2, 'q'), "", true},      // self: exactly the room
        {std::string(kStrInlineBytes / 2 + 1, 'q'), "", true},  // self: past it
        {e + std::string(kStrInlineBytes, 'b'), e + "x", false},  // out-of-line grows
        {std::string(kStrInlineBytes + 3, 'b'), "", true},
    };
    for (const Case& k : cases) {
        PyStr s = make_str_payload(k.left, detect_str_kind(k.left));
        PyStr r = make_str_payload(k.right, detect_str_kind(k.right));
        (void)text_char_len(s.text);
        (void)pystr_hash_value(s);
        // Count and hash were asked for just before, so a value remembered from the old text would
        // show in the comparisons below. The self flag matters because the source is then the
        // buffer being grown, and realloc may move it.
        ASSERT_TRUE(str_append_in_place_text(s, k.self ? s : r, k.self, std::realloc));
        std::string want = k.left + (k.self ? k.left : k.right);
        EXPECT_EQ(s.text.view(), want);
        EXPECT_EQ(s.text.is_inline(), want.size() <= kStrInlineBytes);
        EXPECT_EQ(s.text.kind, detect_str_kind(want));
        // A payload built in one go from the joined text is the reference: count, hash and
        // positions must not depend on how the text came about.
        PyStr fresh = make_str_payload(want, detect_str_kind(want));
        EXPECT_EQ(text_char_len(s.text), text_char_len(fresh.text)) << want;
        EXPECT_EQ(pystr_hash_value(s), pystr_hash_value(fresh)) << want;
        // None of the joined texts is empty, so the subtraction can't wrap around.
        uint32_t last = text_char_len(s.text) - 1;
        EXPECT_EQ(char_index_to_byte(s.text, last), char_index_to_byte(fresh.text, last));
    }
}

// The published SipHash-2-4 vectors (key 00..0f, message 00..len-1).
TEST(StrStorage, SipHashReferenceVectors) {
    // The key bytes are read as two little-endian words, so byte 00 is the lowest byte of k0 and
    // 08 the lowest of k1.
    uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    uint8_t msg[15];
    for (int i = 0; i < 15; ++i) msg[i] = uint8_t(i);
    EXPECT_EQ(siphash24(k0, k1, msg, 0), 0x726fdb47dd0e0e31ull);
    // Fifteen bytes make one full 8-byte word and a tail of seven, the longest tail there is. The
    // empty message above has neither.
    EXPECT_EQ(siphash24(k0, k1, msg, 15), 0xa129ca6149be45e5ull);
}

// Rebuilds by hand what hash_bytes feeds to SipHash: the length as four little-endian bytes, then
// the data. For 26 bytes the prefix is 1A 00 00 00.
TEST(StrStorage, HashBytesPrefixesTheLength) {
    uint64_t k0 = 0x1234, k1 = 0x5678;
    std::string data = "0123456789abcdefghijklmnop";
    for (size_t n = 1; n <= data.size(); ++n) {
        std::string msg;
        uint32_t len = uint32_t(n);
        for (int b = 0; b < 4; ++b) msg.push_back(char((len >> (8 * b)) & 0xFF));
        msg.append(data, 0, n);
        uint64_t full = siphash24(k0, k1, msg.data(), msg.size());
        int64_t h = hash_bytes(k0, k1, data.data(), n);
        // The 64-bit result is reduced modulo 2^61 - 1, so the hash is never negative and fits the
        // signed return type.
        EXPECT_EQ(uint64_t(h), full % ((uint64_t(1) << 61) - 1)) << n;
    }
    // Empty input is a case of its own: it gives 0 whatever the key, not the hash of a zero length
    // prefix, which is why the loop starts at 1.
    EXPECT_EQ(hash_bytes(k0, k1, "", 0), 0);
    HashKey a = hash_key_from_seed(42), b = hash_key_from_seed(42), c = hash_key_from_seed(43);
    EXPECT_TRUE(a.k0 == b.k0 && a.k1 == b.k1);
    // Just one half of the key has to differ between seeds, so the halves are tested together.
    EXPECT_FALSE(a.k0 == c.k0 && a.k1 == c.k1);
}

TEST(StrObjects, HashAndEqualityFollowTheBytes) {
    ScopedTestVm tvm;
    OwnedRef a = new_str_copy("hello w\xC3\xB6rld");
    OwnedRef b = new_str_copy("hello w\xC3\xB6rld");
    // The two must be separate objects, or the equality below could be answered by identity alone.
    ASSERT_NE(a.get(), b.get());
    EXPECT_EQ(str_hash(a.get()), str_hash(b.get()));
    EXPECT_EQ(str_hash(a.get()), hash_bytes_keyed(as_wtf8(b.get())));
    EXPECT_GE(str_hash(a.get()), 0);
    EXPECT_EQ(str_hash(a.get()), str_hash(a.get()));  // cached
    EXPECT_NE(str_hash(a.get()), str_hash(new_str("hello").get()));
    auto eq = objects_equal(tvm.vm(), a.get(), b.get());
    ASSERT_TRUE(eq.ok());
    EXPECT_TRUE(eq.value());
}

TEST(StrObjects, OneCharacterCache) {
    ScopedTestVm tvm;
    struct Case {
        uint32_t cp;
        bool cached;
    } cases[] = {{'A', true}, {0, true}, {0xE9, true}, {0xFF, true}, {0x100, false}, {0x20AC, false}};
    // The cache goes by code point, not by byte count: 0xE9 and 0xFF take two bytes in UTF-8 and
    // are still cached, while 0x100, also two bytes, is the first one outside.
    for (const Case& c : cases) {
        std::string t = cp_utf8(c.cp);
        OwnedRef x = new_str(t), y = new_str(t), z = str_object_from_wtf8(t);
        EXPECT_EQ(x.get() == y.get(), c.cached) << c.cp;
        EXPECT_EQ(x.get() == z.get(), c.cached) << c.cp;
        if (c.cached) {
            EXPECT_EQ(x.get(), tvm.vm().ctx->latin1_char_cache[c.cp]);
        }
    }
    // Both temporaries live until the end of the full expression, so the second can't reuse the
    // address of the first.
    EXPECT_NE(new_str("AB").get(), new_str("AB").get());
    // new_str_copy never uses the cache.
    EXPECT_NE(new_str_copy("A").get(), tvm.vm().ctx->latin1_char_cache['A']);
}

TEST(StrObjects, TextAccess) {
    ScopedTestVm tvm;
    OwnedRef s = str_object_from_wtf8("a\xED\xA0\x80");
    std::string_view v;
    // A lone surrogate has no valid UTF-8 form, so as_str refuses the text, while as_wtf8 hands
    // out the same bytes unchanged.
    EXPECT_FALSE(as_str(s.get(), v));
    EXPECT_EQ(as_wtf8(s.get()), "a\xED\xA0\x80");
    EXPECT_EQ(str_char_len(s.get()), 2u);
    // The surrogate is shown as U+FFFD, which also takes three bytes.
    EXPECT_EQ(str_display_text(s.get()), "a\xEF\xBF\xBD");
    OwnedRef u = new_str("caf\xC3\xA9");
    ASSERT_TRUE(as_str(u.get(), v));
    EXPECT_EQ(v, "caf\xC3\xA9");
    EXPECT_TRUE(is_str(u.get()));
    EXPECT_TRUE(is_exact_str(u.get()));
    EXPECT_FALSE(is_str(tvm.vm().ctx->none_value));
}

// An exact str with an inline text gets a block cut after its text (room
// rounded up to 8 bytes) by both constructors, whatever the kind; the text,
// count and hash read right; appending in place stays within the room and
// otherwise reports false with the str unchanged, so the caller makes a new
// one. An out-of-line text keeps the whole record and still grows in place.
TEST(StrObjects, ExactStrBlockCutToItsText) {
    ScopedTestVm tvm;
    const std::string e = "\xC3\xA9";  // two bytes, one character
    const std::string texts[] = {"",
                                 "abcdefg",
                                 "abcdefgh",
                                 "abcdefghi",
                                 e + "xyz",
                                 "a\xED\xA0\x80z",  // a lone surrogate
                                 std::string(kStrInlineBytes - 1, 'm'),
                                 std::string(kStrInlineBytes, 'm'),
                                 std::string(kStrInlineBytes + 1, 'm')};
    for (const std::string& t : texts) {
        const bool inl = t.size() <= kStrInlineBytes;
        // The probe is a bare payload, not an object, so it gives the count and hash that both
        // constructors must match.
        PyStr probe = make_str_payload(t, detect_str_kind(t));
        const uint32_t chars = text_char_len(probe.text);
        const int64_t hash = pystr_hash_value(probe);
        OwnedRef made[] = {str_from_wtf8_kind(t, detect_str_kind(t)), new_str_copy(t)};
        for (int m = 0; m < 2; ++m) {
            PyStr* s = str_payload(made[m].get());
            // new_str_copy of an empty text keeps the whole record.
            const uint32_t want_room =
                inl && !(m == 1 && t.empty()) ? str_fitted_room(t.size()) : uint32_t(kStrInlineBytes);
            EXPECT_EQ(s->text.room, want_room) << t.size() << " " << m;
            EXPECT_EQ(s->text.view(), t);
            EXPECT_EQ(text_char_len(s->text), chars);
            EXPECT_EQ(pystr_hash_value(*s), hash);
            // The append steps are left out for texts with a surrogate.
            if (s->text.kind == StrKind::Wtf8) continue;
            for (const std::string& more : {std::string("z"), std::string(kStrInlineBytes, 'w')}) {
                PyStr r = make_str_payload(more, StrKind::Ascii);
                // The second append starts from whatever the first one left, so the old text is
                // read afresh here.
                const std::string before(s->text.view());
                const size_t n = before.size() + more.size();
                // A total within the inline limit must fit the room of this block. A longer one
                // must go out of line, which works just when the block kept the whole record. For
                // the empty text made by new_str_copy, "z" fits and the long run then moves the
                // text out of line; in a cut block that run is refused.
                const bool fits = n <= kStrInlineBytes ? n <= s->text.room : s->text.room == kStrInlineBytes;
                EXPECT_EQ(str_append_in_place_text(*s, r, false, std::realloc), fits) << before << "+" << more;
                EXPECT_EQ(s->text.view(), fits ? before + more : before);
                // The room describes the block, so it stays the same even when the text has moved
                // out of line.
                EXPECT_EQ(s->text.room, want_room);
                // This also runs after a refused append, where count and hash must still be those
                // of the old text.
                PyStr fresh = make_str_payload(s->text.view(), s->text.kind);
                EXPECT_EQ(text_char_len(s->text), text_char_len(fresh.text));
                EXPECT_EQ(pystr_hash_value(*s), pystr_hash_value(fresh));
            }
        }
    }
}

TEST(StrInterning, SameObjectForSameText) {
    ScopedTestVm tvm;
    // A raw pointer is enough here, as the pool's member is immortal and needs no owner.
    ObjectHeader* a = intern_str("interning test text");
    ObjectHeader* b = intern_str(std::string("interning test ") + "text");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(is_immortal(a));
    EXPECT_TRUE(a->refcount.load() & refbits::kInterned);
    uint32_t before = a->refcount.load();
    { OwnedRef r = OwnedRef::borrow(a); }
    // Taking and dropping a reference must leave the whole word as it was, since it also carries
    // the interned flag.
    EXPECT_EQ(a->refcount.load(), before);
    EXPECT_EQ(interned_as_str(a), "interning test text");

    // An equal str made separately interns to the pool's member; a fresh
    // exact str becomes the member itself.
    OwnedRef copy = new_str_copy("interning test text");
    EXPECT_EQ(intern_str_object(copy.get()), a);
    // The text must not have been interned before in this process, or the pool would return its
    // older member instead of this object.
    OwnedRef fresh = new_str_copy("never interned before 7f3a");
    ObjectHeader* m = intern_str_object(fresh.get());
    EXPECT_EQ(m, fresh.get());
    EXPECT_EQ(intern_str("never interned before 7f3a"), m);
    // Text with lone surrogates stays out of the pool.
    OwnedRef sur = str_object_from_wtf8("x\xED\xB2\x80y");
    EXPECT_EQ(intern_str_object(sur.get()), sur.get());
    EXPECT_FALSE(is_immortal(sur.get()));
    // Interning such text directly still yields one shared object.
    ObjectHeader* w = intern_str("q\xED\xB2\x80");
    EXPECT_EQ(intern_str("q\xED\xB2\x80"), w);
    EXPECT_EQ(str_payload(w)->text.kind, StrKind::Wtf8);
}

TEST(StrInterningThread, ConcurrentInterningYieldsOneObject) {
    ScopedTestVm tvm;
    constexpr int kThreads = 8, kTexts = 200;
    // Each thread appends to its own inner vector, and the main thread reads them after the joins,
    // so no lock is needed.
    std::vector<std::vector<ObjectHeader*>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ScopedTestVm local;
            ready.fetch_add(1);
            // Spinning until all eight threads are here makes them intern the same texts at nearly
            // the same time, in the same order, which is when two could both try to add one.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kTexts; ++i)
                got[t].push_back(intern_str("concurrent text #" + std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(got[t][i], got[0][i]) << i;
        EXPECT_EQ(as_wtf8(got[0][i]), "concurrent text #" + std::to_string(i));
    }
}

TEST(StrIndexThread, RacingPositionQueriesAgree) {
    ScopedTestVm tvm;
    for (int round = 0; round < 20; ++round) {
        // A new text per round, 500 to 519 characters long, means the threads start on a str whose
        // positions nobody has asked for yet, so they race over the first building of the index.
        MixedText m = mixed_text(500 + round);
        OwnedRef s = new_str(m.bytes);
        PyStr* p = str_payload(s.get());
        std::atomic<int> ready{0};
        std::atomic<bool> ok{true};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                // The threads start at 0 to 3 and step by 7, so they ask for different positions
                // while sharing one payload.
                for (uint32_t i = uint32_t(t); i < m.cps.size(); i += 7) {
                    if (char_index_to_byte(p->text, i) != m.offsets[i]) ok = false;
                    if (byte_to_char_index(p->text, m.offsets[i]) != i) ok = false;
                }
                // The hash is asked for by the four threads at once too, and must equal one
                // computed straight from the bytes.
                if (pystr_hash_value(*p) != hash_bytes_keyed(m.bytes)) ok = false;
            });
        for (auto& th : threads) th.join();
        EXPECT_TRUE(ok.load());
        EXPECT_EQ(text_char_len(p->text), m.cps.size());
    }
}

TEST(Wtf8, Primitives) {
    // An encoded surrogate is accepted here, which strict UTF-8 would reject; bytes that are
    // malformed in other ways still fail.
    EXPECT_TRUE(wtf8_from_bytes("\xED\xA0\x80"));
    EXPECT_TRUE(wtf8_from_bytes("\xED\x9F\xBF"));
    EXPECT_FALSE(wtf8_from_bytes("\xFF"));
    EXPECT_FALSE(wtf8_from_bytes("\xC0\x80"));  // overlong
    EXPECT_EQ(wtf8_to_utf8_lossy("ab\xED\xA0\x80").view(), "ab\xEF\xBF\xBD");
    std::string plain = "no surrogates";
    // Equal data pointers show that text without surrogates is passed through and not copied, so
    // the result depends on the source staying alive.
    EXPECT_EQ(wtf8_to_utf8_lossy(plain).view().data(), plain.data());  // borrowed

    std::vector<std::pair<std::string, int>> items;
    // An item is the text before a surrogate together with that surrogate. Two in a row give an
    // empty chunk between them, and the high and low halves are not joined into one character. The
    // last item carries the rest of the text and no surrogate, shown here as -1.
    Wtf8Chunks chunks("a\xED\xA0\x80\xED\xB0\x80z");
    Wtf8Chunks::Item it;
    while (chunks.next(it)) items.emplace_back(std::string(it.chunk), it.surrogate ? int(*it.surrogate) : -1);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (std::pair<std::string, int>{"a", 0xD800}));
    EXPECT_EQ(items[1], (std::pair<std::string, int>{"", 0xDC00}));
    EXPECT_EQ(items[2], (std::pair<std::string, int>{"z", -1}));

    std::string dbg;
    wtf8_debug("\t\"\xED\xB2\x80", dbg);
    EXPECT_EQ(dbg, "\"\\t\\\"\\u{dc80}\"");
    // Upper-casing can lengthen the text, one character becoming two here, and the surrogate
    // passes through untouched.
    EXPECT_EQ(wtf8_to_upper("\xC3\x9F\xED\xA0\x80"), "SS\xED\xA0\x80");
    // Final sigma: word-final capital sigma lowers to U+03C2.
    EXPECT_EQ(wtf8_to_lower("\xCE\x9F\xCE\xA3 \xCE\xA3"), "\xCE\xBF\xCF\x82 \xCF\x83");

    std::string shown;
    DisplaySpec spec;
    spec.width = 5;
    wtf8_display("ab", shown, spec);
    EXPECT_EQ(shown, "ab   ");
    shown.clear();
    wtf8_display("a\xED\xA0\x80", shown, spec);
    // The width of 5 is still set, but the text with a surrogate is expected without padding,
    // unlike "ab" above, which got three spaces.
    EXPECT_EQ(shown, "a\xEF\xBF\xBD");

    // The bounds are byte offsets: 1 to 3 covers the two bytes of the middle character.
    EXPECT_EQ(wtf8_slice("a\xC3\xA9z", 1, 3), "\xC3\xA9");
    // Offset 2 falls inside that character, and such a cut ends the process instead of returning
    // an error. EXPECT_DEATH runs it in a child process and matches the message on its stderr.
    EXPECT_DEATH(wtf8_slice("a\xC3\xA9z", 2, 3), "internal error: interpreter fault");
}

}  // namespace
}  // namespace dz
