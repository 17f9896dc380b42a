// printf-style formatting and the format-spec mini-language.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "types/numbers/kernel/bigint.h"
#include "types/text/format_spec.h"
#include "types/text/percent.h"
#include "types/text/str.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Exercises two formatters: percent_format_str from a format string to its finished text, and the
// format-spec language one stage at a time, from parsing through the separator check and grouping
// to padding, ending with the call that applies a whole spec to a str. The cases are mostly tables
// of input and expected text or error message. Error text is taken from the exception's first
// argument and is empty when there are no arguments. Widths and precisions count characters,
// except in the bytes step, where they count bytes.
std::string message_of(ObjectHeader* exc) {
    OwnedRef args = exception_args(exc);
    if (!args || tuple_len(args.get()) == 0) return "";
    return std::string(as_wtf8(tuple_item(args.get(), 0)));
}

class StrFormat : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    CoreContext& ctx = *tvm.vm().ctx;

    // Short makers for argument objects. Written as tup(...).get() inside a call to check, the
    // temporary lives until the full statement ends, so check can work with the bare pointer.
    OwnedRef I(int64_t v) { return int_from_i64(v); }
    OwnedRef F(double v) { return new_float(v); }
    OwnedRef S(std::string_view t) { return str_object_from_wtf8(std::string(t)); }
    OwnedRef T(std::vector<OwnedRef> items) { return new_tuple_from_vec(std::move(items)); }
    // Forwards its arguments into the vector in order, which moves temporaries; with no arguments
    // it makes the empty tuple.
    template <class... A>
    OwnedRef tup(A&&... a) {
        std::vector<OwnedRef> v;
        (v.push_back(std::forward<A>(a)), ...);
        return T(std::move(v));
    }

    // Expected: the text, or (when cls is set) the error class and message.
    void check(std::string_view format, ObjectHeader* values, const std::string& want,
               ObjectHeader* cls = nullptr) {
        OwnedRef f = S(format);
        ObjResult r = percent_format_str(vm, f.get(), values);
        if (cls) {
            // A fatal assertion leaves only this helper, so the remaining check calls of the test
            // still run.
            ASSERT_TRUE(r.is_err()) << format << " gave " << (r.ok() ? as_wtf8(r.value()) : "");
            EXPECT_TRUE(exception_matches(r.err(), cls)) << format;
            EXPECT_EQ(message_of(r.err()), want) << format;
        } else {
            ASSERT_TRUE(r.ok()) << format << ": " << message_of(r.err());
            EXPECT_EQ(as_wtf8(r.value()), want) << format;
        }
    }
};

// The type of the right operand selects the mode: a tuple is the argument list, a dict can be
// looked up by key, and another object is a single argument. Arguments left over are an error even
// when the format has no conversions, as with "abc" and 5, but a dict is exempt.
TEST_F(StrFormat, ArgumentModes) {
    ObjectHeader* TE = ctx.exc_TypeError;
    check("%s %s", tup(S("a"), S("b")).get(), "a b");
    check("%s", tup(S("a")).get(), "a");
    // A tuple inside a 1-tuple is the one argument.
    check("%c", tup(tup(S("a"), S("b"))).get(), "%c requires an int or a unicode character, not tuple", TE);
    check("%s", S("plain").get(), "plain");
    check("%s %s", S("a").get(), "not enough arguments for format string", TE);
    check("%s", tup(S("a"), S("b")).get(), "not all arguments converted during string formatting", TE);
    check("abc", tup().get(), "abc");
    check("a%%c", tup().get(), "a%c");
    check("abc", I(5).get(), "not all arguments converted during string formatting", TE);
    check("abc", S("x").get(), "not all arguments converted during string formatting", TE);

    OwnedRef d = new_dict_object();
    ASSERT_TRUE(dict_set_item(vm, d.get(), S("a").get(), S("1").get()).ok());
    ASSERT_TRUE(dict_set_item(vm, d.get(), S("b").get(), S("2").get()).ok());
    ASSERT_TRUE(dict_set_item(vm, d.get(), S("(x)").get(), S("3").get()).ok());
    check("%(a)s %(b)s", d.get(), "1 2");
    // Parentheses inside a key are balanced, so the key of "%((x))s" is "(x)" and does not end at
    // the first closing one.
    check("%((x))s", d.get(), "3");
    check("abc", d.get(), "abc");  // a mapping takes no arguments
    // Keyed and positional conversions cannot be mixed: after %(a)s has used the dict as a
    // mapping, a plain %s fails.
    check("%(a)s %s", d.get(), "format requires a mapping", TE);
    check("%(a)s", tup(S("x")).get(), "format requires a mapping", TE);
    // Only the class matters here, and check would also compare the message, so the error is taken
    // out and tested directly.
    OwnedRef r = percent_format_str(vm, S("%(zz)s").get(), d.get()).take_err().take();
    EXPECT_TRUE(exception_matches(r.get(), ctx.exc_KeyError));
}

