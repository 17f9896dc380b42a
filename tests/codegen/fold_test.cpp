// Constant folding: each row is an operation on constants with the constant
// it folds to, or no value where a size limit applies or the operation would
// raise at run time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "compiler/codegen/fold/fold.h"

namespace dz {
namespace {

using C = CompileConstant;
using Opt = std::optional<CompileConstant>;

// Calls the constant folder directly on operand values and compares each outcome with an expected
// constant or with no value. Short factory functions build the operands and the wanted results,
// and the tables of rows are walked by run_binary or by the loop of the unary test. Both pass
// every row to expect_folds, which decides whether it holds. The enumerators must equal the
// operator numbers fold_binary_op takes, because rows hand them over as plain unsigned values.
enum : unsigned {
    Add = 0, And = 1, FloorDiv = 2, LShift = 3, MatMul = 4, Mul = 5, Rem = 6, Or = 7, Pow = 8,
    RShift = 9, Sub = 10, TrueDiv = 11, Xor = 12, InplaceAdd = 13, Subscr = 26
};

// Covers the 64-bit range only; larger integers come from P2 or Dec.
C I(int64_t v) { return C::of_int(BigInt(v)); }
// 2 ** n
C P2(uint32_t n) {
    BigInt r;
    // Shifts the big integer directly instead of going through the folder, so operands such as
    // P2(200) can exceed the 128 bits at which folding a shift stops.
    EXPECT_TRUE(bool(lshift(BigInt(1), BigInt(int64_t(n)), r)));
    return C::of_int(std::move(r));
}
C Dec(const char* text) {
    BigInt v;
    // A misspelt number fails the test here instead of quietly giving a wrong operand.
    EXPECT_EQ(int_from_text(text, 10, 0, v).kind, IntParse::Ok);
    return C::of_int(std::move(v));
}
C F(double v) { return C::of_float(v); }
C Cx(double re, double im) { return C::of_complex(re, im); }
C B(bool v) { return C::of_bool(v); }
// Text is given as UTF-8 bytes and ends at the first zero byte, so a row cannot hold an embedded
// NUL.
C S(const char* s) { return C::of_str(s); }
C By(const char* s) { return C::of_bytes(s); }
C T(std::vector<C> items) { return C::of_tuple(std::move(items)); }
C Sl(C a, C b, C c) { return C::of_slice(std::move(a), std::move(b), std::move(c)); }
C N() { return C::none(); }
C Ints(int64_t from, int64_t to) {  // the tuple from .. to - 1
    std::vector<C> items;
    for (int64_t i = from; i < to; ++i) items.push_back(I(i));
    return T(std::move(items));
}
// Builds the expected tuple with plain loops, independently of the folder's own repetition. Items
// {1, 2} taken 128 times give 256 entries.
C Repeated(const std::vector<C>& items, int times) {
    std::vector<C> out;
    for (int i = 0; i < times; ++i)
        for (const C& c : items) out.push_back(c);
    return T(std::move(out));
}
// The string counterpart of Repeated; n counts copies, not characters.
std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const double kInf = std::numeric_limits<double>::infinity();

// Both sides must agree on whether there is a value before either is dereferenced. A failed ASSERT
// leaves only this helper, so the remaining rows still run, and the trace names the row that
// failed.
void expect_folds(const char* what, const Opt& got, const Opt& want) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value()) << (want ? "expected a folded value" : "expected no fold");
    if (!want) return;
    // constant_eq compares floats by bit pattern, so the signs of zeros count.
    EXPECT_TRUE(constant_eq(*got, *want))
        << "kind " << int(got->kind) << " real " << got->real << " imag " << got->imag
        << " data '" << got->data << "' int " << got->integer.to_string();
}

struct BinaryRow {
    const char* what;
    C left;
    C right;
    unsigned op;
    // No value means that the folder must leave the operation to run time.
    Opt want;
};

void run_binary(const std::vector<BinaryRow>& rows) {
    for (const BinaryRow& r : rows) expect_folds(r.what, fold_binary_op(r.left, r.right, r.op), r.want);
}

