// Decoding bytes to str: the fast decoders and the built-in error handlers.
#include <gtest/gtest.h>

#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Pins the route from raw bytes to str at several depths: encoding names, the fast decoders run on
// a DecodeContext, decode_to_str, and construct_str with its argument rules. Later sections swap
// in fake collaborators: a bytes reader, a codec lookup and an error-handler lookup. Their setters
// take no VM and return the previous hook, which the tests keep and put back. Expected texts are
// WTF-8 bytes, so lone surrogates can appear in them, and the helper here spells such code points
// out.
std::string cp_utf8(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

// Lookup takes two steps, and fast_encoding_of is given the normalized form, not the caller's
// spelling. Normalizing lowercases, turns a run of spaces or hyphens into one underscore and drops
// it at the ends, so "  utf--8 " becomes "utf_8". A dot survives, as in "ansi_x3.4_1968".
// FastEncoding::None means that no built-in fast decoder takes the name.
TEST(StrDecode, EncodingNames) {
    struct Case {
        const char* name;
        const char* normalized;
        FastEncoding fast;
    } cases[] = {
        {"utf-8", "utf_8", FastEncoding::Utf8},
        {"UTF8", "utf8", FastEncoding::Utf8},
        {"U8", "u8", FastEncoding::Utf8},
        {"  utf--8 ", "utf_8", FastEncoding::Utf8},
        {"ascii", "ascii", FastEncoding::Ascii},
        {"US-ASCII", "us_ascii", FastEncoding::Ascii},
        {"ANSI_X3.4-1968", "ansi_x3.4_1968", FastEncoding::Ascii},
        {"LATIN-1", "latin_1", FastEncoding::Latin1},
        {"iso 8859-1", "iso_8859_1", FastEncoding::Latin1},
        {"cp1252", "cp1252", FastEncoding::None},
        {"utf-16", "utf_16", FastEncoding::None},
    };
    for (const Case& c : cases) {
        std::string n = normalize_encoding_name(c.name);
        EXPECT_EQ(n, c.normalized) << c.name;
        EXPECT_EQ(fast_encoding_of(n), c.fast) << c.name;
    }
}

// Runs the UTF-8 and ASCII decoders directly, without decode_to_str in between, so a result
// depends on the bytes and the handler alone.
class StrDecodeRun : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    // A reference into tvm, so tvm has to be declared first: members are initialized in
    // declaration order.
    VirtualMachine& vm = tvm.vm();

    // Decodes with a fast decoder under a handler; the text, or "!" + the
    // exception class name on failure.
    std::string run(FastEncoding fe, std::string_view bytes, std::string_view errors,
                    bool final = true) {
        // Anything other than Utf8 takes the ASCII branch here and below, so pass only Utf8 or
        // Ascii. The Latin-1 test calls its decoder itself.
        const char* display = fe == FastEncoding::Utf8 ? "utf-8" : "ascii";
        DecodeContext ctx(vm, bytes, display, nullptr, errors);
        CallResult<std::string> r = fe == FastEncoding::Utf8 ? decode_utf8(ctx, final) : decode_ascii(ctx);
        // An error returns before consumed is updated, so consumed is meaningful only after a
        // successful run.
        if (r.is_err()) return "!" + type_short_name(r.err()->type_obj());
        consumed = ctx.cursor;
        return r.take();
    }
    // Input offset where the last successful run stopped; bytes from there on were not decoded.
    size_t consumed = 0;
};

