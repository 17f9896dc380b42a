// The cycle collector: what a pass frees and what it spares, the counts and
// promotion, finalisers and weak-reference callbacks that resurrect, the
// debug flags, owner ids, and a deep structure collected without native
// recursion.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/driver/compile.h"
#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/gc/collector.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/weakref/weakref.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// An interpreter record with its own collector state, a builtins module and
// a globals dict in which `weakref` names the weak-reference class.
class GcTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_.gc_state = gc_state_create();
        vm().interp = &state_;
        builtins_ = make_builtins_module(vm());
        vm().builtins = builtins_.get();
        globals_ = new_empty_dict();
        ASSERT_TRUE(dict_set_item(vm(), globals_.get(), intern_str("__builtins__"), builtins_.get()).ok());
        ASSERT_TRUE(dict_set_item(vm(), globals_.get(), intern_str("weakref"), vm().ctx->weakref_type).ok());
        // Whatever earlier work left behind is not this test's.
        collect();
    }
    void TearDown() override {
        dict_clear(globals_.get());
        collect();
        globals_.reset();
        vm().builtins = nullptr;
        builtins_.reset();
        vm().interp = nullptr;
        pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kCollectionWanted));
    }

    VirtualMachine& vm() { return scoped_.vm(); }
    GcState& gc() { return *state_.gc_state; }

    void run(const std::string& src) {
        CompileResult c = compile_source(vm(), src, CompileMode::Exec, "<gc-test>", CompileOptions{});
        ASSERT_TRUE(c.ok()) << src;
        ObjResult r = run_code_object(vm(), c.code.get(), globals_.get(), globals_.get());
        ASSERT_TRUE(r.ok()) << src;
    }
    OwnedRef global(const char* name) { return dict_get_str(globals_.get(), name); }
    // The referent of the weak reference stored under `name`, or null.
    OwnedRef referent(const char* name) {
        OwnedRef w = global(name);
        EXPECT_TRUE(w) << name;
        return w ? weakref_upgrade(w.get()) : OwnedRef();
    }
    int64_t list_len_of(const char* name) {
        OwnedRef l = global(name);
        return l ? list_length(*list_payload(l.get())) : -1;
    }
    CollectionResult collect(uint32_t generation = 2) {
        CollectionResult r;
        collect_cycles_forced(r, gc(), generation);
        return r;
    }

    ScopedTestVm scoped_;
    InterpreterState state_;
    OwnedRef builtins_;
    OwnedRef globals_;
};

// Two instances that point at each other: the instance dicts die with them
// and are not counted apart.
const char* kPairMaker =
    "class A:\n"
    "    pass\n"
    "def pair():\n"
    "    a = A(); b = A()\n"
    "    a.other = b; b.other = a\n"
    "    return a, weakref(a)\n";

TEST_F(GcTest, UnreachableCycleIsFreedAndCounted) {
    run(kPairMaker);
    collect();
    run("r = pair()[1]\n");
    ASSERT_TRUE(referent("r"));
    CollectionResult res = collect();
    EXPECT_EQ(res.collected, 2u);
    EXPECT_EQ(res.uncollectable, 0u);
    EXPECT_GE(res.candidates, 4u);
    EXPECT_FALSE(referent("r"));
    // Nothing is left for a second pass.
    EXPECT_EQ(collect().collected, 0u);
}

TEST_F(GcTest, CycleReachableFromOutsideStays) {
    run(kPairMaker);
    // Held by a global (a tracked dict outside the cycle) ...
    run("held, r = pair()\n");
    EXPECT_EQ(collect().collected, 0u);
    EXPECT_TRUE(referent("r"));
    // ... and by a native reference only, which no traversal reports.
    OwnedRef native = global("held");
    run("del held\n");
    EXPECT_EQ(collect().collected, 0u);
    EXPECT_TRUE(referent("r"));
    native.reset();
    EXPECT_EQ(collect().collected, 2u);
    EXPECT_FALSE(referent("r"));
}

TEST_F(GcTest, ImmortalMemberKeepsItsCycle) {
    run(kPairMaker);
    run("a, r = pair()\n");
    OwnedRef a = global("a");
    make_immortal(a.get());
    run("del a\n");
    a.reset();
    EXPECT_EQ(collect().collected, 0u);
    EXPECT_TRUE(referent("r"));
}

