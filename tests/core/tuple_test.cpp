// tuple: hash values, the shared empty tuple and identity results,
// subscription, concatenation and repetition limits, comparison, repr and
// the methods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

using testing_support::call;
using testing_support::describe_error;
using testing_support::num;
using testing_support::str;

// The member order matters: tvm_ is built first, vm then refers into it, and the constructor body
// prepares the core classes last, with a VM already in place.
class TupleTest : public ::testing::Test {
protected:
    TupleTest() { testing::ensure_core_classes_ready(); }
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();

    OwnedRef tup(std::vector<int64_t> v) {
        std::vector<OwnedRef> items;
        for (int64_t x : v) items.push_back(num(x));
        return new_tuple_from_vec(std::move(items));
    }
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + describe_error(r.err()) + ">";
    }
    // Turns a success or a failure into one string, so a test can check either with a single
    // comparison. An argument passed as a temporary keeps its object alive until the full
    // expression ends, which covers the repr call.
    template <class R>
    std::string shown(R&& r) {
        return r.ok() ? repr(r.value()) : "<error " + describe_error(r.err()) + ">";
    }
    // A failed attribute lookup is reported in the same "<error ...>" form as a failed call. The
    // arguments are raw pointers, so the caller must keep their owners alive.
    std::string callm(ObjectHeader* obj, const char* name, std::vector<ObjectHeader*> args = {}) {
        ObjResult fn = get_attr_str(vm, obj, name);
        if (fn.is_err()) return "<error " + describe_error(fn.err()) + ">";
        return shown(call(vm, fn.value(), std::move(args)));
    }
    // Gives direct access to tuple's own slots, so the tests see what a slot returns without any
    // operator dispatch in between.
    SequenceSlots& seq() { return type_payload(vm.ctx->tuple_type)->slots.as_sequence; }
};

// Inverse of an odd number modulo 2**64.
uint64_t inverse_odd(uint64_t a) {
    // For odd a, a * a is 1 modulo 8, so a is its own inverse in the low 3 bits. Each round
    // doubles the number of correct bits: 3, 6, 12, 24, 48, then past 64. With a = 3 the first
    // round gives 3 * (2 - 9) = -21, and 3 * -21 = -63, which is 1 modulo 64.
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}

TEST_F(TupleTest, HashValues) {
    struct Case {
        std::vector<int64_t> items;
        int64_t want;
    } cases[] = {
        {{}, 750394483},
        {{1}, 6264112641692185795LL},
        {{1, 2}, -4718161289843938163LL},
    };
    for (const Case& c : cases) {
        OwnedRef t = tup(c.items);
        CallResult<int64_t> h = object_hash(vm, t.get());
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(h.value(), c.want) << repr(t.get());
    }
    // An item whose hash drives the accumulator to -1: the result is
    // 1546275796. The lane is found by running the mixing steps backwards.
    static int64_t lane;
    const uint64_t p1 = 2654435761ull, p2 = 2246822519ull, p5 = 374761393ull;
    // The steps are undone last to first: subtract the final addend from the all-ones target,
    // divide by p1 through its inverse, rotate right by 13 (13 + 51 = 64), then remove p5 and
    // divide by p2. Unsigned arithmetic wraps modulo 2**64, so the inverses are exact.
    uint64_t acc = ~uint64_t(0) - (uint64_t(1) ^ 0x1663B4C2ull);
    acc *= inverse_odd(p1);
    acc = (acc >> 13) | (acc << 51);
    lane = static_cast<int64_t>((acc - p5) * inverse_odd(p2));
    TypeSlotRecord rec;
    // A lambda without captures converts to a plain function pointer. It can read lane only
    // because lane is static, and lane must be set before the tuple is hashed.
    rec.tp_hash = [](VirtualMachine&, ObjectHeader*) -> CallResult<int64_t> { return lane; };
    OwnedRef cls = testing::native_class("FixedHash", rec);
    OwnedRef item = alloc_plain_instance(cls.clone());
    std::vector<OwnedRef> one;
    one.push_back(item.clone());
    OwnedRef t = new_tuple_from_vec(std::move(one));
    EXPECT_EQ(object_hash(vm, t.get()).value(), 1546275796);
    // An unhashable item's error passes through.
    std::vector<OwnedRef> with_list;
    with_list.push_back(new_list_object({}));
    OwnedRef bad = new_tuple_from_vec(std::move(with_list));
    CallResult<int64_t> h = object_hash(vm, bad.get());
    ASSERT_TRUE(h.is_err());
    EXPECT_EQ(describe_error(h.err()), "TypeError: unhashable type: 'list'");
}

