// int(), float() and bool() through their constructor slots: argument
// binding, the integer literal parser with its errors and the digit limit,
// float parsing, and construction of subclass instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/numbers/int_ops.h"
#include "types/numbers/number_new.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Texts and objects are passed to the tp_new slots of int, float and bool, and the outcome is
// compared as one string. construct() lays out the arguments and calls the slot; show() turns its
// result into either "type repr" or "!" followed by the exception, so one table can mix values and
// errors. Where the identity or exact class of the result matters, tests inspect the object
// instead of its text. A few tests call int_from_str_object, int_slot_new or int_new_core
// directly, to reach paths that the class's own slot would not take.
class IntConstructTest : public ::testing::Test {
protected:
    ScopedTestVm tvm_;
    VirtualMachine& vm() { return tvm_.vm(); }
    CoreContext& ctx() { return *vm().ctx; }

    // Gives the class name, plus the first argument when that is a string. An exception with no
    // arguments, or with a first argument of another type, yields the bare class name.
    static std::string exc_text(ObjectHeader* exc) {
        std::string out = type_short_name(exc->type_obj());
        OwnedRef args = exception_args(exc);
        if (args && tuple_len(args.get()) > 0 && is_str(tuple_item(args.get(), 0))) {
            out += ": ";
            out += as_wtf8(tuple_item(args.get(), 0));
        }
        return out;
    }
    // Takes the result by value and consumes it, so a test that also needs the object must keep
    // its own reference.
    std::string show(ObjResult r) {
        if (r.is_err()) return "!" + exc_text(r.err());
        OwnedRef o = r.take();
        ObjResult rep = object_repr(vm(), o.get());
        // The "!repr " prefix separates a failing repr from a failing construction, which starts
        // with "!" and the exception's class.
        if (rep.is_err()) return "!repr " + exc_text(rep.err());
        // The type name comes first because the repr alone may not tell: it shows that int(True)
        // gives "int 1" and not a bool.
        return type_short_name(o->type_obj()) + " " + std::string(as_wtf8(rep.value()));
    }

    // Calls the class's constructor slot with positional values and
    // keyword (name, value) pairs.
    ObjResult construct(ObjectHeader* cls, std::vector<OwnedRef> pos,
                        std::vector<std::pair<const char*, OwnedRef>> kw = {}) {
        // These raw pointers borrow from pos and kw. Both are by-value parameters, so they stay
        // alive until the slot has returned.
        std::vector<ObjectHeader*> values;
        for (auto& p : pos) values.push_back(p.get());
        std::vector<OwnedRef> names;
        // Keyword values go after the positional ones, in the same order as their names. For
        // int(base=10), values is [10], the positional count is 0 and names is ("base",).
        for (auto& [n, v] : kw) {
            names.push_back(new_str(n));
            values.push_back(v.get());
        }
        // Without keywords the handle stays null instead of holding an empty tuple. It is a local
        // so that the names outlive the call that reads them.
        OwnedRef kwnames = kw.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
        FuncArgs args = func_args_from_kwnames(values.data(), pos.size(), kwnames.get());
        // Only tp_new runs, taken from cls's own record; no initialisation step follows.
        return type_payload(cls)->slots.tp_new(vm(), cls, args);
    }
    // Lets a test pass raw pointers while keeping its own handles for later comparison.
    static std::vector<OwnedRef> V(std::initializer_list<ObjectHeader*> objs) {
        std::vector<OwnedRef> v;
        for (ObjectHeader* o : objs) v.push_back(OwnedRef::borrow(o));
        return v;
    }
    // WTF-8 rather than UTF-8, so a lone surrogate can be written too: the bytes ed a0 80 stand
    // for U+D800.
    OwnedRef S(std::string_view wtf8) { return str_object_from_wtf8(std::string(wtf8)); }
    OwnedRef I(int64_t v) { return int_from_i64(v); }
};

