// The struct-style element codecs: format parsing, single-item pack with its
// range checks and error kinds, half and single precision rounding, and
// record pack/unpack with padding, "s" and "p" fields. Programs reach these
// only through memoryview until the struct module exists.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/bytes/element_codec.h"
#include "types/numbers/int.h"
#include "tests/core/call_test_support.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

class ElementCodecTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the virtual machine already exists when
    // the container singletons are set up.
    ElementCodecTest() { init_container_singletons(global_context()); }
    ScopedTestVm tvm_;
    VirtualMachine& vm() { return tvm_.vm(); }

    static std::string exc_text(ObjectHeader* exc) { return testing_support::describe_error(exc); }

    // "size/values/order" or "!error".
    std::string parse(std::string_view text) {
        // For example "<ci" gives "5/2/1": one byte and four with no padding, two values, and
        // order 1. A failed parse gives the error text instead, so one string comparison covers
        // both outcomes.
        CallResult<FormatSpec> r = parse_buffer_format(vm(), text);
        if (r.is_err()) return "!" + exc_text(r.err());
        const FormatSpec& s = r.value();
        return std::to_string(s.size) + "/" + std::to_string(s.arg_count) + "/" +
               std::to_string(int(s.endianness));
    }

    // Packs one value; the bytes in hex, or "!kind:error".
    std::string pack(std::string_view fmt, OwnedRef value) {
        // `value` is held by this call, while `args` has only a raw pointer to it, so the object
        // outlives the packing.
        CallResult<FormatSpec> spec = parse_buffer_format(vm(), fmt);
        if (spec.is_err()) return "!parse";
        std::string out;
        ObjectHeader* args[1] = {value.get()};
        PackStatus st = format_spec_pack_new(vm(), spec.value(), args, 1, out);
        // The leading number is the status kind. In the tables below 1 goes with a value that does
        // not fit and 0 with an argument of the wrong type.
        if (!st.ok()) return "!" + std::to_string(st.kind) + ":" + exc_text(st.exc.get());
        std::string hex;
        // The unsigned type matters: a plain char above 0x7f could be negative and would not print
        // as two digits.
        for (unsigned char c : out) hex += fmt::format("{:02x}", c);
        return hex;
    }

    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm(), o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "!" + exc_text(r.err());
    }

    // Returns the repr of the whole result tuple, such as "(65504.0,)". Input with zero bytes
    // needs a std::string built with an explicit length, or it would end at the first zero.
    std::string unpack(std::string_view fmt, std::string bytes) {
        CallResult<FormatSpec> spec = parse_buffer_format(vm(), fmt);
        if (spec.is_err()) return "!parse";
        ObjResult r = format_spec_unpack(vm(), spec.value(), bytes);
        if (r.is_err()) return "!" + exc_text(r.err());
        return repr(r.value());
    }
};

