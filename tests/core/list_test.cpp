// list: subscription and slice assignment, repetition limits, repr,
// comparison, the methods' edge cases, sort (stability, errors, changes made
// during the sort) and appends from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/containers/list.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

using testing_support::call;
using testing_support::describe_error;
using testing_support::num;
using testing_support::str;

// Lists are driven through the generic entry points (get_item_obj, set_item, del_item), through
// methods found by name with callm, or straight through the type's slots, and the outcome is
// compared as repr text or as an error string. The helpers take bare ObjectHeader pointers, so the
// caller keeps an OwnedRef for each object until the call is over.
class ListTest : public ::testing::Test {
protected:
    ListTest() { testing::ensure_core_classes_ready(); }
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();

    OwnedRef ints(std::vector<int64_t> v) {
        std::vector<OwnedRef> items;
        for (int64_t x : v) items.push_back(num(x));
        return new_list_object(std::move(items));
    }
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + describe_error(r.err()) + ">";
    }
    // Calls a method by name; "<error ...>" or the repr of the result.
    std::string callm(ObjectHeader* obj, const char* name, std::vector<ObjectHeader*> args = {},
                      std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
        ObjResult fn = get_attr_str(vm, obj, name);
        if (fn.is_err()) return "<error " + describe_error(fn.err()) + ">";
        ObjResult r = call(vm, fn.value(), std::move(args), std::move(kw));
        if (r.is_err()) return "<error " + describe_error(r.err()) + ">";
        return repr(r.value());
    }
    // OwnedRef::borrow takes a further reference to each bound, so the slice does not depend on
    // the caller's refs, and None can be passed for an open bound.
    OwnedRef slice3(ObjectHeader* a, ObjectHeader* b, ObjectHeader* c) {
        return new_slice(OwnedRef::borrow(a), OwnedRef::borrow(b), OwnedRef::borrow(c));
    }
    ObjectHeader* none() { return vm.ctx->none_value; }
};

TEST_F(ListTest, SubscriptAndSliceReads) {
    OwnedRef l = ints({0, 1, 2, 3, 4, 5});
    struct Case {
        ObjectHeader *start, *stop, *step;
        const char* want;
    };
    OwnedRef m1 = num(-1), m2 = num(-2), two = num(2), big = num(int64_t(1) << 40), nbig = num(-(int64_t(1) << 40));
    // Bounds far outside the list are clamped, not refused: [-2**40:2**40] is the whole list, and
    // [2**40:-2**40:-2] starts at 5 and gives 5, 3, 1. In [2:-2:-1] the stop is 6 - 2 = 4, above
    // the start, so a downward walk selects nothing.
    const Case cases[] = {
        {none(), none(), m1.get(), "[5, 4, 3, 2, 1, 0]"},
        {none(), none(), two.get(), "[0, 2, 4]"},
        {m2.get(), none(), none(), "[4, 5]"},
        {nbig.get(), big.get(), none(), "[0, 1, 2, 3, 4, 5]"},
        {big.get(), nbig.get(), m2.get(), "[5, 3, 1]"},
        {two.get(), m2.get(), m1.get(), "[]"},
    };
    for (const Case& c : cases) {
        OwnedRef s = slice3(c.start, c.stop, c.step);
        ObjResult r = get_item_obj(vm, l.get(), s.get());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(repr(r.value()), c.want) << repr(s.get());
    }
    OwnedRef k = num(-1);
    EXPECT_EQ(repr(get_item_obj(vm, l.get(), k.get()).value()), "5");
    OwnedRef far = num(6);
    EXPECT_EQ(testing_support::error_of(get_item_obj(vm, l.get(), far.get())),
              "IndexError: list index out of range");
    // Indices are 32-bit: 2**40 does not fit.
    EXPECT_EQ(testing_support::error_of(get_item_obj(vm, l.get(), big.get())),
              "IndexError: cannot fit 'int' into an index-sized integer");
    OwnedRef key = str("a");
    EXPECT_EQ(testing_support::error_of(get_item_obj(vm, l.get(), key.get())),
              "TypeError: list indices must be integers or slices, not str");
    OwnedRef zero = num(0);
    OwnedRef bad = slice3(none(), none(), zero.get());
    EXPECT_EQ(testing_support::error_of(get_item_obj(vm, l.get(), bad.get())),
              "ValueError: slice step cannot be zero");
}

