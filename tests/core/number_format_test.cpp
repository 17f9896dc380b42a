// What programs cannot see of number formatting: the formatted text lands in
// the str's storage without a copy, the locale grouping under conventions
// other than the C locale's, and the operator fast-path table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "types/numbers/complex.h"
#include "types/numbers/fast_paths.h"
#include "types/numbers/int.h"
#include "types/numbers/number_format.h"
#include "types/text/format_spec.h"
#include "types/text/percent.h"
#include "types/text/str.h"

namespace dz {
namespace {

// Each test gets a VM of its own, since gtest builds a new fixture object for every test. The
// members are initialised in the order they are declared, so the VM holder has to stay above the
// reference taken from it.
class NumberFormat : public ::testing::Test {
protected:
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
};

TEST_F(NumberFormat, BufferBecomesTheStrStorageWithoutCopy) {
    FormatBuffer b;
    ASSERT_TRUE(b.append("pad:"));
    // The fill argument is a character, not a byte: 0xE9 is stored as the two bytes C3 A9. Three
    // of them count as 3 characters but 6 bytes.
    ASSERT_TRUE(b.append_fill(0xE9, 3));
    ASSERT_TRUE(b.append_fill('0', 1000));
    // Read after the last append, because growing the buffer may move its storage. The thousand
    // zeros make the text too long for a small inline buffer, so equal addresses show that the
    // heap block itself was handed over.
    const char* before = b.data();
    OwnedRef s = b.take_str();
    EXPECT_EQ(str_payload(s.get())->text.data(), before);
    EXPECT_EQ(str_char_len(s.get()), 4u + 3u + 1000u);
    EXPECT_EQ(as_wtf8(s.get()).substr(0, 10), "pad:\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(b.empty());
}

TEST_F(NumberFormat, BufferRefusesTextsBeyondTheLargestStr) {
    FormatBuffer b;
    ASSERT_TRUE(b.append("ab"));
    // Two bytes are already in the buffer, so this request would end one byte above the limit.
    EXPECT_FALSE(b.reserve_more(kMaxStrBytes - 1));
    // The count alone is below the limit, but each character takes two bytes, so the size in bytes
    // has to be checked, not the number of characters.
    EXPECT_FALSE(b.append_fill(0xE9, kMaxStrBytes / 2 + 1));
    EXPECT_EQ(b.view(), "ab");  // unchanged after the refusals
}

TEST_F(NumberFormat, PercentIntegerWidthIsWrittenOnce) {
    // The padded conversion goes straight into the result's storage: the
    // result str holds exactly the formatted bytes.
    OwnedRef f = str_object_from_wtf8("%0100000d");
    // Width 100000 with zero padding gives 99999 zeros and then the digit, which is why the first
    // character other than '0' is at index 99999.
    OwnedRef five = int_from_i64(5);
    ObjResult r = percent_format_str(vm, f.get(), five.get());
    ASSERT_TRUE(r.ok());
    std::string_view t = as_wtf8(r.value());
    ASSERT_EQ(t.size(), 100000u);
    EXPECT_EQ(t.find_first_not_of('0'), 99999u);
}

TEST_F(NumberFormat, FormatValueIntoAppendsEachField) {
    // The fields of one str.format-like result, written after each other.
    FormatBuffer b;
    // Taking the value as an OwnedRef keeps a temporary argument alive until it is formatted. The
    // bar after each field shows where one ends, so missing or extra padding becomes visible.
    auto field = [&](OwnedRef v, std::string_view spec) {
        OwnedRef s = str_object_from_wtf8(std::string(spec));
        ASSERT_TRUE(format_value_into(vm, v.get(), s.get(), b).ok()) << spec;
        ASSERT_TRUE(b.append("|"));
    };
    // Zero padding takes part in the grouping: the digits grow to "0,001,234", which is 9
    // characters, and the sign fills the width of 10.
    field(int_from_i64(-1234), "010,");
    field(new_float(0.5), ".1%");
    field(OwnedRef::borrow(vm.ctx->true_value), "");
    // With an empty spec a bool prints as True, but with any of the number specs here it is
    // formatted as the integer 1, centred in 3 columns.
    field(OwnedRef::borrow(vm.ctx->true_value), "^3");
    field(str_object_from_wtf8("ab"), ">4");
    field(str_object_from_wtf8("é"), "");
    field(OwnedRef::borrow(vm.ctx->none_value), "");
    EXPECT_EQ(b.view(), "-0,001,234|50.0%|True| 1 |  ab|\xC3\xA9|None|");
    OwnedRef bad = str_object_from_wtf8("q");
    EXPECT_FALSE(format_value_into(vm, int_from_i64(1).get(), bad.get(), b).ok());
    EXPECT_FALSE(format_value_into(vm, new_float(1.0).get(), bad.get(), b).ok());

    // The direct form: numbers of the exact classes only, non-empty specs only.
    ObjResult r = format_number_direct(vm, new_complex(1, -2).get(), "^12.1f");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(as_wtf8(r.value()), "  1.0-2.0j  ");
    // A successful result that holds null means "not handled here", which differs from an error.
    // Callers have to test for it before they use the value.
    EXPECT_EQ(format_number_direct(vm, int_from_i64(5).get(), "").value(), nullptr);
    EXPECT_EQ(format_number_direct(vm, vm.ctx->none_value, "x").value(), nullptr);
    EXPECT_FALSE(format_number_direct(vm, int_from_i64(5).get(), "s").ok());
}

TEST_F(NumberFormat, LocaleGroupingFollowsTheGroupList) {
    // The separator comes first, then the decimal point, then the group sizes. The explicit length
    // is needed because the list holds a zero byte, at which a plain C string would end; that zero
    // repeats the last size.
    LocaleConventions lc{",", ".", std::string("\x03\x00", 2)};
    EXPECT_EQ(apply_locale_grouping("1234567.25", lc), "1,234,567.25");
    EXPECT_EQ(apply_locale_grouping("123", lc), "123");
    EXPECT_EQ(apply_locale_grouping("1", lc), "1");
    // The group next to the decimal point has 3 digits and the ones further left have 2, hence
    // 12,34,56,789.
    LocaleConventions indian{",", ".", std::string("\x03\x02\x00", 3)};
    EXPECT_EQ(apply_locale_grouping("123456789", indian), "12,34,56,789");
    // The 0x7f entry stops the grouping: one group of 2 is split off and the remaining 12345 stays
    // whole.
    LocaleConventions once{"'", ",", std::string("\x02\x7f", 2)};
    EXPECT_EQ(apply_locale_grouping("1234567.5", once), "12345'67,5");
    // An empty separator turns grouping off even though the list has a size, but the decimal point
    // is still replaced.
    LocaleConventions none{"", ",", std::string("\x03\x00", 2)};
    EXPECT_EQ(apply_locale_grouping("1234.5", none), "1234,5");
    LocaleConventions multibyte{"\xE2\x80\xAF", "\xC2\xB7", std::string("\x03\x00", 2)};
    // The literal is split because a hex escape would take the digits 2, 3 and 4 as part of
    // itself.
    EXPECT_EQ(apply_locale_grouping("1234.5", multibyte), "1\xE2\x80\xAF" "234\xC2\xB7" "5");
}

TEST_F(NumberFormat, CLocaleConventions) {
    // The values hold only while the process is in the C locale, in which every C++ program
    // starts.
    LocaleConventions lc = locale_number_conventions();
    EXPECT_EQ(lc.decimal_point, ".");
    EXPECT_EQ(lc.thousands_sep, "");
    EXPECT_EQ(lc.grouping, "");
}

TEST_F(NumberFormat, FloorFastPath) {
    // Division rounds down and the remainder takes the sign of the divisor: -7 is 2 * -4 + 1, and
    // 7 is -2 * -4 - 1. C++ division truncates toward zero and would give -3 in both cases.
    struct Case {
        int64_t a, b;
        bool rem;
        int64_t want;
    } cases[] = {{-7, 2, false, -4}, {-7, 2, true, 1}, {7, -2, true, -1}, {7, -2, false, -4},
                 {6, 3, true, 0},   {-6, 3, false, -2}, {INT64_MIN, 1, false, INT64_MIN}};
    for (const Case& c : cases) {
        OwnedRef r = int_floor_fast_path(vm, int_from_i64(c.a).get(), int_from_i64(c.b).get(), c.rem);
        ASSERT_TRUE(r) << c.a << " " << c.b;
        EXPECT_EQ(int_value(r.get()).small_value(), c.want) << c.a << " " << c.b;
    }
    // The general path handles these.
    EXPECT_FALSE(int_floor_fast_path(vm, int_from_i64(5).get(), int_from_i64(0).get(), false));
    // The quotient would be 2**63, one more than int64_t can hold, so the machine division must
    // not be tried.
    EXPECT_FALSE(int_floor_fast_path(vm, int_from_i64(INT64_MIN).get(), int_from_i64(-1).get(), false));
    OwnedRef big = int_from_bigint(BigInt::from_u64(UINT64_MAX));
    EXPECT_FALSE(int_floor_fast_path(vm, big.get(), int_from_i64(3).get(), true));
    // True is a bool, not an exact int, so it is declined even though its value is 1.
    EXPECT_FALSE(int_floor_fast_path(vm, vm.ctx->true_value, int_from_i64(3).get(), true));
}

TEST_F(NumberFormat, BinaryOpExtensionTable) {
    OwnedRef one = int_from_i64(1), x = new_float(1.5), zero_f = new_float(0.0);
    OwnedRef big = int_from_i64(int64_t(1) << 30), nan = new_float(std::nan(""));
    OwnedRef zero = int_from_i64(0), neg = int_from_i64(-((int64_t(1) << 30) - 1));
    OwnedRef huge = int_from_bigint(BigInt::from_u64(UINT64_MAX));
    auto result = [&](uint32_t op, ObjectHeader* a, ObjectHeader* b) -> OwnedRef {
        const BinaryOpExtension* e = find_binary_op_extension(vm, op, a, b);
        // An empty result means either that the table has no entry for these operands or that the
        // action declined. Checks that must tell the two apart call find_binary_op_extension
        // directly.
        if (!e) return {};
        EXPECT_EQ(e->oparg, op);
        return e->action(vm, a, b);
    };
    EXPECT_EQ(int_value(result(7, one.get(), neg.get()).get()).small_value(), -1073741823);
    EXPECT_EQ(float_value(result(0, x.get(), one.get()).get()), 2.5);
    EXPECT_EQ(float_value(result(10, one.get(), x.get()).get()), -0.5);
    EXPECT_EQ(float_value(result(11, one.get(), x.get()).get()), 1.0 / 1.5);
    // The product -1073741823 * 1.5 needs few enough bits to be exact as a double, so plain
    // equality is enough.
    EXPECT_EQ(float_value(result(5, neg.get(), x.get()).get()), -1610612734.5);
    EXPECT_EQ(int_value(result(25, one.get(), one.get()).get()).small_value(), 0);
    EXPECT_EQ(int_value(result(12, big.get(), neg.get()).get()).small_value(), -2147483647);
    // Declined: ints past 64 bits, NaN, zero divisors, bools, other operators.
    EXPECT_FALSE(find_binary_op_extension(vm, 7, huge.get(), one.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 0, nan.get(), one.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 11, x.get(), zero.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 11, one.get(), zero_f.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 1, vm.ctx->true_value, one.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 8, one.get(), one.get()));
    // Operator 0 accepted a float with an int above, yet two ints have no entry for it.
    EXPECT_FALSE(find_binary_op_extension(vm, 0, one.get(), one.get()));
    // `//`, `%` and the shifts take machine-word ints too; the action declines
    // what the general path must answer (a zero divisor, a negative count).
    OwnedRef m7 = int_from_i64(-7), two = int_from_i64(2), minus1 = int_from_i64(-1);
    OwnedRef thirty = int_from_i64(30);
    EXPECT_EQ(int_value(result(15, m7.get(), two.get()).get()).small_value(), -4);
    EXPECT_EQ(int_value(result(6, m7.get(), two.get()).get()).small_value(), 1);
    EXPECT_EQ(int_value(result(22, m7.get(), one.get()).get()).small_value(), -4);
    EXPECT_EQ(int_value(result(3, big.get(), thirty.get()).get()).small_value(), int64_t(1) << 60);
    EXPECT_FALSE(result(19, m7.get(), zero.get()));
    EXPECT_FALSE(result(9, m7.get(), minus1.get()));
    EXPECT_FALSE(result(16, two.get(), big.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 2, huge.get(), two.get()));
    EXPECT_FALSE(find_binary_op_extension(vm, 6, vm.ctx->true_value, two.get()));
}

}  // namespace
}  // namespace dz
