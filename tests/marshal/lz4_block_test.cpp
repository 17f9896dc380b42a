// The LZ4 block decoder of the frozen payloads and the freezer's encoder:
// sequences, overlapping matches, and every way a block can be malformed,
// which must be refused without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runtime/frozen/frozen.h"

namespace dz {
namespace {

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

TEST(Lz4BlockTest, LiteralsAndMatches) {
    std::string out;
    // One literal 'a', then a match of length 18 at offset 1: 19 copies.
    ASSERT_TRUE(lz4_decode_block(bytes({0x1E, 'a', 1, 0, 0x00}), 19, out));
    EXPECT_EQ(out, std::string(19, 'a'));
    // A block that is only literals; the empty block is one empty token.
    ASSERT_TRUE(lz4_decode_block(bytes({0x30, 'x', 'y', 'z'}), 3, out));
    EXPECT_EQ(out, "xyz");
    ASSERT_TRUE(lz4_decode_block(bytes({0x00}), 0, out));
    EXPECT_EQ(out, "");
    // "abcd" then a non-overlapping match of 4 at offset 4, then literals.
    ASSERT_TRUE(lz4_decode_block(bytes({0x40, 'a', 'b', 'c', 'd', 4, 0, 0x10, '!'}), 9, out));
    EXPECT_EQ(out, "abcdabcd!");
    // Overlap with offset 2 repeats the last two bytes.
    ASSERT_TRUE(lz4_decode_block(bytes({0x22, 'a', 'b', 2, 0, 0x00}), 8, out));
    EXPECT_EQ(out, "abababab");
    // Literal length 15 + 255 + 5 = 275 through the extension bytes.
    std::string block = bytes({0xF0, 255, 5});
    block += std::string(275, 'q');
    ASSERT_TRUE(lz4_decode_block(block, 275, out));
    EXPECT_EQ(out, std::string(275, 'q'));
    // Fewer bytes than declared: the output is what was produced.
    ASSERT_TRUE(lz4_decode_block(bytes({0x20, 'h', 'i'}), 100, out));
    EXPECT_EQ(out, "hi");
}

TEST(Lz4BlockTest, MalformedBlocksAreRefused) {
    struct Case {
        const char* what;
        std::string block;
        uint32_t declared;
    } cases[] = {
        {"empty input: no token", "", 10},
        {"ends after a match, where a token is due", bytes({0x10, 'a', 1, 0}), 10},
        {"literals run past the end", bytes({0x50, 'a', 'b'}), 10},
        {"ends inside a literal length extension", bytes({0xF0, 255}), 1000},
        {"ends inside an offset", bytes({0x10, 'a', 1}), 10},
        {"offset 0", bytes({0x10, 'a', 0, 0, 0x00}), 10},
        {"offset before the start of the output", bytes({0x10, 'a', 2, 0, 0x00}), 10},
        {"ends inside a match length extension", bytes({0x1F, 'a', 1, 0, 255}), 1000},
        {"literals beyond the declared size", bytes({0x30, 'a', 'b', 'c'}), 2},
        {"match beyond the declared size", bytes({0x1E, 'a', 1, 0, 0x00}), 18},
        {"huge match length", bytes({0x1F, 'a', 1, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0}), 64},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_FALSE(lz4_decode_block(c.block, c.declared, out)) << c.what;
        EXPECT_LE(out.size(), c.declared) << c.what;
    }
}

TEST(Lz4BlockTest, EncoderOutputDecodesToItsInput) {
    std::mt19937 rng(7);
    std::vector<std::string> inputs = {"", "a", "abcdefghijkl", std::string(13, 'z'), std::string(100000, 'r')};
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "def f" + std::to_string(i % 37) + "(x): return x\n";
    inputs.push_back(text);
    std::string noise(70000, '\0');
    for (char& c : noise) c = char(rng());
    inputs.push_back(noise);
    // Repeats farther apart than the largest offset.
    inputs.push_back(noise.substr(0, 66000) + noise.substr(0, 5000));
    for (const std::string& in : inputs) {
        std::string block = lz4_encode_block(in);
        std::string out;
        ASSERT_TRUE(lz4_decode_block(block, uint32_t(in.size()), out)) << in.size();
        EXPECT_EQ(out, in);
        // The format's end rule: the last 5 bytes are literals, so a block
        // never ends in a match (the decoder would refuse it).
    }
    EXPECT_LT(lz4_encode_block(inputs[4]).size(), 1000u);
    EXPECT_LT(lz4_encode_block(text).size(), text.size() / 4);
}

}  // namespace
}  // namespace dz
