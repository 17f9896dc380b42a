// Address text routines, the compression input cursor and the Keccak
// position check.
#include <gtest/gtest.h>

#include <csignal>

#include "runtime/support/inet_text.h"
#include "runtime/support/input_chain.h"
#include "runtime/support/keccak_position.h"

namespace dz {
namespace {

// The anchors make the pattern cover all of stderr: the fault message alone, or that message
// followed by a single line starting with "qemu: ", which lets the death tests also pass under
// emulation.
constexpr const char* kOnlyFaultLine = "^internal error: interpreter fault\n(qemu: [^\n]*\n)?$";

TEST(InetText, GroupsAndIpv4Format) {
    const uint8_t addr[] = {0x20, 0x01, 0x0D, 0xB8};
    EXPECT_EQ(read_be_u16_at(addr, 4, 0), 0x2001);
    // The last argument counts 16-bit groups, not bytes: group 1 is bytes 2 and 3, 0x0D * 256 +
    // 0xB8 = 3512.
    EXPECT_EQ(read_be_u16_at(addr, 4, 1), 3512);
    const uint8_t zero[4] = {0, 0, 0, 0}, doc[4] = {192, 0, 2, 255};
    std::string t;
    format_ipv4_text(t, zero);
    EXPECT_EQ(t, "0.0.0.0");
    t = "x";
    format_ipv4_text(t, doc);
    EXPECT_EQ(t, "x192.0.2.255") << "appends";
}

TEST(InetTextDeathTest, GroupPastTheEndFaults) {
    const uint8_t addr[] = {1, 2, 3};
    // Group 1 needs bytes 2 and 3 but the length is 3, so even a half-present group must fault.
    EXPECT_EXIT(read_be_u16_at(addr, 3, 1), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
}

TEST(InetText, ParseIpv4) {
    auto ok = parse_ipv4_text("1.2.3.4");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(parse_ipv4_text("255.255.255.255"), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(parse_ipv4_text("0.0.0.0"), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // A lone "0" octet parses, as above, but a leading zero as in "01" or "00" fails the whole
    // address.
    for (const char* bad : {"01.2.3.4", "1.2.3.00", "256.1.1.1", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "1..2.3",
                            "1.2.3.1234", " 1.2.3.4", "+1.2.3.4", "", "1.2.3.4 ", "a.b.c.d"})
        EXPECT_FALSE(parse_ipv4_text(bad)) << bad;
}

TEST(InetText, ParseHexGroups) {
    // Empty text is a success holding no groups, so callers must test the optional itself to
    // detect failure.
    auto none = parse_hex_groups("", 8);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto three = parse_hex_groups("1:ab:FFFF", 8);
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (std::vector<uint16_t>{1, 0xAB, 0xFFFF}));
    for (const char* bad : {"12345", "1:", ":1", "1::2", "g", "1:2:g"}) EXPECT_FALSE(parse_hex_groups(bad, 8)) << bad;
    // The second argument is an inclusive limit on the number of groups: with 2, three groups fail
    // and two pass.
    EXPECT_FALSE(parse_hex_groups("1:2:3", 2));
    EXPECT_TRUE(parse_hex_groups("1:2", 2));
}

TEST(InputChain, AdvancesThroughCurrentThenPending) {
    InputChain c{"abc", "de"};
    EXPECT_EQ(advance_input_chain(c, 2), "c");
    // Using up the last byte of the current chunk moves the pending one into its place and leaves
    // pending empty.
    EXPECT_EQ(advance_input_chain(c, 1), "de");
    EXPECT_TRUE(c.pending.empty());
    EXPECT_EQ(advance_input_chain(c, 2), "");
    InputChain untouched{"ab", "cd"};
    // Consuming nothing must not pull in pending while current still has bytes.
    EXPECT_EQ(advance_input_chain(untouched, 0), "ab");
    EXPECT_EQ(untouched.pending, "cd");
}

TEST(InputChainDeathTest, ConsumingMoreThanCurrentFaults) {
    InputChain c{"ab", "cde"};
    // The limit is the current chunk, not the total: 3 exceeds the 2 bytes of "ab" although 5 are
    // available in all.
    EXPECT_EXIT(advance_input_chain(c, 3), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
}

TEST(KeccakPositionDeathTest, BelowTheRateOnly) {
    uint8_t pos = 0;
    keccak_set_position<136>(pos, 135);
    EXPECT_EQ(pos, 135);
    keccak_set_position<72>(pos, 0);
    EXPECT_EQ(pos, 0);
    // The template argument is the rate, so the highest valid position is one less; a position
    // equal to it already faults.
    EXPECT_EXIT(keccak_set_position<136>(pos, 136), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
    EXPECT_EXIT(keccak_set_position<72>(pos, 72), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
}

// The LZMA2 dictionary-size property: 2 or 3 times a power of two, and the
// largest size from 40 up.
TEST(InputChain, Lzma2DictionarySizeProperty) {
    // The expected sizes follow (2 + p % 2) << (p / 2 + 11): p = 19 gives 3 << 20. At p = 40 this
    // would be 2 << 31, one more than uint32_t can hold, hence the cap at 0xFFFFFFFF.
    struct Case {
        uint8_t p;
        uint32_t size;
    } cases[] = {{0, 4096}, {1, 6144}, {2, 8192}, {18, 2u << 20}, {19, 3u << 20}, {39, 3u << 30}, {40, 0xFFFFFFFFu}, {255, 0xFFFFFFFFu}};
    // The cast prints the property as a number; a uint8_t would be streamed as a character.
    for (const Case& c : cases) EXPECT_EQ(lzma2_dict_size_from_property(c.p), c.size) << int(c.p);
}

}  // namespace
}  // namespace dz