TEST_F(TupleTest, SharedEmptyTupleAndIdentityResults) {
    ObjectHeader* empty = vm.ctx->empty_tuple;
    OwnedRef t = tup({1, 2});
    OwnedRef n5 = num(5);
    // These checks compare addresses, not contents: a count of 0 must give the shared empty tuple
    // itself.
    EXPECT_EQ(seq().sq_repeat(vm, t.get(), 0).value(), empty);
    // The result is kept in a variable because its length is read after the address check.
    ObjResult neg = seq().sq_repeat(vm, t.get(), -1);
    EXPECT_NE(neg.value(), empty);  // a new empty tuple
    EXPECT_EQ(tuple_len(neg.value()), 0u);
    // Repeating once, or joining with an empty tuple on either side, returns the operand itself
    // instead of a copy.
    EXPECT_EQ(seq().sq_repeat(vm, t.get(), 1).value(), t.get());
    EXPECT_EQ(seq().sq_concat(vm, t.get(), empty).value(), t.get());
    EXPECT_EQ(seq().sq_concat(vm, empty, t.get()).value(), t.get());
    std::vector<OwnedRef> none;
    EXPECT_EQ(new_tuple_from_vec(std::move(none)).get(), empty);
    // tuple(t) is t; tuple([]) is ().
    FuncArgs a1;
    a1.args.push_back(t.clone());
    EXPECT_EQ(type_payload(vm.ctx->tuple_type)->slots.tp_new(vm, vm.ctx->tuple_type, a1).value(),
              t.get());
    FuncArgs a2;
    a2.args.push_back(new_list_object({}));
    EXPECT_EQ(type_payload(vm.ctx->tuple_type)->slots.tp_new(vm, vm.ctx->tuple_type, a2).value(),
              empty);
}

TEST_F(TupleTest, SubscriptConcatRepeatErrors) {
    OwnedRef t = tup({1, 2});
    OwnedRef n2 = num(2), a = str("a"), m1 = num(-1);
    EXPECT_EQ(shown(get_item_obj(vm, t.get(), n2.get())), "<error IndexError: tuple index out of range>");
    // Subscription counts a negative index from the end: -1 + 2 = 1, which selects the item 2.
    EXPECT_EQ(shown(get_item_obj(vm, t.get(), m1.get())), "2");
    EXPECT_EQ(shown(get_item_obj(vm, t.get(), a.get())),
              "<error TypeError: tuple indices must be integers or slices, not str>");
    // The slot takes a raw integer and has its own message, without the word "tuple" that
    // subscription uses.
    EXPECT_EQ(shown(seq().sq_item(vm, t.get(), 2)), "<error IndexError: index out of range>");
    OwnedRef l = new_list_object({});
    OwnedRef one = tup({1});
    EXPECT_EQ(shown(seq().sq_concat(vm, one.get(), l.get())),
              "<error TypeError: can only concatenate tuple (not 'list') to tuple>");
    OwnedRef z = tup({0});
    // The two size limits raise different errors. One item repeated 600,000,000 times is a
    // MemoryError, while two items repeated 1,100,000,000 times would need 2,200,000,000 entries
    // and is an OverflowError.
    ObjResult mem = seq().sq_repeat(vm, z.get(), 600000000);
    ASSERT_TRUE(mem.is_err());
    EXPECT_TRUE(exception_matches(mem.err(), vm.ctx->exc_MemoryError));
    OwnedRef zz = tup({0, 0});
    EXPECT_EQ(shown(seq().sq_repeat(vm, zz.get(), 1100000000)),
              "<error OverflowError: repeated value are too long>");
    EXPECT_EQ(shown(seq().sq_repeat(vm, t.get(), 2)), "(1, 2, 1, 2)");
}