// Size limits are judged from the operands, before the result is known. 2**64 has 65 bits and
// 2**63 has 64, so their product is refused at 129 bits although it would need only 128; with
// 2**62 the sum is 128 and it folds. Likewise 1 ** 200 is refused, while a zero base or factor is
// exempt. Addition has no such limit.
TEST(FoldBinary, Integers) {
    // Floor division rounds down and the remainder takes the divisor's sign: 7 // -2 is -4, and 7
    // - (-4 * -2) = -1.
    run_binary({
        {"2 ** 64", I(2), I(64), Pow, P2(64)},
        {"2 ** 128 exceeds 128 bits", I(2), I(128), Pow, std::nullopt},
        {"1 ** 200 (exponent above 128)", I(1), I(200), Pow, std::nullopt},
        {"0 ** 200", I(0), I(200), Pow, I(0)},
        {"5 ** 0", I(5), I(0), Pow, I(1)},
        {"(-3) ** 3", I(-3), I(3), Pow, I(-27)},
        {"2 ** -1", I(2), I(-1), Pow, F(0.5)},
        {"0 ** -1 raises", I(0), I(-1), Pow, std::nullopt},
        {"2 ** 2**32", I(2), P2(32), Pow, std::nullopt},
        {"1 << 127", I(1), I(127), LShift, P2(127)},
        {"1 << 128", I(1), I(128), LShift, std::nullopt},
        {"1 << 129", I(1), I(129), LShift, std::nullopt},
        {"0 << 128", I(0), I(128), LShift, I(0)},
        {"1 << -1 raises", I(1), I(-1), LShift, std::nullopt},
        {"-1 >> 100", I(-1), I(100), RShift, I(-1)},
        {"-7 >> 1", I(-7), I(1), RShift, I(-4)},
        {"1 >> 2**32", I(1), P2(32), RShift, std::nullopt},
        {"1 >> -1 raises", I(1), I(-1), RShift, std::nullopt},
        {"2**64 * 2**63 (129 bits)", P2(64), P2(63), Mul, std::nullopt},
        {"2**64 * 2**62", P2(64), P2(62), Mul, P2(126)},
        {"0 * 2**200", I(0), P2(200), Mul, I(0)},
        {"big sum", P2(200), I(-1),  Add,
         Dec("1606938044258990275541962092341162602522202993782792835301375")},
        {"3 - 10", I(3), I(10), Sub, I(-7)},
        {"6 & 3", I(6), I(3), And, I(2)},
        {"6 | 3", I(6), I(3), Or, I(7)},
        {"6 ^ 3", I(6), I(3), Xor, I(5)},
        {"-1 & 2**70", I(-1), P2(70), And, P2(70)},
        {"7 // -2", I(7), I(-2), FloorDiv, I(-4)},
        {"7 % -2", I(7), I(-2), Rem, I(-1)},
        {"-7 // 2", I(-7), I(2), FloorDiv, I(-4)},
        {"-7 % 2", I(-7), I(2), Rem, I(1)},
        {"1 // 0", I(1), I(0), FloorDiv, std::nullopt},
        {"1 % 0", I(1), I(0), Rem, std::nullopt},
        {"1 / 0", I(1), I(0), TrueDiv, std::nullopt},
        {"1 / 4", I(1), I(4), TrueDiv, F(0.25)},
        // Correctly rounded like the run-time division, not the quotient of
        // the two operands rounded to floats first (which gives ...663.0).
        {"(2**54+3) / 3", Dec("18014398509481987"), I(3), TrueDiv, F(6004799503160662.0)},
        {"-0 / 5 is 0.0", I(0), I(5), TrueDiv, F(0.0)},
        {"0 / -5 is 0.0", I(0), I(-5), TrueDiv, F(0.0)},
        {"2**1100 / 1 is too large", P2(1100), I(1), TrueDiv, std::nullopt},
        {"matrix multiply", I(2), I(3), MatMul, std::nullopt},
        {"in-place add", I(2), I(3), InplaceAdd, std::nullopt},
    });
}

