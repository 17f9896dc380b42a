// range and slice: length and item arithmetic with negative steps and huge
// bounds, slicing, membership, equality and hash, repr, the iterator choice,
// range iterators near the 32-bit limits, and slice.indices.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/containers/range.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

using testing_support::call;
using testing_support::describe_error;
using testing_support::num;
using testing_support::str;

// Takes the number as decimal text because several tests need values such as 10**30, which no
// 64-bit literal can hold. Pass plain decimal digits with an optional minus sign; the parse result
// is not looked at.
OwnedRef big(const char* decimal) {
    BigInt v;
    IntParse p = int_from_text(decimal, 10, 0, v);
    (void)p;
    return new_int_object(std::move(v));
}

class RangeTest : public ::testing::Test {
protected:
    RangeTest() { testing::ensure_core_classes_ready(); }
    ScopedTestVm tvm_;
    // Refers into tvm_, so tvm_ must be declared first: members are built in the order of their
    // declaration.
    VirtualMachine& vm = tvm_.vm();

    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + describe_error(r.err()) + ">";
    }
    // Errors become text of the form "<error Type: message>", so a table can hold expected values
    // and expected errors in the same column.
    template <class R>
    std::string shown(R&& r) {
        return r.ok() ? repr(r.value()) : "<error " + describe_error(r.err()) + ">";
    }
    // A failed attribute lookup is shown in the same form as a failed call, so a missing method
    // appears in the compared text instead of ending the test.
    std::string callm(ObjectHeader* obj, const char* name, std::vector<ObjectHeader*> args = {}) {
        ObjResult fn = get_attr_str(vm, obj, name);
        if (fn.is_err()) return "<error " + describe_error(fn.err()) + ">";
        return shown(call(vm, fn.value(), std::move(args)));
    }
    // Calls the type's tp_new slot directly with positional arguments. Bad arguments come back as
    // a failed result, which the construction tests rely on.
    ObjResult make_range(std::vector<ObjectHeader*> args) {
        FuncArgs fa;
        for (ObjectHeader* a : args) fa.args.push_back(OwnedRef::borrow(a));
        return type_payload(vm.ctx->range_type)->slots.tp_new(vm, vm.ctx->range_type, fa);
    }
    // Meant for bounds that form a valid range: the result is taken even after a failed
    // expectation. Tests of bad arguments use make_range instead.
    OwnedRef range_of(const char* a, const char* b, const char* c) {
        OwnedRef x = big(a), y = big(b), z = big(c);
        ObjResult r = make_range({x.get(), y.get(), z.get()});
        EXPECT_TRUE(r.ok());
        return r.take();
    }
    OwnedRef slice_of(ObjectHeader* a, ObjectHeader* b, ObjectHeader* c) {
        return new_slice(OwnedRef::borrow(a), OwnedRef::borrow(b), OwnedRef::borrow(c));
    }
    ObjectHeader* none() { return vm.ctx->none_value; }
};

