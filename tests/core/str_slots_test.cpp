// The str slots: comparison, repr, iteration, concatenation, repetition,
// containment, indexing and slicing; and the repr escaping they use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/text/repr.h"
#include "vm/exceptions/exception.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {
namespace {

// Goes through push_code_point, which also encodes lone surrogates, so the result may be WTF-8
// rather than valid UTF-8. For instance 0xE9 gives the bytes C3 A9, and 0xD800 gives ED A0 80.
std::string cp_utf8(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

// Copies the bytes, so the returned text stays usable after the object is released.
std::string text_of(ObjectHeader* s) { return std::string(as_wtf8(s)); }

// The message of a raised exception (its first argument).
std::string message_of(ObjectHeader* exc) {
    // The args tuple stays owned here while the item taken from it is read. An exception with no
    // arguments yields "", which then shows up as a message mismatch instead of an out-of-range
    // tuple access.
    OwnedRef args = exception_args(exc);
    if (!args || tuple_len(args.get()) == 0) return "";
    return text_of(tuple_item(args.get(), 0));
}

// GoogleTest builds a new fixture object for each test, so every test runs on its own
// ScopedTestVm. The references vm and ctx point into tvm; members are initialised in declaration
// order, so tvm has to stay declared first.
class StrSlots : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    CoreContext& ctx = *tvm.vm().ctx;

    // Templated on the result type, because it receives object results as well as those of
    // pystr_contains and pystr_hash; it needs only is_err() and err(). The message must match
    // exactly.
    template <class R>
    void expect_error(R&& r, ObjectHeader* cls, const std::string& msg) {
        // A failed ASSERT returns from this helper only, not from the calling test. It keeps err()
        // from being read on a successful result.
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(exception_matches(r.err(), cls));
        EXPECT_EQ(message_of(r.err()), msg);
    }
};

// Comparing WTF-8 as unsigned bytes gives code point order: ED A0 80 and ED 9F BF first differ at
// A0 > 9F, so U+D800 sorts after U+D7FF. UTF-16 unit order would fail the last case, since U+1F600
// begins with the unit D83D, which is below FFFF.
TEST_F(StrSlots, RichCompareIsCodePointOrder) {
    struct Case {
        std::string a, b;
        int order;  // sign of a <=> b
    } cases[] = {
        {"abc", "abd", -1},
        {"", "a", -1},
        {"a", "ab", -1},
        {"b", "abc", 1},
        {"same", "same", 0},
        {"\xED\xA0\x80", "\xED\x9F\xBF", 1},        // U+D800 after U+D7FF
        {"\xED\xBF\xBF", "\xEE\x80\x80", -1},       // U+DFFF before U+E000
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBF", 1},    // astral after the BMP
    };
    // Kept in the same order as want below, which is matched to it by position.
    const PyComparisonOp ops[] = {PyComparisonOp::Less, PyComparisonOp::LessOrEqual,
                                  PyComparisonOp::Equal, PyComparisonOp::NotEqual,
                                  PyComparisonOp::Greater, PyComparisonOp::GreaterOrEqual};
    for (const Case& c : cases) {
        OwnedRef a = str_object_from_wtf8(c.a), b = str_object_from_wtf8(c.b);
        // Entry k answers ops[k]. An order of -1 gives true, true, false, true, false, false.
        bool want[] = {c.order < 0, c.order <= 0, c.order == 0,
                       c.order != 0, c.order > 0, c.order >= 0};
        for (int k = 0; k < 6; ++k) {
            ObjResult r = pystr_richcompare(vm, a.get(), b.get(), ops[k]);
            ASSERT_TRUE(r.ok());
            // Compares addresses: the result has to be the context's own True or False object.
            EXPECT_EQ(r.value(), want[k] ? ctx.true_value : ctx.false_value) << c.a << " " << k;
        }
    }
    // The two operands are treated differently. A right operand that is not a str gives
    // NotImplemented as a normal value, while a left operand that is not a str breaks the slot's
    // precondition and raises TypeError.
    OwnedRef s = new_str("x");
    OwnedRef i = int_from_i64(5);
    ObjResult r = pystr_richcompare(vm, s.get(), i.get(), PyComparisonOp::Less);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), ctx.not_implemented_value);
    expect_error(pystr_richcompare(vm, i.get(), s.get(), PyComparisonOp::Equal), ctx.exc_TypeError,
                 "unexpected payload for __eq__");
}