TEST_F(StrFormat, IntegerConversions) {
    ObjectHeader* TE = ctx.exc_TypeError;
    check("%5d|%-5d|%05d|%+d|% d", tup(I(42), I(42), I(42), I(42), I(42)).get(),
          "   42|42   |00042|+42| 42");
    // The '-' flag beats '0': padding goes on the right and is made of spaces.
    check("%-05d", I(42).get(), "42   ");
    check("%.3d", I(7).get(), "007");
    check("%#x|%#X|%#o", tup(I(255), I(255), I(8)).get(), "0xff|0XFF|0o10");
    check("%x", I(-255).get(), "-ff");
    // Precision comes first and gives "00a"; the zero flag then fills up to width 8, with the sign
    // counted: "-" and seven digits.
    check("%+08.3x", I(-10).get(), "-000000a");
    check("%i %u", tup(I(-3), I(12)).get(), "-3 12");
    // %d accepts a float and truncates toward zero, so -3.9 gives -3 and not -4. %x refuses floats
    // altogether.
    check("%d", F(3.9).get(), "3");
    check("%d", F(-3.9).get(), "-3");
    check("%x", F(3.9).get(), "%x format: an integer is required, not float", TE);
    check("%d", S("1").get(), "%d format: a real number is required, not str", TE);
    // Infinity and NaN have no integer value and fail with different classes, OverflowError and
    // ValueError.
    check("%d", F(INFINITY).get(), "cannot convert float infinity to integer", ctx.exc_OverflowError);
    check("%d", F(NAN).get(), "cannot convert float NaN to integer", ctx.exc_ValueError);
    check("%d", ctx.true_value, "1");
    // The C length modifiers are accepted and change nothing.
    check("%ld %hd %Ld", tup(I(1), I(2), I(3)).get(), "1 2 3");
}

TEST_F(StrFormat, StarWidthAndPrecision) {
    // A '*' takes its number from the argument list ahead of the value, so (5, 1) means width 5
    // and value 1. A negative width means left alignment: -5 pads on the right to 5.
    check("%*d", tup(I(5), I(1)).get(), "    1");
    check("%*d", tup(I(-5), I(1)).get(), "1    ");
    check("%.*f", tup(I(2), F(3.14159)).get(), "3.14");
    check("%*.*f|", tup(I(8), I(-2), F(2.5)).get(), "    2.50|");
    check("%*d", tup(S("5"), I(1)).get(), "* wants int", ctx.exc_TypeError);
    // The 5 is used up as the width, which leaves nothing for the value itself.
    check("%*d", tup(I(5)).get(), "not enough arguments for format string", ctx.exc_TypeError);
}

TEST_F(StrFormat, FloatConversions) {
    check("%f", F(NAN).get(), "nan");
    check("%+f", F(NAN).get(), "+nan");
    // Zero fill applies to infinity too, giving "00inf" at width 5.
    check("%05f", F(INFINITY).get(), "00inf");
    check("%f", F(-0.0).get(), "-0.000000");
    check("%#.0f", F(2.0).get(), "2.");
    check("%g", F(1e-5).get(), "1e-05");
    check("%G", F(1e20).get(), "1E+20");
    check("%F", F(-INFINITY).get(), "-INF");
    check("%.3e", F(12345.678).get(), "1.235e+04");
    check("%010.2f|%-10.2f|", tup(F(-3.14159), F(2.5)).get(), "-000003.14|2.50      |");
    // For %g a precision of 0 counts as 1 significant digit, so 123 rounds to 1e+02.
    check("%.0g", F(123.0).get(), "1e+02");
    check("%f", I(3).get(), "3.000000");
    check("%f", S("x").get(), "must be real number, not str", ctx.exc_TypeError);
}

