// Weak references and proxies: sharing, death of the referent with its
// callbacks, hashing, comparison, the _weakref functions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/weakref/weakref.h"
#include "runtime/weakref/weakref_module.h"
#include "tests/core/call_test_support.h"

namespace dz {
namespace {

using namespace testing_support;

// Exercises weak references against referents that are plain native function objects. Tests make
// references through make_weak_reference or the type's tp_new, then reset the last strong
// reference, which runs the callbacks before reset returns. Callbacks report through the globals
// g_calls and g_seen, and g_watch must be filled before the referent dies. The fixture empties all
// three before each test. The globals have no lock, so the threaded test is arranged so that no
// callback runs on a worker.
ObjResult noop_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    args.clear();
    return OwnedRef::borrow(vm.ctx->none_value);
}
// The name is visible to the tests: the repr of a proxy to such an object is "<built-in function
// referent>".
const PyMethodDef kNoop = {"referent", &noop_entry, 0, nullptr};

// Callbacks log the weak reference they get and whether it was dead.
std::vector<std::pair<ObjectHeader*, bool>> g_calls;
std::vector<ObjectHeader*> g_watch;  // references whose state callbacks record
// Gains one "alive;" or "dead;" per watched reference on each run of logging_cb, in the order of
// g_watch.
std::string g_seen;

// Logs the address of the reference without owning it, so a test must keep the reference itself if
// it wants to compare identities afterwards.
ObjResult logging_cb(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef ref, bind_one_argument(vm, args, d));
    bool dead = !weakref_upgrade(ref.get());
    g_calls.emplace_back(ref.get(), dead);
    for (ObjectHeader* w : g_watch) g_seen += weakref_upgrade(w) ? "alive;" : "dead;";
    return OwnedRef::borrow(vm.ctx->none_value);
}
// Logs before failing, so the test can see that it ran. The flag is a fixed true, not the outcome
// of an upgrade, and so proves nothing about the referent.
ObjResult raising_cb(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef ref, bind_one_argument(vm, args, d));
    g_calls.emplace_back(ref.get(), true);
    return new_value_error(vm, "callback failed");
}
const PyMethodDef kLogCb = {"log_cb", &logging_cb, 0, nullptr};
const PyMethodDef kRaiseCb = {"raise_cb", &raising_cb, 0, nullptr};

// Member order matters: vm refers into t, and both callback functions are made with vm.
// Destruction runs in reverse, so the functions are released while the test VM still exists.
struct WeakrefFixture : ::testing::Test {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef log_cb = new_builtin_function(vm, &kLogCb, OwnedRef());
    OwnedRef raise_cb = new_builtin_function(vm, &kRaiseCb, OwnedRef());
    void SetUp() override {
        g_calls.clear();
        g_watch.clear();
        g_seen.clear();
    }
    // A fresh object whose class allows weak references.
    OwnedRef referent() { return new_builtin_function(vm, &kNoop, OwnedRef()); }
    // Without cb the result may be an already existing shared reference. Without cls the plain
    // weakref type is used.
    OwnedRef weak(ObjectHeader* o, ObjectHeader* cb = nullptr, ObjectHeader* cls = nullptr) {
        ObjResult r = make_weak_reference(vm, o, cb, cls ? cls : vm.ctx->weakref_type);
        EXPECT_TRUE(r.ok()) << error_of(r);
        return r.take();
    }
    // Goes through tp_new, as a call of the class would, and hands back the unchecked result so
    // that tests can inspect argument and type errors.
    ObjResult construct_ref(std::vector<ObjectHeader*> pos) {
        FuncArgs a;
        for (ObjectHeader* p : pos) a.args.push_back(OwnedRef::borrow(p));
        return type_payload(vm.ctx->weakref_type)->slots.tp_new(vm, vm.ctx->weakref_type, a);
    }
};

using WeakrefTest = WeakrefFixture;