TEST_F(StrSlots, ReprEscapes) {
    struct Case {
        std::string text, repr;
    } cases[] = {
        {"it's", "\"it's\""},
        {"both ' and \"", "'both \\' and \"'"},
        {"\\", "'\\\\'"},
        {"\t\n\r\x01\x7F", "'\\t\\n\\r\\x01\\x7f'"},
        {cp_utf8(0xE9), "'" + cp_utf8(0xE9) + "'"},
        {cp_utf8(0x85), "'\\x85'"},
        {cp_utf8(0xA0), "'\\xa0'"},
        {cp_utf8(0x200B), "'\\u200b'"},
        {cp_utf8(0xE0001), "'\\U000e0001'"},
        {cp_utf8(0x1F600), "'" + cp_utf8(0x1F600) + "'"},
        {"a" + cp_utf8(0xD800) + "b", "'a\\ud800b'"},
        {"", "''"},
    };
    for (const Case& c : cases) {
        OwnedRef s = str_object_from_wtf8(c.text);
        ObjResult r = pystr_repr(vm, s.get());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(text_of(r.value()), c.repr) << c.text;
        ReprLayout l = text_repr_layout(c.text);
        // body_len counts bytes of output without the two quotes: "it's" has a body of 4 and a
        // repr of 6. A character left unescaped counts its full encoded width, so U+1F600 adds 4.
        EXPECT_EQ(size_t(l.body_len) + 2, c.repr.size()) << c.text;
    }
}

TEST_F(StrSlots, BytesReprEscapes) {
    // The first case passes its length explicitly because the literal starts with a NUL byte;
    // without the 5, std::string would stop there and be empty.
    struct Case {
        std::string bytes, repr;
    } cases[] = {
        {std::string("\x00\t\n\r\\", 5), "b'\\x00\\t\\n\\r\\\\'"},
        {"'", "b\"'\""},
        {"'\"", "b'\\'\"'"},
        {"\xFF~", "b'\\xff~'"},
        {"plain", "b'plain'"},
        {"\x1f\x7f\x80\"", "b'\\x1f\\x7f\\x80\"'"},
    };
    for (const Case& c : cases) {
        std::string out;
        // The layout is computed first and then drives the writing, so both calls must get the
        // same bytes.
        ReprLayout l = bytes_repr_layout(c.bytes);
        ASSERT_TRUE(push_bytes_repr(l, c.bytes, out));
        EXPECT_EQ(out, c.repr);
        // The 3 covers the b prefix and the two quotes: b'plain' is 5 + 3 = 8 bytes.
        EXPECT_EQ(size_t(l.body_len) + 3, c.repr.size()) << c.repr;
    }
}

// The text holds characters of 1, 2, 3 and 4 bytes and ends with a lone surrogate of 3, so a step
// that advanced by a wrong width would split a later character.
TEST_F(StrSlots, IterationYieldsCharacters) {
    std::string text = "a" + cp_utf8(0xE9) + cp_utf8(0x20AC) + cp_utf8(0x1F600) + cp_utf8(0xDC80);
    OwnedRef s = str_object_from_wtf8(text);
    ObjResult it = pystr_iter(vm, s.get());
    ASSERT_TRUE(it.ok());
    EXPECT_EQ(it.value()->type_obj(), ctx.str_iterator_type);
    // Holds bare addresses without owning the objects, so entries may only be compared, not
    // dereferenced, once n has gone. The text is copied into texts while n is still alive.
    std::vector<ObjectHeader*> seen;
    std::vector<std::string> texts;
    for (;;) {
        ObjResult n = iter_next(vm, it.value());
        ASSERT_TRUE(n.ok());
        // A successful result holding null means exhaustion; an error would have failed the
        // assertion before it.
        if (!n.value()) break;
        seen.push_back(n.value());
        texts.push_back(text_of(n.value()));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", cp_utf8(0xE9), cp_utf8(0x20AC), cp_utf8(0x1F600),
                                               cp_utf8(0xDC80)}));
    EXPECT_EQ(seen[1], ctx.latin1_char_cache[0xE9]);  // shared one-character str
    // Exhaustion released the string; the next step stays exhausted.
    ObjResult again = iter_next(vm, it.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), nullptr);

    OwnedRef empty = new_str_copy("");
    ObjResult e = pystr_iter(vm, empty.get());
    ObjResult first = iter_next(vm, e.value());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), nullptr);
}

