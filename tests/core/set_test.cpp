// The set item table, set and frozenset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/call/method_def.h"
#include "tests/core/dict_test_util.h"
#include "types/containers/dict.h"
#include "types/containers/set.h"

namespace dz {
namespace {

using namespace testing_dict;

// Each test runs on a fresh fixture and so on its own VM. Tests build small int sets with make(),
// act on them through the runtime's functions or type slots, and mostly check the repr text, since
// one string comparison covers both the items and their order.
class SetTest : public ::testing::Test {
protected:
    void SetUp() override { DZ_REQUIRE_INT_SLOTS(vm()); }
    VirtualMachine& vm() { return tvm_.vm(); }
    CoreContext& ctx() { return *tvm_.vm().ctx; }
    const TypeSlotRecord& slots(ObjectHeader* cls) { return type_payload(cls)->slots; }

    // A set (or frozenset) of small ints, in the order given.
    OwnedRef make(std::initializer_list<int64_t> items, bool frozen = false) {
        // The table is filled through set_add before any object wraps it, so sets and frozensets
        // are built by the same path and a frozenset needs no mutation after creation. Repeated
        // values collapse here: {3, 1, 2, 1} leaves three items.
        TableRef t = TableRef::adopt(new_shared_dict_table());
        for (int64_t v : items) {
            VoidResult r = set_add(t.get(), I(v).get(), vm());
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : err_text(vm(), r.err()));
        }
        // The table moves into the new object, so t must not be used after this.
        return frozen ? new_frozenset(std::move(t), ctx()) : new_set(std::move(t), ctx());
    }
    std::string r(ObjectHeader* o) { return repr_of(vm(), o); }
    // The result is compared by identity with the true singleton, so false from this helper means
    // "some other object", not necessarily the false singleton.
    bool truth(ObjResult res) {
        EXPECT_TRUE(res.ok()) << (res.ok() ? "" : err_text(vm(), res.err()));
        return res.value() == ctx().true_value;
    }