TEST_F(WeakrefTest, PlainReferencesAreSharedOthersAreNot) {
    OwnedRef o = referent();
    OwnedRef r1 = weak(o.get());
    OwnedRef r2 = weak(o.get());
    EXPECT_EQ(r1.get(), r2.get());
    // A callback of None counts as no callback, so this gives the shared reference too.
    EXPECT_EQ(construct_ref({o.get(), vm.ctx->none_value}).value(), r1.get());
    OwnedRef c1 = weak(o.get(), log_cb.get());
    OwnedRef c2 = weak(o.get(), log_cb.get());
    EXPECT_NE(c1.get(), c2.get());
    EXPECT_NE(c1.get(), r1.get());
    // Three objects, not five: r1, r2 and the constructed one are the same reference, and c1 and
    // c2 are separate.
    EXPECT_EQ(weakref_count(o.get()), 3);
    // Shared reference first, then callbacks newest first.
    std::vector<OwnedRef> all = weakrefs_of(o.get());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].get(), r1.get());
    EXPECT_EQ(all[1].get(), c2.get());
    EXPECT_EQ(all[2].get(), c1.get());
    OwnedRef five = num(5);
    EXPECT_EQ(error_of(construct_ref({five.get()})),
              "TypeError: cannot create weak reference to 'int' object");
    // Counting on a type that cannot be weakly referenced gives 0 rather than an error.
    EXPECT_EQ(weakref_count(five.get()), 0);
    EXPECT_EQ(error_of(construct_ref({})), "TypeError: __new__ expected at least 1 argument, got 0");
}

TEST_F(WeakrefTest, ReferentDeathClearsThenCallsBackNewestFirst) {
    OwnedRef o = referent();
    OwnedRef plain = weak(o.get());
    OwnedRef first = weak(o.get(), log_cb.get());
    OwnedRef failing = weak(o.get(), raise_cb.get());
    OwnedRef last = weak(o.get(), log_cb.get());
    // Holds bare pointers. The local owners outlive the reset below, so the callbacks can still
    // look at all three.
    g_watch = {first.get(), last.get(), plain.get()};
    {
        // The call returns a strong reference to the referent. The enclosing block drops it, since
        // otherwise o.reset() would not be the last release and no callback would run.
        ObjResult alive = call(vm, plain.get(), {});
        EXPECT_EQ(alive.value(), o.get());
    }
    o.reset();
    // Every reference died before the first callback ran; a raising
    // callback does not stop the others; each runs once.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].first, last.get());
    EXPECT_EQ(g_calls[1].first, failing.get());
    EXPECT_EQ(g_calls[2].first, first.get());
    // Entry 1 is left out because raising_cb stores a constant flag.
    EXPECT_TRUE(g_calls[0].second && g_calls[2].second);
    // Two logging callbacks each look at three watched references, which gives six entries.
    EXPECT_EQ(g_seen, "dead;dead;dead;dead;dead;dead;");
    EXPECT_EQ(call(vm, plain.get(), {}).value(), vm.ctx->none_value);
    EXPECT_EQ(error_of(call(vm, plain.get(), {vm.ctx->none_value})),
              "TypeError: weakref expected 0 arguments, got 1");
}

TEST_F(WeakrefTest, ReferenceDyingFirstUnlinksOnlyItself) {
    OwnedRef o = referent();
    OwnedRef keep = weak(o.get(), log_cb.get());
    OwnedRef plain = weak(o.get());
    ObjectHeader* old_plain = plain.get();
    OwnedRef doomed = weak(o.get(), log_cb.get());
    // A reference that goes before its referent never runs its callback, which is why only keep is
    // logged at the end.
    doomed.reset();
    plain.reset();
    // Three references less doomed and plain leaves keep alone.
    EXPECT_EQ(weakref_count(o.get()), 1);
    // The earlier shared reference is gone, so a new one has to be made and linked, taking the
    // count from 1 to 2.
    OwnedRef again = weak(o.get());
    EXPECT_EQ(weakref_count(o.get()), 2);
    (void)old_plain;
    o.reset();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].first, keep.get());
}