TEST_F(TupleTest, ReprComparisonAndMethods) {
    EXPECT_EQ(repr(tup({}).get()), "()");
    EXPECT_EQ(repr(tup({1}).get()), "(1,)");
    EXPECT_EQ(repr(tup({1, 2}).get()), "(1, 2)");
    // A tuple that contains itself through a list.
    OwnedRef l = new_list_object({});
    std::vector<OwnedRef> items;
    items.push_back(l.clone());
    OwnedRef t = new_tuple_from_vec(std::move(items));
    list_append_locked(*list_payload(l.get()), t.clone());
    EXPECT_EQ(repr(t.get()), "([(...)],)");
    // The tuple holds the list and the list holds the tuple. Emptying the list breaks this cycle,
    // which reference counts alone would never release.
    list_clear(*list_payload(l.get()));

    // NaN is not equal to itself, so True here shows that items which are the same object count as
    // equal before their values are compared.
    OwnedRef nan = new_float(std::nan(""));
    std::vector<OwnedRef> n1, n2;
    n1.push_back(nan.clone());
    n2.push_back(nan.clone());
    OwnedRef x = new_tuple_from_vec(std::move(n1)), y = new_tuple_from_vec(std::move(n2));
    EXPECT_EQ(shown(object_rich_compare(vm, x.get(), y.get(), PyComparisonOp::Equal)), "True");
    OwnedRef a12 = tup({1, 2}), a123 = tup({1, 2, 3});
    // All shared positions are equal, so the shorter tuple is the smaller one.
    EXPECT_EQ(shown(object_rich_compare(vm, a12.get(), a123.get(), PyComparisonOp::Less)), "True");
    OwnedRef mixed = new_tuple_pair(num(1), str("a"));
    // The first items are equal, so the order depends on "a" against 2, which has none. The 17
    // characters kept are exactly "<error TypeError:", leaving the rest of the message open.
    EXPECT_EQ(shown(object_rich_compare(vm, mixed.get(), a12.get(), PyComparisonOp::Less)).substr(0, 17),
              "<error TypeError:");

    OwnedRef t3 = tup({1, 2, 3}), t121 = tup({1, 2, 1}), n1o = num(1), n0 = num(0), n3 = num(3),
             n5 = num(5), n2o = num(2);
    // The stop position is exclusive: only positions 0 and 1 are searched, and 3 sits at position
    // 2.
    EXPECT_EQ(callm(t3.get(), "index", {n3.get(), n0.get(), n2o.get()}),
              "<error ValueError: tuple.index(x): x not in tuple>");
    OwnedRef single = tup({1});
    // A start beyond the end leaves nothing to search and gives the ordinary "not in tuple" error.
    EXPECT_EQ(callm(single.get(), "index", {n1o.get(), n5.get()}),
              "<error ValueError: tuple.index(x): x not in tuple>");
    EXPECT_EQ(callm(t3.get(), "index", {n3.get(), n0.get()}), "2");
    EXPECT_EQ(callm(t121.get(), "count", {n1o.get()}), "2");
    // The tuple is wrapped in a one-item tuple, so it is passed on as a single argument.
    EXPECT_EQ(callm(t3.get(), "__getnewargs__"), "((1, 2, 3),)");
}

}  // namespace
}  // namespace dz