TEST_F(ListTest, SliceAssignmentAndDeletion) {
    OwnedRef two = num(2), m1 = num(-1), one = num(1), three = num(3);
    {
        // An extended slice of the wrong size leaves the list unchanged.
        OwnedRef a = ints({0, 1, 2, 3});
        // [::2] selects positions 0 and 2 of four, and an extended slice cannot change the length,
        // so one value for two places is refused.
        OwnedRef s = slice3(none(), none(), two.get());
        OwnedRef v = ints({9});
        VoidResult r = set_item(vm, a.get(), s.get(), v.get());
        EXPECT_EQ(testing_support::error_of(r),
                  "ValueError: attempt to assign sequence of size 1 to extended slice of size 2");
        EXPECT_EQ(repr(a.get()), "[0, 1, 2, 3]");
        // [::-1] visits 3, 2, 1, 0, so 'w' lands at position 3 and the text ends up reversed. A
        // string serves as a sequence of its characters.
        OwnedRef rev = slice3(none(), none(), m1.get());
        OwnedRef text = str("wxyz");
        ASSERT_TRUE(set_item(vm, a.get(), rev.get(), text.get()).ok());
        EXPECT_EQ(repr(a.get()), "['z', 'y', 'x', 'w']");
    }
    {
        // a[:] = a copies first; a[1:1] = iterable inserts; shrinking and growing.
        OwnedRef a = ints({1, 2});
        OwnedRef all = slice3(none(), none(), none());
        // Source and target are the same list: its items have to be taken before the old range is
        // removed, or there would be nothing left to store.
        ASSERT_TRUE(set_item(vm, a.get(), all.get(), a.get()).ok());
        EXPECT_EQ(repr(a.get()), "[1, 2]");
        // [1:1] selects nothing, so assigning to it inserts before position 1; [1:3] then takes
        // out just the two inserted items again when given an empty list.
        OwnedRef at1 = slice3(one.get(), one.get(), none());
        OwnedRef src = ints({7, 8});
        OwnedRef it = testing::iter_of({tuple_item(new_tuple_pair(num(7), num(8)).get(), 0)});
        ASSERT_TRUE(set_item(vm, a.get(), at1.get(), src.get()).ok());
        EXPECT_EQ(repr(a.get()), "[1, 7, 8, 2]");
        OwnedRef mid = slice3(one.get(), three.get(), none());
        OwnedRef empty = ints({});
        ASSERT_TRUE(set_item(vm, a.get(), mid.get(), empty.get()).ok());
        EXPECT_EQ(repr(a.get()), "[1, 2]");
        OwnedRef n5 = num(5);
        EXPECT_EQ(testing_support::error_of(set_item(vm, a.get(), n5.get(), n5.get())),
                  "IndexError: list assignment index out of range");
        EXPECT_EQ(testing_support::error_of(del_item(vm, a.get(), n5.get())),
                  "IndexError: list assignment index out of range");
        OwnedRef seven = num(7);
        EXPECT_EQ(testing_support::error_of(set_item(vm, a.get(), all.get(), seven.get())),
                  "TypeError: 'int' object is not iterable");
    }
    {
        // Deletion (no text) keeps the order of the kept items for every step;
        // assigning "xyz" to a negative step walks down from the first
        // selected position; an empty step-1 range inserts at its clamped start.
        struct Case {
            // Selected positions, worked out for the ten items: 9:-11:-3 has stop -11 + 10 = -1,
            // before the start of the list, so it takes 9, 6, 3, 0, the same set as 0:10:3.
            // -1:-8:-3 runs from 9 down to but not including 2, so it takes 9, 6, 3.
            int64_t start, stop, step;
            const char* assigned;  // null: del a[start:stop:step]
            const char* want;
        } cases[] = {
            {0, 10, 3, nullptr, "[1, 2, 4, 5, 7, 8]"},
            {9, -11, -3, nullptr, "[1, 2, 4, 5, 7, 8]"},
            {8, 2, -1, nullptr, "[0, 1, 2, 9]"},
            {8, 2, -2, nullptr, "[0, 1, 2, 3, 5, 7, 9]"},
            {-1, -8, -3, nullptr, "[0, 1, 2, 4, 5, 7, 8]"},
            {2, 5, 1, nullptr, "[0, 1, 5, 6, 7, 8, 9]"},
            {5, 2, 1, nullptr, "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
            {8, 2, -2, "xyz", "[0, 1, 2, 3, 'z', 5, 'y', 7, 'x', 9]"},
            {-1, -8, -3, "xyz", "[0, 1, 2, 'z', 4, 5, 'y', 7, 8, 'x']"},
            {5, 2, 1, "xyz", "[0, 1, 2, 3, 4, 'x', 'y', 'z', 5, 6, 7, 8, 9]"},
            {20, 30, 1, "xyz", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 'x', 'y', 'z']"},
        };
        for (const Case& c : cases) {
            OwnedRef a = ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
            OwnedRef b = num(c.start), e = num(c.stop), st = num(c.step);
            OwnedRef s = slice3(b.get(), e.get(), st.get());
            if (c.assigned) {
                OwnedRef v = str(c.assigned);
                ASSERT_TRUE(set_item(vm, a.get(), s.get(), v.get()).ok());
            } else {
                ASSERT_TRUE(del_item(vm, a.get(), s.get()).ok());
            }
            EXPECT_EQ(repr(a.get()), c.want) << c.start << ":" << c.stop << ":" << c.step;
        }
    }
}

TEST_F(ListTest, ConcatRepeatAndTheirLimits) {
    OwnedRef one = ints({1});
    PyType* t = type_of(one.get());
    // The slots are called directly, so the count arrives as a plain number; zero and negative
    // counts both give an empty list.
    EXPECT_EQ(repr(t->slots.as_sequence.sq_repeat(vm, one.get(), 0).value()), "[]");
    EXPECT_EQ(repr(t->slots.as_sequence.sq_repeat(vm, one.get(), -3).value()), "[]");
    OwnedRef pair = ints({1, 2});
    EXPECT_EQ(repr(t->slots.as_sequence.sq_repeat(vm, pair.get(), 3).value()), "[1, 2, 1, 2, 1, 2]");
    OwnedRef zz = ints({0, 0});
    // 2 items * 1073741824 = 2147483648, one more than a signed 32-bit length can hold, so the
    // count itself overflows. One item * 536870912 fits such a length and fails as MemoryError
    // instead.
    EXPECT_EQ(testing_support::error_of(t->slots.as_sequence.sq_repeat(vm, zz.get(), 1073741824)),
              "OverflowError: repeated value are too long");
    OwnedRef z = ints({0});
    ObjResult mem = t->slots.as_sequence.sq_repeat(vm, z.get(), 536870912);
    ASSERT_TRUE(mem.is_err());
    EXPECT_TRUE(exception_matches(mem.err(), vm.ctx->exc_MemoryError));
    OwnedRef empty_tuple = OwnedRef::borrow(vm.ctx->empty_tuple);
    OwnedRef e = ints({});
    // The type of the right operand decides, not its content: an empty tuple is refused even
    // though nothing would be added.
    EXPECT_EQ(testing_support::error_of(t->slots.as_sequence.sq_concat(vm, e.get(), empty_tuple.get())),
              "TypeError: Cannot add list and tuple");
    // a += a; a *= 0 empties and returns the same list.
    OwnedRef a = ints({1});
    // The list is its own source, so the number of items to add has to be settled before the first
    // is appended; [1] becomes [1, 1] and does not keep growing. The result must be the same
    // object, since += rebinds the name to it.
    ObjResult r = t->slots.as_sequence.sq_inplace_concat(vm, a.get(), a.get());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), a.get());
    EXPECT_EQ(repr(a.get()), "[1, 1]");
    ObjResult r2 = t->slots.as_sequence.sq_inplace_repeat(vm, a.get(), 0);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.value(), a.get());
    EXPECT_EQ(repr(a.get()), "[]");
}