// Joining works on the stored bytes. U+D83D followed by U+DE00 would form U+1F600 in UTF-16, but
// here they remain two characters: x, D83D, DE00, y make 4, where a merged pair would make 3.
TEST_F(StrSlots, ConcatenationKeepsKindsAndSurrogates) {
    OwnedRef a = new_str("ab"), u = new_str("\xC3\xA9"), hi = str_object_from_wtf8("x\xED\xA0\xBD"),
             lo = str_object_from_wtf8("\xED\xB8\x80y");
    ObjResult au = pystr_add(vm, a.get(), u.get());
    ASSERT_TRUE(au.ok());
    // An ASCII operand joined to a UTF-8 one takes the wider kind.
    EXPECT_EQ(str_payload(au.value())->text.kind, StrKind::Utf8);
    EXPECT_EQ(text_of(au.value()), "ab\xC3\xA9");
    ObjResult pair = pystr_add(vm, hi.get(), lo.get());
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(str_payload(pair.value())->text.kind, StrKind::Wtf8);
    EXPECT_EQ(str_char_len(pair.value()), 4u);  // the halves stay two characters
    OwnedRef five = int_from_i64(5);
    // pystr_add declines a foreign operand with NotImplemented so that the other operand can be
    // tried; pystr_concat, called below with the same operands, turns the final refusal into
    // TypeError.
    ObjResult ni = pystr_add(vm, a.get(), five.get());
    ASSERT_TRUE(ni.ok());
    EXPECT_EQ(ni.value(), ctx.not_implemented_value);
    expect_error(pystr_concat(vm, a.get(), five.get()), ctx.exc_TypeError,
                 "can only concatenate str (not \"int\") to str");
}

TEST_F(StrSlots, Repetition) {
    OwnedRef s = new_str_copy("ab\xC3\xA9");
    ObjResult neg = pystr_repeat(vm, s.get(), -5);
    ASSERT_TRUE(neg.ok());
    EXPECT_EQ(text_of(neg.value()), "");
    ObjResult zero = pystr_repeat(vm, s.get(), 0);
    // Zero copies return the shared empty str, and one copy of an exact str returns the operand
    // itself; both are checked by address.
    EXPECT_EQ(zero.value(), ctx.empty_str);
    ObjResult one = pystr_repeat(vm, s.get(), 1);
    EXPECT_EQ(one.value(), s.get());
    ObjResult three = pystr_repeat(vm, s.get(), 3);
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(text_of(three.value()), "ab\xC3\xA9" "ab\xC3\xA9" "ab\xC3\xA9");
    EXPECT_EQ(str_char_len(three.value()), 9u);
    // 600,000,000 copies of these 4 bytes need 2,400,000,000 bytes, beyond 2^31 - 1, although the
    // 1,800,000,000 characters would fit.
    expect_error(pystr_repeat(vm, s.get(), 600000000), ctx.exc_OverflowError,
                 "repeated value are too long");
    // The boundary from both sides: 2 * 1073741823 = 2147483646 is accepted, while 2 * 1073741824
    // = 2147483648 is 2^31 and is refused.
    auto c = check_repeat_count(vm, 2, 1073741823);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value(), 1073741823);
    EXPECT_TRUE(check_repeat_count(vm, 2, 1073741824).is_err());
}