TEST_F(WeakrefTest, HashReprAndEquality) {
    OwnedRef o = referent();
    OwnedRef other = new_builtin_function(vm, &kNoop, str("bound"));  // unequal to o
    OwnedRef r = weak(o.get());
    // The callback is there to get a distinct object. Without it this would be the same shared
    // reference as r, and hashing r would hash it too.
    OwnedRef never_hashed = weak(o.get(), log_cb.get());
    OwnedRef r_other = weak(other.get());
    auto hash = [&](ObjectHeader* w) { return type_of(w)->slots.tp_hash(vm, w); };
    CallResult<int64_t> h = hash(r.get());
    ASSERT_TRUE(h.ok());
    // A live reference hashes as its referent does.
    CallResult<int64_t> ho = object_hash(vm, o.get());
    EXPECT_EQ(h.value(), ho.value());
    EXPECT_EQ(str_of(object_repr(vm, r.get()).value()),
              fmt::format("<weakref at {:#x}; to 'builtin_function_or_method' at {:#x}>",
                          reinterpret_cast<uintptr_t>(r.get()),
                          reinterpret_cast<uintptr_t>(o.get())));
    auto cmp = [&](ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
        return type_of(a)->slots.tp_richcompare(vm, a, b, op).take().release();
    };
    // While both referents live, equality compares the referents, so two different references to o
    // are equal.
    EXPECT_EQ(cmp(r.get(), never_hashed.get(), PyComparisonOp::Equal), vm.ctx->true_value);
    EXPECT_EQ(cmp(r.get(), r_other.get(), PyComparisonOp::Equal), vm.ctx->false_value);
    // Ordering is left unimplemented even between live references.
    EXPECT_EQ(cmp(r.get(), r_other.get(), PyComparisonOp::Less), vm.ctx->not_implemented_value);
    int64_t before = h.value();
    o.reset();
    // The hash taken while the referent lived is remembered, so r stays usable as a key. The next
    // check shows that a first hash after death fails.
    EXPECT_EQ(hash(r.get()).value(), before);
    EXPECT_EQ(error_of(hash(never_hashed.get())), "TypeError: weak object has gone away");
    EXPECT_EQ(str_of(object_repr(vm, r.get()).value()),
              fmt::format("<weakref at {:#x}; dead>", reinterpret_cast<uintptr_t>(r.get())));
    // Dead: only the same reference object is equal.
    EXPECT_EQ(cmp(r.get(), never_hashed.get(), PyComparisonOp::Equal), vm.ctx->false_value);
    EXPECT_EQ(cmp(r.get(), r.get(), PyComparisonOp::Equal), vm.ctx->true_value);
}

TEST_F(WeakrefTest, ProxiesForwardAndDie) {
    OwnedRef o = referent();
    auto proxy = [&](ObjectHeader* cb) {
        FuncArgs a;
        a.args.push_back(OwnedRef::borrow(o.get()));
        if (cb) a.args.push_back(OwnedRef::borrow(cb));
        return type_payload(vm.ctx->weakproxy_type)->slots.tp_new(vm, vm.ctx->weakproxy_type, a);
    };
    ObjResult p = proxy(nullptr);
    ASSERT_TRUE(p.ok()) << error_of(p);
    // The plain proxy type was asked for, but the referent is callable, so the callable proxy type
    // is chosen.
    EXPECT_EQ(p.value()->type_obj(), vm.ctx->weakcallableproxy_type);
    // Proxies follow the sharing rule of references: one without a callback is reused, one with a
    // callback is new. The latter is a temporary that dies with its statement, so it is missing
    // from the list below.
    EXPECT_EQ(proxy(nullptr).value(), p.value());
    EXPECT_NE(proxy(log_cb.get()).value(), p.value());
    OwnedRef r = weak(o.get());
    std::vector<OwnedRef> all = weakrefs_of(o.get());
    ASSERT_EQ(all.size(), 2u);
    // The plain reference comes before the shared proxy although it was made later.
    EXPECT_EQ(all[0].get(), r.get());
    EXPECT_EQ(all[1].get(), p.value());
    EXPECT_EQ(str_of(object_repr(vm, p.value()).value()), "<built-in function referent>");
    EXPECT_TRUE(call(vm, p.value(), {}).ok());
    EXPECT_EQ(error_of(type_of(p.value())->slots.tp_hash(vm, p.value())),
              "TypeError: unhashable type: 'weakcallableproxy'");
    // Operands are unwrapped before the operator runs: the error names the
    // referent's class, from either side.
    OwnedRef one = num(1);
    // Bound to the slots of the type, not of the referent, so it can still be used after o dies.
    NumberSlots& n = type_of(p.value())->slots.as_number;
    EXPECT_EQ(error_of(n.nb_add(vm, p.value(), one.get())),
              "TypeError: unsupported operand type(s) for +: 'builtin_function_or_method' and "
              "'int'");
    // The right-hand slot takes its operands in written order, so 'int' is named first.
    EXPECT_EQ(error_of(n.nb_add_right(vm, one.get(), p.value())),
              "TypeError: unsupported operand type(s) for +: 'int' and "
              "'builtin_function_or_method'");
    EXPECT_TRUE(n.nb_bool(vm, p.value()).ok());
    // From here on the proxy has nothing to forward to, and each operation below reports
    // ReferenceError instead of its usual result.
    o.reset();
    EXPECT_EQ(error_of(object_repr(vm, p.value())),
              "ReferenceError: weakly-referenced object no longer exists");
    EXPECT_EQ(error_of(call(vm, p.value(), {})),
              "ReferenceError: weakly-referenced object no longer exists");
    EXPECT_EQ(error_of(n.nb_add(vm, p.value(), one.get())),
              "ReferenceError: weakly-referenced object no longer exists");
}