TEST_F(ListTest, ReprComparisonAndIdentity) {
    EXPECT_EQ(repr(ints({}).get()), "[]");
    OwnedRef a = ints({1});
    // The list now contains itself; repr has to notice that it is already printing this list and
    // writes [...] for the inner one instead of recursing.
    ASSERT_EQ(callm(a.get(), "append", {a.get()}), "None");
    EXPECT_EQ(repr(a.get()), "[1, [...]]");
    OwnedRef c = OwnedRef::adopt(nullptr);
    ObjResult copy = call(vm, get_attr_str(vm, a.get(), "copy").value(), {});
    ASSERT_TRUE(copy.ok());
    OwnedRef one = num(1);
    EXPECT_EQ(get_item_obj(vm, copy.value(), one.get()).value(), a.get());
    // Break the cycle.
    ASSERT_EQ(callm(a.get(), "clear"), "None");

    // NaN is equal to itself through identity; ordering compares by value.
    std::vector<OwnedRef> v;
    v.push_back(new_float(std::nan("")));
    OwnedRef n = new_list_object(std::move(v));
    EXPECT_EQ(repr(object_rich_compare(vm, n.get(), n.get(), PyComparisonOp::Equal).value()), "True");
    // The NaN pair is skipped as identical, which leaves two lists of equal length with no
    // difference, so Less is false.
    EXPECT_EQ(repr(object_rich_compare(vm, n.get(), n.get(), PyComparisonOp::Less).value()), "False");
    struct Case {
        std::vector<int64_t> x, y;
        PyComparisonOp op;
        const char* want;
    } cases[] = {
        {{1, 2}, {1, 2, 3}, PyComparisonOp::Less, "True"},
        {{1, 3}, {1, 2, 3}, PyComparisonOp::Less, "False"},
        {{1, 3}, {1, 2, 3}, PyComparisonOp::GreaterOrEqual, "True"},
        {{1, 2}, {1, 2}, PyComparisonOp::LessOrEqual, "True"},
        {{1, 2}, {1, 2}, PyComparisonOp::NotEqual, "False"},
        {{}, {0}, PyComparisonOp::Greater, "False"},
    };
    // The first differing position decides, and the length counts just when there is none: [1, 3]
    // against [1, 2, 3] is settled by 3 and 2, while [1, 2] is less than [1, 2, 3] as its prefix.
    for (const Case& k : cases) {
        OwnedRef x = ints(k.x), y = ints(k.y);
        EXPECT_EQ(repr(object_rich_compare(vm, x.get(), y.get(), k.op).value()), k.want);
    }
    OwnedRef t = new_tuple_pair(num(1), num(2));
    OwnedRef l12 = ints({1, 2});
    EXPECT_EQ(repr(object_rich_compare(vm, l12.get(), t.get(), PyComparisonOp::Equal).value()), "False");
}