// With an integer or another bool, a bool counts as 0 or 1. Two bools under &, | and ^ give a bool
// again, while other operators and mixed operands give an integer, so 5 & True is 1. Beside a
// float or a tuple a bool is not folded at all.
TEST(FoldBinary, Booleans) {
    run_binary({
        {"True + True", B(true), B(true), Add, I(2)},
        {"True & False", B(true), B(false), And, B(false)},
        {"False | True", B(false), B(true), Or, B(true)},
        {"True ^ True", B(true), B(true), Xor, B(false)},
        {"True << True", B(true), B(true), LShift, I(2)},
        {"True * 3", B(true), I(3), Mul, I(3)},
        {"5 & True", I(5), B(true), And, I(1)},
        {"True / False", B(true), B(false), TrueDiv, std::nullopt},
        {"True + 1.5", B(true), F(1.5), Add, std::nullopt},
        {"1.5 + True", F(1.5), B(true), Add, std::nullopt},
        {"True * (1,)", B(true), T({I(1)}), Mul, std::nullopt},
    });
}

// An integer operand is converted to a double first, which fails for 2**1100 and leaves the
// operation unfolded. Division by either zero, overflow and invalid powers also give no value. The
// remainder takes the divisor's sign even when it is zero, which the bitwise comparison in
// expect_folds can tell apart.
TEST(FoldBinary, Floats) {
    run_binary({
        {"1 + 0.5", I(1), F(0.5), Add, F(1.5)},
        {"0.5 - 1", F(0.5), I(1), Sub, F(-0.5)},
        {"6.0 // 3.0", F(6.0), F(3.0), FloorDiv, F(2.0)},
        {"-6.0 % 3.0", F(-6.0), F(3.0), Rem, F(0.0)},
        {"-7.0 // 2.0", F(-7.0), F(2.0), FloorDiv, F(-4.0)},
        {"-7.0 % 2.0", F(-7.0), F(2.0), Rem, F(1.0)},
        {"7.0 % -2.0", F(7.0), F(-2.0), Rem, F(-1.0)},
        {"0.0 % -1.0 takes the divisor's sign", F(0.0), F(-1.0), Rem, F(-0.0)},
        {"1.0 / 0.0", F(1.0), F(0.0), TrueDiv, std::nullopt},
        {"1.0 // -0.0", F(1.0), F(-0.0), FloorDiv, std::nullopt},
        {"1.0 % 0.0", F(1.0), F(0.0), Rem, std::nullopt},
        {"3.0 / 2", F(3.0), I(2), TrueDiv, F(1.5)},
        {"2.0 ** 0.5", F(2.0), F(0.5), Pow, F(1.4142135623730951)},
        {"10.0 ** 400 overflows", F(10.0), I(400), Pow, std::nullopt},
        {"0.0 ** -1.0 raises", F(0.0), F(-1.0), Pow, std::nullopt},
        {"2**1100 + 1.0 cannot convert", P2(1100), F(1.0), Add, std::nullopt},
        {"1.0 & 1", F(1.0), I(1), And, std::nullopt},
        {"1.0 << 1", F(1.0), I(1), LShift, std::nullopt},
    });
}