// The _weakref module made from its definition and executed: entries, classes and its
// functions bound to the module.
TEST_F(WeakrefTest, ModuleFromDefinition) {
    ObjResult m = module_from_def(vm, kWeakrefModuleDef);
    ASSERT_TRUE(m.ok()) << error_of(std::move(m));
    ASSERT_TRUE(kWeakrefModuleDef.exec(vm, m.value()).ok());
    auto attr = [&](const char* name) { return get_attr_str(vm, m.value(), name).take(); };
    auto repr = [&](ObjResult r) { return str_of(object_repr(vm, r.value()).take().get()); };
    EXPECT_EQ(as_wtf8(attr("__name__").get()), "_weakref");
    EXPECT_EQ(as_wtf8(attr("__doc__").get()), "Weak-reference support module.");
    EXPECT_EQ(attr("ref").get(), vm.ctx->weakref_type);
    EXPECT_EQ(attr("ReferenceType").get(), vm.ctx->weakref_type);
    EXPECT_EQ(attr("proxy").get(), vm.ctx->weakproxy_type);
    EXPECT_EQ(attr("ProxyType").get(), vm.ctx->weakproxy_type);
    EXPECT_EQ(attr("CallableProxyType").get(), vm.ctx->weakcallableproxy_type);
    // The standard entries come first, then the functions in table order.
    OwnedRef d = object_instance_dict_opt(m.value());
    ASSERT_TRUE(d);
    std::string keys = repr(ObjResult(d.clone()));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(keys.rfind("{'__name__': '_weakref', '__doc__': 'Weak-reference support module.'", 0), 0u);
    // Each key must be found beyond the previous one. Starting at 0 works because '__name__' takes
    // the front of the text.
    size_t last = 0;
    for (const char* k : {"'__spec__'", "'getweakrefcount'", "'getweakrefs'", "'_remove_dead_weakref'", "'ref'",
                          "'CallableProxyType'"}) {
        size_t at = keys.find(k);
        EXPECT_TRUE(at != std::string::npos && at > last) << k;
        last = at;
    }
    OwnedRef count = attr("getweakrefcount");
    OwnedRef self = get_attr_str(vm, count.get(), "__self__").take();
    EXPECT_EQ(self.get(), m.value());
    OwnedRef o = referent();
    // The second reference needs a callback to be separate. Two plain ones would be shared and
    // count as 1. Any callable serves, as w2 is dropped before o and the callback does not run.
    OwnedRef w1 = weak(o.get()), w2 = weak(o.get(), count.get());
    EXPECT_EQ(repr(call(vm, count.get(), {o.get()})), "2");
    EXPECT_EQ(error_of(call(vm, count.get(), {})),
              "TypeError: getweakrefcount expected 1 argument, got 0");
    OwnedRef refs = call(vm, attr("getweakrefs").get(), {o.get()}).take();
    EXPECT_EQ(repr(call(vm, count.get(), {refs.get()})), "0");
}