TEST_F(RangeTest, LengthItemsAndMembership) {
    struct Case {
        const char *start, *stop, *step;
        const char* len;  // or the error
        const char* first;
        const char* last;
    } cases[] = {
        {"0", "10", "3", "4", "0", "9"},
        {"10", "0", "-3", "4", "10", "1"},
        {"5", "5", "1", "0", "<error IndexError: range object index out of range>",
         "<error IndexError: range object index out of range>"},
        {"0", "-5", "1", "0", "<error IndexError: range object index out of range>",
         "<error IndexError: range object index out of range>"},
        {"-2147483648", "2147483647", "1", "<error OverflowError:", "-2147483648", "2147483646"},
        {"0", "1000000000000000000000000000000", "1", "<error OverflowError:", "0",
         "999999999999999999999999999999"},
        {"1000000000000000000000000000000", "-1000000000000000000000000000000",
         "-300000000000000000000000000000", "7", "1000000000000000000000000000000",
         "-800000000000000000000000000000"},
    };
    // Index 0 and index -1 pick out the two ends. For the last row, 2 * 10**30 divided by steps of
    // 3 * 10**29 gives 7 items, and the seventh is 10**30 - 6 * 3 * 10**29 = -8 * 10**29.
    OwnedRef zero = num(0), m1 = num(-1);
    for (const Case& c : cases) {
        OwnedRef r = range_of(c.start, c.stop, c.step);
        CallResult<int64_t> n = object_len(vm, r.get());
        std::string len = n.ok() ? std::to_string(n.value()) : "<error " + describe_error(n.err());
        // Only as many characters as the expected text has are compared, so "<error
        // OverflowError:" matches without the rest of the message. The range from -2**31 has
        // 4294967295 items, too many for object_len, and yet both ends can be read.
        EXPECT_EQ(len.substr(0, std::string(c.len).size()), c.len) << repr(r.get());
        EXPECT_EQ(shown(get_item_obj(vm, r.get(), zero.get())), c.first) << repr(r.get());
        EXPECT_EQ(shown(get_item_obj(vm, r.get(), m1.get())), c.last) << repr(r.get());
        CallResult<bool> t = object_is_true(vm, r.get());
        // Truth must not go through object_len: ranges whose length overflows are still expected
        // to be true, and only those of length 0 are false.
        EXPECT_EQ(t.value(), std::string(c.len) != "0");
    }
    OwnedRef r3 = range_of("0", "3", "1");
    // With three items, -4 + 3 is still -1, so the index stays out of range. A negative index is
    // adjusted by the length once and does not wrap around again.
    OwnedRef m4 = num(-4);
    EXPECT_EQ(shown(get_item_obj(vm, r3.get(), m4.get())),
              "<error IndexError: range object index out of range>");
    OwnedRef x = str("x");
    EXPECT_EQ(shown(get_item_obj(vm, r3.get(), x.get())),
              "<error TypeError: sequence indices be integers or slices or classes that override "
              "__index__ operator, not 'str'>");
    // Membership: fast path for exact ints, equality search for the rest.
    OwnedRef r = range_of("10", "0", "-3");
    SequenceSlots& s = type_payload(vm.ctx->range_type)->slots.as_sequence;
    // The items are 10, 7, 4 and 1. 8 lies between the bounds but not on a step, and 0 is the
    // excluded stop. The float 7.0 is no exact int, so it is found by comparing it with the items.
    OwnedRef n7 = num(7), n8 = num(8), n0 = num(0), n10 = num(10), f7 = new_float(7.0);
    EXPECT_TRUE(s.sq_contains(vm, r.get(), n7.get()).value());
    EXPECT_FALSE(s.sq_contains(vm, r.get(), n8.get()).value());
    EXPECT_FALSE(s.sq_contains(vm, r.get(), n0.get()).value());
    EXPECT_TRUE(s.sq_contains(vm, r.get(), n10.get()).value());
    EXPECT_TRUE(s.sq_contains(vm, r.get(), f7.get()).value());
    OwnedRef r2 = range_of("0", "2", "1");
    // True is not an exact int either, but it equals the item 1, so both the membership test and
    // count find it.
    EXPECT_TRUE(s.sq_contains(vm, r2.get(), vm.ctx->true_value).value());
    EXPECT_EQ(callm(r2.get(), "count", {vm.ctx->true_value}), "1");
    OwnedRef r5 = range_of("0", "5", "1");
    OwnedRef f75 = new_float(7.5), f3 = new_float(3.0);
    // The message shows which way was taken: an exact int gives "7 is not in range", while the
    // item-by-item search gives "7.5 not in range". A float equal to an item, such as 3.0, still
    // gets its index.
    EXPECT_EQ(callm(r5.get(), "index", {n7.get()}), "<error ValueError: 7 is not in range>");
    EXPECT_EQ(callm(r5.get(), "index", {f75.get()}), "<error ValueError: 7.5 not in range>");
    EXPECT_EQ(callm(r5.get(), "index", {f3.get()}), "3");
    EXPECT_EQ(callm(r.get(), "index", {n7.get()}), "1");
}