TEST_F(ListTest, MethodEdgeCases) {
    OwnedRef e = ints({});
    OwnedRef n5 = num(5), n1 = num(1), n3 = num(3), m1 = num(-1), m2 = num(-2), m10 = num(-10),
             n99 = num(99), n0 = num(0);
    OwnedRef big = new_int_object(BigInt::from_u64(uint64_t(1) << 63));
    OwnedRef f1 = new_float(1.0);
    // Order and clamping rules the rows pin down: an empty list is reported before an index out of
    // range; pop accepts True as index 1; insert clamps -10 to the front and 99 to the end; index
    // takes start -1 as position 2 of three and accepts a stop of 2**63, while None as start is a
    // TypeError.
    struct Case {
        std::vector<int64_t> items;
        const char* method;
        std::vector<ObjectHeader*> args;
        const char* result;
        const char* after;  // null: unchanged
    } cases[] = {
        {{}, "pop", {}, "<error IndexError: pop from empty list>", nullptr},
        {{}, "pop", {n5.get()}, "<error IndexError: pop from empty list>", nullptr},
        {{1}, "pop", {n1.get()}, "<error IndexError: pop index out of range>", nullptr},
        {{1}, "pop", {m2.get()}, "<error IndexError: pop index out of range>", nullptr},
        {{1}, "pop", {vm.ctx->true_value}, "<error IndexError: pop index out of range>", nullptr},
        {{1}, "pop", {f1.get()}, "<error TypeError: Expected type 'int' but 'float' found.>", nullptr},
        {{1, 2}, "pop", {m1.get()}, "2", "[1]"},
        {{1, 2}, "insert", {m10.get(), n0.get()}, "None", "[0, 1, 2]"},
        {{1, 2}, "insert", {n99.get(), n3.get()}, "None", "[1, 2, 3]"},
        {{1, 2}, "index", {n3.get()}, "<error ValueError: '3' is not in list>", nullptr},
        {{1, 2, 3}, "index", {n3.get(), m1.get()}, "2", nullptr},
        {{1, 2, 3}, "index", {n1.get(), n1.get()}, "<error ValueError: '1' is not in list>", nullptr},
        {{1}, "index", {n1.get(), n0.get(), big.get()}, "0", nullptr},
        {{1}, "index", {n1.get(), none()}, "<error TypeError: Expected type 'int' but 'NoneType' found.>", nullptr},
        {{1, 2, 1}, "remove", {n1.get()}, "None", "[2, 1]"},
        {{1, 2}, "remove", {n3.get()}, "<error ValueError: '3' is not in list>", nullptr},
        {{1, 1, 2}, "count", {n1.get()}, "2", nullptr},
        {{3, 1, 2}, "reverse", {}, "None", "[2, 1, 3]"},
        {{}, "__sizeof__", {}, "20", nullptr},
    };
    for (const Case& c : cases) {
        OwnedRef l = ints(c.items);
        std::string before = repr(l.get());
        EXPECT_EQ(callm(l.get(), c.method, c.args), c.result) << before << "." << c.method;
        // A row without an after text demands the list unchanged, so a failing method must not
        // have altered it.
        EXPECT_EQ(repr(l.get()), c.after ? c.after : before) << before << "." << c.method;
    }
    // 1, 1.0 and True all count as 1; capacity grows to 4 on the first append.
    std::vector<OwnedRef> mixed;
    mixed.push_back(num(1));
    mixed.push_back(new_float(1.0));
    mixed.push_back(OwnedRef::borrow(vm.ctx->true_value));
    OwnedRef m = new_list_object(std::move(mixed));
    EXPECT_EQ(callm(m.get(), "count", {n1.get()}), "3");
    ASSERT_EQ(callm(e.get(), "append", {n1.get()}), "None");
    // One slot takes 4 bytes here: the empty list reports 20, and room for four items adds 4 * 4
    // to make 36.
    EXPECT_EQ(callm(e.get(), "__sizeof__"), "36");
    // Binding errors.
    EXPECT_EQ(callm(e.get(), "sort", {none()}).substr(0, 17), "<error TypeError:");
    EXPECT_EQ(callm(e.get(), "append").substr(0, 17), "<error TypeError:");
}

