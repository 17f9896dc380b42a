// int, bool, float and complex objects through the number-operator
// dispatch: results across the inline/GMP boundary, mixed operands,
// reflected operands, the unsupported-operand messages, comparison and hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "runtime/core_types/core_types.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/int_ops.h"
#include "types/numbers/number_new.h"
#include "types/numbers/number_ops.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Operands are written as short strings and results are read back as short strings, so a table row
// can hold a whole operation as text. mk() builds the operands, the operator under test runs on
// them, and show() turns a value or an exception into one comparable line. The VM belongs to the
// fixture, so what one test changes in it does not reach the next.
class NumberTest : public ::testing::Test {
protected:
    ScopedTestVm tvm_;
    VirtualMachine& vm() { return tvm_.vm(); }
    CoreContext& ctx() { return *vm().ctx; }

    // Operand from a short spec: "T"/"F" bools, "N" None, "s:text" str,
    // "j:re,im" complex, a number with '.', 'e', "inf" or "nan" is a float,
    // anything else an int literal (any size).
    OwnedRef mk(const std::string& spec) {
        if (spec == "T") return OwnedRef::borrow(ctx().true_value);
        if (spec == "F") return OwnedRef::borrow(ctx().false_value);
        if (spec == "N") return OwnedRef::borrow(ctx().none_value);
        // rfind with position 0 can only match at the start, so it works as a prefix test. The
        // prefixes are checked before the numbers, since their text may contain the letters that
        // mark a float.
        if (spec.rfind("s:", 0) == 0) return new_str(spec.substr(2));
        if (spec.rfind("j:", 0) == 0) {
            size_t comma = spec.find(',');
            // strtod stops at the first character that is not part of the number: for "j:1,2" the
            // first call reads 1 and ends at the comma, the second starts behind it and reads 2.
            return new_complex(std::strtod(spec.c_str() + 2, nullptr),
                               std::strtod(spec.c_str() + comma + 1, nullptr));
        }
        // The argument is a set of characters, not a word. "inf" and "nan" are found by their 'n'
        // and "1e308" by its 'e'; an int literal contains none of the three.
        if (spec.find_first_of(".en") != std::string::npos)
            return new_float(std::strtod(spec.c_str(), nullptr));
        BigInt v;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that has a result.
        EXPECT_EQ(int_from_text(spec, 10, 0, v).kind, IntParse::Ok) << spec;
        return new_int_object(std::move(v));
    }

    static std::string exc_text(ObjectHeader* exc) {
        std::string out = type_short_name(exc->type_obj());
        OwnedRef args = exception_args(exc);
        // The message is added only when the first argument exists and is a str. An exception
        // without arguments is shown by its class name alone, as in "MemoryError".
        if (args && tuple_len(args.get()) > 0 && is_str(tuple_item(args.get(), 0))) {
            out += ": ";
            out += as_wtf8(tuple_item(args.get(), 0));
        }
        return out;
    }

    // "<class> <repr>" of a result, or "!<exception class>: <message>"; a
    // tuple shows its items that way.
    std::string show(ObjResult r) {
        // The leading "!" keeps an exception apart from an ordinary value, so a str result with
        // the same text cannot pass for an error.
        if (r.is_err()) return "!" + exc_text(r.err());
        OwnedRef o = r.take();
        if (is_tuple(o.get())) {
            std::string out = "tuple (";
            for (size_t i = 0; i < tuple_len(o.get()); ++i) {
                if (i) out += ", ";
                // Each item goes through show() again, so its class is checked too: divmod of -7
                // and 2 gives "tuple (int -4, int 1)". The reference o holds the tuple, and with
                // it the items, during the loop.
                out += show(OwnedRef::borrow(tuple_item(o.get(), i)));
            }
            return out + ")";
        }
        ObjResult rep = object_repr(vm(), o.get());
        // The extra word separates a failing repr from a failing operation, which would otherwise
        // look the same in a table.
        if (rep.is_err()) return "!repr " + exc_text(rep.err());
        // The text is copied into a std::string here, because rep and the str it owns end with
        // this function.
        return type_short_name(o->type_obj()) + " " + std::string(as_wtf8(rep.value()));
    }
};

using BinFn = ObjResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*);
// Both operands are specs for mk(), and the expected text has the form that show() produces.
struct BinCase {
    const char* a;
    BinFn op;
    const char* b;
    const char* expected;
};

