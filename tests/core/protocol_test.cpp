// The generic object protocol: comparison with reflected operands and the
// identity fallback, the nesting guard, truth, hashing, item access with
// index conversion, isinstance / issubclass, method calls by name and
// downcasts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"
#include "types/numbers/int.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

using testing::Attrs;

using testing::make_class;
using testing::make_fn;
using testing::native_class;

// The message of a failed result ("<no error>" on success).
template <class R>
std::string err_of(R&& r) {
    if (r.ok()) return "<no error>";
    return testing::err_text(*current_vm(), r.err());
}

class ProtocolTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;
    // Returns a std::string with its own copy of the text, because the result r, taken by value,
    // ends with this call.
    std::string text(ObjResult r) {
        if (r.is_err()) return "error: " + err_of(r);
        return std::string(as_wtf8(r.value()));
    }
};

// Comparison slots that record which side answered.
std::string g_log;
// Slots are plain function pointers and cannot capture anything, so the calls are recorded in the
// global g_log as a side letter and the operator's number. A test must clear the log before a
// comparison whose calls it wants to check. This one declines, so the search for an answer goes
// on.
ObjResult answer_left(VirtualMachine& vm, ObjectHeader*, ObjectHeader*, PyComparisonOp op) {
    g_log += "L" + std::to_string(int(op));
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
// Gives a definite True, which ends the comparison; an entry from the other side after an "R"
// would mean that the dispatch went on too long.
ObjResult answer_right(VirtualMachine& vm, ObjectHeader*, ObjectHeader*, PyComparisonOp op) {
    g_log += "R" + std::to_string(int(op));
    return OwnedRef::borrow(vm.ctx->true_value);
}
// Returns an int instead of a bool, which a comparison slot may do. The caller that needs a bool
// has to test its truth.
ObjResult answer_int(VirtualMachine&, ObjectHeader*, ObjectHeader*, PyComparisonOp) {
    return int_from_i64(0);
}

TEST_F(ProtocolTest, ComparisonOrderAndFallbacks) {
    TypeSlotRecord base_rec;
    // BASETYPE allows subclassing; Sub is derived from this class just below.
    base_rec.flags = tpflags::BASETYPE;
    base_rec.tp_richcompare = &answer_left;
    OwnedRef base = native_class("Base", base_rec);
    TypeSlotRecord sub_rec;
    sub_rec.tp_richcompare = &answer_right;
    OwnedRef sub = native_class("Sub", sub_rec, base.get());
    OwnedRef a = alloc_plain_instance(base.clone());
    OwnedRef b = alloc_plain_instance(sub.clone());

    // A proper subclass on the right answers first with the reflected op.
    g_log.clear();
    // The test asks a < b, and b's class is a proper subclass of a's, so b is asked first with the
    // mirrored operator. Less becomes Greater, number 4, and the log reads "R4". The answer is
    // final, so no "L" entry follows.
    ObjResult r = object_rich_compare(vm, a.get(), b.get(), PyComparisonOp::Less);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), ctx.true_value);
    EXPECT_EQ(g_log, "R4");

    // Same class, both decline: == and != fall back to identity; < fails.
    OwnedRef a2 = alloc_plain_instance(base.clone());
    g_log.clear();
    // Neither operand's class is a subclass of the other's, so the left slot runs first and then
    // the slot again with the operands swapped. Equality mirrors to itself, number 2, giving
    // "L2L2". Both decline, and identity decides: two objects, so False.
    ObjResult eq = object_rich_compare(vm, a.get(), a2.get(), PyComparisonOp::Equal);
    EXPECT_EQ(eq.value(), ctx.false_value);
    EXPECT_EQ(g_log, "L2L2");
    ObjResult ne = object_rich_compare(vm, a.get(), a.get(), PyComparisonOp::NotEqual);
    EXPECT_EQ(ne.value(), ctx.false_value);
    ObjResult lt = object_rich_compare(vm, a.get(), a2.get(), PyComparisonOp::Less);
    EXPECT_EQ(err_of(lt), "'<' not supported between instances of 'Base' and 'Base'");

    // A non-bool result goes through truth testing.
    TypeSlotRecord int_rec;
    // The slot returns 0 for any pair. The first call gets false from the truth of that 0; the
    // second compares z1 with itself and gets true, which is possible only because identity is
    // checked before the slot.
    int_rec.tp_richcompare = &answer_int;
    OwnedRef zc = native_class("Zero", int_rec);
    OwnedRef z1 = alloc_plain_instance(zc.clone()), z2 = alloc_plain_instance(zc.clone());
    CallResult<bool> e = objects_equal(vm, z1.get(), z2.get());
    ASSERT_TRUE(e.ok());
    EXPECT_FALSE(e.value());
    EXPECT_TRUE(objects_equal(vm, z1.get(), z1.get()).value());  // identity, no call
}

