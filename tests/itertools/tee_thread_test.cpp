// Tees of one buffer advanced from several threads at once: a call either
// returns the right value or refuses with RuntimeError, no value is lost or
// handed out twice, and nothing reads the buffer while it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "modules/collections/deque.h"
#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"

namespace dz {
namespace {

// The sources built from this count yield 0 to 19999, so a value equals its position and a plain
// counter is enough to check order.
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

// Given an iterable, the class makes a first tee over it; given an existing tee, it makes another
// one over the same buffer, starting where that tee stands.
OwnedRef new_tee(VirtualMachine& vm, ObjectHeader* iterable) {
    ObjectHeader* argv[] = {iterable};
    ObjResult r = call_object(vm, tee_class(), argv, 1);
    EXPECT_TRUE(r.ok());
    return r.take();
}

// One step of a tee: the value, -1 at the end, -2 for the refusal.
int64_t step(VirtualMachine& vm, ObjectHeader* tee, int& wrong) {
    // iter_next has three outcomes: an error, success with a null value at the end, or success
    // with a value. Source values are never negative, so the negative codes can't be mistaken for
    // them.
    ObjResult r = iter_next(vm, tee);
    if (r.is_err()) {
        // Any other exception is counted in wrong, but still returns -2 like a refusal.
        if (!exception_matches(r.err(), vm.ctx->exc_RuntimeError)) ++wrong;
        return -2;
    }
    if (!r.value()) return -1;
    // The starting value -3 is neither of the two codes above.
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
    // The first tee is never advanced, so each copy starts at value 0.
    for (int t = 0; t < kThreads; ++t) tees.push_back(new_tee(vm, first.get()));
    std::atomic<int> wrong{0};
    // Each thread writes its own element alone, so the counters need no lock; the main thread
    // reads them after the joins.
    std::vector<int64_t> seen(kThreads, 0);
    auto worker = [&](int t) {
        ScopedTestVm tvm;
        int bad = 0;
        for (;;) {
            int64_t v = step(tvm.vm(), tees[t].get(), bad);
            // A refusal must not move the tee, so the thread simply asks again. If the refused
            // step had used up a value, the next one would fail the order check below.
            if (v == -2) continue;
            if (v == -1) break;
            // seen[t] is also the next value expected: after 0, 1 and 2 it is 3, so receiving 4
            // means 3 was lost and receiving 2 means a repeat.
            if (v != seen[t]) ++bad;
            ++seen[t];
        }
        wrong += bad;
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(worker, t);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // The order check can't notice a tee that ends too early, so the count is compared as well.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kValues);
}

// Here the threads compete for one position, so each gets an unpredictable share. The shares are
// merged and sorted to show that together they make up the source.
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
        // The shared position moves only forward, so each thread's share must be ascending even
        // though it has gaps.
        EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
        all.insert(all.end(), g.begin(), g.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kValues));
    // With the size already checked, all[i] == i rules out both gaps and repeats: if 5 were handed
    // out twice, all[6] would be 5. ASSERT stops at the first mismatch.
    for (int64_t i = 0; i < kValues; ++i) ASSERT_EQ(all[i], i);
}

// Tees of one deque iterator read from several threads while other threads
// append to and pop from the deque: every value handed out is one the
// deque held before it changed, in order, and each reader ends with the
// deque's "mutated during iteration" error or with the end.
TEST(TeeThread, TeesOfADequeIteratorWhileOtherThreadsChangeTheDeque) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    ObjResult made = call_object(vm, deque_class(), nullptr, 0);
    ASSERT_TRUE(made.ok());
    OwnedRef d = made.take();
    constexpr int64_t kHeld = 5000;
    for (int64_t i = 0; i < kHeld; ++i) {
        OwnedRef v = int_from_i64(i);
        ObjectHeader* argv[] = {v.get()};
        ASSERT_TRUE(call_method_by_name(vm, d.get(), "append", argv, 1).ok());
    }
    // The iterator is taken while the deque holds exactly 0 to 4999, before any changer exists.
    ObjResult it = get_iter(vm, d.get());
    ASSERT_TRUE(it.ok());
    OwnedRef first = new_tee(vm, it.value());
    std::vector<OwnedRef> tees;
    for (int t = 0; t < kThreads; ++t) tees.push_back(new_tee(vm, first.get()));
    std::atomic<int> wrong{0}, started{0};
    std::vector<int64_t> seen(kThreads, 0);
    auto reader = [&](int t) {
        ScopedTestVm tvm;
        // The changers wait until all four readers have counted themselves in, so changes don't
        // begin before the readers are running.
        ++started;
        for (;;) {
            ObjResult r = iter_next(tvm.vm(), tees[t].get());
            if (r.is_err()) {
                PyErr e = r.take_err();
                if (!exception_matches(e.get(), tvm.vm().ctx->exc_RuntimeError)) {
                    ++wrong;
                    break;
                }
                ObjResult text = object_str(tvm.vm(), e.get());
                // Both expected failures are RuntimeErrors, so the message tells them apart: this
                // one is final for the reader, while a refusal is retried.
                if (text.ok() && as_wtf8(text.value()) == "deque mutated during iteration") break;
                continue;  // another thread was advancing the shared buffer
            }
            if (!r.value()) break;
            int64_t v = -1;
            if (!int_to_i64(r.value(), v) || v != seen[t]) ++wrong;
            ++seen[t];
        }
    };
    auto changer = [&](int k) {
        ScopedTestVm tvm;
        while (started.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            // Changer 0 appends 5000 to 6999 and changer 1 appends 7000 to 8999, so no appended
            // value repeats one held at the start.
            OwnedRef v = int_from_i64(kHeld + k * 2000 + i);
            ObjectHeader* argv[] = {v.get()};
            if (!call_method_by_name(tvm.vm(), d.get(), "append", argv, 1).ok()) ++wrong;
            // Each changer appends before it pops, so with two of them the length stays between
            // 5000 and 5002 and popleft never meets an empty deque.
            if (!call_method0(tvm.vm(), d.get(), "popleft").ok()) ++wrong;
        }
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(reader, t);
    for (int k = 0; k < 2; ++k) ts.emplace_back(changer, k);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // An appended 5000 would pass the order check of a reader that had seen 5000 values, and this
    // limit catches it. There is no lower limit, since a change may stop a reader before its first
    // value.
    for (int t = 0; t < kThreads; ++t) EXPECT_LE(seen[t], kHeld);
    CallResult<int64_t> len = object_len(vm, d.get());
    ASSERT_TRUE(len.ok());
    // 4000 appends and 4000 pops cancel out; a lost update on either side would change the length.
    EXPECT_EQ(len.value(), kHeld);
}

}  // namespace
}  // namespace dz