ObjResult pow2(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // None as the third argument stands for "no modulus". The wrapper gives power the two-operand
    // signature that the table needs.
    return number_power(vm, a, b, vm.ctx->none_value);
}

// Several rows sit right at a limit. 9007199254740993 is 2**53 + 1, which no double can hold, so
// dividing it by 1 rounds to 2**53. The int 0 has no sign, so 0 / -5 is 0.0, while -1 over a huge
// int underflows to -0.0 and keeps its sign. True & True stays a bool, but True & 3 is an int.
TEST_F(NumberTest, BinaryOperatorsThroughTheDispatch) {
    // Shift counts fail in different ways: 1 << 2**40 is an OverflowError, 1 << 4294967295 would
    // need about 512 MB and is a MemoryError, and -5 >> 2**40 simply ends at -1, because right
    // shifts round down. An exponent of 2**64 is declined for base 2, yet -1 to the power 2**64 +
    // 1 is answered, since only the parity of the exponent counts there.
    const BinCase cases[] = {
        // int arithmetic across the 64-bit boundary and back
        {"9223372036854775807", number_add, "1", "int 9223372036854775808"},
        {"-9223372036854775808", number_subtract, "1", "int -9223372036854775809"},
        {"-9223372036854775808", number_floordiv, "-1", "int 9223372036854775808"},
        {"18446744073709551616", number_subtract, "18446744073709551615", "int 1"},
        {"18446744073709551616", number_multiply, "18446744073709551616",
         "int 340282366920938463463374607431768211456"},
        {"-7", number_floordiv, "2", "int -4"},
        {"-7", number_remainder, "2", "int 1"},
        {"7", number_remainder, "-2", "int -1"},
        {"-7", number_divmod, "2", "tuple (int -4, int 1)"},
        {"1", number_floordiv, "0", "!ZeroDivisionError: division by zero"},
        {"1", number_divmod, "0", "!ZeroDivisionError: division by zero"},
        {"-1", number_lshift, "64", "int -18446744073709551616"},
        {"1", number_lshift, "-1", "!ValueError: negative shift count"},
        {"1", number_lshift, "1099511627776",
         "!OverflowError: the number is too large to convert to int"},
        {"-5", number_rshift, "1099511627776", "int -1"},
        // results too large for memory are refused before allocating
        {"1", number_lshift, "4294967295", "!MemoryError"},
        {"10", pow2, "1099511627776", "!MemoryError"},
        {"18446744073709551616", number_multiply, "1", "int 18446744073709551616"},
        {"-1", number_and, "18446744073709551616", "int 18446744073709551616"},
        {"-18446744073709551616", number_xor, "1", "int -18446744073709551615"},
        // true division
        {"0", number_truediv, "-5", "float 0.0"},
        {"-1", number_truediv,
         "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000",
         "float -0.0"},
        {"9007199254740993", number_truediv, "1", "float 9007199254740992.0"},
        {"1", number_truediv, "0", "!ZeroDivisionError: division by zero"},
        // powers
        {"2", pow2, "-1", "float 0.5"},
        {"0", pow2, "-1", "!ZeroDivisionError: zero to a negative power"},
        {"2", pow2, "100", "int 1267650600228229401496703205376"},
        {"-3", pow2, "3", "int -27"},
        {"2", pow2, "18446744073709551616",
         "!TypeError: unsupported operand type(s) for ** or pow(): 'int' and 'int'"},
        {"-1", pow2, "18446744073709551617", "int -1"},
        // bool
        {"T", number_add, "T", "int 2"},
        {"T", number_and, "T", "bool True"},
        {"T", number_and, "3", "int 1"},
        {"T", number_xor, "T", "bool False"},
        {"T", number_or, "F", "bool True"},
        // int and float mixed: the int slot declines, the float slot answers
        {"1", number_add, "1.5", "float 2.5"},
        {"1.5", number_add, "1", "float 2.5"},
        {"T", number_multiply, "2.5", "float 2.5"},
        {"2.0", number_add,
         "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000",
         "!OverflowError: int too large to convert to float"},
        {"2", pow2, "0.5", "float 1.4142135623730951"},
        // float rules
        {"-7.0", number_remainder, "2.0", "float 1.0"},
        {"7.0", number_remainder, "-2.0", "float -1.0"},
        {"-0.0", number_remainder, "5.0", "float 0.0"},
        {"0.0", number_remainder, "-5.0", "float -0.0"},
        {"-7.0", number_floordiv, "2.0", "float -4.0"},
        {"-7.0", number_divmod, "2.0", "tuple (float -4.0, float 1.0)"},
        {"1.0", number_truediv, "-0.0", "!ZeroDivisionError: division by zero"},
        {"1.0", number_remainder, "0", "!ZeroDivisionError: division by zero"},
        {"0.0", pow2, "-1.0", "!ZeroDivisionError: zero to a negative power"},
        {"10.0", pow2, "400", "!OverflowError: math range error"},
        {"-8.0", pow2, "2.0", "float 64.0"},
        {"inf", pow2, "2", "float inf"},
        // complex
        {"1", number_add, "j:0,1", "complex (1+1j)"},
        {"j:1,1", number_multiply, "j:1,1", "complex 2j"},
        {"2", number_truediv, "j:0,0", "!ZeroDivisionError: division by zero"},
        {"j:0,0", pow2, "-1", "!ZeroDivisionError: zero to a negative or complex power"},
        // every slot declines
        {"N", number_add, "N",
         "!TypeError: unsupported operand type(s) for +: 'NoneType' and 'NoneType'"},
        {"1.5", number_add, "s:a", "!TypeError: unsupported operand type(s) for +: 'float' and 'str'"},
        {"1", number_lshift, "1.0",
         "!TypeError: unsupported operand type(s) for <<: 'int' and 'float'"},
        {"1.0", number_and, "1.0",
         "!TypeError: unsupported operand type(s) for &: 'float' and 'float'"},
        {"1", number_matmul, "1", "!TypeError: unsupported operand type(s) for @: 'int' and 'int'"},
        {"N", number_divmod, "1",
         "!TypeError: unsupported operand type(s) for divmod(): 'NoneType' and 'int'"},
    };
    for (const BinCase& c : cases) {
        OwnedRef a = mk(c.a), b = mk(c.b);
        // The row's operands are added to the message because the table has no titles. EXPECT lets
        // the remaining rows run after a mismatch.
        EXPECT_EQ(show(c.op(vm(), a.get(), b.get())), c.expected) << c.a << " op " << c.b;
    }
}