TEST_F(RangeTest, ConstructionOrderOfConversions) {
    OwnedRef a = str("a"), b = str("b"), c = str("c"), zero = num(0);
    // The first two arguments are strings and would fail on their own, yet the error is about the
    // zero step. So the step must be checked before start and stop are converted.
    EXPECT_EQ(shown(make_range({a.get(), b.get(), zero.get()})),
              "<error ValueError: range() arg 3 must not be zero>");
    EXPECT_EQ(shown(make_range({a.get(), b.get(), c.get()})),
              "<error TypeError: 'str' object cannot be interpreted as an integer>");
    // 17 is the length of "<error TypeError:", so the kind of error is checked and the message is
    // left open.
    EXPECT_EQ(shown(make_range({})).substr(0, 17), "<error TypeError:");
    OwnedRef n4 = num(4);
    EXPECT_EQ(shown(make_range({n4.get()})), "range(0, 4)");
    OwnedRef r = range_of("1", "2", "3");
    EXPECT_EQ(callm(r.get(), "__reduce__").substr(0, 24), "(<class 'range'>, (1, 2,");
}

TEST_F(RangeTest, SlicingEqualityHashAndRepr) {
    OwnedRef r10 = range_of("0", "10", "1");
    OwnedRef m2 = num(-2), n5 = num(5), n100 = num(100);
    // This is [::-2] on 0 to 9: it starts at 9 and runs down past 0. The -1 in the result is a
    // plain stop value one below 0, not a reference to the last item.
    OwnedRef s1 = slice_of(none(), none(), m2.get());
    // [5:100] is cut to the length, so the stop becomes 10 and no error is raised.
    OwnedRef s2 = slice_of(n5.get(), n100.get(), none());
    EXPECT_EQ(shown(get_item_obj(vm, r10.get(), s1.get())), "range(9, -1, -2)");
    EXPECT_EQ(shown(get_item_obj(vm, r10.get(), s2.get())), "range(5, 10)");
    OwnedRef zero = num(0);
    OwnedRef s0 = slice_of(none(), none(), zero.get());
    EXPECT_EQ(shown(get_item_obj(vm, r10.get(), s0.get())),
              "<error ValueError: slice step cannot be zero.>");
    // The length, 10**30, fits no machine integer, so index -1 must be worked out with big
    // integers.
    OwnedRef huge = range_of("0", "1000000000000000000000000000000", "1");
    OwnedRef m1 = num(-1);
    EXPECT_EQ(shown(get_item_obj(vm, huge.get(), m1.get())), "999999999999999999999999999999");

    struct Pair {
        const char *a0, *a1, *a2, *b0, *b1, *b2;
        bool equal;
    } pairs[] = {
        {"0", "0", "1", "5", "5", "1", true},
        {"0", "3", "2", "0", "4", "2", true},
        {"1", "2", "3", "1", "2", "5", true},
        {"0", "3", "1", "0", "3", "2", false},
        {"0", "3", "1", "1", "4", "1", false},
    };
    // Ranges are equal when they give the same items, whatever their stored bounds. (0, 3, 2) and
    // (0, 4, 2) both give 0 and 2; (1, 2, 3) and (1, 2, 5) both give only 1, so the step does not
    // count there.
    for (const Pair& p : pairs) {
        OwnedRef a = range_of(p.a0, p.a1, p.a2), b = range_of(p.b0, p.b1, p.b2);
        EXPECT_EQ(shown(object_rich_compare(vm, a.get(), b.get(), PyComparisonOp::Equal)),
                  p.equal ? "True" : "False")
            << repr(a.get()) << " " << repr(b.get());
        // Equal ranges must have equal hashes to work as dict keys. Nothing is checked for unequal
        // ones, since two different ranges may share a hash.
        if (p.equal) {
            EXPECT_EQ(object_hash(vm, a.get()).value(), object_hash(vm, b.get()).value());
        }
    }
    OwnedRef a = range_of("0", "3", "1");
    EXPECT_EQ(shown(object_rich_compare(vm, a.get(), a.get(), PyComparisonOp::Less)).substr(0, 17),
              "<error TypeError:");
    // The stop has 5001 digits, more than the 4300 that integer string conversion allows by
    // default. The repr of a range is expected to print it in full all the same.
    std::string digits = "1" + std::string(5000, '0');
    OwnedRef wide = range_of("1", digits.c_str(), "1");
    EXPECT_EQ(repr(wide.get()), "range(1, " + digits + ")");
    EXPECT_EQ(repr(range_of("0", "-9", "-3").get()), "range(0, -9, -3)");
}