TEST_F(GcTest, CountsAndPromotion) {
    run("keep = [[], [], []]\n");
    OwnedRef keep = global("keep");
    ObjectHeader* inner = list_payload(keep.get())->items[0];
    ASSERT_TRUE(gc_is_tracked(inner));

    collect(0);
    EXPECT_EQ(gc_generation_count(0), 0u);
    EXPECT_EQ(inner->gc_generation, 1);
    uint32_t count1 = gc_generation_count(1);
    EXPECT_GE(count1, 4u);  // the outer list and its three items at least

    collect(1);
    EXPECT_EQ(gc_generation_count(0), 0u);
    EXPECT_EQ(gc_generation_count(1), 0u);
    EXPECT_EQ(inner->gc_generation, 2);

    // A full collection leaves survivors where they are and count 2 alone.
    OwnedRef fresh = new_list_object({});
    ASSERT_TRUE(gc_is_tracked(fresh.get()));
    uint32_t count2 = gc_generation_count(2);
    collect(2);
    EXPECT_EQ(gc_generation_count(0), 0u);
    EXPECT_EQ(gc_generation_count(1), 0u);
    EXPECT_EQ(gc_generation_count(2), count2);
    EXPECT_EQ(inner->gc_generation, 2);
    EXPECT_EQ(fresh->gc_generation, 0);

    GenerationStatsSnapshot s0 = gc_generation_stats(gc(), 0);
    GenerationStatsSnapshot s2 = gc_generation_stats(gc(), 2);
    EXPECT_GE(s0.collections, 1u);
    EXPECT_GE(s2.collections, 2u);  // SetUp's pass and this one
    EXPECT_EQ(s2.uncollectable, 0u);
}

TEST_F(GcTest, FrozenObjectsAreNeverCandidatesUntilUnfrozen) {
    run(kPairMaker);
    run("r = pair()[1]\n");
    uint32_t before = gc_freeze_count();
    ASSERT_EQ(before, 0u);
    uint32_t moved = gc_freeze(gc());
    EXPECT_GE(moved, 4u);
    EXPECT_EQ(gc_freeze_count(), before + moved);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(gc_generation_count(g), 0u) << g;
    // The dropped pair is frozen: no pass looks at it.
    CollectionResult res = collect();
    EXPECT_EQ(res.collected, 0u);
    EXPECT_TRUE(referent("r"));

    uint32_t count2 = gc_generation_count(2);
    EXPECT_EQ(gc_unfreeze(gc()), moved);
    EXPECT_EQ(gc_freeze_count(), before);
    EXPECT_EQ(gc_generation_count(2), count2 + moved);
    EXPECT_EQ(collect().collected, 2u);
    EXPECT_FALSE(referent("r"));
}

TEST_F(GcTest, TrackingAsksForACollectionAtTheThreshold) {
    struct Case {
        uint32_t threshold;
        bool enabled;
        uint32_t tracked;  // objects tracked after count 0 was reset
        bool wanted;
    } cases[] = {
        {3, true, 2, false},
        {3, true, 3, true},
        {1, true, 1, true},
        {0, true, 5, false},  // a threshold of 0 never asks
        {3, false, 5, false},  // nor does a disabled collector
    };
    for (const Case& c : cases) {
        collect(0);  // count 0 starts from 0
        gc_set_threshold(gc(), 0, c.threshold);
        gc_set_enabled(gc(), c.enabled);
        pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kCollectionWanted));
        std::vector<OwnedRef> objs;
        for (uint32_t i = 0; i < c.tracked; ++i) objs.push_back(new_list_object({}));
        bool wanted = pending_work_flags.load() & pending::kCollectionWanted;
        EXPECT_EQ(wanted, c.wanted) << "threshold " << c.threshold << " tracked " << c.tracked;
        EXPECT_GE(gc_generation_count(0), c.tracked);
    }
    gc_set_threshold(gc(), 0, 2000);
    gc_set_enabled(gc(), true);
}

TEST_F(GcTest, AutomaticPassOnlyWhenEnabled) {
    run(kPairMaker);
    run("r = pair()[1]\n");
    gc_set_enabled(gc(), false);
    collect_wanted(vm());
    EXPECT_TRUE(referent("r"));
    gc_set_enabled(gc(), true);
    collect_wanted(vm());  // generation 0: the pair is young
    EXPECT_FALSE(referent("r"));
}