// The number of replacements shows how many bytes one error covers. In "a\xE2\x28\xA1" the byte E2
// wants a continuation and 28 is none, so E2 alone is the error, 28 decodes as "(", and A1 then
// fails as a start byte: two U+FFFD. Under surrogateescape a bad byte 0xNN becomes U+DC00 + 0xNN,
// so ED A0 80 gives three escapes, while surrogatepass reads the same bytes as the single code
// point U+D800.
TEST_F(StrDecodeRun, Utf8Handlers) {
    const std::string fffd = cp_utf8(0xFFFD);
    // Literals such as "a\xFF" "b" are split because b is a hex digit and would otherwise be read
    // as part of the escape.
    struct Case {
        std::string bytes, errors, want;
    } cases[] = {
        {"plain \xC3\xA9t\xC3\xA9", "strict", "plain \xC3\xA9t\xC3\xA9"},
        {"\xE2\x82", "replace", fffd},                 // unexpected end of data, one U+FFFD
        {"a\xFF" "b", "replace", "a" + fffd + "b"},     // invalid start byte
        {"a\xFF" "b", "ignore", "ab"},
        {"a\xE2\x28\xA1", "replace", "a" + fffd + "(" + fffd},  // invalid continuation byte
        {"a\x80" "b", "backslashreplace", "a\\x80b"},
        {"\xED\xA0\x80", "surrogatepass", cp_utf8(0xD800)},
        {"\xED\xA0\x80", "surrogateescape", cp_utf8(0xDCED) + cp_utf8(0xDCA0) + cp_utf8(0xDC80)},
        {"\xF0\x9F\x98", "surrogateescape", cp_utf8(0xDCF0) + cp_utf8(0xDC9F) + cp_utf8(0xDC98)},
        {"\xC0\xAF", "replace", fffd + fffd},  // overlong form: two invalid start bytes
        {"a\xFF", "xmlcharrefreplace", "!TypeError"},
        {"a\xFF", "nosuchhandler", "!LookupError"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(FastEncoding::Utf8, c.bytes, c.errors), c.want) << c.bytes << " " << c.errors;
}

TEST_F(StrDecodeRun, BytesFromOutsideFollowTheCodec) {
    // new_str_from_bytes gives what the UTF-8 codec gives under the matching
    // handler; a str holding escapes is marked as holding surrogates.
    const std::string inputs[] = {"", "plain", "caf\xC3\xA9", "\xFF\xFE" "ab", "a\xE2\x28\xA1", "\xED\xA0\x80",
                                  "ab\xE2\x82", "\xC0\xAF", "\xF4\x90\x80\x80"};
    // Pairs a BytesDecode policy with the codec handler that must give the same answer, so the
    // codec's own output serves as the expected value.
    const std::pair<BytesDecode, const char*> policies[] = {
        {BytesDecode::Strict, "strict"}, {BytesDecode::SurrogateEscape, "surrogateescape"}, {BytesDecode::Replace, "replace"}};
    for (const std::string& in : inputs) {
        for (auto [policy, handler] : policies) {
            std::string want = run(FastEncoding::Utf8, in, handler);
            ObjResult got = new_str_from_bytes(vm, in, policy);
            // Of the three handlers only strict can end here. The conversion must then fail with
            // the same class, and the loop moves on because got holds no value to compare.
            if (want == "!UnicodeDecodeError") {
                ASSERT_TRUE(got.is_err()) << in << " " << handler;
                EXPECT_TRUE(exception_matches(got.err(), vm.ctx->exc_UnicodeDecodeError));
                continue;
            }
            ASSERT_TRUE(got.ok()) << in << " " << handler;
            EXPECT_EQ(as_wtf8(got.value()), want) << in << " " << handler;
            std::string_view utf8;
            // Escapes are U+DC80 to U+DCFF. In WTF-8 the lower half starts ED B2 and the upper
            // half ED B3; for example byte FF becomes U+DCFF, stored as ED B3 BF. No input
            // contains those pairs itself, so finding one means that an escape was made, and
            // as_str must then refuse the text because it is not valid UTF-8.
            bool escapes = want.find("\xED\xB2") != std::string::npos || want.find("\xED\xB3") != std::string::npos;
            EXPECT_EQ(as_str(got.value(), utf8), !escapes) << in << " " << handler;
        }
        // The shorthand makers have no way to report a decoding error, so they exist just for the
        // two handlers that accept all of these inputs. utf8_replace_invalid gives the repaired
        // text without making a str.
        EXPECT_EQ(as_wtf8(new_str_replace(in).get()), run(FastEncoding::Utf8, in, "replace"));
        EXPECT_EQ(as_wtf8(new_str_surrogateescape(in).get()), run(FastEncoding::Utf8, in, "surrogateescape"));
        EXPECT_EQ(utf8_replace_invalid(in), run(FastEncoding::Utf8, in, "replace"));
    }
}

// new_str expects well-formed WTF-8. ED A0 80 is U+D800, which WTF-8 allows and UTF-8 does not, so
// as_wtf8 returns the bytes unchanged while as_str fails. The repair part is compiled out when
// DZ_CHECKED_TEXT is defined.
TEST_F(StrDecodeRun, UncheckedFormNeverMakesAMalformedStr) {
    // WTF-8 pieced together from str contents keeps its surrogate.
    OwnedRef s = new_str("x\xED\xA0\x80");
    std::string_view utf8;
    EXPECT_FALSE(as_str(s.get(), utf8));
    EXPECT_EQ(as_wtf8(s.get()), "x\xED\xA0\x80");
#if !defined(DZ_CHECKED_TEXT)
    // Bytes that break the precondition are repaired, not stored.
    EXPECT_EQ(as_wtf8(new_str("\xFF\xFE" "ab").get()), cp_utf8(0xFFFD) + cp_utf8(0xFFFD) + "ab");
#endif
}

TEST_F(StrDecodeRun, Utf8PartialInput) {
    // Not final: an incomplete character at the end is left for later.
    EXPECT_EQ(run(FastEncoding::Utf8, "ab\xE2\x82", "strict", false), "ab");
    // The cursor stays in front of the unfinished character, so a caller can keep the bytes from
    // offset 2 and join them to the next chunk. With final true the same input is an error from 2
    // to 4.
    EXPECT_EQ(consumed, 2u);
    // ED A0 can only lead to a surrogate, which strict UTF-8 rejects, yet while more input may
    // follow it is held back like any other unfinished character instead of being reported.
    EXPECT_EQ(run(FastEncoding::Utf8, "ab\xED\xA0", "strict", false), "ab");
    EXPECT_EQ(consumed, 2u);
}

TEST_F(StrDecodeRun, AsciiAndLatin1) {
    EXPECT_EQ(run(FastEncoding::Ascii, "a\x80" "b", "backslashreplace"), "a\\x80b");
    EXPECT_EQ(run(FastEncoding::Ascii, "a\x80\x81" "b", "ignore"), "ab");
    // In Latin-1 a byte is the code point of the same number, so no input can fail, and the result
    // is compared without an error branch. E9 becomes U+00E9, two bytes in the str.
    DecodeContext ctx(vm, "A\xE9\xFF", "latin-1", nullptr, "");
    EXPECT_EQ(decode_latin1(ctx), "A" + cp_utf8(0xE9) + cp_utf8(0xFF));
}

TEST_F(StrDecodeRun, StrictErrorCarriesPositionsAndReason) {
    // surrogatepass repairs nothing but encoded surrogates; for a byte such as FF it raises the
    // original error, just as strict does.
    EXPECT_EQ(run(FastEncoding::Utf8, "a\xFF", "surrogatepass"), "!UnicodeDecodeError");
    EXPECT_EQ(run(FastEncoding::Utf8, "ab\xE2\x82", "strict", true), "!UnicodeDecodeError");
    EXPECT_EQ(run(FastEncoding::Ascii, "\xFF", "strict"), "!UnicodeDecodeError");
    // Positions are byte offsets with an exclusive end. "ab\xE2\x82" fails at 2 to 4 because the
    // input stops inside a character. F0 9F 98 followed by "a" is also cut short, but there a
    // wrong byte follows, so the reason changes to an invalid continuation byte and the range 0 to
    // 3 leaves the "a" out.
    struct Case {
        FastEncoding fe;
        std::string bytes;
        int64_t start, end;
        const char* reason;
    } cases[] = {
        {FastEncoding::Utf8, "\xFF", 0, 1, "invalid start byte"},
        {FastEncoding::Utf8, "ab\xE2\x82", 2, 4, "unexpected end of data"},
        {FastEncoding::Utf8, "a\xE2\x28", 1, 2, "invalid continuation byte"},
        {FastEncoding::Utf8, "\xF0\x9F\x98" "a", 0, 3, "invalid continuation byte"},
        {FastEncoding::Ascii, "ab\x80", 2, 3, "ordinal not in range(128)"},
    };
    for (const Case& c : cases) {
        DecodeContext ctx(vm, c.bytes, c.fe == FastEncoding::Utf8 ? "utf-8" : "ascii", nullptr, "strict");
        CallResult<std::string> r = c.fe == FastEncoding::Utf8 ? decode_utf8(ctx, true) : decode_ascii(ctx);
        ASSERT_TRUE(r.is_err());
        ASSERT_TRUE(exception_matches(r.err(), vm.ctx->exc_UnicodeDecodeError));
        OwnedRef args = exception_args(r.err());
        // The arguments are encoding, input, start, end and reason, in that order. The length must
        // hold before the indexed reads below.
        ASSERT_EQ(tuple_len(args.get()), 5u);
        EXPECT_EQ(as_wtf8(tuple_item(args.get(), 0)), c.fe == FastEncoding::Utf8 ? "utf-8" : "ascii");
        int64_t s = -1, e = -1;
        ASSERT_TRUE(int_to_i64(tuple_item(args.get(), 2), s));
        ASSERT_TRUE(int_to_i64(tuple_item(args.get(), 3), e));
        EXPECT_EQ(s, c.start) << c.bytes;
        EXPECT_EQ(e, c.end) << c.bytes;
        EXPECT_EQ(as_wtf8(tuple_item(args.get(), 4)), c.reason) << c.bytes;
    }
    // Going through decode_to_str adds a note to the exception. The lookup ignores case, but the
    // note keeps the spelling "UTF8".
    ObjResult f = decode_to_str(vm, nullptr, "\xFF", "UTF8", "");
    ASSERT_TRUE(f.is_err());
    EXPECT_TRUE(exception_matches(f.err(), vm.ctx->exc_UnicodeDecodeError));
    // The note names the encoding as the caller spelled it.
    ObjResult notes = get_attr_str(vm, f.err(), "__notes__");
    ASSERT_TRUE(notes.ok());
    OwnedRef zero = int_from_i64(0);
    ObjResult note = get_item_obj(vm, notes.value(), zero.get());
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(as_wtf8(note.value()), "decoding with 'UTF8' codec failed");
}

TEST_F(StrDecodeRun, DecodeToStr) {
    // The strict failure is checked in StrictErrorCarriesPositionsAndReason.
    ObjResult r = decode_to_str(vm, nullptr, "\xE9", "LATIN-1", "");
    ASSERT_TRUE(r.ok());
    // A one-character result is the shared cached object, so the pointers themselves must match,
    // not just the text.
    EXPECT_EQ(r.value(), vm.ctx->latin1_char_cache[0xE9]);
    ObjResult s = decode_to_str(vm, nullptr, "a\xED\xA0\x80", "utf8", "surrogatepass");
    ASSERT_TRUE(s.ok());
    // U+D800 makes the text WTF-8 instead of UTF-8. The length counts code points: "a" and one
    // surrogate are 2, although they take four bytes.
    EXPECT_EQ(str_payload(s.value())->text.kind, StrKind::Wtf8);
    EXPECT_EQ(str_char_len(s.value()), 2u);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The bytes reader the tests install: a tuple stands for a bytes-like object
// whose contents are the WTF-8 bytes of its first item (the empty tuple is
// empty); anything else has no buffer.
CallResult<bool> tuple_as_bytes(VirtualMachine&, ObjectHeader* o, std::string& storage,
                                std::string_view& bytes) {
    // False means "not bytes-like" and is not an error in itself; construct_str turns it into the
    // TypeError that names the type found.
    if (!is_tuple(o)) return false;
    // The text is copied into the caller's storage and the view points there, so it stays valid
    // after this function returns. A view of a local string would dangle.
    storage = tuple_len(o) ? std::string(as_wtf8(tuple_item(o, 0))) : std::string();
    bytes = storage;
    return true;
}

// Calls construct_str while the tuple reader is installed. Real bytes objects have no buffer under
// that reader, which is why they are tested outside this fixture.
class StrConstruct : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    BytesLikeReader saved = nullptr;
    // googletest runs TearDown even when a fatal assertion ends the test body early, so the
    // swapped reader does not leak into later tests.
    void SetUp() override { saved = set_bytes_like_reader(&tuple_as_bytes); }
    void TearDown() override { set_bytes_like_reader(saved); }

    // Takes over the references it is given and passes them on in FuncArgs. A caller that still
    // needs an object afterwards hands in a clone.
    ObjResult call(std::vector<OwnedRef> pos, std::vector<std::pair<const char*, OwnedRef>> kw = {}) {
        FuncArgs a = call_args_from_vec(std::move(pos));
        for (auto& [k, v] : kw) a.kwargs.insert(k, std::move(v));
        return construct_str(vm, vm.ctx->str_type, a);
    }
    // Returns a copy, because the argument tuple that keeps the text alive is released on return.
    static std::string message(ObjectHeader* exc) {
        OwnedRef args = exception_args(exc);
        return std::string(as_wtf8(tuple_item(args.get(), 0)));
    }
};

TEST_F(StrConstruct, Arguments) {
    ObjResult empty = call({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(as_wtf8(empty.value()), "");
    OwnedRef s = new_str_copy("same object");
    // Converting a str gives back the very same object. The clone goes to the call while s keeps
    // its own reference, so the pointer comparison is made against a live object.
    ObjResult same = call([&] { std::vector<OwnedRef> v; v.push_back(s.clone()); return v; }());
    EXPECT_EQ(same.value(), s.get());
    // Only an encoding, no object: the empty string.
    std::vector<std::pair<const char*, OwnedRef>> kw;
    kw.emplace_back("encoding", new_str("utf-8"));
    ObjResult enc_only = call({}, std::move(kw));
    ASSERT_TRUE(enc_only.ok());
    EXPECT_EQ(as_wtf8(enc_only.value()), "");
}

TEST_F(StrConstruct, Decoding) {
    // Builds the tuple that tuple_as_bytes understands; an empty view gives the empty tuple, which
    // reads as no bytes.
    auto bytes_of = [](std::string_view b) {
        std::vector<OwnedRef> items;
        if (!b.empty()) items.push_back(new_str_copy(b));
        return new_tuple_from_vec(std::move(items));
    };
    // Moves its arguments into a vector from left to right, which becomes their positional order:
    // object, encoding, errors.
    auto pos = [](auto&&... a) {
        std::vector<OwnedRef> v;
        (v.push_back(std::move(a)), ...);
        return v;
    };
    ObjResult u = call(pos(bytes_of("\xC3\xA9"), new_str("utf-8")));
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u.value(), vm.ctx->latin1_char_cache[0xE9]);
    // The same two bytes are now two characters: C3 is U+00C3 and A9 is U+00A9, and each takes two
    // bytes when stored.
    ObjResult l = call(pos(bytes_of("\xC3\xA9"), new_str("latin-1")));
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(as_wtf8(l.value()), "\xC3\x83\xC2\xA9");
    // Only errors given: UTF-8.
    std::vector<std::pair<const char*, OwnedRef>> kw;
    kw.emplace_back("errors", new_str("replace"));
    ObjResult r = call(pos(bytes_of("a\xFF")), std::move(kw));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(as_wtf8(r.value()), "a\xEF\xBF\xBD");
    // Empty input never looks at the encoding.
    ObjResult e = call(pos(bytes_of(""), new_str("no-such-codec")));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(as_wtf8(e.value()), "");

    struct ErrCase {
        std::vector<OwnedRef> args;
        const char* message;
    };
    // Each case breaks one rule: a str cannot be decoded again, an int has no buffer, an encoding
    // must be a str, and four arguments are too many even though they are of acceptable types.
    std::vector<ErrCase> errs;
    errs.push_back({pos(new_str("x"), new_str("utf-8")), "decoding str is not supported"});
    errs.push_back({pos(int_from_i64(3), new_str("utf-8")),
                    "decoding to str: need a bytes-like object, int found"});
    errs.push_back({pos(bytes_of("a"), int_from_i64(1)), "Expected type 'str' but 'int' found."});
    errs.push_back({pos(bytes_of("a"), new_str("utf-8"), new_str("strict"), new_str("x")),
                    "str expected at most 3 arguments, got 4"});
    for (ErrCase& c : errs) {
        // The references move out of the case here, so a case can be run just once.
        ObjResult res = call(std::move(c.args));
        ASSERT_TRUE(res.is_err()) << c.message;
        EXPECT_TRUE(exception_matches(res.err(), vm.ctx->exc_TypeError));
        EXPECT_EQ(message(res.err()), c.message);
    }
}

}  // namespace
}  // namespace dz

