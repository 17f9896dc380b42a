/*
 * Runs the base64, quoted-printable, uuencode and hex decoders, and the helpers that format
 * escapes and their warnings, against fixed inputs. The larger groups are tables walked by a loop,
 * each row pairing an input with the exact bytes or the exact error message. Where a decoder
 * returns a status, that is compared first and then decides whether the output or the text from
 * binary_text_message is checked. Quoted-printable has no error rows, as malformed sequences are
 * expected to come out as plain text.
 */
#include "runtime/support/binary_text.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// One base64 row. Because out is a C string, the comparison stops at a NUL, so rows here cannot
// expect decoded bytes that contain one.
struct B64Case {
    const char* in;
    bool strict;
    bool ok;
    const char* out;  // decoded bytes, or the error message
};

TEST(BinaryText, Base64) {
    // Each character carries 6 bits: in "YQ==" Y is 24 and Q is 16, giving 24 * 4 + 16 / 16 = 97,
    // the letter a. One character left over after full groups cannot fill a byte and has its own
    // message, while two or three left over without enough padding give "Incorrect padding".
    const B64Case cases[] = {
        {"YWJj", false, true, "abc"},
        {"YQ==", true, true, "a"},
        {"YWI=", true, true, "ab"},
        {"Y W\nJj", false, true, "abc"},                // junk skipped without strict mode
        {"YQ==YWJj", false, true, "a"},                 // a completed padding ends the input
        {"Y W", true, false, "Only base64 data is allowed"},
        {"ab=c", true, false, "Discontinuous padding not allowed"},
        {"abc=d", true, false, "Excess data after padding"},
        {"=abc", true, false, "Leading padding not allowed"},
        {"abcd=", true, false, "Excess padding not allowed"},
        {"YQ===", true, false, "Excess padding not allowed"},
        {"a=", true, false,
         "Invalid base64-encoded string: number of data characters (1) cannot be 1 more than a multiple of 4"},
        {"abcde", false, false,
         "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4"},
        {"abcde", true, false,
         "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4"},
        {"YQ=", false, false, "Incorrect padding"},
        {"YWJ", true, false, "Incorrect padding"},
        {"", true, true, ""},
    };
    for (const B64Case& c : cases) {
        std::string out;
        BinTextStatus s = base64_decode(c.in, c.strict, out);
        EXPECT_EQ(s.ok, c.ok) << c.in;
        if (s.ok)
            EXPECT_EQ(out, c.out) << c.in;
        else {
            EXPECT_EQ(binary_text_message(s), c.out) << c.in;
            // A failure must leave no partial output: "abcde" contains a full group of three bytes
            // before the error is found.
            EXPECT_TRUE(out.empty()) << c.in;
        }
    }
}