TEST_F(GcTest, FinaliserResurrectsOnceAndRunsOnce) {
    run("saved = []\n"
        "calls = []\n"
        "class D:\n"
        "    def __del__(self):\n"
        "        calls.append(1)\n"
        "        saved.append(self)\n"
        "def make():\n"
        "    a = D(); b = D(); a.o = b; b.o = a\n"
        "    return weakref(a)\n");
    collect();
    run("r = make()\n");
    // Both finalisers run and each puts its object back: nothing is freed.
    EXPECT_EQ(collect().collected, 0u);
    EXPECT_EQ(list_len_of("calls"), 2);
    EXPECT_EQ(list_len_of("saved"), 2);
    OwnedRef saved = global("saved");
    for (ObjectHeader* o : list_payload(saved.get())->items)
        EXPECT_TRUE(o->gc_flags.load() & kGcFinalized);
    // The weak reference was detached before the finalisers ran.
    EXPECT_FALSE(referent("r"));
    saved.reset();

    // Dropped again: freed now, without a second finaliser call.
    run("saved.clear()\n");
    EXPECT_EQ(collect().collected, 2u);
    EXPECT_EQ(list_len_of("calls"), 2);
}

TEST_F(GcTest, WeakrefCallbackResurrectsWhatItReaches) {
    run("keep = []\n"
        "class N:\n"
        "    pass\n"
        "def make():\n"
        "    a = N(); b = N(); a.o = b; b.o = a\n"
        "    def cb(ref):\n"
        "        keep.append((b, ref))\n"
        "    a.w = weakref(a, cb)\n");
    collect();
    run("make()\n");
    // The callback itself (taken out of its weak reference and called) and
    // its closure are freed; what it stored survives.
    collect();
    ASSERT_EQ(list_len_of("keep"), 1);
    // b and, through it, a survived; the weak reference handed to the
    // callback is dead.
    run("b, ref = keep[0]\n"
        "ok = b.o.o is b and ref() is None and b.o.w is ref\n");
    EXPECT_EQ(global("ok").get(), vm().ctx->true_value);
}

TEST_F(GcTest, CallbackAndFinaliserErrorsAreReported) {
    run("class E:\n"
        "    def __del__(self):\n"
        "        raise ValueError('from del')\n"
        "def fail(ref):\n"
        "    raise KeyError('from callback')\n"
        "def make():\n"
        "    a = E(); a.me = a\n"
        "    return weakref(a, fail)\n");
    collect();
    run("r = make()\n");
    testing::internal::CaptureStderr();
    CollectionResult res = collect();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.collected, 1u);
    EXPECT_NE(err.find("weakref callback: <function fail"), std::string::npos) << err;
    EXPECT_NE(err.find("KeyError: 'from callback'"), std::string::npos) << err;
    EXPECT_NE(err.find("Exception ignored while calling deallocator <function E.__del__"), std::string::npos)
        << err;
    EXPECT_NE(err.find("ValueError: from del"), std::string::npos) << err;
}

TEST_F(GcTest, SaveAllKeepsTheDeadInTheGarbageList) {
    run(kPairMaker);
    collect();
    run("r = pair()[1]\n");
    gc_set_debug_flags(gc(), kGcDebugSaveAll);
    CollectionResult res = collect();
    gc_set_debug_flags(gc(), 0);
    EXPECT_EQ(res.collected, 2u);
    gc_move_saved_garbage(gc());
    PyList* garbage = list_payload(gc_garbage_list(gc()));
    // Two instances and their two dicts, alive and still tracked.
    ASSERT_EQ(list_length(*garbage), 4);
    for (ObjectHeader* o : garbage->items) EXPECT_TRUE(gc_is_tracked(o));
    EXPECT_FALSE(referent("r"));
    list_clear(*garbage);
    EXPECT_EQ(collect().collected, 2u);
}

TEST_F(GcTest, DebugLinesGoToStandardError) {
    run("def make():\n"
        "    l = []; l.append(l)\n");
    collect();
    run("make()\n");
    gc_set_debug_flags(gc(), kGcDebugStats | kGcDebugCollectable);
    testing::internal::CaptureStderr();
    collect();
    std::string err = testing::internal::GetCapturedStderr();
    gc_set_debug_flags(gc(), 0);
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, "gc: collecting [0-9]+ objects from generations 0..=2\n"))
        << err;
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, "gc: [0-9]+ reachable, 1 unreachable\n")) << err;
    EXPECT_NE(err.find("gc: 0 resurrected, 1 truly dead\n"), std::string::npos) << err;
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, "gc: collectable <list 0x[0-9a-f]+>\n")) << err;
}

