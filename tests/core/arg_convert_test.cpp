// The argument conversions shared by native modules.
#include "runtime/protocol/arg_convert.h"

#include <gtest/gtest.h>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "tests/core/type_test_util.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"

namespace dz {
namespace {

using testing::Attrs;
using testing::make_class;
using testing::make_fn;

// The fixture adds two helpers to the shared type-test base: one turns any conversion result into
// a single string, so that one comparison checks both the exception class and its message, and the
// other builds objects that are file descriptors only through a method.
class ArgConvertTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;

    // "<class name>: <message>" of a failed result, "ok" on success.
    template <class R>
    std::string outcome(R&& r) {
        // The success test comes first because err() is read only from a failed result. As "ok"
        // matches no expected error text, a conversion that wrongly succeeds shows up as a plain
        // mismatch.
        if (r.ok()) return "ok";
        return type_short_name(r.err()->type_obj()) + ": " + testing::err_text(vm, r.err());
    }
    // An instance of a class whose fileno() returns `result`.
    OwnedRef with_fileno(OwnedRef result) {
        // The lambda holds the result through a shared pointer, so a copy of the callable shares
        // the one reference, and each call hands out a clone while the original stays in place for
        // the next call.
        auto shared = std::make_shared<OwnedRef>(std::move(result));
        OwnedRef fn = make_fn([shared](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            return shared->clone();
        });
        OwnedRef cls = make_class(vm, "F", {}, Attrs{{"fileno", std::move(fn)}});
        return call_no_args(vm, cls.get()).take();
    }
};

TEST_F(ArgConvertTest, IntAndStr) {
    auto i = int_arg_convert(vm, int_from_i64(INT64_MIN).get());
    ASSERT_TRUE(i.ok());
    EXPECT_EQ(i.value(), INT64_MIN);
    EXPECT_EQ(outcome(int_arg_convert(vm, new_float(1.0).get())), "TypeError: Expected type 'int' but 'float' found.");
    // The text is 2^63, one more than INT64_MAX, which no int64_t can carry, so the object is made
    // by calling the int class on its digits.
    OwnedRef big = call_one_arg(vm, ctx.int_type, new_str("9223372036854775808").get()).take();
    EXPECT_EQ(outcome(int_arg_convert(vm, big.get())), "OverflowError: Python int too large to convert to type 'i64'");

    auto s = string_from_str_arg(vm, new_str("h\xc3\xa9").get());
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value(), "h\xc3\xa9");
    EXPECT_EQ(outcome(string_from_str_arg(vm, new_bytes("x").get())),
              "TypeError: Expected type 'str' but 'bytes' found.");
    // The bytes ED A0 80 encode U+D800, a lone surrogate that WTF-8 allows and UTF-8 does not. The
    // object is a real str whose payload cannot be converted, which is why the message names 'str'
    // on both sides.
    OwnedRef lone = str_object_from_wtf8("a\xed\xa0\x80");
    EXPECT_EQ(outcome(string_from_str_arg(vm, lone.get())),
              "RuntimeError: Expected payload 'str' but 'str' found.");
}

TEST_F(ArgConvertTest, CString) {
    auto e = text_or_bytes_to_cstring(vm, new_str("").get());
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.value().size(), 0u);
    EXPECT_EQ(e.value().c_str()[0], '\0');
    auto b = text_or_bytes_to_cstring(vm, new_bytes("ab").get());
    ASSERT_TRUE(b.ok());
    EXPECT_STREQ(b.value().c_str(), "ab");
    // The explicit length 3 keeps the zero byte: a std::string built from the bare literal would
    // stop there and hold just "a", which has nothing to refuse.
    EXPECT_EQ(outcome(text_or_bytes_to_cstring(vm, new_str(std::string("a\0b", 3)).get())),
              "ValueError: embedded null character");
    EXPECT_EQ(outcome(text_or_bytes_to_cstring(vm, new_bytes(std::string("a\0b", 3)).get())),
              "ValueError: embedded null character");
    EXPECT_EQ(outcome(text_or_bytes_to_cstring(vm, int_from_i64(1).get())),
              "TypeError: expected str or bytes, not int");
}