TEST_F(NumberTest, ComplexResultOfNegativeBaseAndFractionalExponent) {
    OwnedRef a = mk("-8.0"), b = mk("0.5");
    ObjResult r = pow2(vm(), a.get(), b.get());
    ASSERT_TRUE(r.ok());
    // payload_of gives null when the object is of another class, so this also checks that two
    // floats produced a complex.
    auto* c = payload_of<PyComplex>(r.value());
    ASSERT_NE(c, nullptr);
    // The exact root is 0 + 2.828...j. Computing it in floating point may leave a tiny real part,
    // so both parts are compared with a tolerance.
    EXPECT_NEAR(c->re, 0.0, 1e-15);
    EXPECT_NEAR(c->im, std::sqrt(8.0), 1e-12);
}

TEST_F(NumberTest, ThreeArgumentPower) {
    // A negative exponent uses the modular inverse: 38 * 23 = 874 = 9 * 97 + 1, so 38 to the -1
    // modulo 97 is 23. The result takes the sign of the modulus, so with -97 it becomes 23 - 97 =
    // -74. 2 and 4 share a factor, so 2 has no inverse modulo 4.
    struct Case {
        const char *a, *b, *m, *expected;
    } cases[] = {
        {"38", "-1", "97", "int 23"},
        {"38", "-1", "-97", "int -74"},
        {"-2", "3", "5", "int 2"},
        {"2", "3", "-5", "int -2"},
        {"2", "-1", "4", "!ValueError: base is not invertible for the given modulus"},
        {"3", "2", "0", "!ValueError: pow() 3rd argument cannot be 0"},
        {"1", "2", "s:a",
         "!TypeError: unsupported operand type(s) for ** or pow(): 'int', 'int', 'str'"},
        {"2.0", "2", "3",
         "!TypeError: pow() 3rd argument not allowed unless all arguments are integers"},
    };
    for (const Case& c : cases) {
        OwnedRef a = mk(c.a), b = mk(c.b), m = mk(c.m);
        EXPECT_EQ(show(number_power(vm(), a.get(), b.get(), m.get())), c.expected)
            << c.a << " " << c.b << " " << c.m;
    }
}