TEST_F(GcTest, OtherInterpretersObjectsAreLeftAloneUntilItIsDestroyed) {
    run(kPairMaker);
    collect();
    GcState* other = gc_state_create();
    ASSERT_NE(gc_owner_id(*other), gc_owner_id(gc()));
    set_current_gc_state(other);
    run("r = pair()[1]\n");
    set_current_gc_state(nullptr);
    EXPECT_EQ(collect().collected, 0u);
    EXPECT_TRUE(referent("r"));
    gc_state_destroy(other);
    EXPECT_EQ(collect().collected, 2u);
    EXPECT_FALSE(referent("r"));
}

TEST_F(GcTest, LongChainIsMarkedAndFreedWithoutNativeRecursion) {
    // A ring of a million lists, each holding the next, built natively.
    constexpr uint32_t kLength = 1000000;
    OwnedRef head = new_list_object({});
    ObjectHeader* cur = head.get();
    for (uint32_t i = 1; i < kLength; ++i) {
        OwnedRef next = new_list_object({});
        list_append_locked(*list_payload(cur), next.clone());
        cur = next.get();
    }
    list_append_locked(*list_payload(cur), head.clone());
    // Reachable: marked through a million edges.
    EXPECT_EQ(collect().collected, 0u);
    head.reset();
    EXPECT_EQ(collect().collected, kLength);
}

TEST_F(GcTest, SlotValuesAreTraversedAndCleared) {
    run("class S:\n"
        "    __slots__ = ('other', '__weakref__')\n"
        "def make():\n"
        "    a = S(); b = S(); a.other = b; b.other = a\n"
        "    return weakref(a)\n");
    collect();
    run("r = make()\n");
    EXPECT_EQ(collect().collected, 2u);
    EXPECT_FALSE(referent("r"));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

class GcThreadTest : public GcTest {};

// Threads run Python code that builds and drops cycles (with a low threshold,
// so their own safe points collect too) while this thread runs full
// collections; what each thread keeps must come through intact.
TEST_F(GcThreadTest, CollectionsWhileOtherThreadsAllocate) {
    run("class Node:\n"
        "    pass\n"
        "def work(n):\n"
        "    keep = [[i, Node()] for i in range(200)]\n"
        "    for i in range(n):\n"
        "        a = []; b = [a]; a.append(b)\n"
        "        c = Node(); c.me = c; c.data = [i]\n"
        "    return all(keep[i][0] == i and type(keep[i][1]) is Node for i in range(200))\n");
    OwnedRef work = global("work");
    gc_set_threshold(gc(), 0, 300);
    attach_vm_on_current_thread(vm());

    constexpr int kThreads = 3;
    std::atomic<int> done{0};
    std::atomic<int> intact{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            VirtualMachine tvm;
            tvm.ctx = vm().ctx;
            tvm.interp = vm().interp;
            tvm.builtins = vm().builtins;
            enter_vm(&tvm);
            attach_vm_on_current_thread(tvm);
            {
                OwnedRef n = int_from_i64(20000);
                ObjectHeader* argv[] = {n.get()};
                ObjResult r = call_object(tvm, work.get(), argv, 1);
                if (r.ok() && r.value() == tvm.ctx->true_value) intact.fetch_add(1);
            }
            release_current_thread_state();
            leave_vm(&tvm);
            done.fetch_add(1);
        });
    uint64_t collected = 0;
    int passes = 0;
    while (done.load() < kThreads) {
        collected += collect().collected;
        ++passes;
        // This thread is attached: like the evaluation loop, it answers
        // the stop requests of the others' automatic passes.
        if (stop_request_pending()) check_stop_request();
    }
    for (std::thread& t : threads) t.join();
    collected += collect().collected;
    release_current_thread_state();
    gc_set_threshold(gc(), 0, 2000);

    EXPECT_EQ(intact.load(), kThreads);
    EXPECT_GT(passes, 0);
    EXPECT_GT(collected + gc_generation_stats(gc(), 0).collected, 0u);
}

}  // namespace
}  // namespace dz