// The signs of zeros show whether a real operand was wrongly widened to a complex one: 1 - 0j has
// to give -0.0 as its imaginary part, where 0.0 - 0.0 would give 0.0. Results with an infinite
// part are not folded.
TEST(FoldBinary, ComplexNumbersFollowMixedModeRules) {
    run_binary({
        // A real operand acts on the real part only: the imaginary part of
        // the complex operand keeps its sign (negated for real - complex).
        {"1 - 0j", I(1), Cx(0.0, 0.0), Sub, Cx(1.0, -0.0)},
        {"0j - 0j", Cx(0.0, 0.0), Cx(0.0, 0.0), Sub, Cx(0.0, 0.0)},
        {"complex(-0.0, -0.0) + 0.0", Cx(-0.0, -0.0), F(0.0), Add, Cx(0.0, -0.0)},
        {"0.0 + complex(-0.0, -0.0)", F(0.0), Cx(-0.0, -0.0), Add, Cx(0.0, -0.0)},
        {"complex(1, -0.0) - 1", Cx(1.0, -0.0), I(1), Sub, Cx(0.0, -0.0)},
        {"2.0 * complex(1, -0.0)", F(2.0), Cx(1.0, -0.0), Mul, Cx(2.0, -0.0)},
        {"complex(1, -0.0) * 2", Cx(1.0, -0.0), I(2), Mul, Cx(2.0, -0.0)},
        {"1j * 1j", Cx(0.0, 1.0), Cx(0.0, 1.0), Mul, Cx(-1.0, 0.0)},
        {"(1+2j) + (3-4j)", Cx(1.0, 2.0), Cx(3.0, -4.0), Add, Cx(4.0, -2.0)},
        {"complex(3, -0.0) / 2", Cx(3.0, -0.0), I(2), TrueDiv, Cx(1.5, -0.0)},
        {"1 / 2j", I(1), Cx(0.0, 2.0), TrueDiv, Cx(0.0, -0.5)},
        {"(1+1j) / (1-1j)", Cx(1.0, 1.0), Cx(1.0, -1.0), TrueDiv, Cx(0.0, 1.0)},
        {"1j / 0", Cx(0.0, 1.0), I(0), TrueDiv, std::nullopt},
        {"1j / 0j", Cx(0.0, 1.0), Cx(0.0, 0.0), TrueDiv, std::nullopt},
        {"2j ** 2", Cx(0.0, 2.0), I(2), Pow, Cx(-4.0, 0.0)},
        {"0j ** 0", Cx(0.0, 0.0), I(0), Pow, Cx(1.0, 0.0)},
        {"0j ** -1 raises", Cx(0.0, 0.0), I(-1), Pow, std::nullopt},
        {"1e308j * 10 is infinite", Cx(0.0, 1e308), I(10), Mul, std::nullopt},
        {"1j + inf is infinite", Cx(0.0, 1.0), F(kInf), Add, std::nullopt},
        {"1j // 2", Cx(0.0, 1.0), I(2), FloorDiv, std::nullopt},
        {"1j % 2", Cx(0.0, 1.0), I(2), Rem, std::nullopt},
        {"True + 1j", B(true), Cx(0.0, 1.0), Add, std::nullopt},
    });
}