TEST_F(StrSlots, Containment) {
    // Puts the match at offset 200, far past the start. The "needlf" case agrees with the text
    // there up to its final byte, so a search that accepts a partial match would fail.
    std::string long_text(200, 'x');
    long_text += "needle" + cp_utf8(0x20AC);
    struct Case {
        std::string hay, needle;
        bool found;
    } cases[] = {
        {"", "", true},
        {"abc", "", true},
        {"abc", "abcd", false},
        {"hello world", "o w", true},
        {"hello world", "wordl", false},
        {"\xC3\xA9t\xC3\xA9", "t\xC3\xA9", true},
        {long_text, "needle" + cp_utf8(0x20AC), true},
        {long_text, "needlf", false},
    };
    for (const Case& c : cases) {
        OwnedRef h = new_str_copy(c.hay), n = new_str_copy(c.needle);
        auto r = pystr_contains(vm, h.get(), n.get());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), c.found) << c.hay << " / " << c.needle;
    }
    OwnedRef h = new_str("abc");
    OwnedRef i = int_from_i64(1);
    // The second argument is the one searched for, which is the left operand of the in operator,
    // so the message names its type.
    expect_error(pystr_contains(vm, h.get(), i.get()), ctx.exc_TypeError,
                 "'in <string>' requires string as left operand, not int");
}

// Three characters in four bytes, so character and byte positions differ: -1 means character 2, at
// byte 3. Index 3 must be refused even though the text has a byte there.
TEST_F(StrSlots, IndexingAndSubscriptKeys) {
    OwnedRef s = new_str("a\xC3\xA9z");
    ObjResult last = pystr_item(vm, s.get(), -1);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(text_of(last.value()), "z");
    expect_error(pystr_item(vm, s.get(), 3), ctx.exc_IndexError, "string index out of range");
    OwnedRef one = int_from_i64(1);
    ObjResult e = pystr_subscript(vm, s.get(), one.get());
    EXPECT_EQ(e.value(), ctx.latin1_char_cache[0xE9]);
    // An integer too large for an index raises IndexError with its own message, instead of being
    // clamped as slice bounds are.
    OwnedRef huge = int_from_i64(int64_t(1) << 40);
    expect_error(pystr_subscript(vm, s.get(), huge.get()), ctx.exc_IndexError,
                 "cannot fit 'int' into an index-sized integer");
    OwnedRef key = new_str("k");
    expect_error(pystr_subscript(vm, s.get(), key.get()), ctx.exc_TypeError,
                 "string indices must be integers, not 'str'");
}

TEST_F(StrSlots, SlicingNonAsciiText) {
    // 1000 characters of mixed widths, with a lone surrogate every 97th.
    std::vector<uint32_t> cps;
    std::string text;
    // Encoded widths are 1, 2, 3, 4 and 2 bytes, so a character's byte offset can't be found by
    // multiplying its index.
    static const uint32_t cycle[] = {'a', 0xE9, 0x20AC, 0x1F600, 0x3B1};
    for (uint32_t i = 0; i < 1000; ++i) {
        uint32_t cp = i % 97 == 5 ? 0xDC00 + i % 64 : cycle[i % 5];
        cps.push_back(cp);
        push_code_point(text, cp);
    }
    OwnedRef s = str_object_from_wtf8(text);
    // Builds the expected text from the code point array by index, without using byte offsets. The
    // bounds come from slice_adjust_indices, so this checks which characters are picked rather
    // than how bounds are clamped.
    auto expect = [&](int64_t start, int64_t stop, int64_t step) {
        SliceIndices r = slice_adjust_indices(start, stop, step, 1000);
        std::string want;
        // A negative step walks down from the top of the range. 500:100:-7 starts at 500, so hi is
        // 501, and it takes 58 characters, ending at 101.
        int64_t first = step > 0 ? r.lo : r.hi - 1;
        for (int64_t i = 0, c = first; i < r.count; ++i, c += step) push_code_point(want, cps[size_t(c)]);
        ObjResult got = str_get_slice(vm, s.get(), start, stop, step);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(text_of(got.value()), want) << start << ":" << stop << ":" << step;
        EXPECT_EQ(str_char_len(got.value()), uint32_t(r.count));
        EXPECT_TRUE(is_exact_str(got.value()));
    };
    expect(0, kSeqIndexMax, 3);
    // With a negative step, kSeqIndexMax as start and kSeqIndexMin as stop stand for the omitted
    // bounds.
    expect(kSeqIndexMax, kSeqIndexMin, -3);
    expect(kSeqIndexMax, kSeqIndexMin, -1);
    expect(10, 990, 1);
    expect(2, 998, 1);
    expect(-1, kSeqIndexMin, -1);
    expect(500, 100, -7);
    // A stop of -1 is an ordinary negative index, meaning character 999 here. The start is clamped
    // to 999 too, so nothing is selected; running through to character 0 needs kSeqIndexMin.
    ObjResult none = str_get_slice(vm, s.get(), kSeqIndexMax, -1, -1);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(text_of(none.value()), "");

    OwnedRef ascii = new_str("abcdefghij");
    ObjResult rev = str_get_slice(vm, ascii.get(), kSeqIndexMax, kSeqIndexMin, -1);
    EXPECT_EQ(text_of(rev.value()), "jihgfedcba");
    ObjResult odd = str_get_slice(vm, ascii.get(), 1, kSeqIndexMax, 2);
    EXPECT_EQ(text_of(odd.value()), "bdfhj");
    ObjResult whole = str_get_slice(vm, ascii.get(), 0, kSeqIndexMax, 1);
    EXPECT_NE(whole.value(), ascii.get());  // always a new object
    // A slice of a non-ASCII text that is ASCII gets the ASCII kind.
    ObjResult head = str_get_slice(vm, s.get(), 0, 1, 1);
    EXPECT_EQ(str_payload(head.value())->text.kind, StrKind::Ascii);
}