TEST_F(ProtocolTest, NestingGuardLimits) {
    OwnedRef o = alloc_plain_instance(OwnedRef::borrow(ctx.object_type));
    // Setting the counter stands in for 1499 real nested calls. One more level still fits under
    // the limit of 1500, and the counter must be back at 1499 afterwards, or each successful call
    // would use up part of the allowance.
    vm.native_nesting = 1499;
    EXPECT_TRUE(object_repr(vm, o.get()).ok());
    EXPECT_EQ(vm.native_nesting, 1499u);
    vm.native_nesting = 1500;
    ObjResult r = object_repr(vm, o.get());
    EXPECT_EQ(err_of(r), "maximum recursion depth exceeded while getting the repr of an object");
    EXPECT_TRUE(exception_matches(r.err(), ctx.exc_RecursionError));
    CallResult<int64_t> h = object_hash(vm, o.get());
    EXPECT_EQ(err_of(h), "maximum recursion depth exceeded while hashing");
    // The guard comes before any shortcut for identical operands: comparing o with itself still
    // fails at the limit. Each kind of operation adds its own ending to the message.
    ObjResult c = object_rich_compare(vm, o.get(), o.get(), PyComparisonOp::Equal);
    EXPECT_EQ(err_of(c), "maximum recursion depth exceeded in comparison");
    // The refused calls must leave the counter alone. A refusal that counted itself without
    // undoing it would move the counter past 1500 for good.
    EXPECT_EQ(vm.native_nesting, 1500u);
    // The value was set by hand, so no returning call will lower it again; it has to be put back
    // here.
    vm.native_nesting = 0;
}

TEST_F(ProtocolTest, ObjectDefaults) {
    OwnedRef o = alloc_plain_instance(OwnedRef::borrow(ctx.object_type));
    std::string repr = text(object_repr(vm, o.get()));
    // The address printed is that of the object header, in lower-case hex with the 0x prefix. The
    // str check below expects the same text, since object has no separate str form.
    EXPECT_EQ(repr, fmt::format("<object object at {:#x}>", reinterpret_cast<uintptr_t>(o.get())));
    EXPECT_EQ(text(object_str(vm, o.get())), repr);
    CallResult<int64_t> h1 = object_hash(vm, o.get());
    ASSERT_TRUE(h1.ok());
    // Only stability is checked: two calls on the same live object must agree. The value itself is
    // left open.
    EXPECT_EQ(h1.value(), object_hash(vm, o.get()).value());
    EXPECT_TRUE(object_is_true(vm, o.get()).value());

    // A heap class's instance shows module and qualified name.
    OwnedRef cls = make_class(vm, "Point", {});
    OwnedRef p = alloc_plain_instance(cls.clone());
    std::string pr = text(object_repr(vm, p.get()));
    // The module part of the text is left open, so the test checks only the opening bracket and
    // the part from the class name up to the start of the address.
    EXPECT_EQ(pr.rfind("<", 0), 0u);
    EXPECT_NE(pr.find("Point object at 0x"), std::string::npos) << pr;
}