// A repeated tuple may have 256 items, so two items fold 128 times but not 129. Nested items count
// too, up to 1024 in total: 256 * (1 + 3) = 1024 passes and 256 * (1 + 4) = 1280 does not. ((1,
// 2),) * 300 already fails on the first limit. Strings stop at 4096 characters, so 3000 two-byte
// letters are accepted.
TEST(FoldBinary, SequencesConcatenateAndRepeatWithinLimits) {
    // A negative count folds only for the empty string here; for non-empty operands it is left to
    // run time, although a count of 0 does fold to an empty tuple.
    run_binary({
        {"'ab' + 'cd'", S("ab"), S("cd"), Add, S("abcd")},
        {"b'a' + b'b'", By("a"), By("b"), Add, By("ab")},
        {"(1,) + (2,)", T({I(1)}), T({I(2)}), Add, T({I(1), I(2)})},
        {"'a' + b'a'", S("a"), By("a"), Add, std::nullopt},
        {"'a' - 'a'", S("a"), S("a"), Sub, std::nullopt},
        {"'%s' % 'a'", S("%s"), S("a"), Rem, std::nullopt},
        {"(1, 2) * 128", T({I(1), I(2)}), I(128), Mul, Repeated({I(1), I(2)}, 128)},
        {"(1, 2) * 129", T({I(1), I(2)}), I(129), Mul, std::nullopt},
        {"((1, 2),) * 300", T({T({I(1), I(2)})}), I(300), Mul, std::nullopt},
        {"((1, 2, 3),) * 256 (1024 items)", T({Ints(1, 4)}), I(256), Mul,
         Repeated({Ints(1, 4)}, 256)},
        {"((1, 2, 3, 4),) * 256 (1280 items)", T({Ints(1, 5)}), I(256), Mul, std::nullopt},
        {"(1,) * 0", T({I(1)}), I(0), Mul, T({})},
        {"(1,) * -1", T({I(1)}), I(-1), Mul, std::nullopt},
        {"3 * (1,)", I(3), T({I(1)}), Mul, T({I(1), I(1), I(1)})},
        {"() * 5", T({}), I(5), Mul, T({})},
        // The run-time repeat cannot convert such a count to an index.
        {"() * 10**10", T({}), Dec("10000000000"), Mul, std::nullopt},
        {"'ab' * 2048", S("ab"), I(2048), Mul, S(Times("ab", 2048).c_str())},
        {"'ab' * 2049", S("ab"), I(2049), Mul, std::nullopt},
        {"'é' * 3000 counts characters", S("\xC3\xA9"), I(3000), Mul,
         S(Times("\xC3\xA9", 3000).c_str())},
        {"'é' * 4097", S("\xC3\xA9"), I(4097), Mul, std::nullopt},
        {"'' * 10**10", S(""), Dec("10000000000"), Mul, std::nullopt},
        {"'' * 5", S(""), I(5), Mul, S("")},
        {"'' * -1", S(""), I(-1), Mul, S("")},
        {"'ab' * -1", S("ab"), I(-1), Mul, std::nullopt},
        {"3 * 'ab'", I(3), S("ab"), Mul, S("ababab")},
        {"b'ab' * 3", By("ab"), I(3), Mul, By("ababab")},
        {"'a' * 2.0", S("a"), F(2.0), Mul, std::nullopt},
    });
}

// Slice bounds are clamped to the sequence, but a plain index must lie inside it. In [5:0:-2] the
// start becomes 2, which takes the 3, and the next index 0 is the excluded stop. That is also why
// -10**30 works as a bound while 10**30 as an index does not.
TEST(FoldBinary, Subscripts) {
    C t = Ints(1, 4);  // (1, 2, 3)
    // Strings are indexed by character, not by byte, so the second character of 'héllo' is two
    // bytes long. A string that contains a lone surrogate or U+FFFD is not folded, even when the
    // character asked for is a plain one. Indexing bytes gives an integer and slicing them gives
    // bytes.
    run_binary({
        {"(1, 2, 3)[-1]", t, I(-1), Subscr, I(3)},
        {"(1, 2, 3)[3]", t, I(3), Subscr, std::nullopt},
        {"(1, 2, 3)[-4]", t, I(-4), Subscr, std::nullopt},
        {"(1, 2, 3)[True]", t, B(true), Subscr, I(2)},
        {"(1, 2, 3)[10**30]", t, Dec("1000000000000000000000000000000"), Subscr, std::nullopt},
        {"(1, 2, 3)[1.0]", t, F(1.0), Subscr, std::nullopt},
        {"(1, 2, 3)[1:]", t, Sl(I(1), N(), N()), Subscr, T({I(2), I(3)})},
        {"(1, 2, 3)[::-1]", t, Sl(N(), N(), I(-1)), Subscr, T({I(3), I(2), I(1)})},
        {"(1, 2, 3)[-100:100:2]", t, Sl(I(-100), I(100), I(2)), Subscr, T({I(1), I(3)})},
        {"(1, 2, 3)[5:0:-2]", t, Sl(I(5), I(0), I(-2)), Subscr, T({I(3)})},
        {"(1, 2, 3)[2:1]", t, Sl(I(2), I(1), N()), Subscr, T({})},
        {"(1, 2, 3)[-10**30:]", t, Sl(Dec("-1000000000000000000000000000000"), N(), N()), Subscr,
         t},
        {"(1, 2, 3)[::0]", t, Sl(N(), N(), I(0)), Subscr, std::nullopt},
        {"'abc'[1:]", S("abc"), Sl(I(1), N(), N()), Subscr, S("bc")},
        {"'héllo'[1]", S("h\xC3\xA9llo"), I(1), Subscr, S("\xC3\xA9")},
        {"'héllo'[::-1]", S("h\xC3\xA9llo"), Sl(N(), N(), I(-1)), Subscr, S("oll\xC3\xA9h")},
        {"'abc'[3]", S("abc"), I(3), Subscr, std::nullopt},
        {"'a\\ud800'[0] (lone surrogate)", S("a\xED\xA0\x80"), I(0), Subscr, std::nullopt},
        {"'a\\ufffd'[0]", S("a\xEF\xBF\xBD"), I(0), Subscr, std::nullopt},
        {"'abc'['a']", S("abc"), S("a"), Subscr, std::nullopt},
        {"b'abc'[0]", By("abc"), I(0), Subscr, I(97)},
        {"b'ab\\xff'[-1]", By("ab\xFF"), I(-1), Subscr, I(255)},
        {"b'abc'[:2]", By("abc"), Sl(N(), I(2), N()), Subscr, By("ab")},
        {"None[0]", N(), I(0), Subscr, std::nullopt},
    });
}