// The other tests call the slot functions directly. This one checks that the type's record points
// at them and that the generic object_hash and object_len give the str results.
TEST_F(StrSlots, SlotRecordIsInstalled) {
    PyType* t = type_payload(ctx.str_type);
    EXPECT_EQ(t->slots.tp_hash, &pystr_hash);
    EXPECT_EQ(t->slots.as_sequence.sq_contains, &pystr_contains);
    EXPECT_EQ(t->slots.as_number.nb_remainder, &pystr_mod);
    OwnedRef s = new_str("abc");
    auto h = object_hash(vm, s.get());
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value(), str_hash(s.get()));
    auto n = object_len(vm, s.get());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.value(), 3);
    // Called directly, the slot checks its operand's payload itself.
    expect_error(pystr_hash(vm, ctx.none_value), ctx.exc_TypeError, "unexpected payload for __hash__");
}

}  // namespace
}  // namespace dz

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/call/func_args.h"

namespace dz {
namespace {

// Instances of a str subclass carry the str payload: they compare, hash and
// convert by their text, and operations that make new text give exact strs.
TEST_F(StrSlots, SubclassInstances) {
    TypeSlotRecord rec;
    rec.name = "mystr";
    rec.flags = tpflags::BASETYPE;
    ObjectHeader* sub = create_static_class(ctx, ctx.str_type, rec);
    FuncArgs a = call_args_from_vec([] {
        std::vector<OwnedRef> v;
        v.push_back(new_str("abc"));
        return v;
    }());
    ObjResult made = construct_str(vm, sub, a);
    ASSERT_TRUE(made.ok());
    ObjectHeader* m = made.value();
    EXPECT_EQ(m->type_obj(), sub);
    EXPECT_FALSE(is_exact_str(m));
    OwnedRef plain = new_str("abc");
    ObjResult eq = pystr_richcompare(vm, m, plain.get(), PyComparisonOp::Equal);
    EXPECT_EQ(eq.value(), ctx.true_value);
    // Equal objects must hash equally, or a dict lookup could miss a key when one is a subclass
    // instance and the other a plain str.
    EXPECT_EQ(str_hash(m), str_hash(plain.get()));
    // A repeat by 1 returns an exact str unchanged, but for a subclass instance it has to build an
    // exact str instead. The same holds for conversion and for a whole slice.
    OwnedRef results[] = {pystr_str(vm, m).take(), pystr_repeat(vm, m, 1).take(),
                          str_get_slice(vm, m, 0, kSeqIndexMax, 1).take()};
    for (const OwnedRef& r : results) {
        ASSERT_TRUE(r);
        EXPECT_TRUE(is_exact_str(r.get()));
        EXPECT_EQ(as_wtf8(r.get()), "abc");
    }
    ObjResult same = pystr_str(vm, plain.get());
    EXPECT_EQ(same.value(), plain.get());
    // A class outside str's hierarchy is refused.
    FuncArgs b;
    // The argument list is empty, so the refusal can only come from the class.
    ObjResult bad = construct_str(vm, ctx.int_type, b);
    expect_error(std::move(bad), ctx.exc_TypeError, "'int' is not a subtype of 'str'");
}

}  // namespace
}  // namespace dz