TEST_F(WeakrefTest, RemoveDeadWeakref) {
    // The module's exec step is not run here: its functions are already present once it is made
    // from the definition.
    OwnedRef module = module_from_def(vm, kWeakrefModuleDef).take();
    OwnedRef fn = get_attr_str(vm, module.get(), "_remove_dead_weakref").take();
    OwnedRef d = new_dict_object();
    OwnedRef o = referent();
    OwnedRef live = weak(o.get());
    OwnedRef k_live = str("live"), k_dead = str("dead"), k_int = str("int"), k_none = str("none");
    OwnedRef one = num(1);
    {
        OwnedRef tmp = referent();
        OwnedRef dead = weak(tmp.get());
        // Kills the referent first, so the value stored in the dict is already a dead reference.
        tmp.reset();
        ASSERT_TRUE(dict_set_item(vm, d.get(), k_dead.get(), dead.get()).ok());
    }
    ASSERT_TRUE(dict_set_item(vm, d.get(), k_live.get(), live.get()).ok());
    ASSERT_TRUE(dict_set_item(vm, d.get(), k_int.get(), one.get()).ok());
    // An absent key and a live reference are both accepted and left alone. Just the dead entry
    // goes, so the length falls from 3 to 2.
    for (ObjectHeader* k : {k_none.get(), k_live.get(), k_dead.get()})
        EXPECT_EQ(call(vm, fn.get(), {d.get(), k}).value(), vm.ctx->none_value);
    EXPECT_EQ(dict_len(d.get()), 2);
    // A missing key is a successful lookup with an empty value, not an error.
    EXPECT_FALSE(dict_get_item(vm, d.get(), k_dead.get()).value());
    EXPECT_EQ(error_of(call(vm, fn.get(), {d.get(), k_int.get()})), "TypeError: not a weakref");
    EXPECT_EQ(error_of(call(vm, fn.get(), {one.get(), k_int.get()})),
              "TypeError: Expected type 'dict' but 'int' found.");
    EXPECT_EQ(error_of(call(vm, fn.get(), {d.get()})),
              "TypeError: _remove_dead_weakref expected 2 arguments, got 1");
}

// Threads create, upgrade and drop references to shared referents while the
// referents die; every reference ends dead and nothing is freed twice.
using WeakrefThreadTest = WeakrefFixture;

TEST_F(WeakrefThreadTest, CreateUpgradeAndDeath) {
    constexpr int kThreads = 4, kRounds = 200;
    for (int round = 0; round < 5; ++round) {
        OwnedRef o = referent();
        // Sized before the threads start, so each thread writes only its own slot and no lock is
        // needed.
        std::vector<OwnedRef> kept(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ScopedTestVm tv;
                ready.fetch_add(1);
                // Spins until all four threads have arrived, so that their loops overlap.
                while (ready.load() < kThreads) {
                }
                for (int n = 0; n < kRounds; ++n) {
                    // Every third round, starting at 0, makes a separate reference with a
                    // callback. The others compete for the shared one.
                    ObjResult w = make_weak_reference(tv.vm(), o.get(),
                                                      n % 3 ? nullptr : log_cb.get(),
                                                      tv.vm().ctx->weakref_type);
                    OwnedRef ref = w.take();
                    // Must succeed, since o holds the referent until after the join.
                    OwnedRef strong = weakref_upgrade(ref.get());
                    EXPECT_EQ(strong.get(), o.get());
                    // The last round is 199, and 199 % 3 is 1, so the kept reference has no
                    // callback. Those with callbacks die before the referent, and g_calls is never
                    // touched from a worker.
                    if (n == kRounds - 1) kept[i] = std::move(ref);
                }
            });
        }
        for (auto& th : threads) th.join();
        // The workers' strong references ended with their rounds, so this is the last one and the
        // kept references must now fail to upgrade.
        o.reset();
        for (auto& k : kept) EXPECT_FALSE(weakref_upgrade(k.get()));
    }
}

}  // namespace
}  // namespace dz