// Negative and Positive turn a bool into an integer, but ~True is deliberately left unfolded while
// ~5 is folded. Negating a complex number flips both parts, so 1+0j becomes -1 with an imaginary
// part of -0.0. Not applies to every kind of operand listed and always yields a bool.
TEST(FoldUnary, Table) {
    struct Row {
        const char* what;
        UnaryFold op;
        C operand;
        // Without a value the operator must stay in the code, as for -'a', which raises at run
        // time.
        Opt want;
    };
    // Negating -2**63 gives 2**63, one more than a signed 64-bit integer can hold, so that row
    // checks that the result widens instead of wrapping round.
    const std::vector<Row> rows = {
        {"-5", UnaryFold::Negative, I(5), I(-5)},
        {"-(-2**63)", UnaryFold::Negative, Dec("-9223372036854775808"), Dec("9223372036854775808")},
        {"-True", UnaryFold::Negative, B(true), I(-1)},
        {"-False", UnaryFold::Negative, B(false), I(0)},
        {"-0.0", UnaryFold::Negative, F(0.0), F(-0.0)},
        {"-(1+0j)", UnaryFold::Negative, Cx(1.0, 0.0), Cx(-1.0, -0.0)},
        {"-'a'", UnaryFold::Negative, S("a"), std::nullopt},
        {"+True", UnaryFold::Positive, B(true), I(1)},
        {"+2.5", UnaryFold::Positive, F(2.5), F(2.5)},
        {"+None", UnaryFold::Positive, N(), std::nullopt},
        {"~5", UnaryFold::Invert, I(5), I(-6)},
        {"~True", UnaryFold::Invert, B(true), std::nullopt},
        {"~1.0", UnaryFold::Invert, F(1.0), std::nullopt},
        {"not 0", UnaryFold::Not, I(0), B(true)},
        {"not True", UnaryFold::Not, B(true), B(false)},
        {"not 0.0", UnaryFold::Not, F(-0.0), B(true)},
        {"not 0j", UnaryFold::Not, Cx(0.0, 0.0), B(true)},
        {"not ''", UnaryFold::Not, S(""), B(true)},
        {"not b'x'", UnaryFold::Not, By("x"), B(false)},
        {"not (1,)", UnaryFold::Not, T({I(1)}), B(false)},
        {"not ()", UnaryFold::Not, T({}), B(true)},
        {"not None", UnaryFold::Not, N(), B(true)},
        {"not ...", UnaryFold::Not, C::ellipsis(), B(false)},
    };
    for (const Row& r : rows) expect_folds(r.what, fold_unary_op(r.op, r.operand), r.want);
}

}  // namespace
}  // namespace dz
