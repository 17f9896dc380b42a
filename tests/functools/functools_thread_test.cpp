// The LRU cache wrapper and partial objects used from several threads at
// once: counters, bound and results stay consistent, and a partial's state
// is always read as one unit while __setstate__ replaces it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/driver/compile.h"
#include "modules/functools/functools_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/containers/dict.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// Runs the source in a fresh namespace and returns the value bound to `name`.
OwnedRef define(VirtualMachine& vm, const char* src, const char* name) {
    CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
    // A function that returns a value can't use gtest's ASSERT macros, so failures here are
    // recorded with EXPECT and the function carries on.
    EXPECT_TRUE(c.ok());
    OwnedRef globals = new_empty_dict();
    ObjResult ran = run_code_object(vm, c.code.get(), globals.get(), globals.get());
    EXPECT_TRUE(ran.ok());
    // The returned reference is owned, so the value outlives the namespace dict, which is released
    // on return.
    return dict_get_str(globals.get(), name);
}

// A null object short-circuits before int_to_i64 and yields -1, which no caller here expects as a
// result, so a failed read also fails the caller's own comparison.
int64_t as_int(ObjectHeader* o) {
    int64_t v = -1;
    EXPECT_TRUE(o && int_to_i64(o, v));
    return v;
}

// cache_info() through the tuple class: (hits, misses, maxsize, currsize).
std::vector<int64_t> cache_info(VirtualMachine& vm, ObjectHeader* w) {
    ObjResult info = call_method0(vm, w, "cache_info");
    EXPECT_TRUE(info.ok());
    std::vector<int64_t> out;
    for (size_t i = 0; i < 4; ++i) out.push_back(as_int(tuple_item(info.value(), i)));
    return out;
}

ObjResult make_wrapper(VirtualMachine& vm, ObjectHeader* func, int64_t maxsize) {
    std::vector<OwnedRef> a;
    a.push_back(OwnedRef::borrow(func));
    a.push_back(int_from_i64(maxsize));
    a.push_back(OwnedRef::borrow(vm.ctx->false_value));
    // A class called with four values: the tuple packs them.
    OwnedRef pack = define(vm, "def pack(*a):\n    return a\n", "pack");
    // The wrapper calls this last argument to build its cache_info() result. Since pack returns
    // its arguments as a plain tuple, cache_info can read the four numbers by position.
    a.push_back(std::move(pack));
    return call_with_positional(vm, lru_cache_wrapper_class(), std::move(a));
}

// Four threads share one wrapper with room for 8 results while asking for 24 different keys, so
// entries are evicted throughout the run. Each result is checked as it arrives, the counters after
// all threads are joined.
TEST(LruCacheThread, BoundedCacheKeepsResultsCountersAndBound) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef twice = define(vm, "def twice(x):\n    return [x * 2][0]\n", "twice");
    ASSERT_TRUE(twice);
    ObjResult made = make_wrapper(vm, twice.get(), 8);
    ASSERT_TRUE(made.ok());
    OwnedRef w = made.take();

    constexpr int kThreads = 4, kCalls = 3000;
    std::atomic<int> wrong{0};
    auto worker = [&](int seed) {
        // Each thread enters a VM of its own; the wrapper is the object they share.
        ScopedTestVm tvm;
        for (int i = 0; i < kCalls; ++i) {
            // 7 and 24 have no common factor, so any 24 calls in a row visit each key once: seed 0
            // gives 0, 7, 14, 21, 4 and so on. A key comes back after 23 others, far more than the
            // 8 entries kept.
            int64_t x = (i * 7 + seed) % 24;
            OwnedRef arg = int_from_i64(x);
            ObjectHeader* argv[] = {arg.get()};
            ObjResult r = call_object(tvm.vm(), w.get(), argv, 1);
            if (!r.ok() || as_int(r.value()) != 2 * x) ++wrong;
        }
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(worker, t);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<int64_t> info = cache_info(vm, w.get());
    // Each call must count as exactly one hit or one miss, 4 * 3000 = 12000 in total; a lost
    // counter update would make the sum smaller. The split between the two depends on how the
    // threads interleave, so it isn't checked.
    EXPECT_EQ(info[0] + info[1], int64_t(kThreads) * kCalls);
    EXPECT_GT(info[1], 0);
    EXPECT_EQ(info[2], 8);
    // With 24 keys used and nothing clearing the cache, it must end exactly full.
    EXPECT_EQ(info[3], 8);
}