TEST_F(StrFormat, CharacterAndTextConversions) {
    std::string e_acute = "\xC3\xA9";
    check("%c", I(65).get(), "A");
    check("%c", S(e_acute).get(), e_acute);
    check("%3c|%-3c|", tup(I(66), I(67)).get(), "  B|C  |");
    // A lone surrogate is a valid result and is stored as WTF-8. The range ends at 0x10FFFF, so
    // 0x110000 is the first value refused.
    check("%c", I(0xD800).get(), "\xED\xA0\x80");
    check("%c", I(0x110000).get(), "%c arg not in range(0x110000)", ctx.exc_OverflowError);
    check("%c", I(-1).get(), "%c arg not in range(0x110000)", ctx.exc_OverflowError);
    check("%c", S("ab").get(), "%c requires an int or a unicode character, not a string of length 2",
          ctx.exc_TypeError);
    check("%c", F(1.0).get(), "%c requires an int or a unicode character, not float",
          ctx.exc_TypeError);
    check("%.2s", S("abcdef").get(), "ab");
    // A dot without digits means precision 0, which cuts the text to nothing.
    check("%.s", S("abc").get(), "");
    // The character takes two bytes but counts as one, so width 5 adds four spaces.
    check("%5s", S(e_acute).get(), "    " + e_acute);
    check("%-4s|", S(e_acute + e_acute).get(), e_acute + e_acute + "  |");
    check("%a", S(e_acute).get(), "'\\xe9'");
    check("%r", S("it's").get(), "\"it's\"");
    // Precision cuts the finished repr, opening quote included: 'abcdef' in quotes becomes a quote
    // and two letters.
    check("%.3r", S("abcdef").get(), "'ab");
}

TEST_F(StrFormat, ParseErrors) {
    ObjectHeader* VE = ctx.exc_ValueError;
    check("%", tup().get(), "incomplete format", VE);
    check("abc%5", tup().get(), "incomplete format", VE);
    check("%(a", tup().get(), "incomplete format key", VE);
    check("%y", I(1).get(), "unsupported format character 'y' (0x79) at index 1", VE);
    // The index counts characters, not bytes: the accented letter is 0, '%' is 1 and the euro sign
    // is 2, although it starts at byte 3.
    check("\xC3\xA9%\xE2\x82\xAC", I(1).get(),
          "unsupported format character '\xE2\x82\xAC' (0x20ac) at index 2", VE);
    check("%3000000000d", I(1).get(), "width too big", VE);
    check("%.3000000000d", I(1).get(), "precision too big", VE);
    // Results beyond the largest str (2^31 - 1 bytes): MemoryError, before
    // anything is allocated.
    check("ab%2147483647d", I(1).get(), "", ctx.exc_MemoryError);
    // Eight characters plus a width of 2147483640 make 2147483648, one past the limit. The next
    // case gets there by its sign: 2147483647 digits and a '-'. Earlier output and the sign must
    // therefore enter the size test, not just the width.
    check("%s%-2147483640s", tup(S("abcdefgh"), S("x")).get(), "", ctx.exc_MemoryError);
    check("%.2147483647d", I(-1).get(), "", ctx.exc_MemoryError);
    // An unsupported character is reported only when its argument comes up.
    check("%s %y", tup(S("a")).get(), "not enough arguments for format string", ctx.exc_TypeError);
}

// Precision cuts first and width pads afterwards, so "%3.0b" drops both bytes and then yields
// three spaces. A cut may split a character: one byte of C3 A9 is C3.
TEST_F(StrFormat, BytesTextStep) {
    struct Case {
        std::string fmt, bytes, want;
    } cases[] = {
        {"%.2b", "abcdef", "ab"},
        {"%4b", "ab", "  ab"},
        {"%-4b", "ab", "ab  "},
        {"%1b", "ab", "ab"},
        {"%3.0b", "ab", "   "},
        {"%.1b", "\xC3\xA9", "\xC3"},
    };
    for (const Case& c : cases) {
        std::vector<PercentSegment> segs;
        ASSERT_FALSE(percent_parse_bytes(c.fmt, segs).has_value());
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].spec.kind, PercentKind::Bytes);
        EXPECT_EQ(percent_format_bytes_text(vm, segs[0].spec, c.bytes).value(), c.want) << c.fmt;
    }
}

// ---- format specs ---------------------------------------------------------------------

struct SpecErrorCase {
    const char* spec;
    const char* message;
};