#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"

namespace dz {
namespace {

// A codec whose decoder behaves by its mode (the encoding name, bound as the
// decoder's self): "ok" gives ("decoded", 1), "errors" echoes the errors
// argument, "notuple" returns 5, "notstr" returns (5, 1).
ObjResult fake_decoder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Accepts two or three arguments, bound in order: the mode from self, the source, then the
    // optional errors.
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef mode = b.required();
    OwnedRef source = b.required();
    OwnedRef errors = b.optional();
    DZ_CHECK(b.finish());
    std::string_view m = as_wtf8(mode.get());
    if (m == "notuple") return int_from_i64(5);
    // A mode without a branch of its own, "ok" included, answers "decoded". The "errors" mode
    // needs the caller to pass errors, as the echo case does.
    OwnedRef first = m == "notstr" ? int_from_i64(5) : m == "errors" ? std::move(errors) : new_str("decoded");
    return new_tuple_pair(std::move(first), int_from_i64(1));
}
const PyMethodDef kFakeDecoder = {"decode", &fake_decoder, 0, nullptr};

// The pair follows the order of a Python codec entry, encoder first, so the decoder has to be item
// 1. Binding the encoding name as self is what lets one function play several codecs.
ObjResult fake_codec_lookup(VirtualMachine& vm, std::string_view encoding) {
    OwnedRef decoder = new_builtin_function(vm, &kFakeDecoder, new_str(encoding));
    return new_tuple_pair(OwnedRef::borrow(vm.ctx->none_value), std::move(decoder));
}

TEST(StrDecodeRegistry, DecoderResults) {
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    CodecLookup saved = set_codec_lookup(&fake_codec_lookup);
    // The fake decoder binds its source but does not read it, so an empty tuple will do.
    OwnedRef src = new_tuple_from_vec({});
    ObjResult ok = decode_to_str(vm, src.get(), "x", "ok", "");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(as_wtf8(ok.value()), "decoded");
    ObjResult echo = decode_to_str(vm, src.get(), "x", "errors", "myhandler");
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(as_wtf8(echo.value()), "myhandler");
    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"notuple", "decoder must return a tuple (object,integer)"},
        {"notstr", "'notstr' decoder returned 'int' instead of 'str'; use codecs.decode() to decode "
                   "to arbitrary types"},
    };
    // The result is validated in stages: first that it is a tuple, then that its first item is a
    // str. The second message quotes the encoding name.
    for (const Case& c : cases) {
        ObjResult r = decode_to_str(vm, src.get(), "x", c.mode, "");
        ASSERT_TRUE(r.is_err()) << c.mode;
        EXPECT_TRUE(exception_matches(r.err(), vm.ctx->exc_TypeError));
        OwnedRef a = exception_args(r.err());
        EXPECT_EQ(as_wtf8(tuple_item(a.get(), 0)), c.message);
    }
    // The fast names never reach the registry.
    ObjResult fast = decode_to_str(vm, src.get(), "abc", "ASCII", "");
    ASSERT_TRUE(fast.ok());
    // Had "ASCII" reached the hook, the fake decoder would have answered "decoded", so "abc"
    // proves that the fast path was taken.
    EXPECT_EQ(as_wtf8(fast.value()), "abc");
    set_codec_lookup(saved);
}

}  // namespace
}  // namespace dz

