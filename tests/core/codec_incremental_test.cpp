// Incremental UTF decoding and encoding as text streams use it: chunks that
// split characters and byte order marks.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/text/codecs/codecs.h"
#include "types/text/str.h"

namespace dz {
namespace {

class CodecIncremental : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();

    // Feeds `bytes` in chunks of `step` bytes (final on the last one); the
    // joined text, or "!" on an error.
    std::string feed(UtfIncrementalDecoder& dec, std::string_view bytes, size_t step) {
        std::string out;
        for (size_t p = 0; p < bytes.size() || p == 0; p += step) {
            std::string_view chunk = bytes.substr(std::min(p, bytes.size()), step);
            bool last = p + step >= bytes.size();
            CallResult<std::string> r = dec.decode(vm, chunk, last);
            if (r.is_err()) {
                (void)r.take_err();
                return "!";
            }
            out += r.take();
            if (last) break;
        }
        return out;
    }

    // One call: the text, or "!" on an error.
    std::string once(UtfIncrementalDecoder& dec, std::string_view bytes, bool final) {
        CallResult<std::string> r = dec.decode(vm, bytes, final);
        if (r.is_err()) {
            (void)r.take_err();
            return "!";
        }
        return r.take();
    }
};

// "aé€😀" in each form, split at every chunk size: the same text each time.
TEST_F(CodecIncremental, EveryChunkSizeGivesTheWholeText) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    struct Case {
        CodecId id;
        std::string bytes;
    } cases[] = {
        {CodecId::Utf8, text},
        {CodecId::Utf16, std::string("\xFF\xFE" "a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 12)},
        {CodecId::Utf16, std::string("\xFE\xFF" "\0a\0\xE9\x20\xAC\xD8\x3D\xDE\x00", 12)},
        {CodecId::Utf16Le, std::string("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10)},
        {CodecId::Utf32Be, std::string("\0\0\0a\0\0\0\xE9\0\0\x20\xAC\0\x01\xF6\x00", 16)},
        {CodecId::Utf32, std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\xE9\0\0\x20\xAC\0\x01\xF6\x00", 20)},
    };
    for (const Case& c : cases)
        for (size_t step = 1; step <= c.bytes.size(); ++step) {
            UtfIncrementalDecoder dec(c.id);
            EXPECT_EQ(feed(dec, c.bytes, step), text) << int(c.id) << " step " << step;
        }
}

TEST_F(CodecIncremental, StateKeepsTheTailAndTheByteOrder) {
    UtfIncrementalDecoder dec(CodecId::Utf16);
    EXPECT_EQ(once(dec, std::string_view("\xFE", 1), false), "");
    EXPECT_EQ(dec.pending(), "\xFE");
    EXPECT_EQ(dec.flag(), 0);
    EXPECT_EQ(once(dec, std::string_view("\xFF\0A\0", 4), false), "A");
    EXPECT_EQ(dec.pending(), std::string_view("\0", 1));
    EXPECT_EQ(dec.flag(), 2);
    // A later FE FF is a character, not a mark.
    dec.setstate("", 2);
    EXPECT_EQ(once(dec, std::string_view("\xFE\xFF", 2), true), "\xEF\xBB\xBF");  // U+FEFF
    dec.reset();
    EXPECT_EQ(dec.flag(), 0);
    EXPECT_EQ(dec.pending(), "");
}

TEST_F(CodecIncremental, IncompleteInputFailsOnlyWhenFinal) {
    UtfIncrementalDecoder dec(CodecId::Utf8);
    EXPECT_EQ(once(dec, "\xE2\x82", false), "");
    EXPECT_EQ(dec.pending(), "\xE2\x82");
    EXPECT_EQ(once(dec, "", true), "!");

    UtfIncrementalDecoder lenient(CodecId::Utf16Le, "replace");
    EXPECT_EQ(once(lenient, std::string_view("A\0\x3D", 3), true), "A\xEF\xBF\xBD");
}

TEST_F(CodecIncremental, EncoderWritesTheMarkOnce) {
    OwnedRef s = new_str("A");
    UtfIncrementalEncoder enc(CodecId::Utf16);
    CallResult<std::string> a = enc.encode(vm, s.get());
    CallResult<std::string> b = enc.encode(vm, s.get());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.take(), std::string("\xFF\xFE" "A\0", 4));
    EXPECT_EQ(b.take(), std::string("A\0", 2));
    enc.reset();
    CallResult<std::string> c = enc.encode(vm, s.get());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.take().size(), 4u);
}

}  // namespace
}  // namespace dz