TEST_F(RangeTest, IteratorChoiceAndStepping) {
    struct Case {
        const char *start, *stop, *step;
        const char* cls;
    } cases[] = {
        {"0", "2147483647", "1", "range_iterator"},
        {"2147483646", "2147483647", "2", "longrange_iterator"},
        {"0", "1099511627776", "1", "longrange_iterator"},
        {"-2147483648", "2147483647", "1", "range_iterator"},
    };
    // The second range fits in 32 bits with both bounds and its single item, but one step beyond
    // that item does not: 2147483646 + 2 = 2147483648. The first range ends its last step at
    // 2147483647, which still fits, so it gets the small iterator.
    for (const Case& c : cases) {
        OwnedRef r = range_of(c.start, c.stop, c.step);
        ObjResult it = get_iter(vm, r.get());
        ASSERT_TRUE(it.ok());
        EXPECT_EQ(type_short_name(it.value()->type_obj()), c.cls) << repr(r.get());
        EXPECT_EQ(shown(iter_next(vm, it.value())), c.start);
    }
    // Near the top of the 32-bit range.
    OwnedRef r = range_of("2147483644", "2147483647", "1");
    ObjResult it = get_iter(vm, r.get());
    std::string seen;
    // The end is a successful result with an empty value, so ok is asserted before the value is
    // tested. The text gathered shows that the three last values appear once and the stop value
    // does not.
    for (;;) {
        ObjResult v = iter_next(vm, it.value());
        ASSERT_TRUE(v.ok());
        if (!v.value()) break;
        seen += repr(v.value()) + " ";
    }
    EXPECT_EQ(seen, "2147483644 2147483645 2147483646 ");
    ObjResult rev = get_attr_str(vm, r.get(), "__reversed__");
    ObjResult rit = call(vm, rev.value(), {});
    ASSERT_TRUE(rit.ok());
    EXPECT_EQ(shown(iter_next(vm, rit.value())), "2147483646");
    OwnedRef step3 = range_of("0", "10", "3");
    ObjResult it3 = get_iter(vm, step3.get());
    // The items are 0, 3, 6 and 9, so the hint starts at 4 and drops by one for each item taken:
    // it counts what is left and not the whole range.
    EXPECT_EQ(callm(it3.value(), "__length_hint__"), "4");
    ASSERT_TRUE(iter_next(vm, it3.value()).ok());
    EXPECT_EQ(callm(it3.value(), "__length_hint__"), "3");
}

