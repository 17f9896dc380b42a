// Tees of one buffer advanced from several threads at once: a call either
// returns the right value or refuses with RuntimeError, no value is lost or
// handed out twice, and nothing reads the buffer while it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"

namespace dz {
namespace {

constexpr int64_t kValues = 20000;
constexpr int kThreads = 4;

OwnedRef range_iter(VirtualMachine& vm, int64_t n) {
    OwnedRef bound = int_from_i64(n);
    ObjectHeader* argv[] = {bound.get()};
    ObjResult r = call_object(vm, vm.ctx->range_type, argv, 1);
    EXPECT_TRUE(r.ok());
    ObjResult it = get_iter(vm, r.value());
    EXPECT_TRUE(it.ok());
    return it.take();
}

OwnedRef new_tee(VirtualMachine& vm, ObjectHeader* iterable) {
    ObjectHeader* argv[] = {iterable};
    ObjResult r = call_object(vm, tee_class(), argv, 1);
    EXPECT_TRUE(r.ok());
    return r.take();
}

// One step of a tee: the value, -1 at the end, -2 for the refusal.
int64_t step(VirtualMachine& vm, ObjectHeader* tee, int& wrong) {
    ObjResult r = iter_next(vm, tee);
    if (r.is_err()) {
        if (!exception_matches(r.err(), vm.ctx->exc_RuntimeError)) ++wrong;
        return -2;
    }
    if (!r.value()) return -1;
    int64_t v = -3;
    if (!int_to_i64(r.value(), v)) ++wrong;
    return v;
}

TEST(TeeThread, EveryTeeSeesEverySourceValueInOrder) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef src = range_iter(vm, kValues);
    OwnedRef first = new_tee(vm, src.get());
    std::vector<OwnedRef> tees;
    for (int t = 0; t < kThreads; ++t) tees.push_back(new_tee(vm, first.get()));
    std::atomic<int> wrong{0};
    std::vector<int64_t> seen(kThreads, 0);
    auto worker = [&](int t) {
        ScopedTestVm tvm;
        int bad = 0;
        for (;;) {
            int64_t v = step(tvm.vm(), tees[t].get(), bad);
            if (v == -2) continue;
            if (v == -1) break;
            if (v != seen[t]) ++bad;
            ++seen[t];
        }
        wrong += bad;
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(worker, t);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kValues);
}

TEST(TeeThread, OneTeeSharedByThreadsHandsOutEachValueOnce) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef src = range_iter(vm, kValues);
    OwnedRef tee = new_tee(vm, src.get());
    std::atomic<int> wrong{0};
    std::vector<std::vector<int64_t>> got(kThreads);
    auto worker = [&](int t) {
        ScopedTestVm tvm;
        int bad = 0;
        for (;;) {
            int64_t v = step(tvm.vm(), tee.get(), bad);
            if (v == -2) continue;
            if (v == -1) break;
            got[t].push_back(v);
        }
        wrong += bad;
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(worker, t);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<int64_t> all;
    for (auto& g : got) {
        EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
        all.insert(all.end(), g.begin(), g.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kValues));
    for (int64_t i = 0; i < kValues; ++i) ASSERT_EQ(all[i], i);
}

}  // namespace
}  // namespace dz