#include <atomic>
#include <thread>

namespace dz {
namespace {

// Threads stepping one iterator share its positions: together they see
// every character exactly once.
TEST(StrIteratorThread, SharedIteratorYieldsEachCharacterOnce) {
    ScopedTestVm tvm;
    std::string text;
    // Every third character is a two-byte Greek letter and the others are one-byte ASCII, giving
    // 1334 * 2 + 2666 = 5334 bytes. With mixed widths, the iterator's byte and character positions
    // have to move together.
    for (int i = 0; i < 4000; ++i) push_code_point(text, i % 3 ? 'a' + i % 26 : 0x3B1 + i % 20);
    OwnedRef s = new_str(text);
    OwnedRef it = pystr_iter(tvm.vm(), s.get()).take();
    std::atomic<size_t> total{0}, bytes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each worker steps the shared iterator with its own VM. It is declared before the
            // loop, so it outlives every result obtained through it.
            ScopedTestVm local;
            size_t n = 0, b = 0;
            for (;;) {
                ObjResult r = pystr_iterator_next(local.vm(), it.get());
                // Null ends the loop at exhaustion. Workers only count; the checks are made on the
                // totals after the join.
                if (!r.ok() || !r.value()) break;
                ++n;
                b += as_wtf8(r.value()).size();
            }
            total += n;
            bytes += b;
        });
    // Joining comes before the totals are read. It is also required before the vector is
    // destroyed, because destroying a joinable std::thread terminates the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(total.load(), 4000u);
    EXPECT_EQ(bytes.load(), text.size());
}

}  // namespace
}  // namespace dz

#include "types/containers/slice.h"