// Width and precision stop at 2147483647 but report differently. One more is already too many
// digits for a width, while as a precision it is read in full and then called too big; 99999999999
// overflows the reading itself in both places. A repeated separator and a mix of two also have
// separate messages, before and after the precision.
TEST_F(StrFormat, SpecParseErrors) {
    SpecErrorCase cases[] = {
        {"2147483648", "Too many decimal digits in format string"},
        {"99999999999", "Too many decimal digits in format string"},
        {".2147483648", "Precision too big"},
        {".99999999999", "Too many decimal digits in format string"},
        {".", "Format specifier missing precision"},
        {"d ", "Invalid format specifier"},
        {",,", "Cannot specify ',' with ','."},
        {",_", "Cannot specify both ',' and '_'."},
        {".2,_f", "Cannot specify both ',' and '_'."},
        {".2_,f", "Cannot specify both ',' and '_'."},
    };
    for (const SpecErrorCase& c : cases) {
        FormatSpec spec;
        FormatSpecError err;
        ASSERT_FALSE(parse_format_spec(c.spec, spec, err)) << c.spec;
        // The parser fills in a plain error value without needing a VM; the Python exception is
        // made from it in this separate step.
        PyErr e = format_spec_error_exception(vm, err);
        EXPECT_TRUE(exception_matches(e.get(), ctx.exc_ValueError));
        EXPECT_EQ(message_of(e.get()), c.message) << c.spec;
    }
}

TEST_F(StrFormat, SpecFields) {
    FormatSpec s;
    FormatSpecError err;
    // Uses every field in its required order: fill, alignment, sign, z, #, 0, width, grouping,
    // precision, fraction grouping, type. The '0' does not displace the fill and alignment already
    // written.
    ASSERT_TRUE(parse_format_spec("\xC3\xA9^+z#012_.3_X", s, err));
    EXPECT_EQ(s.fill, 0xE9u);
    EXPECT_EQ(s.align, FormatAlign::Center);
    EXPECT_TRUE(s.align_explicit);
    EXPECT_EQ(s.sign, FormatSign::Plus);
    EXPECT_TRUE(s.z && s.alternate);
    EXPECT_EQ(s.width, 12u);
    EXPECT_EQ(s.grouping, FormatGrouping::Underscore);
    EXPECT_EQ(s.precision, 3u);
    EXPECT_EQ(s.fraction_grouping, FormatGrouping::Underscore);
    ASSERT_TRUE(s.type);
    EXPECT_EQ(s.type->type, FormatType::Hex);
    EXPECT_TRUE(s.type->upper);

    // '0' implies zero fill and '=' alignment unless written otherwise.
    ASSERT_TRUE(parse_format_spec("010", s, err));
    EXPECT_EQ(s.fill, uint32_t('0'));
    EXPECT_EQ(s.align, FormatAlign::AfterSign);
    EXPECT_FALSE(s.align_explicit);
    ASSERT_TRUE(parse_format_spec("x<010", s, err));
    EXPECT_EQ(s.fill, uint32_t('x'));
    EXPECT_EQ(s.align, FormatAlign::Left);
    ASSERT_TRUE(parse_format_spec("<", s, err));
    // The same FormatSpec is reused, so parsing has to clear the fill 'x' left by the previous
    // spec.
    EXPECT_FALSE(s.fill);
    EXPECT_EQ(s.align, FormatAlign::Left);
    ASSERT_TRUE(parse_format_spec("{>5", s, err));
    EXPECT_EQ(s.fill, uint32_t('{'));
    ASSERT_TRUE(parse_format_spec("q", s, err));
    // An unknown type letter is not a parse error. It is kept with its character, so that a later
    // step can name it along with the object's type.
    EXPECT_EQ(s.type->type, FormatType::Unknown);
    EXPECT_EQ(s.type->unknown_char, uint32_t('q'));
    FormatSpecError e2;
    ASSERT_TRUE(parse_format_spec("\xED\xA0\x80", s, e2) == false);
    EXPECT_EQ(e2.kind, FormatSpecError::InvalidSpecifier);
}

// The default type stands in when the spec names none, so "," fails for a str and passes for an
// int. The separator after the precision is tested as well, as ".2,n" shows.
TEST_F(StrFormat, SeparatorCheck) {
    struct Case {
        const char* spec;
        FormatType dflt;
        const char* message;  // null: accepted
    } cases[] = {
        {",x", FormatType::Decimal, "Cannot specify ',' with 'x'."},
        {"_x", FormatType::Decimal, nullptr},
        {"_n", FormatType::Decimal, "Cannot specify '_' with 'n'."},
        {".2,n", FormatType::FixedPoint, "Cannot specify ',' with 'n'."},
        {",", FormatType::String, "Cannot specify ',' with 's'."},
        {",", FormatType::Decimal, nullptr},
        {",q", FormatType::Decimal, "Cannot specify ',' with 'q'."},
    };
    for (const Case& c : cases) {
        FormatSpec s;
        FormatSpecError err;
        ASSERT_TRUE(parse_format_spec(c.spec, s, err)) << c.spec;
        bool ok = check_format_separators(s, c.dflt, err);
        EXPECT_EQ(ok, c.message == nullptr) << c.spec;
        if (!ok) {
            EXPECT_EQ(message_of(format_spec_error_exception(vm, err).get()), c.message);
        }
    }
}