    // Locals of a test body are destroyed before the fixture's members, so objects held there are
    // released while this VM still exists.
    ScopedTestVm tvm_;
};

// The second 1 finds the existing entry and keeps its first position. Discarding 1 gives that
// position up, so adding it again puts it at the end, which also makes it the item that pop takes.
TEST_F(SetTest, InsertionOrderWithDiscardAndReadd) {
    OwnedRef s = make({3, 1, 2, 1});
    EXPECT_EQ(r(s.get()), "{3, 1, 2}");
    ASSERT_TRUE(set_method_discard(vm(), s.get(), I(1).get()).ok());
    ASSERT_TRUE(set_method_add(vm(), s.get(), I(1).get()).ok());
    EXPECT_EQ(r(s.get()), "{3, 2, 1}");
    ObjResult p = set_method_pop(vm(), s.get());
    EXPECT_EQ(r(p.value()), "1");  // the newest item first
}

TEST_F(SetTest, PopRemoveAndEmptyErrors) {
    OwnedRef s = make({});
    ObjResult p = set_method_pop(vm(), s.get());
    // The inner quotes belong to the expected text: a KeyError shows its argument as a repr. For
    // the same reason the missing key below appears as a bare 4.
    expect_error(vm(), p, ctx().exc_KeyError, "'pop from an empty set'");
    VoidResult rm = set_method_remove(vm(), s.get(), I(4).get());
    expect_error(vm(), rm, ctx().exc_KeyError, "4");
    OwnedRef unhashable = new_dict_object();
    VoidResult add = set_method_add(vm(), s.get(), unhashable.get());
    expect_error(vm(), add, ctx().exc_TypeError,
                 "cannot use 'dict' as a set element (unhashable type: 'dict')");
    // The check keeps err() from being called on a success when the expectation above has already
    // failed. The set-specific message replaces the plain hashing error, which must stay reachable
    // as the cause, with the context suppressed as "raise ... from" does.
    if (add.is_err()) {
        auto* be = payload_of<PyBaseException>(add.err());
        ASSERT_NE(be, nullptr);
        ASSERT_NE(be->cause, nullptr);
        EXPECT_EQ(err_text(vm(), be->cause), "unhashable type: 'dict'");
        EXPECT_TRUE(be->suppress_context);
    }
    VoidResult dis = set_method_discard(vm(), s.get(), unhashable.get());
    expect_error(vm(), dis, ctx().exc_TypeError,
                 "cannot use 'dict' as a set element (unhashable type: 'dict')");
}

// A mutable set has no hash of its own, yet lookup and removal accept one and match it against a
// frozenset with equal items. Here the set {1} finds frozenset({1}), and removing by it leaves the
// outer set empty.
TEST_F(SetTest, ASetFindsItsFrozenTwin) {
    OwnedRef inner = make({1});
    OwnedRef frozen_inner = make({1}, true);
    TableRef t = TableRef::adopt(new_shared_dict_table());
    ASSERT_TRUE(set_add(t.get(), frozen_inner.get(), vm()).ok());
    OwnedRef outer = new_set(std::move(t), ctx());
    CallResult<bool> in = set_contains(set_of(outer.get()), inner.get(), vm());
    ASSERT_TRUE(in.ok());
    EXPECT_TRUE(in.value());
    ASSERT_TRUE(set_method_remove(vm(), outer.get(), inner.get()).ok());
    EXPECT_EQ(set_table_len(set_of(outer.get())), 0u);
}

TEST_F(SetTest, OperatorsFollowTheCombinerOrderAndResultKind) {
    const TypeSlotRecord& ss = slots(ctx().set_type);
    const TypeSlotRecord& fs = slots(ctx().frozenset_type);
    struct Case {
        const char* name;
        BinaryFunc set_op, frozen_op;
        // The lists must be given in the declaration of the Case objects. That ties the lifetime
        // of their backing arrays to the array of cases; a list assigned later would point at a
        // dead temporary.
        std::initializer_list<int64_t> left, right;
        const char* expect;  // items in result order
    };
    // Union and symmetric difference put the left operand's items first, then the new ones from
    // the right: {1, 2, 3} ^ {4, 2, 5} gives 1, 3, 4, 5. Intersection follows the right operand
    // here: {3, 1, 2} & {2, 3, 9} gives 2, 3.
    const Case cases[] = {
        {"union", ss.as_number.nb_or, fs.as_number.nb_or, {3, 1}, {2, 1, 4}, "{3, 1, 2, 4}"},
        {"intersection", ss.as_number.nb_and, fs.as_number.nb_and, {3, 1, 2}, {2, 3, 9}, "{2, 3}"},
        {"difference", ss.as_number.nb_subtract, fs.as_number.nb_subtract, {1, 2, 3}, {2}, "{1, 3}"},
        {"symmetric", ss.as_number.nb_xor, fs.as_number.nb_xor, {1, 2, 3}, {4, 2, 5}, "{1, 3, 4, 5}"},
        {"empty", ss.as_number.nb_and, fs.as_number.nb_and, {1}, {2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operands are of different kinds on purpose: the result must take the kind of the
        // left one. The second half of the loop swaps the kinds and expects a frozenset.
        OwnedRef a = make(c.left), b = make(c.right, true);
        ObjResult sr = c.set_op(vm(), a.get(), b.get());
        ASSERT_TRUE(sr.ok());
        EXPECT_EQ(sr.value()->type_obj(), ctx().set_type);
        // An empty set has its own spelling, set(), because bare braces would read as a dict.
        EXPECT_EQ(r(sr.value()), *c.expect ? std::string(c.expect) : "set()");
        OwnedRef fa = make(c.left, true), fb = make(c.right);
        ObjResult fr = c.frozen_op(vm(), fa.get(), fb.get());
        ASSERT_TRUE(fr.ok());
        EXPECT_EQ(fr.value()->type_obj(), ctx().frozenset_type);
        EXPECT_EQ(r(fr.value()),
                  *c.expect ? "frozenset(" + std::string(c.expect) + ")" : "frozenset()");
        // Operands are never changed.
        EXPECT_EQ(set_table_len(set_of(a.get())), c.left.size());
    }
    // For an operand that is not set-like, the operator succeeds with the NotImplemented object
    // instead of raising, which leaves room for the other operand's reflected operator.
    OwnedRef a = make({1});
    OwnedRef t = new_tuple_pair(I(1), I(2));
    EXPECT_EQ(ss.as_number.nb_or(vm(), a.get(), t.get()).value(), ctx().not_implemented_value);
}

// The arguments are folded in from left to right. For the symmetric difference, {1, 2} with {2, 3}
// gives {1, 3}, and that with {3, 4} gives {1, 4}.
TEST_F(SetTest, MethodsTakeAnyIterables) {
    OwnedRef s = make({1});
    OwnedRef t2 = key_seq(vm(), {2, 3});
    OwnedRef t3 = key_seq(vm(), {3, 4});
    ObjectHeader* others[] = {t2.get(), t3.get()};
    ObjResult u = anyset_fold(vm(), s.get(), others, 2, &set_union_into);
    EXPECT_EQ(r(u.value()), "{1, 2, 3, 4}");
    OwnedRef s12 = make({1, 2});
    ObjResult sd = anyset_fold(vm(), s12.get(), others, 2, &set_symmetric_difference_into);
    EXPECT_EQ(r(sd.value()), "{1, 4}");
    // With no arguments the fold still has to return a new object, so a caller can change the
    // result without touching the receiver.
    ObjResult none = anyset_fold(vm(), s12.get(), nullptr, 0, &set_union_into);
    EXPECT_NE(none.value(), s12.get());
    EXPECT_EQ(r(none.value()), "{1, 2}");
    OwnedRef five = I(5);
    ObjectHeader* bad[] = {t2.get(), five.get()};
    ObjResult e = anyset_fold(vm(), s.get(), bad, 2, &set_union_into);
    expect_error(vm(), e, ctx().exc_TypeError, "'int' object is not iterable");
    CallResult<bool> sub = anyset_issubset(vm(), s.get(), t2.get());
    EXPECT_FALSE(sub.value());
    CallResult<bool> dis = anyset_isdisjoint(vm(), s.get(), t2.get());
    EXPECT_TRUE(dis.value());
}

// The steps build on each other: {1, 2, 3, 4} minus {2, 4} leaves {1, 3}. The symmetric difference
// with the same keys then finds both absent and appends them, and the intersection leaves the
// items in the argument's order, 4 before 1.
TEST_F(SetTest, UpdatesInPlace) {
    OwnedRef s = make({1, 2, 3, 4});
    OwnedRef t = key_seq(vm(), {2, 4});
    ObjectHeader* one[] = {t.get()};
    ASSERT_TRUE(set_method_difference_update(vm(), s.get(), one, 1).ok());
    EXPECT_EQ(r(s.get()), "{1, 3}");
    ASSERT_TRUE(set_method_symmetric_difference_update(vm(), s.get(), one, 1).ok());
    EXPECT_EQ(r(s.get()), "{1, 3, 2, 4}");
    OwnedRef keep = make({4, 1});
    ObjectHeader* k[] = {keep.get()};
    ASSERT_TRUE(set_method_intersection_update(vm(), s.get(), k, 1).ok());
    EXPECT_EQ(r(s.get()), "{4, 1}");
    // In-place operators need a set-like right operand; s -= s empties s.
    const TypeSlotRecord& ss = slots(ctx().set_type);
    // t is a dict, which the update methods above accept as an iterable but the operator rejects.
    ObjResult bad = ss.as_number.nb_inplace_subtract(vm(), s.get(), t.get());
    expect_error(vm(), bad, ctx().exc_TypeError, "dict is not a subtype of set or frozenset");
    // Both operands share one table, so the subtraction reads the very items it removes. The slot
    // must return the receiver itself, not a copy.
    ObjResult self = ss.as_number.nb_inplace_subtract(vm(), s.get(), s.get());
    EXPECT_EQ(self.value(), s.get());
    EXPECT_EQ(r(s.get()), "set()");
}

TEST_F(SetTest, ComparisonTable) {
    struct Case {
        std::initializer_list<int64_t> a, b;
        PyComparisonOp op;
        bool expect;
    };
    using Op = PyComparisonOp;
    // {1, 2} and {1, 3} have the same size but neither contains the other, so both <= and >= must
    // be false there; comparing lengths alone would not do. Less also demands a strict subset, so
    // equal sets fail it.
    const Case cases[] = {
        {{1}, {1, 2}, Op::Less, true},        {{1, 2}, {1}, Op::Greater, true},
        {{1, 2}, {1, 3}, Op::LessOrEqual, false}, {{1, 2}, {2, 1}, Op::Equal, true},
        {{1, 2}, {2, 1}, Op::NotEqual, false}, {{1, 2}, {1, 2}, Op::Less, false},
        {{1, 2}, {1, 2}, Op::GreaterOrEqual, true}, {{}, {}, Op::Equal, true},
        {{1, 3}, {1, 2}, Op::GreaterOrEqual, false},
    };
    for (const Case& c : cases) {
        // The right operand is a frozenset throughout, so each case also shows that the two kinds
        // compare by their items.
        OwnedRef a = make(c.a), b = make(c.b, true);
        EXPECT_EQ(truth(object_rich_compare(vm(), a.get(), b.get(), c.op)), c.expect)
            << r(a.get()) << " op " << int(c.op) << " " << r(b.get());
    }
    // Equality with a tuple is an ordinary false, not an error, even though the tuple holds the
    // same value.
    OwnedRef s = make({1});
    OwnedRef t = new_tuple_pair(I(1), I(1));
    EXPECT_FALSE(truth(object_rich_compare(vm(), s.get(), t.get(), Op::Equal)));
}

TEST_F(SetTest, FrozensetHashValues) {
    OwnedRef empty = make({}, true);
    OwnedRef one = make({1}, true);
    OwnedRef ab = make({1, 2}, true), ba = make({2, 1}, true);
    // These are exact values, so a change in how item hashes are mixed fails here even if it stays
    // consistent with itself. The {1, 2} and {2, 1} pair checks that insertion order has no
    // effect.
    EXPECT_EQ(frozenset_hash(vm(), empty.get()).value(), 133146708735736);
    EXPECT_EQ(frozenset_hash(vm(), one.get()).value(), -558064481276695278);
    EXPECT_EQ(frozenset_hash(vm(), ab.get()).value(), frozenset_hash(vm(), ba.get()).value());
    OwnedRef s = make({1});
    CallResult<int64_t> h = object_hash(vm(), s.get());
    expect_error(vm(), h, ctx().exc_TypeError, "unhashable type: 'set'");
}

TEST_F(SetTest, ReprSizeofAndCopy) {
    OwnedRef s = make({1, 2});
    EXPECT_EQ(r(s.get()), "{1, 2}");
    // The sizes are exact as well, so a change to the object or table layout that alters the
    // reported size needs new numbers here and below.
    EXPECT_EQ(r(anyset_sizeof(vm(), s.get()).value()), "172");
    OwnedRef f = make({1}, true);
    EXPECT_EQ(r(f.get()), "frozenset({1})");
    EXPECT_EQ(r(anyset_sizeof(vm(), f.get()).value()), "168");
    // A frozenset cannot change, so its copy may be the same object; a set's copy has to be a
    // separate one.
    EXPECT_EQ(anyset_copy(vm(), f.get()).value(), f.get());
    ObjResult c = anyset_copy(vm(), s.get());
    EXPECT_NE(c.value(), s.get());
    EXPECT_EQ(r(c.value()), "{1, 2}");
    OwnedRef e = make({}, true);
    EXPECT_EQ(r(e.get()), "frozenset()");
}

TEST_F(SetTest, IteratorDetectsChanges) {
    OwnedRef s = make({1, 2});
    ObjResult it = get_iter(vm(), s.get());
    ASSERT_TRUE(it.ok());
    ObjResult first = iter_next(vm(), it.value());
    EXPECT_EQ(r(first.value()), "1");
    // Removing and re-adding the same key grows the entry vector: a change.
    ASSERT_TRUE(set_method_discard(vm(), s.get(), I(2).get()).ok());
    // The set has two items again at this point, so an iterator that compared lengths alone would
    // miss the change.
    ASSERT_TRUE(set_method_add(vm(), s.get(), I(2).get()).ok());
    // The second round checks that the failure is sticky: the iterator has to keep raising, not
    // resume or report a normal end.
    for (int i = 0; i < 2; ++i) {
        ObjResult n = iter_next(vm(), it.value());
        expect_error(vm(), n, ctx().exc_RuntimeError, "Set changed size during iteration");
    }
}

TEST_F(SetTest, InitRefillsAndFrozensetConstruction) {
    OwnedRef s = make({1, 2});
    OwnedRef t = key_seq(vm(), {3});
    // Initializing a set that already has items replaces them: {1, 2} becomes {3}, not {1, 2, 3}.
    ASSERT_TRUE(set_init_from(vm(), s.get(), t.get()).ok());
    EXPECT_EQ(r(s.get()), "{3}");
    VoidResult bad = set_init_from(vm(), s.get(), I(1).get());
    expect_error(vm(), bad, ctx().exc_TypeError, "'int' object is not iterable");
    // The old items are dropped even when the new source turns out not to be iterable, so a failed
    // init leaves an empty set, not the earlier {3}.
    EXPECT_EQ(set_table_len(set_of(s.get())), 0u);

    OwnedRef f = make({1}, true);
    // Building from an exact frozenset returns that same object, with no copy made.
    ObjResult same = frozenset_new_from(vm(), ctx().frozenset_type, f.get());
    EXPECT_EQ(same.value(), f.get());
    ObjResult from_set = frozenset_new_from(vm(), ctx().frozenset_type, t.get());
    EXPECT_EQ(r(from_set.value()), "frozenset({3})");
    // The shared empty frozenset may be absent from the context, so its identity is checked just
    // when it exists. Both a missing argument (nullptr) and an empty iterable must lead to it.
    if (ctx().empty_frozenset) {
        ObjResult e1 = frozenset_new_from(vm(), ctx().frozenset_type, nullptr);
        OwnedRef empty_src = key_seq(vm(), {});
        ObjResult e2 = frozenset_new_from(vm(), ctx().frozenset_type, empty_src.get());
        EXPECT_EQ(e1.value(), ctx().empty_frozenset);
        EXPECT_EQ(e2.value(), ctx().empty_frozenset);
    }
    ObjResult wrong = set_new_instance(vm(), ctx().int_type);
    expect_error(vm(), wrong, ctx().exc_TypeError, "'int' is not a subtype of 'set'");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(SetTest, MethodEntriesBindTheirArguments) {
    // Calls a method through its table entry, as opposed to calling the C++ function behind it, so
    // argument binding is tested too. The receiver goes first in the argument vector, ahead of the
    // method's own arguments.
    auto call = [&](ObjectHeader* self, std::string_view name, std::vector<ObjectHeader*> args) {
        const PyMethodDef* def = nullptr;
        for (uint32_t i = 0; i < kSetMethodCount; ++i)
            if (kSetMethods[i].name == name) def = &kSetMethods[i];
        EXPECT_NE(def, nullptr) << name;
        std::vector<OwnedRef> vals;
        vals.push_back(OwnedRef::borrow(self));
        for (ObjectHeader* a : args) vals.push_back(OwnedRef::borrow(a));
        FuncArgs fa = call_args_from_vec(std::move(vals));
        return def->entry(vm(), fa, CallDescription(name, 1));
    };
    OwnedRef s = make({1, 2});
    OwnedRef a = key_seq(vm(), {2, 3}), b = key_seq(vm(), {3, 4});
    EXPECT_EQ(r(call(s.get(), "union", {a.get(), b.get()}).value()), "{1, 2, 3, 4}");
    EXPECT_EQ(r(call(s.get(), "symmetric_difference", {a.get(), b.get()}).value()), "{1, 4}");
    ObjResult none = call(s.get(), "add", {});
    expect_error(vm(), none, ctx().exc_TypeError, "add expected 1 argument, got 0");
    // *_update methods check every argument before changing anything.
    OwnedRef five = I(5);
    // The first argument is valid and would remove 2. Finding {1, 2} intact afterwards shows that
    // the bad second argument was noticed before the first was applied.
    ObjResult bad = call(s.get(), "difference_update", {a.get(), five.get()});
    expect_error(vm(), bad, ctx().exc_TypeError, "'int' object is not iterable");
    EXPECT_EQ(r(s.get()), "{1, 2}");
    ASSERT_TRUE(call(s.get(), "intersection_update", {a.get()}).ok());
    EXPECT_EQ(r(s.get()), "{2}");
    EXPECT_EQ(call(s.get(), "issubset", {a.get()}).value(), ctx().true_value);
    OwnedRef f = make({1}, true);
    // The entry checks the receiver's type as well: a frozenset passed to the set method "add" is
    // refused, so it cannot be mutated this way.
    ObjResult wrong = call(f.get(), "add", {five.get()});
    expect_error(vm(), wrong, ctx().exc_TypeError, "Expected type 'set' but 'frozenset' found.");

    // frozenset(): strict binding for the class itself.
    FuncArgs kw;
    kw.kwargs.insert("x", I(1));
    ObjResult fk = frozenset_slot_new(vm(), ctx().frozenset_type, kw);
    EXPECT_TRUE(fk.is_err());
    FuncArgs one = call_args_from_vec([&] {
        std::vector<OwnedRef> v;
        v.push_back(key_seq(vm(), {7}));
        return v;
    }());
    ObjResult fs = frozenset_slot_new(vm(), ctx().frozenset_type, one);
    EXPECT_EQ(r(fs.value()), "frozenset({7})");
    // Unlike the method entries above, the slot functions take the class or the object as a
    // separate parameter, so these arguments hold just the iterable.
    FuncArgs init = call_args_from_vec([&] {
        std::vector<OwnedRef> v;
        v.push_back(key_seq(vm(), {8, 9}));
        return v;
    }());
    ASSERT_TRUE(set_slot_init(vm(), s.get(), init).ok());
    EXPECT_EQ(r(s.get()), "{8, 9}");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The triple is the class, its constructor arguments and the state. The arguments are a
// one-element tuple holding a list of the items, so calling the class with them rebuilds the set
// in the same order, 2 before 1.
TEST_F(SetTest, ReduceGivesClassItemsAndState) {
    OwnedRef s = make({2, 1});
    const PyMethodDef* def = nullptr;
    for (uint32_t i = 0; i < kSetMethodCount; ++i)
        if (std::string_view(kSetMethods[i].name) == "__reduce__") def = &kSetMethods[i];
    ASSERT_NE(def, nullptr);
    std::vector<OwnedRef> vals;
    vals.push_back(s.clone());
    FuncArgs fa = call_args_from_vec(std::move(vals));
    ObjResult red = def->entry(vm(), fa, CallDescription("__reduce__", 1));
    ASSERT_TRUE(red.ok()) << err_text(vm(), red.err());
    ASSERT_EQ(tuple_len(red.value()), 3u);
    EXPECT_EQ(tuple_item(red.value(), 0), ctx().set_type);
    EXPECT_EQ(r(tuple_item(red.value(), 1)), "([2, 1],)");
    EXPECT_EQ(tuple_item(red.value(), 2), ctx().none_value);
}

}  // namespace
}  // namespace dz

#include <thread>

namespace dz {
namespace {

TEST(SetThreadTest, ConcurrentAddsOfTheSameKeysKeepOneEntryEach) {
    TableRef table = TableRef::adopt(new_shared_dict_table());
    {
        // This test does not use the fixture, so it makes the int slot check itself. The probe VM
        // is gone before any worker starts its own.
        ScopedTestVm probe;
        DZ_REQUIRE_INT_SLOTS(probe.vm());
    }
    SetTable* t = table.get();
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th) {
        // The raw pointer is valid in the workers because table stays in scope until after they
        // are joined. The VM is per thread; the table is the one thing they share.
        threads.emplace_back([t, th] {
            ScopedTestVm tvm;
            for (int i = 0; i < 3000; ++i) {
                // 13 and 500 have no common factor, so each thread visits all 500 keys from 1000
                // to 1499, six times over. With i = 39 and th = 0, 507 % 500 gives key 1007.
                OwnedRef k = int_from_i64(1000 + (i * 13 + th) % 500);
                // Every fifth step discards. The step and the key move together modulo 5, so
                // thread 0 discards just the offsets that leave remainder 2, while the other
                // threads add those same keys. Adds and discards of one key therefore compete
                // across threads.
                if (i % 5 == 4) {
                    if (set_discard(t, k.get(), tvm.vm()).is_err()) std::abort();
                } else if (set_add(t, k.get(), tvm.vm()).is_err()) {
                    std::abort();
                }
            }
        });
    }
    for (std::thread& x : threads) x.join();
    // With the workers joined nothing changes the table any more, so the snapshot and the length
    // must agree. The keys were made under worker VMs that no longer exist, and the table's
    // references have kept them alive.
    std::vector<OwnedRef> keys = set_keys_snapshot(t);
    EXPECT_EQ(keys.size(), set_table_len(t));
    std::vector<int64_t> seen;
    for (OwnedRef& k : keys) {
        int64_t v = 0;
        ASSERT_TRUE(int_to_i64(k.get(), v));
        // Each value is looked up before it is recorded, so a count above zero means two live
        // entries for equal keys.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), v), 0) << "duplicate " << v;
        seen.push_back(v);
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The hint counts entry positions still ahead, holes included. Two items are live after the
// discard, but the entry vector still has three positions, so the hint starts at 3 and drops to 2
// after one step.
TEST_F(SetTest, IteratorLengthHintCountsPositions) {
    OwnedRef s = make({1, 2, 3});
    ASSERT_TRUE(set_method_discard(vm(), s.get(), I(3).get()).ok());  // a hole at the end
    ObjResult it = get_iter(vm(), s.get());
    ASSERT_TRUE(it.ok());
    auto hint = [&] {
        std::vector<OwnedRef> vals;
        vals.push_back(OwnedRef::borrow(it.value()));
        FuncArgs fa = call_args_from_vec(std::move(vals));
        // The entry is picked by index, so __length_hint__ has to stay first in kSetIterMethods.
        ObjResult h = kSetIterMethods[0].entry(vm(), fa, CallDescription("__length_hint__", 1));
        return r(h.value());
    };
    EXPECT_EQ(hint(), "3");
    ASSERT_TRUE(iter_next(vm(), it.value()).ok());
    EXPECT_EQ(hint(), "2");
    ASSERT_TRUE(set_method_add(vm(), s.get(), I(9).get()).ok());
    EXPECT_EQ(hint(), "0");  // the set changed
}

}  // namespace
}  // namespace dz