TEST_F(ProtocolTest, Singletons) {
    EXPECT_EQ(text(object_repr(vm, ctx.none_value)), "None");
    // This is a pointer comparison: the repr of None must be the shared name object and not a new
    // string with equal text.
    EXPECT_EQ(object_repr(vm, ctx.none_value).value(), ctx.names.None);
    EXPECT_EQ(text(object_repr(vm, ctx.not_implemented_value)), "NotImplemented");
    EXPECT_EQ(text(object_repr(vm, ctx.ellipsis_value)), "Ellipsis");
    EXPECT_EQ(text(object_repr(vm, ctx.no_default_value)), "typing.NoDefault");
    // The expected hash is a fixed number, so it cannot depend on where None is placed in memory.
    // It is larger than a signed 32-bit integer can hold, which the int64_t result allows for.
    EXPECT_EQ(object_hash(vm, ctx.none_value).value(), 4238894112);
    EXPECT_FALSE(object_is_true(vm, ctx.none_value).value());
    EXPECT_TRUE(object_is_true(vm, ctx.ellipsis_value).value());
    // Asking for the truth of NotImplemented is an error and not true or false. That keeps a
    // declined comparison from being taken for an answer by code that only tests it.
    CallResult<bool> ni = object_is_true(vm, ctx.not_implemented_value);
    EXPECT_EQ(err_of(ni), "NotImplemented should not be used in a boolean context");

    OwnedRef zero = int_from_i64(0);
    EXPECT_TRUE(objects_equal(vm, ctx.none_value, ctx.none_value).value());
    EXPECT_FALSE(objects_equal(vm, ctx.none_value, zero.get()).value());
    ObjResult lt = object_rich_compare(vm, ctx.none_value, ctx.none_value, PyComparisonOp::Less);
    EXPECT_EQ(err_of(lt), "'<' not supported between instances of 'NoneType' and 'NoneType'");

    // The result is the bare name, "NoDefault", while the repr above is "typing.NoDefault". The
    // last argument is the type that the object must have; the int passed with the ellipsis type
    // below is refused for that reason.
    EXPECT_EQ(text(singleton_reduce(vm, ctx.no_default_value, ctx.typing_NoDefaultType_type)), "NoDefault");
    EXPECT_EQ(text(singleton_reduce(vm, ctx.not_implemented_value, ctx.NotImplementedType_type)),
              "NotImplemented");
    EXPECT_EQ(err_of(singleton_reduce(vm, zero.get(), ctx.ellipsis_type)),
              "Expected type 'ellipsis' but 'int' found.");
}

// A class with only a sequence item slot that echoes its index.
ObjResult echo_item(VirtualMachine&, ObjectHeader*, int64_t i) { return int_from_i64(i); }
CallResult<int64_t> len_zero(VirtualMachine&, ObjectHeader*) { return int64_t(0); }