TEST_F(IntConstructTest, TextAndBaseForms) {
    // Some rows traced: "  -0x_1f " in base 0 loses its spaces, takes base 16 from the prefix,
    // allows one underscore after it, and gives -(1*16 + 15) = -31. In base 0, "07" is refused
    // while "000" is 0. "z" is digit 35, valid in base 36 but not in base 35. 18446744073709551616
    // is 2^64, one more than an unsigned 64-bit integer can hold.
    struct Case {
        // Literals such as "\x0b" "5" are split because a hex escape takes in every hex digit that
        // follows; written as one piece, the 5 would become part of the escape.
        const char* text;  // WTF-8
        // 64 bits wide to hold 1099511627776, which is 2^40. Cut down to 32 bits it would become
        // 0, a valid base, so that row shows the range is checked on the full value.
        int64_t base;      // -1: no base argument
        const char* expected;
    } cases[] = {
        {"  -0x_1f ", 0, "int -31"},
        {"0x__1f", 0, "!ValueError: invalid literal for int() with base 0: '0x__1f'"},
        {"1__0", -1, "!ValueError: invalid literal for int() with base 10: '1__0'"},
        {"1_0", -1, "int 10"},
        {"1_", -1, "!ValueError: invalid literal for int() with base 10: '1_'"},
        {"07", 0, "!ValueError: invalid literal for int() with base 0: '07'"},
        {"0_0", 0, "int 0"},
        {"000", 0, "int 0"},
        {"0__0", 0, "int 0"},
        {"0x", 16, "!ValueError: invalid literal for int() with base 16: '0x'"},
        {"0b101", 2, "int 5"},
        {"\x0b" "5", -1, "int 5"},
        {"\xd9\xa5", -1, "int 5"},            // ARABIC-INDIC DIGIT FIVE
        {"\xd9\xa3\xd9\xa4", -1, "int 34"},   // two Arabic-Indic digits
        {"5\xc2\xa0", -1, "int 5"},           // trailing NO-BREAK SPACE
        {"4\xc2\xa0" "2", -1, "!ValueError: invalid literal for int() with base 10: '4\\xa02'"},
        {"\xed\xa0\x80", -1, "!ValueError: invalid literal for int() with base 10: '\\ud800'"},
        {"z", 36, "int 35"},
        {"z", 35, "!ValueError: invalid literal for int() with base 35: 'z'"},
        {"1", 1, "!ValueError: int() base must be >= 2 and <= 36, or 0"},
        {"1", 37, "!ValueError: int() base must be >= 2 and <= 36, or 0"},
        {"1", 1099511627776, "!ValueError: int() base must be >= 2 and <= 36, or 0"},
        {"", -1, "!ValueError: invalid literal for int() with base 10: ''"},
        {"+", -1, "!ValueError: invalid literal for int() with base 10: '+'"},
        {"18446744073709551616", -1, "int 18446744073709551616"},
    };
    for (const Case& c : cases) {
        std::vector<OwnedRef> pos;
        pos.push_back(S(c.text));
        // A negative base means the argument is left out altogether, so the default base is used
        // rather than an explicit 10.
        if (c.base >= 0) pos.push_back(new_int_u64(uint64_t(c.base)));
        EXPECT_EQ(show(construct(ctx().int_type, std::move(pos))), c.expected)
            << c.text << " base " << c.base;
    }
}