// A value whose == asks the list to drop its first item once: the item found
// equal is no longer at the position the search saw.
TEST_F(ListTest, RemoveRechecksThePositionAfterComparing) {
    // Statics, because the comparison lambda captures nothing; the test sets them before the call
    // and clears target_list afterwards, so the slot does not keep a pointer to a dead list.
    static ObjectHeader* target_list = nullptr;
    static int shifts = 0;
    TypeSlotRecord rec;
    rec.tp_richcompare = [](VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) -> ObjResult {
        if (op != PyComparisonOp::Equal) return OwnedRef::borrow(vm.ctx->not_implemented_value);
        // Equal to the int 2 only; the first such comparison drops the
        // list's first item.
        int64_t v;
        // The probe can be on either side, as == may be tried from both operands, so the int is
        // picked by its type.
        ObjectHeader* other = a->type_obj() == vm.ctx->int_type ? a : b;
        bool eq = other->type_obj() == vm.ctx->int_type && int_to_i64(other, v) && v == 2;
        // shifts is lowered only for an equal comparison, so comparing with 1 does not use it up.
        // [1, 2, 3] becomes [2, 3] while 2 is being compared; on the second search shifts is 0,
        // and 2 is found at position 0 and taken out.
        if (eq && shifts-- > 0) {
            PyList* l = list_payload(target_list);
            OwnedRef dropped = list_pop(vm, *l, true, 0).take();
        }
        return OwnedRef::borrow(eq ? vm.ctx->true_value : vm.ctx->false_value);
    };
    OwnedRef cls = testing::native_class("Shifter", rec);
    OwnedRef probe = alloc_plain_instance(cls.clone());
    OwnedRef l = ints({1, 2, 3});
    target_list = l.get();
    shifts = 1;
    // The search finds 2 at position 1, but by then position 1 holds 3: the
    // search runs again and removes the 2, never the 3.
    ASSERT_EQ(callm(l.get(), "remove", {probe.get()}), "None");
    EXPECT_EQ(repr(l.get()), "[3]");
    target_list = nullptr;
}

TEST_F(ListTest, InitReplacesContentsAndKeepsThemOnError) {
    OwnedRef l = ints({1, 2});
    OwnedRef text = str("xy");
    ObjResult fn = get_attr_str(vm, l.get(), "__init__");
    ASSERT_TRUE(fn.ok());
    ASSERT_TRUE(call(vm, fn.value(), {text.get()}).ok());
    EXPECT_EQ(repr(l.get()), "['x', 'y']");
    OwnedRef seven = num(7);
    // The old contents must not be dropped until the argument has proved iterable: 7 is refused
    // and 'x' and 'y' are still there.
    EXPECT_FALSE(call(vm, fn.value(), {seven.get()}).ok());
    EXPECT_EQ(repr(l.get()), "['x', 'y']");
    EXPECT_FALSE(call(vm, fn.value(), {text.get(), text.get()}).ok());
    // list.__new__ ignores its arguments: list.__new__(list, 1, 2, x=3) is [].
    OwnedRef n1 = num(1), n2 = num(2), n3 = num(3);
    OwnedRef kwnames = new_tuple_from_vec([] { std::vector<OwnedRef> v; v.push_back(new_str("x")); return v; }());
    // Two positional values followed by the value of x; the count 2 passed below tells where the
    // keyword values begin.
    ObjectHeader* vals[] = {n1.get(), n2.get(), n3.get()};
    FuncArgs fa = func_args_from_kwnames(vals, 2, kwnames.get());
    ObjResult made = type_payload(vm.ctx->list_type)->slots.tp_new(vm, vm.ctx->list_type, fa);
    ASSERT_TRUE(made.ok()) << describe_error(made.err());
    EXPECT_EQ(repr(made.value()), "[]");
}

// ---- sort -----------------------------------------------------------------------------------