TEST_F(ProtocolTest, ItemAccessAndIndexConversion) {
    // The record fills in sequence slots only and no mapping slot, so get_item_obj has to turn the
    // key into an integer index before it can reach sq_item.
    TypeSlotRecord rec;
    rec.as_sequence.sq_item = &echo_item;
    rec.as_sequence.sq_length = &len_zero;
    OwnedRef seq_cls = native_class("Seq", rec);
    OwnedRef s = alloc_plain_instance(seq_cls.clone());
    OwnedRef seven = int_from_i64(7);
    // The sequence reports length 0, yet index 7 arrives at the slot unchanged. The protocol layer
    // makes no bounds check for a non-negative index; that is the slot's own duty.
    ObjResult r = get_item_obj(vm, s.get(), seven.get());
    ASSERT_TRUE(r.ok());
    int64_t v = 0;
    ASSERT_TRUE(int_to_i64(r.value(), v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(object_is_true(vm, s.get()).value());  // length 0

    OwnedRef key = new_str("k");
    EXPECT_EQ(err_of(get_item_obj(vm, s.get(), key.get())),
              "'str' object cannot be interpreted as an integer");
    // A native class is named by its full dotted name.
    OwnedRef dotted_cls = native_class("pkg.Thing", TypeSlotRecord{});
    OwnedRef dotted = alloc_plain_instance(dotted_cls.clone());
    EXPECT_EQ(err_of(get_item_obj(vm, s.get(), dotted.get())),
              "'pkg.Thing' object cannot be interpreted as an integer");
    // 2**31 is 2147483648, one more than a signed 32-bit index can hold. The conversion must
    // report this and not cut the value down to a wrong index.
    OwnedRef big = int_from_i64(int64_t(1) << 31);
    EXPECT_EQ(err_of(get_item_obj(vm, s.get(), big.get())),
              "Python int too large to convert to type 'ssize_t'");
    EXPECT_EQ(err_of(get_item_obj(vm, seven.get(), seven.get())), "'int' object is not subscriptable");
    EXPECT_EQ(err_of(set_item(vm, seven.get(), seven.get(), seven.get())),
              "'int' object does not support item assignment");
    EXPECT_EQ(err_of(sequence_get_item(vm, seven.get(), 0)), "'int' object does not support indexing");
    EXPECT_EQ(err_of(require_mapping(vm, seven.get())), "int is not a mapping object");

    // A missing key of an exact dict: KeyError carrying the key itself.
    OwnedRef d = new_dict_object();
    // The key is itself a tuple to catch unpacking: the KeyError must carry (1, 2) as its single
    // argument and not the two arguments 1 and 2. The pointer comparison below checks that it is
    // the same key object.
    OwnedRef tkey = new_tuple_pair(int_from_i64(1), int_from_i64(2));
    ObjResult miss = get_item_obj(vm, d.get(), tkey.get());
    ASSERT_TRUE(miss.is_err());
    EXPECT_TRUE(exception_matches(miss.err(), ctx.exc_KeyError));
    OwnedRef args = exception_args(miss.err());
    EXPECT_EQ(tuple_item(args.get(), 0), tkey.get());
    ASSERT_TRUE(set_item(vm, d.get(), tkey.get(), seven.get()).ok());
    EXPECT_EQ(get_item_obj(vm, d.get(), tkey.get()).value(), seven.get());
    // A missing key is no error here: the result is ok with an empty value. Callers must therefore
    // test the value as well as the result.
    ObjResult opt = mapping_get_opt(vm, d.get(), key.get());
    EXPECT_TRUE(opt.ok() && !opt.value());

    // __index__ conversions: bool is an int payload; others without the slot fail.
    ObjResult bi = number_index_opt(vm, ctx.true_value);
    ASSERT_TRUE(bi.ok());
    EXPECT_EQ(bi.value()->type_obj(), ctx.int_type);
    EXPECT_EQ(err_of(to_index_int(vm, key.get())), "'str' object cannot be interpreted as an integer");
    // The lower limit itself still converts: -(2**31) is INT32_MIN. The 1 is widened to 64 bits
    // before the shift, which keeps 2**31 and its negation within range.
    CallResult<int32_t> neg = to_isize_index(vm, int_from_i64(-(int64_t(1) << 31)).get());
    EXPECT_EQ(neg.value(), INT32_MIN);
}

TEST_F(ProtocolTest, IntFromText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Naming Case in the first entry settles the element type for the others. The escaped bytes
    // are UTF-8 text: around -7 they are dropped like the spaces around 12, and alone they are
    // read as the digit 3. Empty text is an error and not zero.
    for (Case c : {Case{"  12 ", "12"}, {"\xe2\x80\x83-7\xc2\xa0", "-7"}, {"\xd9\xa3", "3"},
                   {"1_000", "1000"}, {"x", "error: invalid literal for int() with base 10: 'x'"},
                   {"", "error: invalid literal for int() with base 10: ''"}}) {
        SCOPED_TRACE(c.in);
        OwnedRef s = new_str(c.in);
        ObjResult r = int_from_str_object(vm, s.get());
        std::string got;
        if (r.is_err()) {
            got = "error: " + err_of(r);
        } else {
            got = int_value(r.value()).to_string();
        }
        EXPECT_EQ(got, c.out);
    }
}

// Every int of exactly the limit's number of digits converts; one more
// digit is refused.
TEST_F(ProtocolTest, DigitLimitCountsDigitsExactly) {
    // The values sit on both sides of the limit but all need 14285 bits: 2**14284 and 10**4300 - 1
    // have 4300 digits, 10**4300 has 4301. A check that goes by bit length alone could not tell
    // them apart.
    BigInt two_pow, ten_pow, nines;
    double f;
    bool is_float;
    ASSERT_TRUE(lshift(BigInt(1), BigInt(14284), two_pow).ok());  // 4300 digits
    // f and is_float are further outputs of pow that this test does not read; the integer result
    // arrives in ten_pow.
    ASSERT_TRUE(pow(BigInt(10), BigInt(4300), ten_pow, f, is_float).ok());  // 4301 digits
    nines = sub(ten_pow, BigInt(1));  // 4300 digits
    for (auto* v : {&two_pow, &nines}) {
        OwnedRef o = new_int_object(*v);
        EXPECT_EQ(err_of(int_max_str_digits_check_obj(vm, o.get())), "<no error>");
    }
    OwnedRef big = new_int_object(ten_pow);
    EXPECT_EQ(err_of(int_max_str_digits_check_obj(vm, big.get())),
              "Exceeds the limit (4300 digits) for integer string conversion; use "
              "sys.set_int_max_str_digits() to increase the limit");
}

TEST_F(ProtocolTest, IsinstanceAndIssubclass) {
    OwnedRef a = make_class(vm, "A", {});
    OwnedRef b = make_class(vm, "B", {a.get()});
    OwnedRef bi = alloc_plain_instance(b.clone());
    EXPECT_TRUE(object_isinstance(vm, bi.get(), a.get()).value());
    EXPECT_TRUE(object_issubclass(vm, b.get(), a.get()).value());
    EXPECT_FALSE(object_issubclass(vm, a.get(), b.get()).value());
    EXPECT_TRUE(object_issubclass(vm, a.get(), a.get()).value());
    // An empty tuple offers nothing to match, so the answer is False and not an error.
    EXPECT_FALSE(object_issubclass(vm, a.get(), ctx.empty_tuple).value());
    // A tuple matches if one of its entries does. int fails for both questions and A succeeds, so
    // the search has to go on past the first entry.
    OwnedRef tup = testing::tuple_of({ctx.int_type, a.get()});
    EXPECT_TRUE(object_isinstance(vm, bi.get(), tup.get()).value());
    EXPECT_TRUE(object_issubclass(vm, b.get(), tup.get()).value());

    OwnedRef five = int_from_i64(5);
    EXPECT_EQ(err_of(object_issubclass(vm, five.get(), a.get())), "issubclass() arg 1 must be a class");
    EXPECT_EQ(err_of(object_issubclass(vm, a.get(), five.get())),
              "issubclass() arg 2 must be a class, a tuple of classes, or a union");
    EXPECT_EQ(err_of(object_isinstance(vm, bi.get(), five.get())),
              "isinstance() arg 2 must be a type, a tuple of types, or a union");

    // A tuple nested deeper than the guard allows.
    OwnedRef nest = testing::tuple_of({a.get()});
    // Each pass wraps the previous tuple in a new one, so the class ends up 1601 tuples deep,
    // beyond the guard's 1500. The check descends one level per tuple and must stop with an error
    // before it uses up the native stack.
    for (int i = 0; i < 1600; ++i) nest = testing::tuple_of({nest.get()});
    EXPECT_EQ(err_of(object_issubclass(vm, ctx.int_type, nest.get())),
              "maximum recursion depth exceeded in __subclasscheck__");
    // All the levels entered on the way down must be left again when the error comes back up, or
    // later calls would start with less room.
    EXPECT_EQ(vm.native_nesting, 0u);
}

TEST_F(ProtocolTest, MethodCallsByName) {
    int calls = 0;
    // Returning the argument count shows what the caller passed: 1 means that self was added and
    // nothing else. The lambda holds calls by reference, so that variable must outlive each call
    // of the function.
    OwnedRef fn = make_fn([&](VirtualMachine& v, std::vector<ObjectHeader*>& args) -> ObjResult {
        ++calls;
        return int_from_i64(int64_t(args.size()));
    });
    OwnedRef cls = make_class(vm, "WithFlush", {}, Attrs{{"flush", fn.clone()}});
    OwnedRef o = alloc_plain_instance(cls.clone());
    ObjResult r = call_method0(vm, o.get(), "flush");
    ASSERT_TRUE(r.ok()) << err_of(r);
    EXPECT_EQ(calls, 1);
    int64_t n = 0;
    ASSERT_TRUE(int_to_i64(r.value(), n));
    EXPECT_EQ(n, 1);  // self only
    ObjResult missing = call_method0(vm, o.get(), "nope");
    EXPECT_TRUE(missing.is_err() && exception_matches(missing.err(), ctx.exc_AttributeError));

    // The lookup gives back the function and the object to bind as separate parts. That is why the
    // call below passes no arguments, a null pointer and a count of 0, and still reaches the
    // function with self.
    CallResult<SpecialMethod> m = lookup_special_method_ex(vm, o.get(), intern_str("flush"), true);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value().self.get(), o.get());
    ASSERT_TRUE(call_special_method(vm, m.value(), nullptr, 0).ok());
    EXPECT_EQ(calls, 2);
}

TEST_F(ProtocolTest, DowncastsAndExceptionConstructors) {
    OwnedRef d = new_dict_object();
    EXPECT_EQ(err_of(downcast_tuple(vm, d.get())), "Expected type 'tuple' but 'dict' found.");
    EXPECT_TRUE(downcast_dict(vm, d.get()).ok());
    EXPECT_TRUE(downcast_tuple(vm, ctx.empty_tuple).ok());
    OwnedRef exc = new_simple_exception(ctx.exc_ValueError, OwnedRef::borrow(ctx.empty_tuple));
    EXPECT_TRUE(downcast_base_exception(vm, exc.get()).ok());
    VoidResult pm = downcast_tuple_payload(vm, d.get());
    EXPECT_EQ(err_of(pm), "Expected type 'tuple' but 'dict' found.");
    // A payload mismatch is a RuntimeError and says "payload", unlike the "Expected type" wording
    // of a failed downcast.
    PyErr mismatch = new_payload_mismatch_error(vm, ctx.tuple_type, d.get());
    EXPECT_TRUE(exception_matches(mismatch.get(), ctx.exc_RuntimeError));
    EXPECT_EQ(testing::err_text(vm, mismatch.get()), "Expected payload 'tuple' but 'dict' found.");
    EXPECT_EQ(testing::err_text(vm, new_not_subtype_error(vm, ctx.int_type, ctx.exc_BaseException).get()),
              "'int' is not a subtype of 'BaseException'");

    OwnedRef msg = new_str("boom");
    ObjectHeader* args[] = {msg.get()};
    ObjResult e = new_exception_of_type(vm, ctx.exc_OSError, args, 1);
    ASSERT_TRUE(e.ok());
    // The type is compared exactly, so an instance of a subclass of OSError would not pass.
    EXPECT_EQ(e.value()->type_obj(), ctx.exc_OSError);
}

TEST_F(ProtocolTest, ExceptionReprAndStr) {
    OwnedRef x = new_str("x");
    OwnedRef one = int_from_i64(1);
    struct Case {
        ObjectHeader* cls;
        std::vector<ObjectHeader*> args;
        const char* repr;
        const char* str;
    };
    // The str form depends on the number of arguments: none gives empty text, one gives that
    // argument's own str, and several give the whole tuple. KeyError differs for a single argument
    // and shows its repr, with quotes. The rows hold raw pointers, so x and one must outlive the
    // table.
    std::vector<Case> cases = {
        {ctx.exc_ValueError, {}, "ValueError()", ""},
        {ctx.exc_ValueError, {x.get()}, "ValueError('x')", "x"},
        {ctx.exc_TypeError, {x.get(), one.get()}, "TypeError('x', 1)", "('x', 1)"},
        {ctx.exc_KeyError, {x.get()}, "KeyError('x')", "'x'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.repr);
        OwnedRef e = new_simple_exception(c.cls, testing::tuple_of(c.args));
        EXPECT_EQ(text(object_repr(vm, e.get())), c.repr);
        EXPECT_EQ(text(object_str(vm, e.get())), c.str);
    }
}

}  // namespace
}  // namespace dz