#include "types/bytes/bytes.h"

namespace dz {
namespace {

// Uses no fixture, so the normal bytes reader stays in place and real bytes objects go through it.
TEST(StrConstructBytes, DecodesRealBytes) {
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    auto call = [&](std::vector<OwnedRef> pos) {
        FuncArgs a = call_args_from_vec(std::move(pos));
        return construct_str(vm, vm.ctx->str_type, a);
    };
    std::vector<OwnedRef> args;
    args.push_back(new_bytes("caf\xC3\xA9"));
    args.push_back(new_str("UTF-8"));
    ObjResult r = call(std::move(args));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(as_wtf8(r.value()), "caf\xC3\xA9");
    // Without an encoding a bytes object converts by its str(): its repr.
    std::vector<OwnedRef> one;
    one.push_back(new_bytes("ab"));
    ObjResult s = call(std::move(one));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(as_wtf8(s.value()), "b'ab'");
    // Empty bytes never look at the encoding.
    std::vector<OwnedRef> empty;
    empty.push_back(new_bytes(""));
    empty.push_back(new_str("no-such-codec"));
    ObjResult e = call(std::move(empty));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(as_wtf8(e.value()), "");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Error handlers written in Python, reached through the lookup hook. The
// handler records the exception objects it sees; its answer follows the
// handler's name.
std::vector<ObjectHeader*> g_seen_exceptions;
// The mode is the bound self in slot 0 and the exception is the last positional argument. The
// recorded pointers are not owned: they serve for counting and identity comparison and must not be
// dereferenced later.
ObjResult handler_body(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    ObjectHeader* mode = args.args[0];
    ObjectHeader* exc = args.args[args.npos() - 1];
    g_seen_exceptions.push_back(exc);
    std::string_view m = as_wtf8(mode);
    if (m == "h.far") return new_tuple_pair(new_str("?"), int_from_i64(100));
    if (m == "h.bad") return int_from_i64(1);
    // "h.back": resume at the last input byte the first time, else past the error.
    ObjResult end = get_attr_str(vm, exc, "end");
    if (end.is_err()) return end.take_err();
    // The number of recorded exceptions tells the first call from later ones, so the list has to
    // be cleared before a run. Here 0 just marks that the position still has to be read from the
    // exception's end.
    int64_t pos = g_seen_exceptions.size() == 1 ? -1 : 0;
    if (pos == 0 && !int_to_i64(end.value(), pos)) return new_type_error(vm, "bad end");
    return new_tuple_pair(new_str("<R>"), int_from_i64(pos));
}
const PyMethodDef kHandler = {"handler", &handler_body, 0, nullptr};

ObjResult handler_lookup(VirtualMachine& vm, std::string_view name) {
    return new_builtin_function(vm, &kHandler, new_str(name));
}

TEST(StrDecodeHandlers, PythonHandlerProtocol) {
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    ErrorHandlerLookup saved = set_error_handler_lookup(&handler_lookup);
    auto run = [&](std::string_view bytes, const char* errors) {
        g_seen_exceptions.clear();
        DecodeContext ctx(vm, bytes, "utf-8", nullptr, errors);
        return decode_utf8(ctx, true);
    };
    // -1 counts from the end of the input: decoding resumes at the last
    // byte (skipping "b"), which fails again; the handler sees the same
    // exception object both times.
    CallResult<std::string> r = run("a\xFF" "b\xFE", "h.back");
    // googletest evaluates the streamed message only on failure, so the error is not touched when
    // the run succeeded.
    ASSERT_TRUE(r.ok()) << as_wtf8(tuple_item(exception_args(r.err()).get(), 0));
    // The input has four bytes. FF fails at 1, and -1 resumes at 4 - 1 = 3; FE fails there, and
    // its end, 4, finishes the input. The reused exception must carry the new end by then, or
    // decoding would resume in the wrong place.
    EXPECT_EQ(r.value(), "a<R><R>");
    ASSERT_EQ(g_seen_exceptions.size(), 2u);
    EXPECT_EQ(g_seen_exceptions[0], g_seen_exceptions[1]);

    // The input has two bytes, so position 100 is refused instead of being clamped to the end.
    CallResult<std::string> far = run("a\xFF", "h.far");
    ASSERT_TRUE(far.is_err());
    EXPECT_TRUE(exception_matches(far.err(), vm.ctx->exc_IndexError));
    OwnedRef a = exception_args(far.err());
    EXPECT_EQ(as_wtf8(tuple_item(a.get(), 0)), "position 100 from error handler out of bounds");

    CallResult<std::string> bad = run("a\xFF", "h.bad");
    ASSERT_TRUE(bad.is_err());
    OwnedRef b = exception_args(bad.err());
    EXPECT_EQ(as_wtf8(tuple_item(b.get(), 0)), "decoding error handler must return (str, int) tuple");
    set_error_handler_lookup(saved);
}

}  // namespace
}  // namespace dz