class ListSortTest : public ListTest {
protected:
    // The second element is a tag: with first_item_key it plays no part in the comparison, so its
    // order in the result shows whether equal keys kept their places.
    OwnedRef pairs(std::vector<std::pair<int64_t, const char*>> v) {
        std::vector<OwnedRef> items;
        for (auto& [k, s] : v) items.push_back(new_tuple_pair(num(k), str(s)));
        return new_list_object(std::move(items));
    }
    OwnedRef first_item_key() {
        return testing::make_fn(
            [](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
                return OwnedRef::borrow(tuple_item(a[0], 0));
            },
            false);
    }
};

TEST_F(ListSortTest, EqualKeysKeepTheirOrderInBothDirections) {
    OwnedRef key = first_item_key();
    OwnedRef l = pairs({{1, "b"}, {0, "x"}, {1, "a"}, {0, "y"}, {1, "c"}});
    ASSERT_EQ(callm(l.get(), "sort", {}, {{"key", key.get()}}), "None");
    EXPECT_EQ(repr(l.get()), "[(0, 'x'), (0, 'y'), (1, 'b'), (1, 'a'), (1, 'c')]");
    OwnedRef l2 = pairs({{1, "b"}, {0, "x"}, {1, "a"}, {0, "y"}, {1, "c"}});
    // Reverse is not the ascending result read backwards, which would give c, a, b for key 1;
    // equal keys still come out in input order b, a, c.
    ASSERT_EQ(callm(l2.get(), "sort", {}, {{"key", key.get()}, {"reverse", vm.ctx->true_value}}),
              "None");
    EXPECT_EQ(repr(l2.get()), "[(1, 'b'), (1, 'a'), (1, 'c'), (0, 'x'), (0, 'y')]");
}

// Long inputs exercise runs, merging and galloping: the result must be sorted
// and stable (each key's tags stay in input order).
TEST_F(ListSortTest, LongInputsAreSortedStably) {
    OwnedRef key = first_item_key();
    for (int64_t n : {63, 64, 65, 300, 2000}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<OwnedRef> items;
            // The seed depends on n alone, so a failure can be repeated; the arithmetic wraps at
            // 32 bits, which unsigned types define.
            uint32_t seed = 12345 + n;
            for (int64_t i = 0; i < n; ++i) {
                seed = seed * 1103515245 + 12345;
                // Key patterns: 0 has ten values in pseudo-random order, so many ties; 1 falls
                // strictly from n to 1; 2 switches every 25 items between rising and falling
                // stretches; 3 repeats a cycle of 13 values. The tag stored beside the key is the
                // input position i.
                int64_t k = pattern == 0   ? (seed >> 16) % 10
                            : pattern == 1 ? n - i
                            : pattern == 2 ? (i % 50 < 25 ? i : n - i)
                                           : (i * 7) % 13;
                items.push_back(new_tuple_pair(num(k), num(i)));
            }
            OwnedRef l = new_list_object(std::move(items));
            ASSERT_EQ(callm(l.get(), "sort", {}, {{"key", key.get()}}), "None");
            PyList* p = list_payload(l.get());
            ASSERT_EQ(p->items.size(), size_t(n));
            for (int64_t i = 1; i < n; ++i) {
                int64_t k0, k1, t0, t1;
                int_to_i64(tuple_item(p->items[i - 1], 0), k0);
                int_to_i64(tuple_item(p->items[i], 0), k1);
                int_to_i64(tuple_item(p->items[i - 1], 1), t0);
                int_to_i64(tuple_item(p->items[i], 1), t1);
                // Neighbours are enough: if each pair is in order, the whole list is. For equal
                // keys the tags have to rise, which is the stability test, and the size check
                // above rules out lost items.
                ASSERT_TRUE(k0 < k1 || (k0 == k1 && t0 < t1))
                    << "n=" << n << " pattern=" << pattern << " at " << i;
            }
        }
    }
}