// An iterator over 2**32 - 1 values moved to its last index: the index never
// wraps around to start the iteration again.
TEST_F(RangeTest, IteratorIndexDoesNotWrap) {
    OwnedRef r = range_of("-2147483648", "2147483647", "1");
    ObjResult it = get_iter(vm, r.get());
    ASSERT_EQ(type_short_name(it.value()->type_obj()), "range_iterator");
    // There are 2147483647 + 2147483648 = 4294967295 values, so the last index is 4294967294 and
    // its value is -2147483648 + 4294967294 = 2147483646.
    OwnedRef last = big("4294967294");
    EXPECT_EQ(callm(it.value(), "__setstate__", {last.get()}), "None");
    EXPECT_EQ(shown(iter_next(vm, it.value())), "2147483646");
    // After the last item the index stands at 4294967295, the largest unsigned 32-bit number.
    // Counting on with each call would wrap it to 0 and start again, so several calls are made
    // after the end.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(iter_next(vm, it.value()).value(), nullptr);
    EXPECT_EQ(callm(it.value(), "__length_hint__"), "0");
    // States past the end (also past 2**32) end the iteration; negative ones
    // start over.
    OwnedRef r5 = range_of("0", "5", "1");
    struct Case {
        const char* state;
        const char* next;
    } cases[] = {{"20", "None"}, {"4294967296", "None"}, {"1099511627776", "None"}, {"-3", "0"}, {"2", "2"}};
    // Each case gets its own iterator, as a finished one could hide the effect of the new state.
    // 4294967296 is 2**32: cut to 32 bits it would be 0 and the iteration would restart, so it
    // must be limited before it is narrowed.
    for (const Case& c : cases) {
        ObjResult i5 = get_iter(vm, r5.get());
        OwnedRef st = big(c.state);
        EXPECT_EQ(callm(i5.value(), "__setstate__", {st.get()}), "None");
        ObjResult v = iter_next(vm, i5.value());
        EXPECT_EQ(v.value() ? repr(v.value()) : "None", c.next) << c.state;
    }
    ObjResult i5 = get_iter(vm, r5.get());
    OwnedRef f = new_float(1.5);
    EXPECT_EQ(callm(i5.value(), "__setstate__", {f.get()}),
              "<error TypeError: an integer is required.>");
}

TEST(RangeIterThreadTest, TwoThreadsDrainDisjointValues) {
    testing::ensure_core_classes_ready();
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    OwnedRef stop = num(20000);
    FuncArgs fa;
    fa.args.push_back(stop.clone());
    OwnedRef r = type_payload(vm.ctx->range_type)->slots.tp_new(vm, vm.ctx->range_type, fa).take();
    OwnedRef it = get_iter(vm, r.get()).take();
    // Each thread appends only to its own vector, so the vectors need no lock; the iterator is the
    // one object that both threads advance.
    std::vector<int64_t> got[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread makes a VM of its own for its calls, while the iterator made under the
            // first VM is shared.
            ScopedTestVm local;
            for (;;) {
                OwnedRef v = iter_next(local.vm(), it.get()).take();
                if (!v) break;
                int64_t x;
                int_to_i64(v.get(), x);
                got[t].push_back(x);
            }
        });
    // The vectors may be read only after both threads have ended.
    for (auto& th : threads) th.join();
    std::set<int64_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // The two checks work together: 20000 values in total rules out lost ones, and 20000 distinct
    // ones rules out an item handed to both threads. With 0 and 19999 as the ends, the set is the
    // whole range.
    EXPECT_EQ(got[0].size() + got[1].size(), 20000u);
    EXPECT_EQ(all.size(), 20000u);
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), 19999);
}

// ---- slice ----------------------------------------------------------------------------------