// White space around the digits is the Unicode White_Space set: U+001C..U+001F
// (white space to str.isspace) are not stripped; non-ASCII decimal digits
// count, with the literal's underscore rules. Every entry point agrees:
// int(x), int(x, 10) and the protocol's text conversion.
TEST_F(IntConstructTest, UnicodeWhiteSpaceAndDigits) {
    // Errors quote the whole text as given, before any stripping: the no-break spaces around
    // "5\x1e" are white space, yet they appear in the message. Quoting follows repr, so separators
    // and U+200B are escaped while Arabic-Indic and fullwidth digits appear as themselves. Digits
    // of different scripts may be mixed: a fullwidth 7 followed by an Arabic-Indic 5 is 75.
    struct Case {
        const char* text;  // WTF-8
        const char* expected;
    } cases[] = {
        {"\x1c" "5", "!ValueError: invalid literal for int() with base 10: '\\x1c5'"},
        {"5\x1f", "!ValueError: invalid literal for int() with base 10: '5\\x1f'"},
        {"\x1d" "5\xc2\xa0", "!ValueError: invalid literal for int() with base 10: '\\x1d5\\xa0'"},
        {"\xc2\xa0" "5\x1e\xc2\xa0", "!ValueError: invalid literal for int() with base 10: '\\xa05\\x1e\\xa0'"},
        {"\xc2\xa0" "5\xc2\xa0", "int 5"},                      // NO-BREAK SPACE
        {"\xe3\x80\x80" "-12\xe3\x80\x80", "int -12"},          // IDEOGRAPHIC SPACE
        {"\xc2\x85" "7\xc2\x85", "int 7"},                      // NEXT LINE
        {"\x0b" "7\xe2\x80\x83", "int 7"},                      // VT in non-ASCII text, EM SPACE
        {"\xe2\x80\x8b" "5", "!ValueError: invalid literal for int() with base 10: '\\u200b5'"},
        {"\xd9\xa1_\xd9\xa2\xd9\xa3", "int 123"},               // Arabic-Indic 1_23
        {"\xef\xbc\x91\xef\xbc\x90_\xef\xbc\x90", "int 100"},   // fullwidth 10_0
        {"\xef\xbc\x91__\xef\xbc\x92",
         "!ValueError: invalid literal for int() with base 10: '\xef\xbc\x91__\xef\xbc\x92'"},
        {"\xd9\xa1_", "!ValueError: invalid literal for int() with base 10: '\xd9\xa1_'"},
        {"_\xd9\xa1", "!ValueError: invalid literal for int() with base 10: '_\xd9\xa1'"},
        {"\xe3\x80\x80\xef\xbc\x97\xd9\xa5\xe3\x80\x80", "int 75"},  // mixed scripts
        {"\xe3\x80\x80", "!ValueError: invalid literal for int() with base 10: '\\u3000'"},
    };
    OwnedRef ten = I(10);
    for (const Case& c : cases) {
        OwnedRef s = S(c.text);
        EXPECT_EQ(show(construct(ctx().int_type, V({s.get()}))), c.expected) << c.text;
        EXPECT_EQ(show(construct(ctx().int_type, V({s.get(), ten.get()}))), c.expected) << c.text;
        // Takes no base, and its errors still name base 10, so the same expected string serves all
        // three calls.
        EXPECT_EQ(show(int_from_str_object(vm(), s.get())), c.expected) << c.text;
    }
    // Digits in another base: fullwidth "10" in base 16; a fullwidth letter
    // is no digit.
    OwnedRef sixteen = I(16), fw10 = S("\xef\xbc\x91\xef\xbc\x90"), fwf = S("\xef\xbd\x86");
    // The digits 1 and 0 keep their decimal values but are weighted by the base: 1*16 + 0 = 16.
    EXPECT_EQ(show(construct(ctx().int_type, V({fw10.get(), sixteen.get()}))), "int 16");
    EXPECT_EQ(show(construct(ctx().int_type, V({fwf.get(), sixteen.get()}))),
              "!ValueError: invalid literal for int() with base 16: '\xef\xbd\x86'");
}

TEST_F(IntConstructTest, ObjectForms) {
    OwnedRef five = I(5);
    // Pointer equality: an exact int is returned as it is, not copied.
    EXPECT_EQ(construct(ctx().int_type, V({five.get()})).value(), five.get());
    EXPECT_EQ(show(construct(ctx().int_type, {})), "int 0");
    // True is an instance of an int subclass, yet the result is a plain int; the identity shortcut
    // above does not apply to it.
    EXPECT_EQ(show(construct(ctx().int_type, V({ctx().true_value}))), "int 1");
    OwnedRef f = new_float(-2.7);
    // Conversion truncates toward zero; rounding down would give -3.
    EXPECT_EQ(show(construct(ctx().int_type, V({f.get()}))), "int -2");
    // Dividing by zero in IEEE floating point yields infinity, which has no integer value.
    OwnedRef inf = new_float(1.0 / 0.0);
    EXPECT_EQ(show(construct(ctx().int_type, V({inf.get()}))),
              "!OverflowError: cannot convert float infinity to integer");
    EXPECT_EQ(show(construct(ctx().int_type, V({ctx().none_value}))),
              "!TypeError: int() argument must be a string, a bytes-like object or a real "
              "number, not 'NoneType'");
    // The same two characters as a str parse to 5 in TextAndBaseForms; as bytes they are refused,
    // and the message shows them with the b prefix.
    OwnedRef vt = new_bytes("\x0b" "5");
    EXPECT_EQ(show(construct(ctx().int_type, V({vt.get()}))),
              "!ValueError: invalid literal for int() with base 10: b'\\x0b5'");
    OwnedRef b12 = new_bytes("12"), sixteen = I(16), ten = I(10), twelve = I(12);
    // Bytes count as text here, so an explicit base is allowed: 1*16 + 2 = 18.
    EXPECT_EQ(show(construct(ctx().int_type, V({b12.get(), sixteen.get()}))), "int 18");
    // An int argument is refused once a base is given, even base 10, which would not change its
    // value.
    EXPECT_EQ(show(construct(ctx().int_type, V({twelve.get(), ten.get()}))),
              "!TypeError: int() can't convert non-string with explicit base");
    std::vector<std::pair<const char*, OwnedRef>> kw;
    // A base with nothing to convert is an error, unlike int() with no arguments at all, which is
    // 0.
    kw.emplace_back("base", I(10));
    EXPECT_EQ(show(construct(ctx().int_type, {}, std::move(kw))),
              "!TypeError: int() missing string argument");
    std::vector<std::pair<const char*, OwnedRef>> kw2;
    kw2.emplace_back("x", I(5));
    // x is positional-only; a third argument is too many (the binder words both).
    EXPECT_EQ(show(construct(ctx().int_type, {}, std::move(kw2))).rfind("!TypeError: ", 0), 0u);
    OwnedRef one = I(1), s1 = S("1");
    // rfind with start position 0 can match only at the beginning, so this checks the prefix and
    // leaves the wording after "!TypeError: " open.
    EXPECT_EQ(show(construct(ctx().int_type, V({s1.get(), ten.get(), one.get()}))).rfind("!TypeError: ", 0), 0u);
}