namespace dz {
namespace {

TEST_F(StrSlots, SubscriptWithSliceObjects) {
    OwnedRef s = new_str("h\xC3\xA9llo w\xC3\xB6rld");
    // Gives a separate OwnedRef on each call, since every field of a Case owns its reference and
    // later hands it to new_slice.
    auto none = [&] { return OwnedRef::borrow(ctx.none_value); };
    struct Case {
        OwnedRef start, stop, step;
        std::string want;
    };
    std::vector<Case> cases;
    cases.push_back({none(), none(), int_from_i64(-1), "dlr\xC3\xB6w oll\xC3\xA9h"});
    cases.push_back({int_from_i64(-1), none(), int_from_i64(-1), "dlr\xC3\xB6w oll\xC3\xA9h"});
    cases.push_back({int_from_i64(1), int_from_i64(5), none(), "\xC3\xA9llo"});
    // Bounds of this size saturate to the ends of the text, whereas a plain index of 1 << 40
    // raises. Step 3 over 11 characters takes 0, 3, 6 and 9: h, l, w, l.
    cases.push_back({int_from_i64(-(int64_t(1) << 40)), int_from_i64(int64_t(1) << 40), int_from_i64(3),
                     "hlwl"});  // huge bounds saturate
    // The omitted start and the stop of -1 both resolve to character 10, so the slice is empty.
    cases.push_back({none(), int_from_i64(-1), int_from_i64(-1), ""});
    // The loop variable isn't const because the bounds are moved out of each case; want is left
    // untouched for the check.
    for (Case& c : cases) {
        OwnedRef sl = new_slice(std::move(c.start), std::move(c.stop), std::move(c.step));
        ObjResult r = pystr_subscript(vm, s.get(), sl.get());
        ASSERT_TRUE(r.ok()) << c.want;
        EXPECT_EQ(text_of(r.value()), c.want);
    }
    // Building the slice with a zero step or a str bound succeeds; the error is expected when the
    // slice is applied.
    OwnedRef zero = new_slice(none(), none(), int_from_i64(0));
    expect_error(pystr_subscript(vm, s.get(), zero.get()), ctx.exc_ValueError,
                 "slice step cannot be zero");
    OwnedRef bad = new_slice(new_str("a"), none(), none());
    expect_error(pystr_subscript(vm, s.get(), bad.get()), ctx.exc_TypeError,
                 "slice indices must be integers or None or have an __index__ method");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(StrSlots, IteratorMethods) {
    std::string text = "a" + cp_utf8(0xE9) + cp_utf8(0x20AC) + "b" + cp_utf8(0x1F600);
    OwnedRef s = new_str(text);
    OwnedRef it = pystr_iter(vm, s.get()).take();
    // Looks the method up on the type, so it comes back unbound and the iterator has to be passed
    // as the first argument.
    auto method = [&](const char* name) { return type_lookup(ctx.str_iterator_type, intern_str(name)); };
    OwnedRef hint = method("__length_hint__"), setstate = method("__setstate__");
    ASSERT_TRUE(hint && setstate);
    auto length_hint = [&] {
        ObjResult r = call_one_arg(vm, hint.get(), it.get());
        // Starts at -1 so that a failed call or conversion returns a value no correct hint has.
        // EXPECT is used because a failing ASSERT returns without a value, which this lambda can't
        // do.
        int64_t n = -1;
        EXPECT_TRUE(r.ok() && int_to_i64(r.value(), n));
        return n;
    };
    EXPECT_EQ(length_hint(), 5);
    ASSERT_TRUE(iter_next(vm, it.get()).ok());
    EXPECT_EQ(length_hint(), 4);
    // Jumping ahead finds the byte offset of the new position.
    OwnedRef three = int_from_i64(3);
    // The characters start at bytes 0, 1, 3, 6 and 7, so position 3 has to become byte 6 for the
    // next step to yield "b".
    ObjectHeader* args[] = {it.get(), three.get()};
    ASSERT_TRUE(call_object(vm, setstate.get(), args, 2).ok());
    ObjResult c = iter_next(vm, it.get());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(text_of(c.value()), "b");
    // A position past the end leaves the iterator exhausted: the hint is 0 rather than 5 - 100,
    // and the next step gives null.
    OwnedRef far = int_from_i64(100);
    ObjectHeader* args2[] = {it.get(), far.get()};
    ASSERT_TRUE(call_object(vm, setstate.get(), args2, 2).ok());
    EXPECT_EQ(length_hint(), 0);
    ObjResult end = iter_next(vm, it.get());
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.value(), nullptr);
}

}  // namespace
}  // namespace dz

#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/object/alloc.h"

namespace dz {
namespace {

// __radd__ of the right operand's class: returns the text "radd:" + the left
// operand, or NotImplemented when the left operand is "decline".
ObjResult radd_body(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    // The left operand is the last positional argument, whether or not the receiver is passed
    // ahead of it.
    ObjectHeader* left = args.args[args.npos() - 1];
    if (as_wtf8(left) == "decline") return OwnedRef::borrow(vm.ctx->not_implemented_value);
    return new_str("radd:" + std::string(as_wtf8(left)));
}
// new_builtin_function is given this record's address; at namespace scope it stays valid for the
// whole run.
const PyMethodDef kRadd = {"__radd__", &radd_body, 0, nullptr};

// Concatenation first tries str's own add, which declines because Adder isn't a str, then calls
// the right operand's __radd__. TypeError is raised only if that declines as well, and it names
// the right operand's class.
TEST_F(StrSlots, ConcatenationFallsBackToReflectedAdd) {
    TypeSlotRecord rec;
    rec.name = "Adder";
    rec.flags = tpflags::BASETYPE;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The method is set on the class, not on the instance, and before the instance is made.
    type_set_attr(cls, intern_str("__radd__"), new_builtin_function(vm, &kRadd, OwnedRef()));
    OwnedRef adder = alloc_plain_instance(OwnedRef::borrow(cls));
    OwnedRef s = new_str("abc");
    ObjResult r = pystr_concat(vm, s.get(), adder.get());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text_of(r.value()), "radd:abc");
    OwnedRef d = new_str("decline");
    expect_error(pystr_concat(vm, d.get(), adder.get()), ctx.exc_TypeError,
                 "can only concatenate str (not \"Adder\") to str");
}

}  // namespace
}  // namespace dz