TEST_F(NumberTest, SmallResultsAreTheCachedObjects) {
    // Both operands are far beyond 64 bits, but their difference is 256. A result that shrinks
    // this much must still be looked up in the small-int cache.
    OwnedRef big = mk("100000000000000000000000"), big2 = mk("99999999999999999999744");
    ObjResult r = number_subtract(vm(), big.get(), big2.get());
    ASSERT_TRUE(r.ok());
    // The cache starts at -5, so the value n is at index n + 5, and 256 is the last value this
    // test finds in it.
    EXPECT_EQ(r.value(), ctx().small_int_cache[256 + 5]);
    OwnedRef a = int_from_i64(257), b = int_from_i64(257);
    // 257 is outside the cache, so two requests give two separate objects.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(int_from_i64(-5).get(), ctx().small_int_cache[0]);
    EXPECT_EQ(new_int_u64(256).get(), ctx().small_int_cache[261]);
    // The magnitude of this value does not fit in int64_t, so printing it cannot rely on negating
    // it as a machine word.
    OwnedRef most_negative = int_from_i64(INT64_MIN);
    EXPECT_EQ(show(OwnedRef::borrow(most_negative.get())), "int -9223372036854775808");
}

// A native subclass of int whose right-add slot differs from int's: it runs
// before int's left slot. A subclass that keeps int's slot runs after it.
ObjResult tagged_radd(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    (void)a;
    (void)b;
    // Neither operand is used. A str can't come out of int addition, so the result itself shows
    // which slot answered.
    return new_str("radd of subclass");
}
ObjResult declining_add(VirtualMachine& vm, ObjectHeader*, ObjectHeader*) {
    // NotImplemented is not an error: it tells the dispatch to go on to the next candidate slot.
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

TEST_F(NumberTest, SubclassWithItsOwnReflectedSlotGoesFirst) {
    // This is a copy of int's slot record, so the changes below affect the subclass alone and
    // every other slot still behaves like int's.
    TypeSlotRecord rec = type_payload(ctx().int_type)->slots;
    rec.name = "IntSub";
    rec.as_number.nb_add = &declining_add;
    rec.as_number.nb_add_right = &tagged_radd;
    ObjectHeader* sub = create_static_class(ctx(), ctx().int_type, rec);
    OwnedRef two = new_int_of_class(sub, BigInt(2));
    OwnedRef one = mk("1");
    // The left operand is a plain int, yet the subclass on the right is asked first because its
    // right-add slot is not int's.
    EXPECT_EQ(show(number_add(vm(), one.get(), two.get())), "str 'radd of subclass'");
    // Subclass on the left: its own left slot declines, then int's right slot.
    EXPECT_EQ(show(number_add(vm(), two.get(), one.get())), "int 3");

    TypeSlotRecord plain = type_payload(ctx().int_type)->slots;
    plain.name = "PlainSub";
    ObjectHeader* psub = create_static_class(ctx(), ctx().int_type, plain);
    OwnedRef p = new_int_of_class(psub, BigInt(5));
    // Subtraction shows that the operands keep their places whichever slot runs: 1 - 5 is -4,
    // while swapped operands would give 4.
    EXPECT_EQ(show(number_subtract(vm(), one.get(), p.get())), "int -4");
}

// A subclass that keeps int's left slot but has a right slot of its own goes
// first only when it overrides the reflected method.
TEST_F(NumberTest, ReflectedMethodOverrideDecidesTheOrder) {
    TypeSlotRecord rec = type_payload(ctx().int_type)->slots;
    rec.name = "IntRadd";
    // The left slot stays int's, unlike in the previous test. A different right slot alone does
    // not change the order.
    rec.as_number.nb_add_right = &tagged_radd;
    ObjectHeader* sub = create_static_class(ctx(), ctx().int_type, rec);
    OwnedRef two = new_int_of_class(sub, BigInt(2));
    OwnedRef one = mk("1");
    // int's left slot runs first and succeeds, so the tagged slot is never reached.
    EXPECT_EQ(show(number_add(vm(), one.get(), two.get())), "int 3");
    // Only the presence of the name in the subclass matters here. The value is a plain str that
    // could not be called, and the next check still gets the answer of tagged_radd, so the
    // attribute changes the order and not the slot.
    type_set_attr(sub, intern_str("__radd__"), new_str("overriding"));
    EXPECT_EQ(show(number_add(vm(), one.get(), two.get())), "str 'radd of subclass'");
}

TEST_F(NumberTest, InplaceOperatorsFallBackToThePlainOnes) {
    OwnedRef a = mk("5"), b = mk("3");
    // The operands are ints, which cannot change in place, so the plain operator computes a new
    // value.
    EXPECT_EQ(show(number_inplace_op(vm(), a.get(), b.get(), 21)), "int 2");
    EXPECT_EQ(show(number_inplace_add(vm(), a.get(), b.get())), "int 8");
    OwnedRef n = mk("N");
    // When every slot declines, the message names the augmented operator, here |=, although the
    // plain operator was tried as well.
    EXPECT_EQ(show(number_inplace_op(vm(), n.get(), b.get(), 19)),
              "!TypeError: unsupported operand type(s) for |=: 'NoneType' and 'int'");
    EXPECT_EQ(show(number_inplace_power(vm(), n.get(), b.get(), ctx().none_value)),
              "!TypeError: unsupported operand type(s) for **=: 'NoneType' and 'int'");
}

TEST_F(NumberTest, SequenceRepetitionAndConcatenationFallbacks) {
    OwnedRef s = mk("s:ab"), three = mk("3");
    EXPECT_EQ(show(number_multiply(vm(), s.get(), three.get())), "str 'ababab'");
    // The count may stand on either side; the result is the same as with the str first.
    EXPECT_EQ(show(number_multiply(vm(), three.get(), s.get())), "str 'ababab'");
    OwnedRef f = mk("2.5");
    // A float count gets a message about the sequence, not the usual text about unsupported
    // operands.
    EXPECT_EQ(show(number_multiply(vm(), s.get(), f.get())),
              "!TypeError: can't multiply sequence by non-int of type 'float'");
    // This is 2**40. Repeating a text of 2 bytes that often would take 2**41 bytes, so the request
    // is refused by its size instead of being built.
    OwnedRef huge = mk("1099511627776");
    EXPECT_EQ(show(number_multiply(vm(), s.get(), huge.get())),
              "!OverflowError: repeated bytes are too long");
    EXPECT_EQ(show(number_add(vm(), s.get(), s.get())), "str 'abab'");
    EXPECT_EQ(show(number_inplace_multiply(vm(), s.get(), three.get())), "str 'ababab'");
}

TEST_F(NumberTest, ComparisonOfIntAndFloatIsExact) {
    // 9007199254740993 is 2**53 + 1 and would round to 2**53 as a double, so comparing after a
    // conversion would call it equal to 9007199254740992.0. The rows demand the exact answer
    // instead. The long literals exceed every finite double, so converting them would fail: they
    // lie above 1e308 but below infinity. For nan every ordering is false and only NotEqual holds.
    struct Case {
        const char* a;
        PyComparisonOp op;
        const char* b;
        bool expected;
    } cases[] = {
        {"9007199254740992.0", PyComparisonOp::Equal, "9007199254740992", true},
        {"9007199254740992.0", PyComparisonOp::Equal, "9007199254740993", false},
        {"9007199254740993", PyComparisonOp::Greater, "9007199254740992.0", true},
        {"9007199254740992.0", PyComparisonOp::Less, "9007199254740993", true},
        {"inf", PyComparisonOp::Greater,
         "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000",
         true},
        {"1e308", PyComparisonOp::Less,
         "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000",
         true},
        {"nan", PyComparisonOp::Less, "1", false},
        {"nan", PyComparisonOp::GreaterOrEqual, "1", false},
        {"nan", PyComparisonOp::NotEqual, "1", true},
        {"1", PyComparisonOp::Equal, "1.0", true},
        {"T", PyComparisonOp::Equal, "1", true},
        {"-5", PyComparisonOp::Less, "-3", true},
        {"-18446744073709551616", PyComparisonOp::Less, "18446744073709551616", true},
        {"-18446744073709551616", PyComparisonOp::Equal, "18446744073709551616", false},
        {"j:1,0", PyComparisonOp::Equal, "1", true},
    };
    for (const Case& c : cases) {
        OwnedRef a = mk(c.a), b = mk(c.b);
        ObjResult r = object_rich_compare(vm(), a.get(), b.get(), c.op);
        ASSERT_TRUE(r.ok()) << c.a << " " << c.b;
        // True is a single object, so comparing the pointer is enough to read the answer.
        EXPECT_EQ(r.value() == ctx().true_value, c.expected) << c.a << " vs " << c.b;
    }
    // Unlike equality, ordering an int against a str has no answer, and the error names the
    // operator and both classes.
    OwnedRef one = mk("1"), s = mk("s:a");
    EXPECT_EQ(show(object_rich_compare(vm(), one.get(), s.get(), PyComparisonOp::Less)),
              "!TypeError: '<' not supported between instances of 'int' and 'str'");
}

TEST_F(NumberTest, EqualIntsAndFloatsHashAlike) {
    // Numbers hash modulo the prime 2**61 - 1, so 2305843009213693951 hashes to 0. 0.5 hashes to
    // 2**60, because 2 * 2**60 leaves the remainder 1. A hash of -1 is replaced by -2, which
    // explains the rows for -1 and for -(2**61), whose remainder is also -1. The complex 1j gives
    // 1 times the factor 1000003 of the imaginary part.
    struct Case {
        const char* v;
        int64_t expected;
    } cases[] = {
        {"1", 1},   {"1.0", 1},
        {"-1", -2}, {"-1.0", -2},
        {"0.5", 1152921504606846976},
        {"2305843009213693951", 0},
        {"-2305843009213693952", -2},
        {"inf", 314159},
        {"-inf", -314159},
        {"T", 1},
        {"j:0,1", 1000003},
    };
    for (const Case& c : cases) {
        OwnedRef o = mk(c.v);
        CallResult<int64_t> h = object_hash(vm(), o.get());
        ASSERT_TRUE(h.ok()) << c.v;
        EXPECT_EQ(h.value(), c.expected) << c.v;
    }
    // Equal values of the two kinds, beyond 64 bits too.
    for (const char* v : {"9007199254740992", "1267650600228229401496703205376", "-4096"}) {
        // The values are powers of two, 2**53, 2**100 and -(2**12), so strtod gives a float that
        // is exactly equal to the int. Equal keys have to hash alike, or a dict would keep 1 and
        // 1.0 apart.
        OwnedRef i = mk(v);
        OwnedRef f = new_float(std::strtod(v, nullptr));
        EXPECT_EQ(object_hash(vm(), i.get()).value(), object_hash(vm(), f.get()).value()) << v;
    }
}

TEST_F(NumberTest, ReprAndDigitLimit) {
    OwnedRef f = mk("0.1");
    EXPECT_EQ(show(OwnedRef::borrow(f.get())), "float 0.1");
    EXPECT_EQ(show(OwnedRef::borrow(ctx().true_value)), "bool True");
    // Every int of 4300 digits converts (2**14284 among them, although a
    // bit-length estimate would put it at the limit); 10**4300 does not.
    OwnedRef one = mk("1"), e1 = mk("14284"), ten = mk("10"), e2 = mk("4300");
    // 2**14284 has exactly 4300 digits, the largest count allowed, since 14284 * log10(2) is about
    // 4299.9.
    ObjResult p1 = number_lshift(vm(), one.get(), e1.get());
    // 10**4300 is a 1 followed by 4300 zeros, that is 4301 digits, one more than the limit. The
    // limit concerns only the conversion to text; computing the number works.
    ObjResult p2 = number_power(vm(), ten.get(), e2.get(), ctx().none_value);
    ASSERT_TRUE(p1.ok() && p2.ok());
    ObjResult r1 = object_repr(vm(), p1.value());
    ASSERT_TRUE(r1.ok());
    EXPECT_EQ(as_wtf8(r1.value()).size(), 4300u);
    EXPECT_EQ(show(object_repr(vm(), p2.value())),
              "!ValueError: Exceeds the limit (4300 digits) for integer string conversion; use "
              "sys.set_int_max_str_digits() to increase the limit");
    // Zero switches the limit off. The setting belongs to this test's VM, so it needs no
    // restoring.
    vm().int_max_str_digits = 0;
    EXPECT_TRUE(object_repr(vm(), p2.value()).ok());
}

TEST_F(NumberTest, UnaryAndConversionSlots) {
    OwnedRef t = mk("T");
    // The slots are called directly, without the dispatch, so a slot that is not set would be a
    // null call here and not a TypeError.
    NumberSlots& n = type_of(t.get())->slots.as_number;
    EXPECT_EQ(show(n.nb_invert(vm(), t.get())), "int -2");
    // Unary plus on a bool gives the int 1, not True.
    EXPECT_EQ(show(n.nb_positive(vm(), t.get())), "int 1");
    OwnedRef inf = mk("inf"), nan = mk("nan"), m = mk("-2.7");
    NumberSlots& fn = type_of(inf.get())->slots.as_number;
    EXPECT_EQ(show(fn.nb_int(vm(), inf.get())),
              "!OverflowError: cannot convert float infinity to integer");
    EXPECT_EQ(show(fn.nb_int(vm(), nan.get())), "!ValueError: cannot convert float NaN to integer");
    // Conversion to int cuts toward zero: -2.7 becomes -2, whereas rounding down would give -3.
    EXPECT_EQ(show(fn.nb_int(vm(), m.get())), "int -2");
    // An exact float is returned as the same object, with no new allocation.
    EXPECT_EQ(fn.nb_positive(vm(), m.get()).value(), m.get());
    // Only zero counts as false, so nan is true.
    EXPECT_TRUE(fn.nb_bool(vm(), nan.get()).value());
}

TEST_F(NumberTest, NativeConversionsReportRangeErrors) {
    auto v = [&](const char* s) {
        BigInt b;
        EXPECT_EQ(int_from_text(s, 10, 0, b).kind, IntParse::Ok);
        return b;
    };
    // The parameter is generic because the conversions return results of different types. A
    // success becomes "ok", so a conversion that should have failed shows up as a readable
    // mismatch.
    auto err = [&](auto r) { return r.is_err() ? exc_text(r.err()) : std::string("ok"); };
    // The sign and the size are separate errors: a negative value is a ValueError, a value that is
    // too large an OverflowError.
    EXPECT_EQ(err(int_to_u64(vm(), v("-1"))), "ValueError: can't convert negative number to unsigned");
    EXPECT_EQ(err(int_to_u64(vm(), v("18446744073709551616"))),
              "OverflowError: Python int too large to convert to type 'u64'");
    EXPECT_EQ(int_to_u64(vm(), v("18446744073709551615")).value(), UINT64_MAX);
    // 2**31 is the first value above the range of a signed 32-bit integer, and -(2**31) below is
    // the last one still inside it.
    EXPECT_EQ(err(int_to_native32(vm(), v("2147483648"))),
              "OverflowError: Python int too large to convert to type 'i32'");
    EXPECT_EQ(int_to_native32(vm(), v("-2147483648")).value(), INT32_MIN);
    // -(2**100) is both negative and too large. The sign is reported first.
    EXPECT_EQ(err(int_to_unsigned_narrow(vm(), v("-1267650600228229401496703205376"))),
              "ValueError: can't convert negative number to unsigned");
    // The largest finite double converts exactly; a quarter unit above it
    // is refused although it rounds to it.
    BigInt top, unit, quarter, largest, beyond;
    ASSERT_TRUE(lshift(BigInt(1), BigInt(1024), top).ok());
    // 2**971 is the distance between neighbouring doubles just below 2**1024, so the largest
    // finite double is 2**1024 - 2**971.
    ASSERT_TRUE(lshift(BigInt(1), BigInt(971), unit).ok());
    ASSERT_TRUE(lshift(BigInt(1), BigInt(969), quarter).ok());
    largest = sub(top, unit);
    // A quarter of that distance above the largest double would still round down to it. The range
    // check therefore has to look at the int itself and not at the rounded value.
    beyond = add(largest, quarter);
    EXPECT_EQ(int_payload_to_f64(vm(), largest).value(), 1.7976931348623157e308);
    EXPECT_EQ(err(int_payload_to_f64(vm(), beyond)),
              "OverflowError: int too large to convert to float");
    OwnedRef bad = mk("1.5");
    // The reference is moved into the call, so bad must not be used afterwards.
    EXPECT_EQ(err(int_from_index_checked(vm(), std::move(bad))),
              "TypeError: 'float' object cannot be interpreted as an integer");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(NumberTest, FloatsAreRecycledOnTheirThread) {
    ObjectHeader* first;
    {
        // The inner block releases the float before the next one is made. With f still alive, g
        // could not get the same memory.
        OwnedRef f = new_float(1.0);
        first = f.get();
    }
    OwnedRef g = new_float(2.0);
    // The old address is only compared, never followed, because its object is gone by then.
    // Another float allocated between the two could take the memory and break the check.
    EXPECT_EQ(g.get(), first);
    EXPECT_EQ(float_value(g.get()), 2.0);
    // A recycled object has to start again with a single reference, or it would be freed too early
    // or not at all.
    EXPECT_EQ(ref_count(g.get()), 1u);
}

TEST_F(NumberTest, NumberAccessors) {
    // The descriptor found on the class, applied to the object.
    auto get = [&](ObjectHeader* o, const char* name) -> ObjResult {
        // The lookup goes through the object's class and returns the descriptor itself; it is not
        // yet applied to the object.
        OwnedRef d = type_lookup(o->type_obj(), intern_str(name));
        if (!d) return new_attribute_error(vm(), name);
        // payload_of gives null for a descriptor of the other kind, so the two checks pick the
        // matching getter, and anything else ends in the TypeError below.
        if (auto* g = payload_of<PyGetSet>(d.get())) return g->getter(vm(), o);
        if (auto* m = payload_of<PyMemberDescriptor>(d.get())) return m->getter(vm(), o);
        return new_type_error(vm(), "not a native descriptor");
    };
    auto attr = [&](ObjectHeader* o, const char* name) { return show(get(o, name)); };
    // The real part of a bool is an int, so True gives "int 1" and not "bool True".
    EXPECT_EQ(attr(ctx().true_value, "real"), "int 1");
    EXPECT_EQ(attr(ctx().true_value, "numerator"), "int 1");
    OwnedRef big = mk("18446744073709551616");
    // For an exact int the accessor hands back the same object, compared here by pointer.
    EXPECT_EQ(get(big.get(), "real").value(), big.get());
    EXPECT_EQ(attr(big.get(), "denominator"), "int 1");
    EXPECT_EQ(attr(big.get(), "imag"), "int 0");
    OwnedRef f = mk("2.5");
    EXPECT_EQ(get(f.get(), "real").value(), f.get());
    EXPECT_EQ(attr(f.get(), "imag"), "float 0.0");
    OwnedRef c = mk("j:1,2");
    // The parts of a complex are floats, even when they were written as whole numbers.
    EXPECT_EQ(attr(c.get(), "real"), "float 1.0");
    EXPECT_EQ(attr(c.get(), "imag"), "float 2.0");
}


// __float__ returning an instance of a strict float subclass: the value is
// used after a DeprecationWarning, and a warning turned into an error is the
// result.
ObjectHeader* g_float_sub_result = nullptr;
ObjResult float_slot_returning_subclass(VirtualMachine&, ObjectHeader*) {
    // A slot is a plain function pointer and cannot carry data, so the value to return comes from
    // the global. The global does not own the object; the test has to keep it alive while the slot
    // can be called.
    return OwnedRef::borrow(g_float_sub_result);
}

TEST_F(NumberTest, FloatSlotReturningASubclassWarns) {
    // The copied record makes FloatSub behave like float in every slot, so only its class differs.
    TypeSlotRecord frec = type_payload(ctx().float_type)->slots;
    frec.name = "FloatSub";
    ObjectHeader* fsub = create_static_class(ctx(), ctx().float_type, frec);
    OwnedRef sub_value = new_float_of_class(fsub, 2.5);
    g_float_sub_result = sub_value.get();
    // Starting from an empty record leaves nb_float as the only conversion slot this record sets.
    TypeSlotRecord rec{};
    rec.name = "HasFloat";
    rec.as_number.nb_float = &float_slot_returning_subclass;
    ObjectHeader* cls = create_static_class(ctx(), ctx().object_type, rec);
    OwnedRef o = new_plain_instance(cls);

    // The services are shared state outside the fixture, so the saved copy has to be put back at
    // the end, or later tests would call this handler. There is no ASSERT in between, because an
    // early return would skip the restoring.
    TypeServices saved = type_services();
    // Static locals can be used inside the lambda without a capture, so it stays convertible to a
    // plain function pointer. They also keep their values between calls.
    static std::string seen;
    static bool as_error = false;
    type_services().warn = [](VirtualMachine& vm, ObjectHeader* category, std::string_view msg,
                              int level) -> VoidResult {
        EXPECT_EQ(category, vm.ctx->exc_DeprecationWarning);
        EXPECT_EQ(level, 1);
        seen = msg;
        // An error returned from the handler stands for a warning filter that turns warnings into
        // exceptions; an empty result lets the conversion go on.
        if (as_error) return new_type_error(vm, "warning as error");
        return {};
    };
    // The value 2.5 survives but its class does not: the result is shown as "float", not
    // "FloatSub".
    EXPECT_EQ(show(try_float_protocol(vm(), o.get())), "float 2.5");
    EXPECT_EQ(seen,
              "HasFloat.__float__ returned non-float (type FloatSub).  The ability to return an "
              "instance of a strict subclass of float is deprecated, and may be removed in a "
              "future version of Python.");
    as_error = true;
    // The converted value is dropped and the handler's error becomes the result of the whole
    // conversion.
    EXPECT_EQ(show(try_float_protocol(vm(), o.get())), "!TypeError: warning as error");
    as_error = false;
    type_services() = saved;
    // sub_value is released at the end of the test, so the global must not keep pointing at it.
    g_float_sub_result = nullptr;
}

}  // namespace
}  // namespace dz
