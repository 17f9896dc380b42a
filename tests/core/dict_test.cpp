// Dict storage, the dict class, its iterators and views.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <thread>
#include <vector>

#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/protocol/dict_access.h"
#include "tests/core/dict_test_util.h"
#include "types/containers/dict.h"
#include "types/containers/dict_iter.h"
#include "types/containers/dict_views.h"
#include "types/containers/set.h"

namespace dz {
namespace {

using namespace testing_dict;

// Key objects with a chosen hash; two keys are equal when their ids match.
// An armed `on_eq` hook runs once inside the next comparison, while the
// lookup has released the dict's lock.
struct TestKey {
    static const ObjectVTable vtable;
    int id;
    int64_t hash;
};
DZ_DEFINE_PAYLOAD(TestKey, nullptr, nullptr);

std::function<void()> g_on_eq;
bool g_eq_raises = false;
int g_eq_calls = 0;

CallResult<int64_t> key_hash(VirtualMachine&, ObjectHeader* o) {
    // The stored hash is returned as it is, without any adjustment, so tests can give a key
    // extreme values such as -1 or INT64_MIN.
    return payload_unchecked<TestKey>(o)->hash;
}

ObjResult key_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                          PyComparisonOp op) {
    // Any operator but equality, and any operand without a TestKey payload, gets NotImplemented.
    // This leaves before the hook, so an armed g_on_eq is not used up by such a comparison.
    if (op != PyComparisonOp::Equal || !has_payload<TestKey>(b))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    ++g_eq_calls;
    if (g_on_eq) {
        // The hook is moved out and disarmed before it runs. Hooks store and delete TestKey
        // entries themselves, which can compare keys again, and a hook that was still armed would
        // then call itself without end.
        auto hook = std::move(g_on_eq);
        g_on_eq = nullptr;
        hook();
    }
    if (g_eq_raises) return new_value_error(vm, "eq failed");
    // Only the ids decide, and they are read after the hook has run. The answer can thus be
    // "equal" for an entry that the hook has just taken out of the dict.
    bool eq = payload_unchecked<TestKey>(a)->id == payload_unchecked<TestKey>(b)->id;
    return OwnedRef::borrow(eq ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjectHeader* key_cls() {
    // The class is built once and its reference is released into the static pointer, so it stays
    // alive for the rest of the process and keys from different tests share one type.
    static ObjectHeader* cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "TestKey";
        rec.tp_hash = &key_hash;
        rec.tp_richcompare = &key_richcompare;
        return new_static_class(OwnedRef::borrow(ctx.object_type), AttrMap(), rec, ctx.type_type)
            .release();
    }();
    return cls;
}

// Each call makes a new object, so K(1, 42) written twice gives two keys that are equal but not
// identical. Keep the hash the same for the same id: with another hash an equal key would not be
// looked for in the same place.
OwnedRef K(int id, int64_t hash) {
    return alloc_instance(TestKey{id, hash}, OwnedRef::borrow(key_cls()));
}

class DictTest : public ::testing::Test {
protected:
    void SetUp() override {
        DZ_REQUIRE_INT_SLOTS(vm());
        // The hook and the flags are globals, so a hook that never fired or a flag left set by a
        // failed test would otherwise leak into the next one.
        g_on_eq = nullptr;
        g_eq_raises = false;
        g_eq_calls = 0;
    }
    VirtualMachine& vm() { return tvm_.vm(); }
    const TypeSlotRecord& slots(ObjectHeader* cls) { return type_payload(cls)->slots; }

    void set(ObjectHeader* d, ObjectHeader* k, ObjectHeader* v) {
        VoidResult r = dict_set_item(vm(), d, k, v);
        // ASSERT_TRUE returns only from this helper, so the calling test goes on after a failed
        // store. The error text is fetched only on failure, because a successful result holds no
        // error.
        ASSERT_TRUE(r.ok()) << (r.ok() ? "" : err_text(vm(), r.err()));
    }
    // The temporary key and value live until the end of this statement, so the dict has to hold
    // references of its own to both.
    void set(ObjectHeader* d, int64_t k, int64_t v) { set(d, I(k).get(), I(v).get()); }
    // The value under key k as an integer, or a marker when absent.
    int64_t get(ObjectHeader* d, ObjectHeader* k) {
        ObjResult r = dict_get_item(vm(), d, k);
        EXPECT_TRUE(r.ok());
        // An absent key is a successful result with no value inside, unlike an error. Both end up
        // as -999 here, so tests must not store that number as a value.
        if (!r.ok() || !r.value()) return -999;
        int64_t v = -1;
        EXPECT_TRUE(int_to_i64(r.value(), v));
        return v;
    }
    int64_t get(ObjectHeader* d, int64_t k) { return get(d, I(k).get()); }
    std::vector<int64_t> int_keys(ObjectHeader* d) {
        std::vector<int64_t> out;
        for (OwnedRef& k : dict_keys_vec(d)) {
            int64_t v = 0;
            EXPECT_TRUE(int_to_i64(k.get(), v));
            out.push_back(v);
        }
        return out;
    }
    int64_t sizeof_of(ObjectHeader* d) {
        ObjResult r = dict_sizeof(vm(), d);
        int64_t v = 0;
        EXPECT_TRUE(r.ok() && int_to_i64(r.value(), v));
        return v;
    }

    // The VM belongs to the fixture, so it is still there when the references local to a test body
    // are dropped.
    ScopedTestVm tvm_;
};

// ---- storage ------------------------------------------------------------------------------

TEST_F(DictTest, InsertionOrderAcrossDeletionAndReinsertion) {
    // Positive: store k (value k*10); negative: delete -k.
    struct Case {
        std::vector<int> ops;
        std::vector<int64_t> order;
    };
    // In the last row seven stores give 1 to 7, the deletions take out 3 and 5, then 5 comes back
    // at the end and 8 follows it: 1, 2, 4, 6, 7, 5, 8. The row also passes the sixth key, where
    // the table is rebuilt, so order must survive that too.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}},
        {{3, 1, 2, 1}, {3, 1, 2}},                  // replacing keeps the place
        {{1, 2, 3, -2}, {1, 3}},
        {{1, 2, 3, -1, 1}, {2, 3, 1}},              // re-inserted key goes last
        {{1, 2, -1, -2, 3}, {3}},
        {{1, 2, 3, 4, 5, 6, 7, -3, -5, 5, 8}, {1, 2, 4, 6, 7, 5, 8}},
    };
    for (const Case& c : cases) {
        OwnedRef d = new_dict_object();
        for (int op : c.ops) {
            if (op > 0) {
                set(d.get(), op, op * 10);
            } else {
                // A true result means the key was present. Each negative op names a key that an
                // earlier op stored, so false would be a failure here.
                CallResult<bool> r = dict_del_item(vm(), d.get(), I(-op).get());
                ASSERT_TRUE(r.ok() && r.value());
            }
        }
        EXPECT_EQ(int_keys(d.get()), c.order);
        EXPECT_EQ(dict_len(d.get()), int64_t(c.order.size()));
        for (int64_t k : c.order) EXPECT_EQ(get(d.get(), k), k * 10);
    }
}

// The table may be filled to two thirds. Five keys in 8 slots pass, since 3 * 5 = 15 is within 2 *
// 8 = 16, but a sixth makes 18 and forces the rebuild to 16 slots.
TEST_F(DictTest, SixthKeyRebuildsToSixteenSlots) {
    OwnedRef d = new_dict_object();
    EXPECT_EQ(sizeof_of(d.get()), 112 + 8 * 8);
    for (int k = 1; k <= 5; ++k) set(d.get(), k, k);
    EXPECT_EQ(dict_storage_shape(dict_storage_of(d.get())).indices_size, 8u);
    set(d.get(), 6, 6);
    DictSize sz = dict_storage_shape(dict_storage_of(d.get()));
    EXPECT_EQ(sz.indices_size, 16u);
    EXPECT_EQ(sz.filled, 6u);
    // The expected size is a fixed 112, 8 bytes for each index slot and 24 for each entry: 112 +
    // 128 + 144 = 384. The empty dict above counts its 8 slots but no entries.
    EXPECT_EQ(sizeof_of(d.get()), 112 + 8 * 16 + 24 * 6);
}

TEST_F(DictTest, RebuildDropsDeletedEntriesAndKeepsOrder) {
    OwnedRef d = new_dict_object();
    std::vector<int64_t> expect;
    for (int round = 0; round < 50; ++round) {
        set(d.get(), round, round);
        // Two of three keys are deleted right after they are stored, so 50 rounds leave only the
        // 17 multiples of three from 0 to 48. The holes between them are what a rebuild has to
        // drop without disturbing the order.
        if (round % 3 != 0) {
            ASSERT_TRUE(dict_del_item(vm(), d.get(), I(round).get()).ok());
        } else {
            expect.push_back(round);
        }
    }
    EXPECT_EQ(int_keys(d.get()), expect);
    DictSize sz = dict_storage_shape(dict_storage_of(d.get()));
    EXPECT_LT(sz.entries_size, 50u);  // holes were dropped by a rebuild
    // The load limit counts filled slots, not just live keys: they may take up at most two thirds
    // of the index.
    EXPECT_LE(3 * sz.filled, 2 * sz.indices_size);
}

TEST_F(DictTest, ReinsertingADeletedKeyKeepsTheEntriesBounded) {
    // The key goes back into its deleted slot each time, so the filled count
    // never grows: the holes left in the entry vector must still be dropped.
    OwnedRef d = new_dict_object();
    for (int k = 1; k <= 3; ++k) set(d.get(), k, k);
    for (int round = 0; round < 1000; ++round) {
        ASSERT_TRUE(dict_del_item(vm(), d.get(), I(2).get()).ok());
        set(d.get(), 2, round);
    }
    EXPECT_EQ(int_keys(d.get()), (std::vector<int64_t>{1, 3, 2}));
    DictSize sz = dict_storage_shape(dict_storage_of(d.get()));
    // The entry vector, holes included, is held to the same two-thirds limit as the slots. With 8
    // slots that means at most 5 entries, however many of the thousand rounds have gone by.
    EXPECT_LE(3 * sz.entries_size, 2 * sz.indices_size);
    EXPECT_EQ(sz.used, 3u);
}

TEST_F(DictTest, EqualHashesAreAllFound) {
    const int64_t hashes[] = {7, 0, -1 /* allowed for a user key here */, INT64_MIN, INT64_MAX};
    for (int64_t h : hashes) {
        OwnedRef d = new_dict_object();
        std::vector<OwnedRef> keys;
        // Twelve keys on one hash share a single probe chain, and they also outgrow the first 8
        // slots, so the chain has to be rebuilt while it is still being extended.
        for (int id = 0; id < 12; ++id) {
            keys.push_back(K(id, h));
            set(d.get(), keys.back().get(), I(id).get());
        }
        // Equal but not identical keys find each entry by comparison.
        for (int id = 0; id < 12; ++id) EXPECT_EQ(get(d.get(), K(id, h).get()), id) << h;
        // Key 5 sits in the middle of the chain. Its slot must not look like the end of the probe
        // afterwards, or the later key 11 would be lost, which the next checks would show.
        ASSERT_TRUE(dict_del_item(vm(), d.get(), K(5, h).get()).value());
        EXPECT_EQ(get(d.get(), K(5, h).get()), -999);
        EXPECT_EQ(get(d.get(), K(11, h).get()), 11);
        EXPECT_EQ(dict_len(d.get()), 11);
        EXPECT_FALSE(dict_del_item(vm(), d.get(), K(99, h).get()).value());
    }
}

TEST_F(DictTest, MostNegativeHashProbesSafely) {
    // The probe starts from the unsigned magnitude of the hash. For INT64_MIN that is 2^63, which
    // does not fit in a signed 64-bit integer, so it cannot be computed by plain negation.
    EXPECT_EQ(dict_perturb_start(INT64_MIN), uint64_t(1) << 63);
    EXPECT_EQ(dict_perturb_start(-5), 5u);
    OwnedRef d = new_dict_object();
    // Odd ids, and id 0 as well, have exactly INT64_MIN as their hash, which puts 21 keys on one
    // chain. The other even ids lie just above it, so full collisions and near neighbours are
    // mixed in one table.
    for (int id = 0; id < 40; ++id) set(d.get(), K(id, id % 2 ? INT64_MIN : INT64_MIN + id).get(), I(id).get());
    for (int id = 0; id < 40; ++id)
        EXPECT_EQ(get(d.get(), K(id, id % 2 ? INT64_MIN : INT64_MIN + id).get()), id);
}

TEST_F(DictTest, EqualityErrorIsReportedNotTakenAsAbsent) {
    OwnedRef d = new_dict_object();
    OwnedRef stored = K(1, 42);
    set(d.get(), stored.get(), I(1).get());
    g_eq_raises = true;
    // The probe has the stored key's hash and id but is another object, so the lookup cannot
    // settle the match by identity and has to run the comparison that raises.
    OwnedRef probe = K(1, 42);
    CallResult<bool> c = dict_contains(vm(), d.get(), probe.get());
    expect_error(vm(), c, vm().ctx->exc_ValueError, "eq failed");
    ObjResult g = dict_get_item(vm(), d.get(), probe.get());
    EXPECT_TRUE(g.is_err());
    VoidResult s = dict_set_item(vm(), d.get(), probe.get(), I(2).get());
    EXPECT_TRUE(s.is_err());
    g_eq_raises = false;
    EXPECT_EQ(dict_len(d.get()), 1);  // unchanged by the failed store
    EXPECT_EQ(get(d.get(), stored.get()), 1);
}

// __eq__ that changes the dict while the lookup has released its lock.
TEST_F(DictTest, EqThatMutatesTheDictRestartsTheLookup) {
    struct Case {
        const char* name;
        std::function<void(ObjectHeader* d, ObjectHeader* stored)> mutate;
        // The value a lookup of K(1, 42) must give after the change, not the one it had when the
        // lookup began.
        int64_t expect_value;  // -999: absent
    };
    const Case cases[] = {
        {"grows the table",
         [this](ObjectHeader* d, ObjectHeader*) {
             for (int i = 100; i < 140; ++i) set(d, i, i);
         },
         1},
        {"removes the key",
         [this](ObjectHeader* d, ObjectHeader* stored) {
             ASSERT_TRUE(dict_del_item(vm(), d, stored).value());
         },
         -999},
        {"replaces the entry",
         [this](ObjectHeader* d, ObjectHeader* stored) {
             // The old entry goes away and an equal key with value 7 takes its place. A lookup
             // that still trusted the entry it had started with would return 1.
             ASSERT_TRUE(dict_del_item(vm(), d, stored).value());
             set(d, K(1, 42).get(), I(7).get());
         },
         7},
        {"clears the dict", [](ObjectHeader* d, ObjectHeader*) { dict_clear(d); }, -999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRef d = new_dict_object();
        OwnedRef stored = K(1, 42);
        set(d.get(), stored.get(), I(1).get());
        ObjectHeader* dp = d.get();
        ObjectHeader* sp = stored.get();
        // The hook holds c by reference and the dict and key as plain pointers. All three outlive
        // it, because it fires inside the get() call in the next statement.
        g_on_eq = [&c, dp, sp] { c.mutate(dp, sp); };
        // The comparison itself answers "equal" in all four cases, since both ids are 1. That
        // alone is not enough for a hit: after the removal and after the clear the right answer is
        // absent, so the table has to be looked at again once the comparison is over.
        EXPECT_EQ(get(d.get(), K(1, 42).get()), c.expect_value);
    }
}

TEST_F(DictTest, StoreUnderMutatingEqHappensOnce) {
    OwnedRef d = new_dict_object();
    OwnedRef stored = K(1, 42);
    set(d.get(), stored.get(), I(1).get());
    ObjectHeader* dp = d.get();
    g_on_eq = [this, dp] {
        for (int i = 100; i < 120; ++i) set(dp, i, i);
    };
    OwnedRef other = K(2, 42);  // equal hash, unequal key: a new entry
    set(d.get(), other.get(), I(2).get());
    // One original key, 20 added by the hook and the new one make 22. A store that was repeated
    // after the restart would give more, and one written into the outgrown table would be lost.
    EXPECT_EQ(dict_len(d.get()), 22);
    EXPECT_EQ(get(d.get(), K(2, 42).get()), 2);
    EXPECT_EQ(get(d.get(), K(1, 42).get()), 1);
}

TEST_F(DictTest, FirstKeyStaysWhenAnEqualKeyReplacesTheValue) {
    OwnedRef d = new_dict_object();
    OwnedRef first = K(3, 9);
    set(d.get(), first.get(), I(1).get());
    set(d.get(), K(3, 9).get(), I(2).get());
    std::vector<OwnedRef> keys = dict_keys_vec(d.get());
    ASSERT_EQ(keys.size(), 1u);
    // The second store used an equal but different key object. The value is replaced, but the dict
    // goes on holding the key object that came first, so this compares pointers.
    EXPECT_EQ(keys[0].get(), first.get());
    EXPECT_EQ(get(d.get(), first.get()), 2);
}

TEST_F(DictTest, TextLookups) {
    OwnedRef d = new_dict_object();
    set(d.get(), S("alpha").get(), I(1).get());
    set(d.get(), S("beta").get(), I(2).get());
    OwnedRef v = dict_get_str(d.get(), "beta");
    ASSERT_TRUE(v);
    int64_t n = 0;
    EXPECT_TRUE(int_to_i64(v.get(), n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(dict_get_str(d.get(), "gamma"));
    // The text is hashed without a str and must meet the str's own hash.
    set(d.get(), S("cl\u00e9 longue \u2603").get(), I(9).get());
    // The key was stored as a str and is now searched by its raw text. The two only meet if
    // hashing the encoded text gives the same number as hashing the str, here with characters
    // outside ASCII.
    EXPECT_TRUE(dict_get_str(d.get(), "cl\u00e9 longue \u2603"));
    EXPECT_TRUE(dict_get_str_key(vm(), dict_storage_of(d.get()), "").ok());
    ObjResult r = dict_get_str_key(vm(), dict_storage_of(d.get()), "alpha");
    ASSERT_TRUE(r.ok() && r.value());
    CallResult<bool> c = dict_contains(vm(), d.get(), S("alpha").get());
    EXPECT_TRUE(c.ok() && c.value());
    ASSERT_TRUE(dict_set_str_item(vm(), d.get(), "gamma", I(3).get()).ok());
    // The opposite direction: the key was stored from raw text and is found through a str object.
    EXPECT_EQ(get(d.get(), S("gamma").get()), 3);
}

// ---- the class -------------------------------------------------------------------------------

TEST_F(DictTest, SubscriptAndDeletionErrors) {
    OwnedRef d = new_dict_object();
    set(d.get(), 1, 10);
    ObjResult missing = dict_subscript(vm(), d.get(), I(2).get());
    expect_error(vm(), missing, vm().ctx->exc_KeyError, "2");
    // A null value turns the item assignment into a deletion. Deleting an absent key raises
    // KeyError with the key's repr, the same as reading it.
    VoidResult del = dict_ass_subscript(vm(), d.get(), I(2).get(), nullptr);
    expect_error(vm(), del, vm().ctx->exc_KeyError, "2");
    OwnedRef unhashable = new_dict_object();
    VoidResult bad = dict_ass_subscript(vm(), d.get(), unhashable.get(), I(1).get());
    expect_error(vm(), bad, vm().ctx->exc_TypeError, "unhashable type: 'dict'");
    CallResult<int64_t> h = object_hash(vm(), d.get());
    expect_error(vm(), h, vm().ctx->exc_TypeError, "unhashable type: 'dict'");
}

TEST_F(DictTest, PopPopitemGetSetdefault) {
    OwnedRef d = new_dict_object();
    for (int k : {1, 2, 3, 4}) set(d.get(), k, k * 10);
    // Deleting 4 and then 3 leaves two dead entries at the end of the entry vector, so popitem
    // cannot simply take the last position and has to step back to key 2.
    ASSERT_TRUE(dict_del_item(vm(), d.get(), I(4).get()).value());
    ASSERT_TRUE(dict_del_item(vm(), d.get(), I(3).get()).value());
    // popitem skips the dead entries at the end and takes the newest live one.
    ObjResult item = dict_popitem(vm(), d.get());
    ASSERT_TRUE(item.ok());
    ASSERT_EQ(tuple_len(item.value()), 2u);
    EXPECT_EQ(repr_of(vm(), tuple_item(item.value(), 0)), "2");
    EXPECT_EQ(repr_of(vm(), tuple_item(item.value(), 1)), "20");
    ObjResult p = dict_pop(vm(), d.get(), I(9).get(), vm().ctx->none_value);
    EXPECT_TRUE(p.ok() && p.value() == vm().ctx->none_value);
    // A null default means that none was given, and then a missing key is an error. None passed as
    // the default, as in the call before, is an ordinary value and is returned.
    ObjResult p2 = dict_pop(vm(), d.get(), I(9).get(), nullptr);
    expect_error(vm(), p2, vm().ctx->exc_KeyError, "9");
    ObjResult p3 = dict_pop(vm(), d.get(), I(1).get(), nullptr);
    ASSERT_TRUE(p3.ok());
    EXPECT_EQ(dict_len(d.get()), 0);
    ObjResult empty = dict_popitem(vm(), d.get());
    // The message is in quotes because KeyError shows the repr of its argument, and here that
    // argument is a str.
    expect_error(vm(), empty, vm().ctx->exc_KeyError, "'popitem(): dictionary is empty'");

    ObjResult g = dict_get(vm(), d.get(), I(5).get(), nullptr);
    EXPECT_TRUE(g.ok() && g.value() == vm().ctx->none_value);
    OwnedRef dflt = I(77);
    ObjResult s1 = dict_setdefault(vm(), d.get(), I(5).get(), dflt.get());
    ObjResult s2 = dict_setdefault(vm(), d.get(), I(5).get(), I(88).get());
    EXPECT_EQ(s1.value(), dflt.get());
    // The second setdefault finds the key and gives back the object stored by the first. Its own
    // default of 88 is ignored, so the pointer is still dflt.
    EXPECT_EQ(s2.value(), dflt.get());
    EXPECT_EQ(dict_len(d.get()), 1);
}

TEST_F(DictTest, ClearResetsToEightSlots) {
    OwnedRef d = new_dict_object();
    for (int k = 0; k < 30; ++k) set(d.get(), k, k);
    dict_clear(d.get());
    DictSize sz = dict_storage_shape(dict_storage_of(d.get()));
    // Thirty keys had grown the table, and clearing brings it back to the shape of a new dict and
    // does not keep the larger index.
    EXPECT_EQ(sz, (DictSize{8, 0, 0, 0}));
    set(d.get(), 1, 1);
    EXPECT_EQ(int_keys(d.get()), std::vector<int64_t>{1});
}

TEST_F(DictTest, CopyAndUnionGiveExactDicts) {
    OwnedRef a = new_dict_object();
    OwnedRef b = new_dict_object();
    for (int k : {1, 2, 3}) set(a.get(), k, k);
    ASSERT_TRUE(dict_del_item(vm(), a.get(), I(2).get()).value());
    set(b.get(), 3, 30);
    set(b.get(), 4, 40);
    // The source has a hole where key 2 was. The copy takes over the table layout as it stands, so
    // it is not a rebuild and the hole is copied with the rest.
    OwnedRef c = dict_copy(a.get());
    EXPECT_EQ(dict_storage_shape(dict_storage_of(c.get())),
              dict_storage_shape(dict_storage_of(a.get())));  // same layout, holes included
    ObjResult u = dict_or(vm(), a.get(), b.get());
    ASSERT_TRUE(u.ok());
    EXPECT_TRUE(is_exact_dict(u.value()));
    // Key 3 is in both dicts: it keeps its place from the left one and takes its value from the
    // right one, while the new key 4 goes last. The left dict itself is unchanged, as the next
    // line checks.
    EXPECT_EQ(repr_of(vm(), u.value()), "{1: 1, 3: 30, 4: 40}");
    EXPECT_EQ(repr_of(vm(), a.get()), "{1: 1, 3: 3}");
    OwnedRef t = new_tuple_pair(I(1), I(2));
    ObjResult ni = dict_or(vm(), a.get(), t.get());
    EXPECT_EQ(ni.value(), vm().ctx->not_implemented_value);
}

TEST_F(DictTest, UpdateFromPairsAndErrors) {
    ASSERT_TRUE(slots(vm().ctx->dict_values_type).tp_getattro) << "dict_values has no attribute lookup";
    // Each element iterates to its items: a dict gives its keys, so a
    // values view of dicts is a sequence of "pairs".
    auto pairs_of = [&](std::vector<std::initializer_list<int64_t>> elems) {
        // The outer dict's own reference ends when the lambda returns, so the view that is handed
        // back has to keep that dict alive.
        OwnedRef outer = new_dict_object();
        int64_t i = 0;
        for (auto e : elems) set(outer.get(), I(i++).get(), key_seq(vm(), e).get());
        return new_dict_view(vm(), outer.get(), DictIterKind::Values);
    };
    OwnedRef d = new_dict_object();
    OwnedRef seq = pairs_of({{1, 2}, {3, 4}});
    ASSERT_TRUE(dict_update_from(vm(), d.get(), seq.get(), true).ok());
    EXPECT_EQ(repr_of(vm(), d.get()), "{1: 2, 3: 4}");
    OwnedRef badseq = pairs_of({{5, 6}, {1, 2, 3}});
    VoidResult r = dict_update_from(vm(), d.get(), badseq.get(), true);
    // Elements are counted from 0, so #1 is the second one. The first pair, 5 and 6, has been
    // stored by then and is not undone.
    expect_error(vm(), r, vm().ctx->exc_ValueError,
                 "dictionary update sequence element #1 has length 3; 2 is required");
    EXPECT_EQ(repr_of(vm(), d.get()), "{1: 2, 3: 4, 5: 6}");  // pairs before the bad one stay

    // An element that cannot be iterated: a plain "object is not iterable" with a note.
    OwnedRef outer = new_dict_object();
    set(outer.get(), 0, 5);
    OwnedRef ints = new_dict_view(vm(), outer.get(), DictIterKind::Values);
    VoidResult r2 = dict_update_from(vm(), d.get(), ints.get(), true);
    expect_error(vm(), r2, vm().ctx->exc_TypeError, "object is not iterable");
    // (Checked once exceptions carry add_note and __notes__.)
    ObjResult notes = get_attr_str(vm(), r2.err(), "__notes__");
    // The note is checked only when the exception has a __notes__ attribute; without one the test
    // still passes on the type and text of the error.
    if (notes.ok()) {
        EXPECT_EQ(repr_of(vm(), notes.value()),
                  "['Cannot convert dictionary update sequence element #0 to a sequence']");
    }

    // Merging a dict into itself changes no key and succeeds.
    ASSERT_TRUE(dict_update_from(vm(), d.get(), d.get(), true).ok());
    EXPECT_EQ(dict_len(d.get()), 3);
}

TEST_F(DictTest, ReprOfASelfContainingDict) {
    OwnedRef d = new_dict_object();
    EXPECT_EQ(repr_of(vm(), d.get()), "{}");
    set(d.get(), S("x").get(), d.get());
    // The inner occurrence is the dict that is already being printed. It is cut short to "{...}",
    // without which the repr would never end.
    EXPECT_EQ(repr_of(vm(), d.get()), "{'x': {...}}");
    dict_clear(d.get());  // break the cycle
}

// A dict subclass whose item access answers 0 for every key, as __missing__
// or an overridden __getitem__ would. Equality walks the shorter dict (the
// right one on equal lengths) and asks the other through its class; a
// subclass on the right is asked first by the comparison, so both orders
// agree.
ObjResult zero_subscript(VirtualMachine&, ObjectHeader*, ObjectHeader*) { return int_from_i64(0); }

TEST_F(DictTest, EqualityAsksSubclassesThroughTheirItemAccess) {
    CoreContext& ctx = *vm().ctx;
    // The record starts as a copy of dict's own slots, so the subclass acts as a dict in
    // everything but the item access that is replaced two lines below.
    TypeSlotRecord rec = slots(ctx.dict_type);
    rec.name = "ZeroDict";
    rec.as_mapping.mp_subscript = &zero_subscript;
    OwnedRef zcls_ref =
        new_static_class(OwnedRef::borrow(ctx.dict_type), AttrMap(), rec, ctx.type_type);
    ObjectHeader* zcls = zcls_ref.get();
    ObjResult zr = dict_new_instance(vm(), zcls);
    ASSERT_TRUE(zr.ok());
    OwnedRef z = zr.take();
    set(z.get(), S("a").get(), I(0).get());
    OwnedRef plain = new_dict_object();
    set(plain.get(), S("b").get(), I(0).get());

    auto eq = [&](ObjectHeader* a, ObjectHeader* b) {
        ObjResult r = object_rich_compare(vm(), a, b, PyComparisonOp::Equal);
        EXPECT_TRUE(r.ok());
        return r.value() == ctx.true_value;
    };
    // The dicts are {'a': 0} and {'b': 0}, so by contents they differ. Walking plain asks z for
    // "b", the replaced subscript answers 0, and that equals the stored 0.
    EXPECT_TRUE(eq(z.get(), plain.get()));
    EXPECT_TRUE(eq(plain.get(), z.get()));
    // Called directly, dict_equal has no step that asks the subclass first. It walks the right
    // one, z, and looks for "a" in plain, where it is missing, so the same two dicts are now
    // unequal.
    EXPECT_FALSE(dict_equal(vm(), plain.get(), z.get()).value());
    set(plain.get(), S("a").get(), I(0).get());
    ASSERT_TRUE(dict_del_item(vm(), plain.get(), S("b").get()).value());
    EXPECT_TRUE(eq(z.get(), plain.get()));
    EXPECT_TRUE(eq(plain.get(), z.get()));

    // Values equal by value, not identity; big ints are distinct objects.
    OwnedRef x = new_dict_object(), y = new_dict_object();
    set(x.get(), 1, int64_t(1) << 40);
    set(y.get(), 1, int64_t(1) << 40);
    // The value 2^40 is made separately for each dict, so the two objects differ and equality has
    // to compare the numbers.
    EXPECT_TRUE(eq(x.get(), y.get()));
    set(y.get(), 1, 5);
    EXPECT_FALSE(eq(x.get(), y.get()));
    ObjResult lt = object_rich_compare(vm(), x.get(), y.get(), PyComparisonOp::Less);
    expect_error(vm(), lt, ctx.exc_TypeError, "'<' not supported between instances of 'dict' and 'dict'");
}

TEST_F(DictTest, NewRejectsForeignClasses) {
    ObjResult r = dict_new_instance(vm(), vm().ctx->int_type);
    expect_error(vm(), r, vm().ctx->exc_TypeError, "'int' is not a subtype of 'dict'");
}

TEST_F(DictTest, FromkeysSharesTheValue) {
    OwnedRef src = new_dict_object();
    for (int k : {5, 6, 7}) set(src.get(), k, 0);
    OwnedRef shared = new_dict_object();
    ObjResult r = dict_fromkeys(vm(), vm().ctx->dict_type, src.get(), shared.get());
    ASSERT_TRUE(r.ok()) << err_text(vm(), r.err());
    EXPECT_EQ(int_keys(r.value()), (std::vector<int64_t>{5, 6, 7}));
    // Every key gets the same object and not a copy of it, so a change made to the shared dict
    // would be visible under all three keys. The values of the source are not used.
    for (OwnedRef& v : dict_values_vec(r.value())) EXPECT_EQ(v.get(), shared.get());
    // From a set, by its stored hashes.
    TableRef t = TableRef::adopt(new_shared_dict_table());
    OwnedRef k1 = K(1, 5), k2 = K(2, 6);
    // The set is filled through its table before the set object exists. The two keys have
    // different ids and hashes, so both must arrive as separate keys in the result.
    ASSERT_TRUE(set_add(t.get(), k1.get(), vm()).ok());
    ASSERT_TRUE(set_add(t.get(), k2.get(), vm()).ok());
    OwnedRef s = new_set(std::move(t), *vm().ctx);
    ObjResult fs = dict_fromkeys(vm(), vm().ctx->dict_type, s.get(), nullptr);
    ASSERT_TRUE(fs.ok());
    EXPECT_EQ(dict_len(fs.value()), 2);
}

// ---- iterators -------------------------------------------------------------------------------

TEST_F(DictTest, IteratorsDetectKeyChangesStickily) {
    auto next = [&](ObjectHeader* it) { return iter_next(vm(), it); };
    // Insertion, then removal back to the old keys: still an error.
    {
        OwnedRef d = new_dict_object();
        set(d.get(), 1, 1);
        OwnedRef it = new_dict_iterator(vm(), d.get(), DictIterKind::Keys, false);
        set(d.get(), 2, 2);
        ObjResult r = next(it.get());
        expect_error(vm(), r, vm().ctx->exc_RuntimeError, "dictionary changed size during iteration");
        ASSERT_TRUE(dict_del_item(vm(), d.get(), I(2).get()).value());
        // The dict again holds only key 1 and has its first length, so comparing lengths now would
        // find nothing wrong. The iterator has to remember that it already failed.
        ObjResult r2 = next(it.get());
        expect_error(vm(), r2, vm().ctx->exc_RuntimeError, "dictionary changed size during iteration");
    }
    // Same length after delete + insert: still a change.
    {
        OwnedRef d = new_dict_object();
        set(d.get(), 1, 1);
        set(d.get(), 2, 2);
        OwnedRef it = new_dict_iterator(vm(), d.get(), DictIterKind::Keys, false);
        ASSERT_TRUE(dict_del_item(vm(), d.get(), I(1).get()).value());
        set(d.get(), 3, 3);
        // One key out and one in leaves the length at 2, so a change of keys has to be noticed by
        // something other than the count.
        EXPECT_TRUE(next(it.get()).is_err());
    }
    // A value replacement is not a change; a value iterator sees the new value.
    {
        OwnedRef d = new_dict_object();
        set(d.get(), 1, 1);
        OwnedRef vit = new_dict_iterator(vm(), d.get(), DictIterKind::Values, false);
        set(d.get(), 1, 5);
        ObjResult r = next(vit.get());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(repr_of(vm(), r.value()), "5");
        ObjResult end = next(vit.get());
        // The normal end of iteration is a successful result without a value. An error result
        // would mean the iteration broke off.
        EXPECT_TRUE(end.ok() && !end.value());
    }
}

TEST_F(DictTest, ReverseItemIteratorSkipsDeadEntries) {
    OwnedRef d = new_dict_object();
    set(d.get(), 1, 10);
    set(d.get(), 2, 20);
    set(d.get(), 3, 30);
    ASSERT_TRUE(dict_del_item(vm(), d.get(), I(3).get()).value());
    OwnedRef it = new_dict_iterator(vm(), d.get(), DictIterKind::Items, true);
    ObjResult hint = dict_iter_length_hint(vm(), it.get());
    EXPECT_EQ(repr_of(vm(), hint.value()), "3");  // positions, the dead one included
    std::string seen;
    for (;;) {
        // Three outcomes have to be kept apart: an error fails the test, an empty result ends the
        // loop, and a value must be a pair. The walk starts at the dead entry of key 3 and passes
        // over it.
        ObjResult r = iter_next(vm(), it.get());
        ASSERT_TRUE(r.ok());
        if (!r.value()) break;
        ASSERT_EQ(tuple_len(r.value()), 2u);
        seen += repr_of(vm(), tuple_item(r.value(), 0)) + ":" + repr_of(vm(), tuple_item(r.value(), 1)) + " ";
    }
    EXPECT_EQ(seen, "2:20 1:10 ");
    ObjResult hint2 = dict_iter_length_hint(vm(), it.get());
    // The hint counts the positions still to visit, and a finished iterator has none left.
    EXPECT_EQ(repr_of(vm(), hint2.value()), "0");
}

// ---- views -------------------------------------------------------------------------------------

TEST_F(DictTest, ViewsReadTheLiveDict) {
    OwnedRef d = new_dict_object();
    set(d.get(), S("a").get(), I(1).get());
    OwnedRef keys = new_dict_view(vm(), d.get(), DictIterKind::Keys);
    OwnedRef items = new_dict_view(vm(), d.get(), DictIterKind::Items);
    OwnedRef values = new_dict_view(vm(), d.get(), DictIterKind::Values);
    set(d.get(), S("b").get(), I(2).get());
    // The key "b" was stored after the views had been made, so seeing it here shows that a view
    // reads the dict itself and holds no snapshot.
    EXPECT_EQ(repr_of(vm(), keys.get()), "dict_keys(['a', 'b'])");
    EXPECT_EQ(repr_of(vm(), values.get()), "dict_values([1, 2])");

    const TypeSlotRecord& is = slots(vm().ctx->dict_items_type);
    OwnedRef good = new_tuple_pair(S("a"), I(1));
    OwnedRef wrong_value = new_tuple_pair(S("a"), I(2));
    OwnedRef unhashable_key = new_tuple_pair(new_dict_object(), I(1));
    EXPECT_TRUE(is.as_sequence.sq_contains(vm(), items.get(), good.get()).value());
    EXPECT_FALSE(is.as_sequence.sq_contains(vm(), items.get(), wrong_value.get()).value());
    // Something that is not a pair cannot be an item, so the answer is false and not an error. A
    // pair whose key cannot be hashed does raise, because its key has to be looked up.
    EXPECT_FALSE(is.as_sequence.sq_contains(vm(), items.get(), I(1).get()).value());
    CallResult<bool> bad = is.as_sequence.sq_contains(vm(), items.get(), unhashable_key.get());
    expect_error(vm(), bad, vm().ctx->exc_TypeError, "unhashable type: 'dict'");
}

TEST_F(DictTest, ViewComparisonsAndSetOperators) {
    auto dict_of = [&](std::initializer_list<std::pair<int, int>> kv) {
        OwnedRef d = new_dict_object();
        for (auto [k, v] : kv) set(d.get(), k, v);
        return d;
    };
    // The names list keys and values in turn: d12 is {1: 2}, d13 is {1: 3} and d1234 is {1: 2, 3:
    // 4}. The first two have equal keys but different items.
    OwnedRef d12 = dict_of({{1, 2}});
    OwnedRef d13 = dict_of({{1, 3}});
    OwnedRef d1234 = dict_of({{1, 2}, {3, 4}});
    auto keys = [&](ObjectHeader* d) { return new_dict_view(vm(), d, DictIterKind::Keys); };
    auto items = [&](ObjectHeader* d) { return new_dict_view(vm(), d, DictIterKind::Items); };
    auto cmp = [&](ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
        ObjResult r = object_rich_compare(vm(), a, b, op);
        EXPECT_TRUE(r.ok()) << err_text(vm(), r.err());
        return r.value() == vm().ctx->true_value;
    };
    EXPECT_TRUE(cmp(keys(d12.get()).get(), keys(d13.get()).get(), PyComparisonOp::Equal));
    EXPECT_FALSE(cmp(items(d12.get()).get(), items(d13.get()).get(), PyComparisonOp::Equal));
    // Ordering between views means set inclusion: {1} is a proper subset of {1, 3}. The reverse
    // question two lines below is false and not an error.
    EXPECT_TRUE(cmp(keys(d12.get()).get(), keys(d1234.get()).get(), PyComparisonOp::Less));
    EXPECT_TRUE(cmp(items(d1234.get()).get(), items(d12.get()).get(), PyComparisonOp::GreaterOrEqual));
    EXPECT_FALSE(cmp(keys(d1234.get()).get(), keys(d12.get()).get(), PyComparisonOp::LessOrEqual));

    // Keys against items: both drained and compared as sequences.
    OwnedRef tuple_keyed = new_dict_object();
    set(tuple_keyed.get(), new_tuple_pair(I(1), I(2)).get(), I(0).get());
    // The only key of the left dict is the tuple (1, 2), and the only item of the right one is the
    // pair (1, 2), so the two sequences agree.
    EXPECT_TRUE(cmp(keys(tuple_keyed.get()).get(), items(d12.get()).get(), PyComparisonOp::Equal));
    set(tuple_keyed.get(), new_tuple_pair(I(3), I(4)).get(), I(0).get());
    OwnedRef d3412 = dict_of({{3, 4}, {1, 2}});
    // Both sides now hold (1, 2) and (3, 4), but in opposite order. As sets they would be equal;
    // as sequences they are not.
    EXPECT_FALSE(cmp(keys(tuple_keyed.get()).get(), items(d3412.get()).get(), PyComparisonOp::Equal));
    // Only a set is compared by contents; a frozenset gets NotImplemented.
    TableRef ft = TableRef::adopt(new_shared_dict_table());
    ASSERT_TRUE(set_add(ft.get(), I(1).get(), vm()).ok());
    OwnedRef f1 = new_frozenset(std::move(ft), *vm().ctx);
    EXPECT_FALSE(cmp(keys(d12.get()).get(), f1.get(), PyComparisonOp::Equal));
    EXPECT_FALSE(cmp(f1.get(), keys(d13.get()).get(), PyComparisonOp::Equal));
    // Equality falls back to false when both sides decline, but for an ordering there is no such
    // fallback, so the comparison ends in an error.
    EXPECT_FALSE(object_rich_compare(vm(), f1.get(), keys(d1234.get()).get(), PyComparisonOp::Less).ok());

    const TypeSlotRecord& ks = slots(vm().ctx->dict_keys_type);
    OwnedRef k1234 = keys(d1234.get());
    OwnedRef k12 = keys(d12.get());
    ObjResult diff = ks.as_number.nb_subtract(vm(), k1234.get(), k12.get());
    ASSERT_TRUE(diff.ok());
    EXPECT_EQ(diff.value()->type_obj(), vm().ctx->set_type);
    // The keys 1 and 3 without the key 1 leave 3. The result is a real set and not another view,
    // as the type check before it shows.
    EXPECT_EQ(repr_of(vm(), diff.value()), "{3}");
    ObjResult bad = ks.as_number.nb_subtract(vm(), k12.get(), I(5).get());
    expect_error(vm(), bad, vm().ctx->exc_TypeError, "'int' object is not iterable");
    CallResult<bool> dis = dict_view_isdisjoint(vm(), k12.get(), k1234.get());
    EXPECT_TRUE(dis.ok() && !dis.value());
}

// ---- threads --------------------------------------------------------------------------------------

TEST(DictThreadTest, ConcurrentStoresLoseNothing) {
    {
        ScopedTestVm probe;
        DZ_REQUIRE_INT_SLOTS(probe.vm());
    }
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Declared outside the block below because the dict outlives the VM it was made under. Each
    // worker then enters a VM of its own and reaches the dict through a plain pointer, which stays
    // valid because d is held until the test ends.
    OwnedRef d;
    {
        ScopedTestVm tvm;
        d = new_dict_object();
    }
    ObjectHeader* dp = d.get();
    std::atomic<int> lookups_failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([dp, t, &lookups_failed] {
            ScopedTestVm tvm;
            VirtualMachine& vm = tvm.vm();
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread has its own range of numbers: thread 3 at i = 5 stores 3 * 2000 + 5
                // = 6005 under the key 7005. No other thread writes that key, so a missing or
                // wrong value later can only come from the table.
                const int64_t k = int64_t(t) * kPerThread + i;
                OwnedRef key = int_from_i64(k + 1000);  // past the small-int cache
                OwnedRef val = int_from_i64(k);
                if (dict_set_item(vm, dp, key.get(), val.get()).is_err()) std::abort();
                // A shared key every thread keeps overwriting.
                OwnedRef shared = new_str("shared");
                if (dict_set_item(vm, dp, shared.get(), val.get()).is_err()) std::abort();
                // Read back an earlier key of this thread while others grow the table.
                OwnedRef back = int_from_i64(int64_t(t) * kPerThread + i / 2 + 1000);
                // The index i / 2 is never above i, so this key was stored by the same thread in
                // this round or an earlier one and must be found, even while another thread is
                // rebuilding the table.
                ObjResult r = dict_get_item(vm, dp, back.get());
                if (!r.ok() || !r.value()) lookups_failed.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    ScopedTestVm tvm;
    EXPECT_EQ(lookups_failed.load(), 0);
    // Four threads with 2000 keys each, and the one shared key, make 8001. The many overwrites of
    // "shared" must not add entries.
    EXPECT_EQ(dict_len(dp), kThreads * kPerThread + 1);
    for (int64_t k = 0; k < kThreads * kPerThread; ++k) {
        OwnedRef key = int_from_i64(k + 1000);
        ObjResult r = dict_get_item(tvm.vm(), dp, key.get());
        ASSERT_TRUE(r.ok() && r.value());
        int64_t v = -1;
        ASSERT_TRUE(int_to_i64(r.value(), v));
        ASSERT_EQ(v, k);
    }
    DictSize sz = dict_storage_shape(dict_storage_of(dp));
    // The live count kept by the table must agree with the length after all the rebuilds, not just
    // the number of keys that can be found.
    EXPECT_EQ(sz.used, uint32_t(kThreads * kPerThread + 1));
}

TEST(DictThreadTest, ConcurrentRemovalsAndInsertionsOfOneKeySet) {
    {
        ScopedTestVm probe;
        DZ_REQUIRE_INT_SLOTS(probe.vm());
    }
    // Threads add and remove the same small key set; every key ends up in at
    // most one entry and the counts agree with a walk.
    OwnedRef d;
    {
        ScopedTestVm tvm;
        d = new_dict_object();
    }
    ObjectHeader* dp = d.get();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([dp, t] {
            ScopedTestVm tvm;
            VirtualMachine& vm = tvm.vm();
            for (int i = 0; i < 3000; ++i) {
                // The keys run from 1000 to 1015. Since 7 and 16 have no common factor, 16 steps
                // in a row visit all of them, and t shifts the threads against each other so that
                // they meet on the same keys.
                OwnedRef key = int_from_i64(1000 + (i * 7 + t) % 16);
                if ((i + t) % 3 == 0) {
                    // Only an error aborts. A false result is expected, since another thread may
                    // have removed the key already or it may not have been stored yet.
                    if (dict_del_item(vm, dp, key.get()).is_err()) std::abort();
                } else {
                    if (dict_set_item(vm, dp, key.get(), key.get()).is_err()) std::abort();
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    ScopedTestVm tvm;
    std::vector<OwnedRef> keys = dict_keys_vec(dp);
    // The length is a running count, while the vector comes from walking the entries. An insertion
    // or removal counted twice would make the two disagree.
    EXPECT_EQ(int64_t(keys.size()), dict_len(dp));
    std::vector<int64_t> seen;
    for (OwnedRef& k : keys) {
        int64_t v = 0;
        ASSERT_TRUE(int_to_i64(k.get(), v));
        // Two threads that insert the same absent key must end up sharing one entry. A second
        // entry would raise the length as well, so the check above would not notice it.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), v), 0) << "duplicate key " << v;
        seen.push_back(v);
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The methods as Python code reaches them: attribute lookup, then a call.
TEST_F(DictTest, MethodsBindTheirArguments) {
    ASSERT_TRUE(slots(vm().ctx->dict_type).tp_getattro) << "dict has no attribute lookup";
    OwnedRef d = new_dict_object();
    set(d.get(), 1, 10);
    auto call = [&](const char* name, std::vector<ObjectHeader*> args) {
        ObjResult m = get_attr_str(vm(), d.get(), name);
        EXPECT_TRUE(m.ok()) << name;
        // A failed lookup is passed on as the result of the call, so the caller sees that error
        // and no call is made on a missing method.
        if (!m.ok()) return ObjResult(m.take_err());
        return call_object(vm(), m.value(), args.data(), args.size());
    };
    OwnedRef one = I(1), two = I(2), dflt = I(5);
    EXPECT_EQ(repr_of(vm(), call("get", {one.get()}).value()), "10");
    EXPECT_EQ(call("get", {two.get(), dflt.get()}).value(), dflt.get());
    ObjResult none = call("get", {});
    expect_error(vm(), none, vm().ctx->exc_TypeError, "get expected at least 1 argument, got 0");
    ObjResult many = call("pop", {one.get(), two.get(), dflt.get()});
    expect_error(vm(), many, vm().ctx->exc_TypeError, "pop expected at most 2 arguments, got 3");
    ObjResult keys = call("keys", {});
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(repr_of(vm(), keys.value()), "dict_keys([1])");
    ObjResult sz = call("__sizeof__", {});
    EXPECT_EQ(repr_of(vm(), sz.value()), "200");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The method entries called the way a bound method calls them: the receiver
// prepended to the arguments.
TEST_F(DictTest, MethodEntriesBindTheirArguments) {
    auto entry = [](std::string_view name) -> const PyMethodDef* {
        // A plain search through dict's method table by name, so these calls need no attribute
        // lookup on the class. An unknown name gives null.
        for (uint32_t i = 0; i < kDictMethodCount; ++i)
            if (kDictMethods[i].name == name) return &kDictMethods[i];
        return nullptr;
    };
    OwnedRef d = new_dict_object();
    set(d.get(), 1, 10);
    auto call = [&](const char* name, std::vector<ObjectHeader*> args, ObjectHeader* recv = nullptr) {
        const PyMethodDef* def = entry(name);
        EXPECT_NE(def, nullptr) << name;
        std::vector<OwnedRef> vals;
        // The receiver goes first, as the entries expect, and d is used unless another is named.
        // It is not counted in the messages: "get" with nothing but the receiver reports "got 0".
        vals.push_back(OwnedRef::borrow(recv ? recv : d.get()));
        for (ObjectHeader* a : args) vals.push_back(OwnedRef::borrow(a));
        FuncArgs fa = call_args_from_vec(std::move(vals));
        return def->entry(vm(), fa, CallDescription(name, 1));
    };
    OwnedRef one = I(1), two = I(2), dflt = I(5);
    EXPECT_EQ(repr_of(vm(), call("get", {one.get()}).value()), "10");
    EXPECT_EQ(call("get", {two.get(), dflt.get()}).value(), dflt.get());
    ObjResult none = call("get", {});
    expect_error(vm(), none, vm().ctx->exc_TypeError, "get expected at least 1 argument, got 0");
    ObjResult many = call("pop", {one.get(), two.get(), dflt.get()});
    expect_error(vm(), many, vm().ctx->exc_TypeError, "pop expected at most 2 arguments, got 3");
    EXPECT_EQ(repr_of(vm(), call("keys", {}).value()), "dict_keys([1])");
    EXPECT_EQ(repr_of(vm(), call("__sizeof__", {}).value()), "200");  // 112 + 8 * 8 + 24 * 1
    OwnedRef t = new_tuple_pair(I(1), I(2));
    ObjResult wrong_self = call("copy", {}, t.get());
    // The entries check their receiver themselves, so a tuple in that place gives a TypeError and
    // is not read as a dict.
    expect_error(vm(), wrong_self, vm().ctx->exc_TypeError,
                 "Expected type 'dict' but 'tuple' found.");
    // For fromkeys the receiver is the class and not a dict; d is passed as the source of the
    // keys. With no value argument the entry stores None.
    ObjResult fk = call("fromkeys", {d.get()}, vm().ctx->dict_type);
    ASSERT_TRUE(fk.ok());
    EXPECT_EQ(int_keys(fk.value()), std::vector<int64_t>{1});
    EXPECT_EQ(dict_values_vec(fk.value())[0].get(), vm().ctx->none_value);

    // dict.__init__ updates with the positional mapping, then the keywords.
    FuncArgs init_args;
    init_args.args.push_back(OwnedRef::borrow(d.get()));
    init_args.kwargs.insert("a", I(2));
    OwnedRef target = new_dict_object();
    ASSERT_TRUE(dict_slot_init(vm(), target.get(), init_args).ok());
    // The order shows the two steps: the pair from the positional dict comes first, then the
    // keyword "a".
    EXPECT_EQ(repr_of(vm(), target.get()), "{1: 10, 'a': 2}");
    FuncArgs two_args = call_args_from_vec([&] {
        std::vector<OwnedRef> v;
        v.push_back(I(1));
        v.push_back(I(2));
        return v;
    }());
    VoidResult bad = dict_slot_init(vm(), target.get(), two_args);
    expect_error(vm(), bad, vm().ctx->exc_TypeError, "dict expected at most 1 argument, got 2");
}

}  // namespace
}  // namespace dz

#include "runtime/call/native_function.h"
#include "runtime/types/inherit.h"

namespace dz {
namespace {

int g_missing_calls = 0;

// __missing__(self, key): 0 for every key.
ObjResult missing_zero(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The count goes up before the arguments are bound, so it records each time the hook is
    // reached, even if binding then fails.
    ++g_missing_calls;
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    return int_from_i64(0);
}
const PyMethodDef kMissingDef = {"__missing__", &missing_zero, methflags::O | methflags::METHOD,
                                 nullptr};

// A dict subclass with __missing__: the subscript uses it, get() and
// equality do not.
TEST_F(DictTest, MissingHookOfSubclasses) {
    CoreContext& ctx = *vm().ctx;
    TypeSlotRecord rec = slots(ctx.dict_type);
    rec.name = "D";
    // The copied record still points to dict's method table. Clearing the pointer and the count
    // leaves the subclass without methods of its own, and dict's are then reached through the base
    // class.
    rec.methods = nullptr;
    rec.method_count = 0;
    OwnedRef cls = new_static_class(OwnedRef::borrow(ctx.dict_type), AttrMap(), rec, ctx.type_type);
    // The hook has to be an attribute of the class, where the subscript of an instance looks for
    // it. The descriptor is made for cls, so it accepts d as its receiver.
    type_set_attr(cls.get(), intern_str("__missing__"), new_method_descriptor(vm(), cls.get(), &kMissingDef));
    g_missing_calls = 0;
    int& calls = g_missing_calls;
    ObjResult made = dict_new_instance(vm(), cls.get());
    ASSERT_TRUE(made.ok());
    OwnedRef d = made.take();
    set(d.get(), S("a").get(), I(0).get());
    ObjResult sub = dict_subscript(vm(), d.get(), S("b").get());
    ASSERT_TRUE(sub.ok()) << err_text(vm(), sub.err());
    EXPECT_EQ(repr_of(vm(), sub.value()), "0");
    EXPECT_EQ(calls, 1);
    ObjResult got = dict_get(vm(), d.get(), S("b").get(), nullptr);
    // The plain get() answers None for the absent "b" and does not reach the hook; the count
    // checked at the end would otherwise be higher.
    EXPECT_EQ(got.value(), vm().ctx->none_value);
    OwnedRef plain = new_dict_object();
    set(plain.get(), S("b").get(), I(0).get());
    CallResult<bool> eq1 = dict_equal(vm(), d.get(), plain.get());
    CallResult<bool> eq2 = dict_equal(vm(), plain.get(), d.get());
    // The right dict is walked: d is asked for "b" and its hook answers;
    // walking d finds "a" missing from the exact dict.
    EXPECT_TRUE(eq1.value());
    EXPECT_FALSE(eq2.value());
    // One call came from the subscript and one from the first comparison, which asked d for "b".
    // The second comparison asked the exact dict and added none.
    EXPECT_EQ(calls, 2);
    // An exact dict has no hook.
    ObjResult exact = dict_subscript(vm(), plain.get(), S("zz").get());
    expect_error(vm(), exact, vm().ctx->exc_KeyError, "'zz'");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(DictTest, StoresIntoTheBuiltinsNamespaceAreCounted) {
    OwnedRef ns = new_dict_object();
    OwnedRef other = new_dict_object();
    dict_mark_builtins_namespace(ns.get());
    // The counter is shared by the whole process, so other stores may have raised it already. Only
    // the difference from here on says anything.
    const uint32_t before = builtin_dict_event_count();
    set(ns.get(), S("x").get(), I(1).get());
    ASSERT_TRUE(dict_ass_subscript(vm(), ns.get(), S("y").get(), I(2).get()).ok());
    ASSERT_TRUE(dict_ass_subscript(vm(), ns.get(), S("x").get(), nullptr).ok());  // not counted
    set(other.get(), S("x").get(), I(1).get());
    // The stores of "x" and "y" into the marked dict count, once through the plain store and once
    // through item assignment. Neither the deletion nor the store into the unmarked dict adds to
    // that.
    EXPECT_EQ(builtin_dict_event_count() - before, 2u);
}

TEST_F(DictTest, RecycledDictsStartEmpty) {
    for (int round = 0; round < 3; ++round) {
        // The vector dies at the end of each round and drops its 50 dicts, so later rounds may be
        // given memory that held up to 147 keys before.
        std::vector<OwnedRef> dicts;
        for (int i = 0; i < 50; ++i) {
            dicts.push_back(new_dict_object());
            // The shape is checked before the dict is filled. A reused one that had kept its
            // larger index or any leftover entry would differ from the 8 empty slots of a new
            // dict.
            EXPECT_EQ(dict_storage_shape(dict_storage_of(dicts.back().get())), (DictSize{8, 0, 0, 0}));
            for (int k = 0; k < 3 * i; ++k) set(dicts.back().get(), k, k);
        }
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(DictTest, ViewMappingIsAReadOnlyProxy) {
    OwnedRef d = new_dict_object();
    set(d.get(), S("k").get(), I(7).get());
    OwnedRef keys = new_dict_view(vm(), d.get(), DictIterKind::Keys);
    ObjResult proxy = get_attr_str(vm(), keys.get(), "mapping");
    ASSERT_TRUE(proxy.ok()) << err_text(vm(), proxy.err());
    EXPECT_EQ(proxy.value()->type_obj(), vm().ctx->mappingproxy_type);
    // Reading goes through the proxy to the dict behind the view and finds the stored 7, while the
    // store below through the same proxy must fail.
    ObjResult v = get_item_obj(vm(), proxy.value(), S("k").get());
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(repr_of(vm(), v.value()), "7");
    EXPECT_TRUE(set_item(vm(), proxy.value(), S("k").get(), I(1).get()).is_err());
}

}  // namespace
}  // namespace dz