// Zero fill is grouped along with the digits. For "08," seven characters, "001,234", are too few
// and an eighth would be a leading comma, so one more zero is added and the result is nine wide.
// With "010," the '-' uses one of the ten places. Binary digits are grouped in fours.
TEST_F(StrFormat, GroupingAndPadding) {
    struct Case {
        const char* spec;
        std::string number;  // rendered, without sign
        std::string sign;
        std::string want;
    } cases[] = {
        {",", "1234", "", "1,234"},
        {"010,", "1234", "", "00,001,234"},
        {"010,", "1234", "-", "-0,001,234"},
        {"08,", "1234", "", "0,001,234"},
        {"012,", "1234.5", "", "00,001,234.5"},
        {"_b", "100000000000000000000", "", "1_0000_0000_0000_0000_0000"},
        {"#_x", "ff", "0x", "0xff"},
        {",", "inf", "", "inf"},
        {"\xC3\xA9^5", "5", "", "\xC3\xA9\xC3\xA9" "5\xC3\xA9\xC3\xA9"},
        {"*<6", "42", "-", "-42***"},
        {"=+6", "42", "+", "+   42"},
        {"^6", "42", "-", " -42  "},
    };
    for (const Case& c : cases) {
        FormatSpec s;
        FormatSpecError err;
        ASSERT_TRUE(parse_format_spec(c.spec, s, err)) << c.spec;
        // Grouping has to run before padding, because it inserts the zeros together with their
        // separators. It gets the length of the sign or prefix so that it can leave room for it.
        std::string grouped = add_int_grouping(s, c.number, c.sign.size());
        EXPECT_EQ(pad_number_to_spec(vm, s, grouped, c.sign).value(), c.want) << c.spec;
    }
    // Fraction digits are grouped from the point to the right, so the short group comes last; the
    // integer part is left alone. An exponent does not count as fraction digits, so "1.5e+10"
    // stays as it is.
    EXPECT_EQ(add_fraction_grouping(FormatType::FixedPoint, FormatGrouping::Underscore, "1234.5678901"),
              "1234.567_890_1");
    EXPECT_EQ(add_fraction_grouping(FormatType::FixedPoint, FormatGrouping::Comma, "1.5e+10"), "1.5e+10");
}

TEST_F(StrFormat, StrAppliesSpec) {
    // The width itself is within the limit, but the fill takes two bytes: 2147483645 fills need
    // 4294967290 bytes. The size test must therefore count bytes, not characters.
    auto huge = format_str_with_spec(vm, "ab", "\xC3\xA9<2147483647");
    ASSERT_TRUE(huge.is_err());
    EXPECT_TRUE(exception_matches(huge.err(), ctx.exc_MemoryError));
    // For a str '0' supplies just the fill, and the text stays on the left: "05" gives "ab000".
    // Writing '=' out is an error, since text has no sign to pad after.
    struct Case {
        const char* text;
        const char* spec;
        const char* want;     // null: error
        const char* message;
    } cases[] = {
        {"ab", "05", "ab000", nullptr},
        {"ab", ">5", "   ab", nullptr},
        {"ab", "^6", "  ab  ", nullptr},
        {"abcdef", ".2", "ab", nullptr},
        {"\xC3\xA9t\xC3\xA9", "5", "\xC3\xA9t\xC3\xA9  ", nullptr},
        {"ab", "", "ab", nullptr},
        {"ab", "=5", nullptr, "'=' alignment not allowed in string format specifier"},
        {"ab", "+", nullptr, "Sign not allowed in string format specifier"},
        {"ab", " ", nullptr, "Space not allowed in string format specifier"},
        {"ab", "#", nullptr, "Alternate form (#) not allowed in string format specifier"},
        {"ab", "z", nullptr, "Negative zero coercion (z) not allowed in string format specifier"},
        {"ab", "d", nullptr, "Unknown format code 'd' for object of type 'str'"},
        {"ab", ",", nullptr, "Cannot specify ',' with 's'."},
    };
    for (const Case& c : cases) {
        auto r = format_str_with_spec(vm, c.text, c.spec);
        if (c.want) {
            ASSERT_TRUE(r.ok()) << c.spec;
            EXPECT_EQ(r.value(), c.want) << c.spec;
        } else {
            ASSERT_TRUE(r.is_err()) << c.spec;
            EXPECT_EQ(message_of(r.err()), c.message) << c.spec;
        }
    }
}

}  // namespace
}  // namespace dz