TEST_F(ElementCodecTest, ParsesSizesValuesAndErrors) {
    // Without a prefix fields are aligned: "ci" is 1 + 3 padding + 4 = 8 bytes, "bq" 1 + 7 + 8 =
    // 16. A count before "s" makes one value of that many bytes, so "0s" has size 0 yet one value,
    // while "4i" is four values and "2x" none. In "1073741824i" the size would be 4 * 2^30 = 2^32,
    // which is refused.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "0/0/0"},
        {"i", "4/1/0"},
        {"ci", "8/2/0"},
        {"<ci", "5/2/1"},
        {">h", "2/1/2"},
        {"!h", "2/1/2"},
        {"=q", "8/1/3"},
        {"bq", "16/2/0"},
        {"bd", "16/2/0"},
        {"3s", "3/1/0"},
        {"2x", "2/0/0"},
        {"4i", "16/4/0"},
        {"0s", "0/1/0"},
        {"T{ii}", "0/0/0"},
        {"(2,3)i", "4/1/0"},
        {"i:name:", "4/1/0"},
        {"i1", "4/1/0"},
        {" \ti", "4/1/0"},
        {"n", "4/1/0"},
        {"P", "4/1/0"},
        {"e", "2/1/0"},
        {"T{i", "!error: unmatched '{' in format"},
        {"(2,3", "!error: unmatched '(' in format"},
        {"i:name", "!error: unmatched ':' in format"},
        {"<n", "!error: bad char in struct format"},
        {">P", "!error: bad char in struct format"},
        {"!w", "!error: bad char in struct format"},
        {"=u", "!error: bad char in struct format"},
        {"<u", "!error: bad char in struct format"},
        {"T", "!error: bad char in struct format"},
        {"z", "!error: bad char in struct format"},
        {"3 i", "!error: bad char in struct format"},
        {"12", "!error: repeat count given without format specifier"},
        {"99999999999i", "!error: total struct size too long"},
        {"1073741824i", "!error: total struct size too long"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
    // The length is given because a plain C string would stop at the zero byte and parse as a
    // valid "i".
    EXPECT_EQ(parse(std::string_view("i\0i", 3)), "!error: embedded null character");
}

TEST_F(ElementCodecTest, IntegerRangesAndKinds) {
    // Most integer codes are tried at or just past a limit. 0x1234 shows the byte order: "3412"
    // with "<" and "1234" with ">". "P" reports a failed conversion rather than a range, and "?"
    // stores the truth value, so 5 becomes 01.
    struct Case {
        const char* fmt;
        int64_t value;
        const char* want;
    } cases[] = {
        {"b", -128, "80"},
        {"b", -129, "!1:error: 'b' format requires -128 <= number <= 127"},
        {"B", 255, "ff"},
        {"B", 256, "!1:error: 'B' format requires 0 <= number <= 255"},
        {"B", -1, "!1:error: 'B' format requires 0 <= number <= 255"},
        {"h", -32769, "!1:error: 'h' format requires -32768 <= number <= 32767"},
        {"<H", 0x1234, "3412"},
        {">H", 0x1234, "1234"},
        {"H", 65536, "!1:error: 'H' format requires 0 <= number <= 65535"},
        {"l", 2147483648LL, "!1:error: 'l' format requires -2147483648 <= number <= 2147483647"},
        {"n", -2147483649LL, "!1:error: 'n' format requires -2147483648 <= number <= 2147483647"},
        {"L", -1, "!1:error: 'L' format requires 0 <= number <= 4294967295"},
        {"w", 4294967296LL, "!1:error: 'w' format requires 0 <= number <= 4294967295"},
        {"P", 4294967296LL, "!1:error: int too large to convert"},
        {">i", -2, "fffffffe"},
        {"q", -1, "ffffffffffffffff"},
        {"Q", -1, "!1:error: 'Q' format requires 0 <= number <= 18446744073709551615"},
        {"?", 5, "01"},
        {"?", 0, "00"},
    };
    for (const Case& c : cases) EXPECT_EQ(pack(c.fmt, int_from_i64(c.value)), c.want) << c.fmt << " " << c.value;
    // 2^63 is one more than an int64_t holds, so the table above cannot carry it and it is built
    // from an unsigned value.
    EXPECT_EQ(pack("q", new_int_u64(uint64_t(1) << 63)),
              "!1:error: 'q' format requires -9223372036854775808 <= number <= 9223372036854775807");
    EXPECT_EQ(pack("Q", new_int_u64(~uint64_t(0))), "ffffffffffffffff");
    // A float is refused for an integer code rather than truncated, and the kind is 0, unlike the
    // range errors.
    EXPECT_EQ(pack("i", new_float(1.5)), "!0:error: required argument is not an integer");
    EXPECT_EQ(pack("c", new_bytes("a")), "61");
    EXPECT_EQ(pack("c", new_bytes("ab")), "!1:error: char format requires a bytes object of length 1");
    EXPECT_EQ(pack("c", int_from_i64(1)), "!0:TypeError: Expected type 'bytes' but 'int' found.");
}

TEST_F(ElementCodecTest, FloatPackingRoundsAndOverflows) {
    // 65504 is the largest finite half, 0x7bff. The next step would be 65536, with 65520 midway:
    // the tie goes to the even neighbour, which is 65536 and overflows, while 65519.99 still
    // rounds down.
    EXPECT_EQ(pack("<e", new_float(65504.0)), "ff7b");
    EXPECT_EQ(pack("<e", new_float(65519.99)), "ff7b");
    EXPECT_EQ(pack("<e", new_float(65520.0)), "!1:OverflowError: float too large to pack with e format");
    // Infinity has an encoding of its own and must not be taken for an overflow.
    EXPECT_EQ(pack("<e", new_float(INFINITY)), "007c");
    EXPECT_EQ(pack("<e", new_float(-INFINITY)), "00fc");
    // 2^-24 is the smallest half above zero, a subnormal with only its lowest bit set.
    EXPECT_EQ(pack("<e", new_float(std::ldexp(1.0, -24))), "0100");
    EXPECT_EQ(pack("<e", new_float(std::ldexp(1.0, -25))), "0000");   // tie to even: 0
    EXPECT_EQ(pack("<e", new_float(std::ldexp(3.0, -25))), "0200");   // tie to even: 2
    // This is 1023.5 units of 2^-24. The tie rounds to 1024, so the carry runs out of the fraction
    // into the exponent and gives 0x0400, the smallest normal value.
    EXPECT_EQ(pack("<e", new_float(std::ldexp(1023.0, -24) + std::ldexp(1.0, -25))), "0004");
    EXPECT_EQ(pack(">e", new_float(-2.0)), "c000");
    // Skips the two digits of the low byte and checks only the high one, which holds the sign, the
    // exponent and the top fraction bits.
    EXPECT_EQ(pack("<e", new_float(NAN)).substr(2), "7e");
    EXPECT_EQ(pack("<f", new_float(1e39)), "!1:OverflowError: float too large to pack with f format");
    // A value too small for single precision becomes zero without an error, unlike one that is too
    // large.
    EXPECT_EQ(pack("<f", new_float(1e-50)), "00000000");
    EXPECT_EQ(pack(">f", new_float(1.0)), "3f800000");
    EXPECT_EQ(pack(">d", int_from_i64(1)), "3ff0000000000000");
    EXPECT_EQ(pack("d", new_str("x")), "!0:TypeError: must be real number, not str");
    EXPECT_EQ(unpack("<e", std::string("\x00\x7e", 2)), "(nan,)");
    EXPECT_EQ(unpack(">e", std::string("\x7b\xff", 2)), "(65504.0,)");
    // 0x03ff is the largest subnormal, 1023 * 2^-24, which has no implicit leading bit.
    EXPECT_EQ(unpack("<e", std::string("\xff\x03", 2)), "(6.097555160522461e-05,)");
}

TEST_F(ElementCodecTest, RecordsWithPaddingAndByteFields) {
    CallResult<FormatSpec> spec = parse_buffer_format(vm(), "b3sxp5pH");
    ASSERT_TRUE(spec.ok());
    // The byte strings are longer than their fields on purpose: "abcd" is cut to three bytes for
    // "3s". A "p" field spends its first byte on the count, so the lone "p" keeps nothing of "xy"
    // and "5p" keeps four bytes. 258 is 0x0102, which shows the byte order.
    OwnedRef a = int_from_i64(-1), s = new_bytes("abcd"), p = new_bytes("xy"), h = int_from_i64(258);
    OwnedRef p5 = new_bytes("abcdefgh");
    // The vector holds borrowed pointers, so the owners above must stay alive through both pack
    // calls.
    std::vector<ObjectHeader*> args = {a.get(), s.get(), p.get(), p5.get(), h.get()};
    std::string out;
    PackStatus st = format_spec_pack_new(vm(), spec.value(), args.data(), args.size(), out);
    ASSERT_TRUE(st.ok());
    // b | 3s | x | p (1 byte: count 0) | 5p | pad | H
    EXPECT_EQ(out, std::string("\xff" "abc" "\x00" "\x00" "\x04" "abcd" "\x00" "\x02\x01", 14));
    // Unpacking gives back what was stored, not what was passed in: the cut strings stay cut.
    EXPECT_EQ(unpack("b3sxp5pH", out), "(-1, b'abc', b'', b'abcd', 258)");
    // The format takes five values; the "x" byte takes none. Passing two must give an error
    // instead of reading past the given count.
    st = format_spec_pack_new(vm(), spec.value(), args.data(), 2, out);
    EXPECT_EQ(exc_text(st.exc.get()), "error: pack expected 5 items for packing (got 2)");
    EXPECT_EQ(st.kind, pack_kind::Type);
    // The stored count is 200 but only four bytes follow it in the field, so the count is clamped
    // to 4.
    EXPECT_EQ(unpack("5p", std::string("\xc8" "abcd", 5)), "(b'abcd',)");
    EXPECT_EQ(unpack("0p", ""), "(b'',)");
    // The buffer must have exactly the size of the format: three bytes for "h" are refused, not
    // read in part.
    EXPECT_EQ(unpack("h", "abc"), "!error: unpack requires a buffer of 2 bytes");
    // The count applies to "h" alone and gives two values, and the byte 0x07 reads as True
    // although packing would write 01.
    EXPECT_EQ(unpack("<2h?c", std::string("\x01\x00\xff\xff\x07z", 6)), "(1, -1, True, b'z')");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(ElementCodecTest, MachineIntegerConversions) {
    // Generic, because each conversion returns a result of a different integer type. The cast to
    // int64_t prints the 8-bit results as numbers, not characters, and keeps 4294967295 positive.
    auto show = [&](auto r) -> std::string {
        if (r.is_err()) return "!" + testing_support::describe_error(r.err());
        return std::to_string(int64_t(r.value()));
    };
    VirtualMachine& v = vm();
    EXPECT_EQ(show(int_to_i8(v, BigInt(-128))), "-128");
    EXPECT_EQ(show(int_to_i8(v, BigInt(128))),
              "!OverflowError: Python int too large to convert to type 'signed char'");
    EXPECT_EQ(show(int_to_u8(v, BigInt(255))), "255");
    // A negative number given to an unsigned type is a ValueError, while one that is too large is
    // an OverflowError, so the sign has to be told apart from the size.
    EXPECT_EQ(show(int_to_u8(v, BigInt(-1))), "!ValueError: can't convert negative number to unsigned");
    EXPECT_EQ(show(int_to_u16(v, BigInt(65536))),
              "!OverflowError: Python int too large to convert to type 'unsigned short'");
    EXPECT_EQ(show(int_to_i16(v, BigInt(-32769))),
              "!OverflowError: Python int too large to convert to type 'short'");
    EXPECT_EQ(show(int_to_u32(v, BigInt(4294967295LL))), "4294967295");
    // 2^31 is already too large: the size type is treated as 32 bits wide whatever the host uses.
    EXPECT_EQ(show(int_to_ssize(v, BigInt(2147483648LL))),
              "!OverflowError: Python int too large to convert to type 'Py_ssize_t'");
    // 2^63 is one past the largest signed 64-bit value, so it is made from an unsigned one.
    EXPECT_EQ(show(int_to_i64_checked(v, BigInt::from_u64(uint64_t(1) << 63))),
              "!OverflowError: Python int too large to convert to type 'long long'");
    EXPECT_EQ(show(int_to_u64_checked(v, BigInt(-5))),
              "!ValueError: can't convert negative number to unsigned");
}

}  // namespace
}  // namespace dz