TEST_F(ListSortTest, KindsAndMixedKeys) {
    struct Case {
        std::vector<OwnedRef> items;
        const char* want;
    };
    std::vector<Case> cases;
    {
        Case c{{}, "[True, 2, 3]"};
        c.items.push_back(num(3));
        c.items.push_back(OwnedRef::borrow(vm.ctx->true_value));
        c.items.push_back(num(2));
        cases.push_back(std::move(c));
    }
    {
        Case c{{}, "[0, 1, 2.0]"};
        c.items.push_back(num(1));
        c.items.push_back(new_float(2.0));
        c.items.push_back(num(0));
        cases.push_back(std::move(c));
    }
    {
        Case c{{}, "['', 'a', 'ab', 'b', '\xc3\xa9']"};
        for (const char* s : {"b", "\xc3\xa9", "ab", "", "a"}) c.items.push_back(str(s));
        cases.push_back(std::move(c));
    }
    {
        Case c{{}, "[(1, 'a'), (1, 'b'), (2,)]"};
        // (2,) is shorter than the others but comes last, because 2 against 1 already decides; the
        // two tuples starting with 1 go by their letters.
        c.items.push_back(new_tuple_from_vec([&] { std::vector<OwnedRef> v; v.push_back(num(2)); return v; }()));
        c.items.push_back(new_tuple_pair(num(1), str("b")));
        c.items.push_back(new_tuple_pair(num(1), str("a")));
        cases.push_back(std::move(c));
    }
    {
        Case c{{}, "[nan, 0.5, 1.0]"};
        // Every ordering comparison with NaN is false, so 0.5 moves ahead of 1.0 but not ahead of
        // the NaN, which stays first.
        c.items.push_back(new_float(std::nan("")));
        c.items.push_back(new_float(1.0));
        c.items.push_back(new_float(0.5));
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        OwnedRef l = new_list_object(std::move(c.items));
        ASSERT_EQ(callm(l.get(), "sort"), "None");
        EXPECT_EQ(repr(l.get()), c.want);
    }
    OwnedRef l = ints({1, 3, 2});
    OwnedRef two = num(2), x = str("x");
    EXPECT_EQ(callm(l.get(), "sort", {}, {{"reverse", two.get()}}), "None");
    EXPECT_EQ(repr(l.get()), "[3, 2, 1]");
    EXPECT_EQ(callm(l.get(), "sort", {}, {{"reverse", x.get()}}),
              "<error TypeError: Expected type bool, not str>");
}

TEST_F(ListSortTest, ErrorsLeaveEveryItem) {
    // A key function failing on the second item: the list is as before.
    OwnedRef calls = num(0);
    static int key_calls;
    key_calls = 0;
    OwnedRef failing_key = testing::make_fn(
        [](VirtualMachine& vm, std::vector<ObjectHeader*>& a) -> ObjResult {
            // By the second call the first key has been computed, so the failure comes half way
            // through; the list must get its items back in the order they had.
            if (++key_calls == 2) return new_value_error(vm, "bad key");
            return OwnedRef::borrow(a[0]);
        },
        false);
    OwnedRef l = ints({3, 1, 2});
    EXPECT_EQ(callm(l.get(), "sort", {}, {{"key", failing_key.get()}}), "<error ValueError: bad key>");
    EXPECT_EQ(repr(l.get()), "[3, 1, 2]");

    // A comparison failing part way through 100 items: all items remain.
    std::vector<OwnedRef> items;
    // 37 has no factor in common with 100, so the values are 0 to 99 once each in mixed order.
    // Replacing item 70 leaves 99 ints and one string, and the order after a failed sort is left
    // open: just the counts are checked.
    for (int64_t i = 0; i < 100; ++i) items.push_back(num((i * 37) % 100));
    items[70] = str("oops");
    OwnedRef big = new_list_object(std::move(items));
    std::string r = callm(big.get(), "sort");
    EXPECT_EQ(r.substr(0, 17), "<error TypeError:");
    PyList* p = list_payload(big.get());
    ASSERT_EQ(p->items.size(), 100u);
    std::vector<int> seen(100, 0);
    int strings = 0;
    for (ObjectHeader* o : p->items) {
        int64_t v;
        if (int_to_i64(o, v))
            seen[v]++;
        else
            strings++;
    }
    EXPECT_EQ(strings, 1);
    int total = 0;
    for (int s : seen) total += s;
    EXPECT_EQ(total, 99);

    // The key function sees an empty list.
    OwnedRef probe = ints({5, 4});
    static ObjectHeader* probed;
    probed = probe.get();
    OwnedRef len_key = testing::make_fn(
        [](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            return int_from_i64(list_length(*list_payload(probed)));
        },
        false);
    ASSERT_EQ(callm(probe.get(), "sort", {}, {{"key", len_key.get()}}), "None");
    EXPECT_EQ(repr(probe.get()), "[5, 4]");
}