TEST_F(IntConstructTest, DigitLimit) {
    // Exactly 4300 digits is still accepted; the limit is the largest allowed count, and one more
    // digit fails.
    std::string digits(4300, '7');
    OwnedRef ok = S(digits);
    EXPECT_TRUE(construct(ctx().int_type, V({ok.get()})).ok());
    OwnedRef over = S(digits + "7");
    EXPECT_EQ(show(construct(ctx().int_type, V({over.get()}))),
              "!ValueError: Exceeds the limit (4300 digits) for integer string conversion: value "
              "has 4301 digits; use sys.set_int_max_str_digits() to increase the limit");
    // 5000 digits pass in base 16, so the limit does not cover this base. Only ok() is checked:
    // show() would also need the decimal repr, about 6021 digits long.
    OwnedRef hex = S(std::string(5000, 'f')), sixteen = I(16);
    EXPECT_TRUE(construct(ctx().int_type, V({hex.get(), sixteen.get()})).ok());
    // Underscores do not count as digits.
    std::string grouped = digits.substr(0, 4299) + "_7";
    // 4299 sevens, an underscore and one more seven make 4301 characters but 4300 digits, which is
    // just within the limit.
    OwnedRef g = S(grouped);
    EXPECT_TRUE(construct(ctx().int_type, V({g.get()})).ok());
}

TEST_F(IntConstructTest, ClassChecks) {
    OwnedRef one = I(1);
    // int_slot_new is called directly because construct() would look up bool's own slot and never
    // reach this check. bool is a subclass of int, so a subtype test alone would let it through.
    FuncArgs args = call_args_from_vec(V({one.get()}));
    EXPECT_EQ(show(int_slot_new(vm(), ctx().bool_type, args)),
              "!TypeError: int.__new__(bool) is not safe, use bool.__new__()");
    // float does not derive from int, so the core refuses it before producing a value, although
    // the argument 1 would convert.
    EXPECT_EQ(show(int_new_core(vm(), ctx().float_type, one.get(), nullptr)),
              "!TypeError: 'float' is not a subtype of 'int'");
}