TEST_F(ArgConvertTest, FileDescriptor) {
    // Zero is a valid descriptor, the lowest one, and must not be taken for an absent or failed
    // value.
    auto z = fd_from_object(vm, int_from_i64(0).get());
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z.value(), 0);
    auto f = fd_from_object(vm, with_fileno(int_from_i64(7)).get());
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.value(), 7);
    // The result of fileno() has to be an int already; a str of digits is not parsed.
    EXPECT_EQ(outcome(fd_from_object(vm, with_fileno(new_str("3")).get())),
              "TypeError: fileno() returned a non-integer");
    EXPECT_EQ(outcome(fd_from_object(vm, with_fileno(int_from_i64(-2)).get())),
              "ValueError: file descriptor cannot be a negative integer (-2)");
    EXPECT_EQ(outcome(fd_from_object(vm, int_from_i64(-1).get())),
              "ValueError: file descriptor cannot be a negative integer (-1)");
    // 1 << 31 is 2147483648, one above the largest 32-bit int, so it fits the 64-bit step but not
    // a descriptor. The cast comes before the shift so that the shift is done in 64 bits.
    EXPECT_EQ(outcome(fd_from_object(vm, int_from_i64(int64_t(1) << 31).get())),
              "OverflowError: Python int too large to convert to type 'i32'");
    EXPECT_EQ(outcome(fd_from_object(vm, new_float(1.0).get())),
              "TypeError: argument must be an int, or have a fileno() method.");
}

TEST_F(ArgConvertTest, AsciiBufferAndTextOrBuffer) {
    TextOrBufferArg a;
    EXPECT_EQ(outcome(ascii_buffer_arg(vm, new_str("caf\xc3\xa9").get(), a)),
              "ValueError: string argument should contain only ASCII characters");
    ASSERT_TRUE(ascii_buffer_arg(vm, new_str("abc").get(), a).ok());
    EXPECT_EQ(a.bytes(), "abc");
    // str() tells the two kinds of argument apart: it is set after a str and null after a
    // bytearray, even though the same `a` is filled again and again.
    EXPECT_NE(a.str(), nullptr);
    // Only a str is checked for ASCII: bytes above 127 pass.
    ASSERT_TRUE(ascii_buffer_arg(vm, new_bytes("\xff\x80").get(), a).ok());
    EXPECT_EQ(a.bytes(), "\xff\x80");
    OwnedRef ba = new_bytearray("xyz");
    ASSERT_TRUE(ascii_buffer_arg(vm, ba.get(), a).ok());
    EXPECT_EQ(a.bytes(), "xyz");
    EXPECT_EQ(a.str(), nullptr);
    EXPECT_EQ(outcome(ascii_buffer_arg(vm, int_from_i64(1).get(), a)),
              "TypeError: a bytes-like object is required, not 'int'");
    // A str keeps its WTF-8 bytes in the general form.
    TextOrBufferArg t;
    // ED B2 80 is the lone surrogate U+DC80. The str is a temporary that ends with this statement,
    // so the bytes read next must not depend on the caller's reference.
    ASSERT_TRUE(t.fill(vm, str_object_from_wtf8("\xed\xb2\x80").get()).ok());
    EXPECT_EQ(t.bytes(), "\xed\xb2\x80");
}

TEST_F(ArgConvertTest, ComplexAndSequenceLength) {
    auto c = complex_arg_convert(vm, int_from_i64(3).get());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value().re, 3.0);
    EXPECT_EQ(c.value().im, 0.0);
    EXPECT_EQ(outcome(complex_arg_convert(vm, new_str("1").get())), "TypeError: must be real number, not str");

    auto n = sequence_length(vm, new_str("abc").get());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.value(), 3);
    // A dict does have a length, so it is refused for not being a sequence, while an int is
    // refused for having no length at all.
    EXPECT_EQ(outcome(sequence_length(vm, new_dict_object().get())), "TypeError: dict is not a sequence");
    EXPECT_EQ(outcome(sequence_length(vm, int_from_i64(1).get())),
              "TypeError: object of type 'int' has no len()");
}

TEST_F(ArgConvertTest, NoneAsAbsent) {
    EXPECT_FALSE(none_as_absent_ref(vm, OwnedRef::borrow(ctx.none_value)));
    OwnedRef one = int_from_i64(1);
    // Anything but None passes through as the same object, so identity is compared and not value.
    EXPECT_EQ(none_as_absent_ref(vm, one.clone()).get(), one.get());
}

// The call slots are read from the class; an object without one is refused
// with the class named. A name key carries the same hash as the str.
TEST_F(ArgConvertTest, CallSlotsAndTextKeys) {
    CallResult<CallSlots> type_slots = get_call_slot(vm, ctx.int_type);
    ASSERT_TRUE(type_slots.ok());
    EXPECT_EQ(type_slots.value().callable, ctx.int_type);
    EXPECT_NE(type_slots.value().call, nullptr);
    OwnedRef seven = int_from_i64(7);
    EXPECT_EQ(outcome(get_call_slot(vm, seven.get())), "TypeError: 'int' object is not callable");

    OwnedRef name = new_str("spam");
    TextKey k = make_text_key("spam");
    EXPECT_EQ(k.text, "spam");
    // Equal hashes let a key made from plain text find an entry stored under the str object.
    EXPECT_EQ(k.hash, str_hash(name.get()));
}

}  // namespace
}  // namespace dz