TEST_F(RangeTest, SliceIndices) {
    OwnedRef m1 = num(-1), m100 = num(-100), n100 = num(100), n0 = num(0), n1 = num(1);
    OwnedRef huge = big("1000000000000000000000000000000");
    struct Case {
        ObjectHeader *start, *stop, *step;
        int64_t length;
        const char* want;
    } cases[] = {
        {none(), none(), m1.get(), 5, "(4, -1, -1)"},
        {m100.get(), n100.get(), none(), 5, "(0, 5, 1)"},
        {huge.get(), none(), none(), 3, "(3, 3, 1)"},
        {none(), none(), m1.get(), 0, "(-1, -1, -1)"},
        {n0.get(), n1.get(), n0.get(), 5, "<error ValueError: slice step cannot be zero.>"},
        {n0.get(), n1.get(), n0.get(), -1, "<error ValueError: length should not be negative.>"},
    };
    // Bounds are cut to the length: -100 + 5 is still negative and becomes 0, 100 becomes 5, and
    // 10**30 becomes 3. With a negative step the stop may be -1, meaning one before index 0. In
    // the last row both step and length are bad, and the length is the one reported.
    for (const Case& c : cases) {
        OwnedRef s = slice_of(c.start, c.stop, c.step);
        OwnedRef len = num(c.length);
        EXPECT_EQ(callm(s.get(), "indices", {len.get()}), c.want) << repr(s.get());
    }
    OwnedRef a = str("a");
    OwnedRef bad = slice_of(a.get(), n1.get(), none());
    OwnedRef five = num(5);
    EXPECT_EQ(callm(bad.get(), "indices", {five.get()}),
              "<error TypeError: 'str' object cannot be interpreted as an integer>");
}

TEST_F(RangeTest, SliceObjectBehaviour) {
    OwnedRef n1 = num(1), n2 = num(2), n3 = num(3), n4 = num(4), n5 = num(5);
    // Start and step are left as empty references here, while explicit_none passes the None
    // object. The two forms must look the same from outside: same repr, equal, and with equal
    // hashes.
    OwnedRef only_stop = new_slice(OwnedRef(), n5.clone(), OwnedRef());
    OwnedRef explicit_none = slice_of(none(), n5.get(), none());
    EXPECT_EQ(repr(only_stop.get()), "slice(None, 5, None)");
    EXPECT_EQ(shown(object_rich_compare(vm, only_stop.get(), explicit_none.get(), PyComparisonOp::Equal)),
              "True");
    EXPECT_EQ(object_hash(vm, only_stop.get()).value(), object_hash(vm, explicit_none.get()).value());
    OwnedRef s123 = slice_of(n1.get(), n2.get(), n3.get()), s124 = slice_of(n1.get(), n2.get(), n4.get());
    OwnedRef s12 = slice_of(n1.get(), n2.get(), none());
    // Slices are ordered part by part like tuples: 1 and 2 match, so 3 < 4 decides. A slice
    // compared with itself is therefore <= but not <.
    EXPECT_EQ(shown(object_rich_compare(vm, s123.get(), s124.get(), PyComparisonOp::Less)), "True");
    EXPECT_EQ(shown(object_rich_compare(vm, s12.get(), s12.get(), PyComparisonOp::LessOrEqual)), "True");
    EXPECT_EQ(shown(object_rich_compare(vm, s12.get(), s12.get(), PyComparisonOp::Less)), "False");
    // The tuple holds the same leading values, but a slice equals only another slice. Asking for
    // equality with a tuple gives False, while asking for an order is a TypeError.
    OwnedRef t = new_tuple_pair(num(1), num(2));
    EXPECT_EQ(shown(object_rich_compare(vm, s12.get(), t.get(), PyComparisonOp::Equal)), "False");
    EXPECT_EQ(shown(object_rich_compare(vm, s12.get(), t.get(), PyComparisonOp::Less)).substr(0, 17),
              "<error TypeError:");
    // A list part: unhashable, but comparable and printable.
    OwnedRef l = new_list_object({});
    OwnedRef sl = slice_of(l.get(), n1.get(), none());
    EXPECT_TRUE(object_hash(vm, sl.get()).is_err());
    EXPECT_EQ(repr(sl.get()), "slice([], 1, None)");
    EXPECT_EQ(shown(object_rich_compare(vm, sl.get(), sl.get(), PyComparisonOp::Equal)), "True");
    // The start was never given, yet reading it yields None and not an empty value, so callers can
    // use it like any other object.
    EXPECT_EQ(shown(get_attr_str(vm, only_stop.get(), "start")), "None");
    EXPECT_EQ(shown(get_attr_str(vm, only_stop.get(), "stop")), "5");
}

}  // namespace
}  // namespace dz