TEST_F(IntConstructTest, FloatForms) {
    OwnedRef x = new_float(2.5);
    // Pointer equality: an exact float is returned unchanged, as int() does with an exact int.
    EXPECT_EQ(construct(ctx().float_type, V({x.get()})).value(), x.get());
    EXPECT_EQ(show(construct(ctx().float_type, {})), "float 0.0");
    // " 1_000.5\n" loses its outer white space and the underscore and reads as 1000.5. Digits may
    // come from any script, but the point must be the ASCII one: Arabic-Indic digits around "."
    // and "e" give 1.5e2 = 150.0, while a fullwidth full stop fails. Text of white space only is
    // an error too, quoted unstripped as '  '.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {" 1_000.5\n", "float 1000.5"},
        {"-inf", "float -inf"},
        {"abc", "!ValueError: could not convert string to float: 'abc'"},
        {"1__0", "!ValueError: could not convert string to float: '1__0'"},
        // White space and decimal digits of any script read as for int().
        {"\xe3\x80\x80 1.5\xc2\xa0\xe2\x80\xa8", "float 1.5"},  // U+3000, U+00A0, U+2028
        {"\x0b-2\x0b", "float -2.0"},
        {"\xc2\x85" "2\xe1\x9a\x80", "float 2.0"},                   // U+0085, U+1680
        {"\xd9\xa1\xd9\xa2\xd9\xa3", "float 123.0"},                // Arabic-Indic 123
        {"\xd9\xa1.\xd9\xa5" "e\xd9\xa2", "float 150.0"},            // 1.5e2
        {"\xef\xbc\x91_\xef\xbc\x92", "float 12.0"},                 // fullwidth 1_2
        {"1.5\xc3\xa9", "!ValueError: could not convert string to float: '1.5\xc3\xa9'"},
        {"\xef\xbc\x91\xef\xbc\x8e\xef\xbc\x95",                    // fullwidth full stop
         "!ValueError: could not convert string to float: '\xef\xbc\x91\xef\xbc\x8e\xef\xbc\x95'"},
        {"\x1c" "1.5\x1f", "!ValueError: could not convert string to float: '\\x1c1.5\\x1f'"},
        {"  ", "!ValueError: could not convert string to float: '  '"},
    };
    for (const Case& c : cases) {
        OwnedRef s = S(c.text);
        EXPECT_EQ(show(construct(ctx().float_type, V({s.get()}))), c.expected) << c.text;
    }
    OwnedRef b = new_bytes("2.5");
    EXPECT_EQ(show(construct(ctx().float_type, V({b.get()}))), "float 2.5");
    // Bytes are parsed like text, but an error quotes them in bytes form, b'x'.
    OwnedRef bad = new_bytes("x");
    EXPECT_EQ(show(construct(ctx().float_type, V({bad.get()}))),
              "!ValueError: could not convert string to float: b'x'");
    EXPECT_EQ(show(construct(ctx().float_type, V({ctx().none_value}))),
              "!TypeError: float() argument must be a string or a real number, not 'NoneType'");
    OwnedRef seven = I(7);
    EXPECT_EQ(show(construct(ctx().float_type, V({seven.get()}))), "float 7.0");
}

TEST_F(IntConstructTest, BoolForms) {
    // These checks compare pointers: bool() has to return the context's own true and false
    // objects, not new ones. Without an argument the result is false.
    EXPECT_EQ(construct(ctx().bool_type, {}).value(), ctx().false_value);
    EXPECT_EQ(construct(ctx().bool_type, V({ctx().true_value})).value(), ctx().true_value);
    // One falsy number, one non-empty and one empty string: the result follows the argument's
    // truth value, and the text itself is not parsed.
    OwnedRef zero = new_float(0.0), a = S("a"), empty = S("");
    EXPECT_EQ(construct(ctx().bool_type, V({zero.get()})).value(), ctx().false_value);
    EXPECT_EQ(construct(ctx().bool_type, V({a.get()})).value(), ctx().true_value);
    EXPECT_EQ(construct(ctx().bool_type, V({empty.get()})).value(), ctx().false_value);
}

TEST_F(IntConstructTest, SubclassInstancesCarryTheValue) {
    // A copy of int's slot record, so the new class gets int's tp_new while the rename below
    // leaves int's own record unchanged.
    TypeSlotRecord rec = type_payload(ctx().int_type)->slots;
    rec.name = "MyInt";
    ObjectHeader* my = create_static_class(ctx(), ctx().int_type, rec);
    OwnedRef s = S("42");
    // The slot is int's, but it receives my as the class to build.
    ObjResult r = construct(my, V({s.get()}));
    ASSERT_TRUE(r.ok());
    // The result must be of the requested class. Returning the parsed plain int would satisfy the
    // value check below but fail here.
    EXPECT_EQ(r.value()->type_obj(), my);
    EXPECT_EQ(int_value(r.value()), BigInt(42));
    // Its exact-int copy is a plain int.
    OwnedRef exact = int_as_exact(r.value());
    EXPECT_EQ(exact->type_obj(), ctx().int_type);
}

}  // namespace
}  // namespace dz