TEST(LruCacheThread, CacheClearWhileCallsRun) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef ident = define(vm, "def ident(x):\n    return (x,)\n", "ident");
    ObjResult made = make_wrapper(vm, ident.get(), 16);
    ASSERT_TRUE(made.ok());
    OwnedRef w = made.take();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    auto caller = [&](int seed) {
        ScopedTestVm tvm;
        for (int i = 0; i < 2000; ++i) {
            // 40 keys against a bound of 16 keep eviction going alongside the clears. Seed 13
            // starts the second caller at key 13, and it wraps to 0 at i = 27.
            OwnedRef arg = int_from_i64((i + seed) % 40);
            ObjectHeader* argv[] = {arg.get()};
            ObjResult r = call_object(tvm.vm(), w.get(), argv, 1);
            // The comparison is by address, and a cached tuple may hold the int another thread
            // passed in. It therefore relies on int_from_i64 giving the same object for equal
            // values from 0 to 39; a wider key range must keep that true or compare by value.
            if (!r.ok() || tuple_item(r.value(), 0) != arg.get()) ++wrong;
        }
    };
    std::thread clearer([&] {
        ScopedTestVm tvm;
        // Clears repeat for as long as the callers run, so they can fall before, during or after a
        // lookup or an insert.
        while (!stop.load()) {
            ObjResult r = call_method0(tvm.vm(), w.get(), "cache_clear");
            if (!r.ok()) ++wrong;
            std::this_thread::yield();
        }
    });
    std::thread a(caller, 0), b(caller, 13);
    a.join();
    b.join();
    // Set after both callers are joined, so clearing spans all their calls, and before the clearer
    // is joined, since its loop ends on this flag alone.
    stop = true;
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<int64_t> info = cache_info(vm, w.get());
    // The last clear may land anywhere near the end, so the final size can be anything from 0 to
    // 16 and just the upper limit is checked.
    EXPECT_LE(info[3], 16);
}

TEST(PartialThread, CallsSeeOneStateWhileSetstateReplacesIt) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    // Function, positional argument and keyword differ together between the two states. A call
    // p(0) gives ('a', 1, 10) under state_a and ('b', 2, 20) under state_b; y takes the caller's 0
    // and isn't returned.
    const char* src =
        "def tag_a(x, y, k):\n"
        "    return ('a', x, k)\n"
        "def tag_b(x, y, k):\n"
        "    return ('b', x, k)\n"
        "state_a = (tag_a, (1,), {'k': 10}, None)\n"
        "state_b = (tag_b, (2,), {'k': 20}, None)\n";
    CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
    ASSERT_TRUE(c.ok());
    OwnedRef g = new_empty_dict();
    ASSERT_TRUE(run_code_object(vm, c.code.get(), g.get(), g.get()).ok());
    OwnedRef state_a = dict_get_str(g.get(), "state_a");
    OwnedRef state_b = dict_get_str(g.get(), "state_b");
    OwnedRef tag_a = dict_get_str(g.get(), "tag_a");
    ObjectHeader* pargs[] = {tag_a.get()};
    ObjResult made = call_object(vm, partial_class(), pargs, 1);
    ASSERT_TRUE(made.ok());
    OwnedRef p = made.take();
    ObjectHeader* first[] = {state_a.get()};
    // The partial starts with tag_a and no bound arguments, so a call with one value would lack y
    // and k. Installing a full state before any thread starts means callers can't meet that form.
    ASSERT_TRUE(call_method_by_name(vm, p.get(), "__setstate__", first, 1).ok());

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread setter([&] {
        ScopedTestVm tvm;
        for (int i = 0; !stop.load(); ++i) {
            // Even rounds install state_b and odd ones state_a, so the first round already changes
            // the state set above.
            ObjectHeader* st[] = {i % 2 ? state_a.get() : state_b.get()};
            if (!call_method_by_name(tvm.vm(), p.get(), "__setstate__", st, 1).ok()) ++wrong;
        }
    });
    auto caller = [&] {
        ScopedTestVm tvm;
        OwnedRef y = int_from_i64(0);
        for (int i = 0; i < 3000; ++i) {
            ObjectHeader* argv[] = {y.get()};
            ObjResult r = call_object(tvm.vm(), p.get(), argv, 1);
            if (!r.ok()) {
                ++wrong;
                continue;
            }
            std::string_view tag = as_wtf8(tuple_item(r.value(), 0));
            int64_t x = as_int(tuple_item(r.value(), 1)), k = as_int(tuple_item(r.value(), 2));
            // The three parts must belong to one state. A mix such as ('a', 2, 10), with the
            // function from one and the argument from the other, matches neither line and is
            // counted as wrong.
            bool a = tag == "a" && x == 1 && k == 10;
            bool b = tag == "b" && x == 2 && k == 20;
            if (!a && !b) ++wrong;
        }
    };
    std::thread c1(caller), c2(caller);
    c1.join();
    c2.join();
    // The setter loops until this flag is set, so it keeps replacing the state until the last
    // caller has finished.
    stop = true;
    setter.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dz