// Keys of a native class whose comparison slot appends to the list being
// sorted: the change is detected and discarded.
TEST_F(ListSortTest, ComparisonThatMutatesTheListIsDetected) {
    static ObjectHeader* victim = nullptr;
    TypeSlotRecord rec;
    rec.tp_richcompare = [](VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) -> ObjResult {
        // Runs in every comparison while victim is set, so several 99s are appended during one
        // sort; the sort has to throw them away and put its own items back.
        if (victim) list_append_locked(*list_payload(victim), int_from_i64(99));
        return OwnedRef::borrow(a < b ? vm.ctx->true_value : vm.ctx->false_value);
    };
    OwnedRef cls = testing::native_class("Mutator", rec);
    std::vector<OwnedRef> items;
    for (int i = 0; i < 5; ++i) items.push_back(alloc_plain_instance(cls.clone()));
    std::vector<ObjectHeader*> raw;
    // Bare pointers are copied out before items is moved into the list; they stay valid because
    // the list owns the objects from then on.
    for (auto& o : items) raw.push_back(o.get());
    OwnedRef l = new_list_object(std::move(items));
    victim = l.get();
    EXPECT_EQ(callm(l.get(), "sort"), "<error ValueError: list modified during sort>");
    // Cleared before the list goes away, since the slot appends to whatever victim points at.
    victim = nullptr;
    // Only the original five remain, sorted by the slot's order (addresses).
    PyList* p = list_payload(l.get());
    ASSERT_EQ(p->items.size(), 5u);
    // The slot orders by address, so sorting the raw pointers gives the expected order: the sort
    // finished its work although it reported an error.
    std::sort(raw.begin(), raw.end());
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p->items[i], raw[i]);

    // A key function that appends to the list.
    OwnedRef l2 = ints({2, 1});
    static ObjectHeader* grow;
    grow = l2.get();
    OwnedRef appending_key = testing::make_fn(
        [](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
            list_append_locked(*list_payload(grow), int_from_i64(7));
            return OwnedRef::borrow(a[0]);
        },
        false);
    EXPECT_EQ(callm(l2.get(), "sort", {}, {{"key", appending_key.get()}}),
              "<error ValueError: list modified during sort>");
    // The same holds for a changing key function: the 7s are gone and the two original items are
    // sorted, [1, 2], even though sort raised.
    EXPECT_EQ(repr(l2.get()), "[1, 2]");
}

// ---- threads --------------------------------------------------------------------------------

TEST(ListThreadTest, ConcurrentAppendsLoseNothing) {
    testing::ensure_core_classes_ready();
    OwnedRef l = new_list_object({});
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has a machine of its own and shares just the list. Thread t appends t *
            // 5000 to t * 5000 + 4999, so the ranges do not overlap and every value is expected
            // once.
            ScopedTestVm tvm;
            for (int i = 0; i < kEach; ++i) list_append_locked(*list_payload(l.get()), int_from_i64(t * kEach + i));
        });
    for (auto& th : threads) th.join();
    // Read without a lock because every writer has been joined; the size catches a lost append,
    // and seen catches a value stored twice in place of another.
    PyList* p = list_payload(l.get());
    ASSERT_EQ(p->items.size(), size_t(kThreads * kEach));
    std::vector<char> seen(kThreads * kEach, 0);
    for (ObjectHeader* o : p->items) {
        int64_t v;
        ASSERT_TRUE(int_to_i64(o, v));
        seen[v]++;
    }
    for (char s : seen) EXPECT_EQ(s, 1);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// One thread sorts while another appends and pops: every sort either
// succeeds or reports the change, and the list always holds valid ints.
TEST(ListThreadTest, SortRacingWithMutation) {
    testing::ensure_core_classes_ready();
    std::vector<OwnedRef> items;
    // 71 and 200 share no factor, so these are the values 0 to 199 once each, in an order that
    // gives the sort work to do.
    for (int64_t i = 0; i < 200; ++i) items.push_back(int_from_i64((i * 71) % 200));
    OwnedRef l = new_list_object(std::move(items));
    PyList* p = list_payload(l.get());
    std::atomic<bool> stop{false};
    std::thread mutator([&] {
        ScopedTestVm tvm;
        for (int i = 0; i < 2000; ++i) {
            // Append and pop from the front come in pairs, so the length returns to its former
            // value after each round; a check by length alone would miss such a change.
            list_append_locked(*p, int_from_i64(i));
            ObjResult r = list_pop(tvm.vm(), *p, true, 0);
            (void)r;
        }
        stop = true;
    });
    ScopedTestVm tvm;
    int other_errors = 0;
    while (!stop) {
        VoidResult r = list_sort(tvm.vm(), *p, nullptr, false);
        // The change report is the one error allowed; the others are counted and checked after the
        // join.
        if (r.is_err() && describe_error(r.err()) != "ValueError: list modified during sort")
            ++other_errors;
    }
    // The items are read directly below, so the mutator has to be finished first.
    mutator.join();
    EXPECT_EQ(other_errors, 0);
    for (ObjectHeader* o : p->items) {
        int64_t v;
        EXPECT_TRUE(int_to_i64(o, v));
    }
}

}  // namespace
}  // namespace dz