// A "=" before a line end or at the end of input vanishes, and before two hex digits of either
// case it makes a byte, so =4a is J. Otherwise it stays as text, and "a==b" yields a single "=".
// The header flag only affects the underscore, which becomes a space.
TEST(BinaryText, QuotedPrintable) {
    struct Case {
        const char* in;
        bool header;
        const char* out;
    } cases[] = {
        {"a=\r\nb", false, "ab"},
        {"a=\nb", false, "ab"},
        {"=4a=4A", false, "JJ"},
        {"=zz", false, "=zz"},
        {"a==b", false, "a=b"},
        {"x=", false, "x"},
        {"=4", false, "=4"},
        {"a_b", false, "a_b"},
        {"a_b", true, "a b"},
    };
    for (const Case& c : cases) {
        std::string out;
        quoted_printable_decode(c.in, c.header, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// A character's value is its code minus 32, kept to 6 bits: "_" is 95 - 32 = 63, and the backquote
// is 96 - 32 = 64, which wraps to 0. CR and LF count as 0 too.
TEST(BinaryText, UuCharStepAndLine) {
    struct Step {
        char c;
        int value;  // -1: illegal
    } steps[] = {{' ', 0}, {'`', 0}, {'!', 1}, {'_', 63}, {'\r', 0}, {'\n', 0}, {'a', -1}, {'\t', -1}};
    for (const Step& s : steps) {
        std::string g(1, s.c);
        size_t pos = 0;
        std::optional<BinTextError> err;
        std::optional<uint8_t> v = uu_decode_char_step(g, pos, &err);
        if (s.value < 0) {
            EXPECT_FALSE(v) << int(s.c);
            EXPECT_EQ(err, BinTextError::IllegalChar) << int(s.c);
        } else {
            EXPECT_EQ(v, std::optional<uint8_t>(uint8_t(s.value))) << int(s.c);
        }
    }
    // The position already equals the length of the group, so there is no character to read and
    // the result is empty. The error pointer may be null.
    size_t pos = 1;
    EXPECT_FALSE(uu_decode_char_step("x", pos, nullptr)) << "group used up";

    // The first character gives the byte count and the rest are groups of four. In "#86)C" the #
    // means 3, and 8, 6, ) and C are 24, 22, 9 and 35: 24 * 4 + 22 / 16 = 97 is a, and the
    // remaining bits give b and c.
    struct Line {
        std::string in;
        bool ok;
        // A std::string rather than a C string, because one row expects a trailing NUL that must
        // be compared.
        std::string out;
    } lines[] = {
        {"#86)C\n", true, "abc"},          // "abc" encodes as #86)C
        {"!80``\n", true, "a"},
        {"`\n", true, ""},
        {"!80", true, "a"},                 // missing characters count as zero
        {"", false, "Missing length byte"},
        {"#86)C x", false, "Illegal char"},     // every group is read
        {"#86)C !", false, "Trailing garbage"}, // a non-zero value past the length
        {"!81``", true, "a"},                    // low bits of the last value used are not looked at
        {"!8A", true, "b"},
        {"!80 A", false, "Trailing garbage"},
        {"#86", true, std::string("a`\0", 3)},  // stripped line: padded to the length
        {"#86~C", false, "Illegal char"},
    };
    for (const Line& l : lines) {
        std::string out;
        BinTextStatus s = uu_decode_line(l.in, out);
        EXPECT_EQ(s.ok, l.ok) << l.in;
        EXPECT_EQ(s.ok ? out : binary_text_message(s), l.out) << l.in;
    }
}

TEST(BinaryText, HexAndEscapes) {
    std::string out;
    EXPECT_TRUE(hex_decode("00ffAb", out).ok);
    EXPECT_EQ(out, std::string("\x00\xff\xab", 3));
    EXPECT_EQ(binary_text_message(hex_decode("abc", out)), "Odd-length string");
    // The length is even here, so the input gets past the odd-length check and fails on the digit
    // g.
    EXPECT_EQ(binary_text_message(hex_decode("0g", out)), "Non-hexadecimal digit found");
    EXPECT_EQ(is_hex_digit('F'), std::optional<uint8_t>(15));
    EXPECT_EQ(is_hex_digit('g'), std::nullopt);

    std::string t;
    // The last argument is the number of hex digits, padded with zeros: 0x1F600 has five digits
    // and becomes 0001f600. The three calls share t, so each must append and keep what is there.
    append_backslash_escape(t, 'x', 0xE9, 2);
    append_backslash_escape(t, 'u', 0x20AC, 4);
    append_backslash_escape(t, 'U', 0x1F600, 8);
    EXPECT_EQ(t, "\\xe9\\u20ac\\U0001f600");
    EXPECT_EQ(invalid_escape_warning_text("d", false),
              "\"\\d\" is an invalid escape sequence. Such sequences will not work in the future. ");
    EXPECT_EQ(invalid_escape_warning_text("777", true),
              "\"\\777\" is an invalid octal escape sequence. Such sequences will not work in the future. ");
}

}  // namespace
}  // namespace dz
