// collections.deque and _queue.SimpleQueue used from several threads at once:
// nothing is lost or duplicated, the mutation counter and the iterators stay
// consistent, and searches or iterations racing with changes end in a result
// or in the documented RuntimeError, never in a stale element.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "modules/collections/deque.h"
#include "modules/queue/queue_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

// Calling the type without arguments gives an empty deque with no maximum length. A failed call is
// only recorded here, because gtest's ASSERT macros need a function that returns void.
OwnedRef new_deque(VirtualMachine& vm) {
    ObjResult d = call_object(vm, deque_class(), nullptr, 0);
    EXPECT_TRUE(d.ok());
    return d.take();
}

// The argument array lives on this stack frame and holds a plain pointer, so the caller must keep
// the argument's owner alive for the whole call.
ObjResult call1(VirtualMachine& vm, ObjectHeader* obj, const char* name, ObjectHeader* arg) {
    ObjectHeader* argv[] = {arg};
    return call_method_by_name(vm, obj, name, argv, 1);
}

// A null or non-integer object records a failure and gives -1. The tests here store only values of
// 0 and up, so -1 cannot pass for a real item.
int64_t as_int(ObjectHeader* o) {
    int64_t v = -1;
    EXPECT_TRUE(o && int_to_i64(o, v));
    return v;
}

// Takes the error out of the result, so call it only on a result that holds one, and only once.
bool is_mutation_error(VirtualMachine& vm, ObjResult& r) {
    PyErr e = r.take_err();
    return exception_matches(e.get(), vm.ctx->exc_RuntimeError);
}

TEST(DequeThread, AppendsAndPopsAtBothEndsKeepEveryItem) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef d = new_deque(vm);
    constexpr int kWriters = 4, kItems = 4000;
    std::atomic<int64_t> popped_sum{0};
    std::atomic<int> popped{0}, wrong{0};
    auto writer = [&](int k) {
        // Each worker makes its own ScopedTestVm and passes that VM to its calls. Only the deque
        // is shared, and errors are matched against the worker's own context.
        ScopedTestVm t;
        for (int i = 0; i < kItems; ++i) {
            // The ranges of the writers do not overlap: writer 1 adds 4000 to 7999. Together the
            // four add each number from 0 to 15999 once.
            OwnedRef v = int_from_i64(int64_t(k) * kItems + i);
            if (!call1(t.vm(), d.get(), i % 2 ? "append" : "appendleft", v.get()).ok()) ++wrong;
        }
    };
    auto reader = [&](int k) {
        ScopedTestVm t;
        int mine = 0;
        // Only successful pops count. An IndexError means the deque was empty at that moment, so
        // the reader tries again until it has its 4000 items.
        while (mine < kItems) {
            // Even-numbered readers begin at the left and odd ones at the right. The end changes
            // only after a successful pop, since a retry leaves the count as it was.
            ObjResult r = call_method0(t.vm(), d.get(), (mine + k) % 2 ? "pop" : "popleft");
            if (r.is_err()) {
                PyErr e = r.take_err();
                if (!exception_matches(e.get(), t.vm().ctx->exc_IndexError)) ++wrong;
                continue;
            }
            popped_sum += as_int(r.value());
            ++mine;
        }
        popped += mine;
    };
    std::vector<std::thread> ts;
    for (int k = 0; k < kWriters; ++k) ts.emplace_back(writer, k);
    for (int k = 0; k < kWriters; ++k) ts.emplace_back(reader, k);
    for (auto& t : ts) t.join();
    int64_t n = int64_t(kWriters) * kItems;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(popped.load(), n);
    // The sum of 0 to 15999 is 127992000. Together with the count, it exposes an item that was
    // lost while another was taken twice.
    EXPECT_EQ(popped_sum.load(), n * (n - 1) / 2);
    CallResult<int64_t> len = object_len(vm, d.get());
    ASSERT_TRUE(len.ok());
    EXPECT_EQ(len.value(), 0);
}

TEST(DequeThread, SearchesAndIterationRacingWithChangesRaiseOrFinish) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef d = new_deque(vm);
    // The temporary integer lives until the end of the full expression, which covers the call.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(call1(vm, d.get(), "append", int_from_i64(i).get()).ok());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread churn([&] {
        ScopedTestVm t;
        OwnedRef one = int_from_i64(1);
        OwnedRef three = int_from_i64(3);
        // This is the only thread that changes the deque. Each round appends before it pops, so
        // the length moves between 64 and 65 and popleft never meets an empty deque.
        while (!stop.load()) {
            if (!call1(t.vm(), d.get(), "append", one.get()).ok()) ++wrong;
            if (!call_method0(t.vm(), d.get(), "popleft").ok()) ++wrong;
            if (!call1(t.vm(), d.get(), "rotate", three.get()).ok()) ++wrong;
        }
    });
    auto look = [&] {
        ScopedTestVm t;
        VirtualMachine& tv = t.vm();
        // 63 starts as the last item, but the churn thread adds only ones, so it may be popped for
        // good. That is why ValueError is accepted from the search below.
        OwnedRef needle = int_from_i64(63);
        for (int round = 0; round < 300; ++round) {
            ObjResult it = get_iter(tv, d.get());
            if (!it.ok()) {
                ++wrong;
                continue;
            }
            OwnedRef iter = it.take();
            for (;;) {
                // There are three outcomes: an error, a null value at the end of the iteration, or
                // an item. After an error the iterator is dropped and the next round makes a new
                // one.
                ObjResult nx = iter_next(tv, iter.get());
                if (nx.is_err()) {
                    if (!is_mutation_error(tv, nx)) ++wrong;
                    break;
                }
                if (!nx.value()) break;
            }
            for (const char* m : {"count", "index"}) {
                ObjResult r = call1(tv, d.get(), m, needle.get());
                if (r.is_err()) {
                    PyErr e = r.take_err();
                    if (!exception_matches(e.get(), tv.ctx->exc_RuntimeError) &&
                        !exception_matches(e.get(), tv.ctx->exc_ValueError))
                        ++wrong;
                }
            }
            ObjResult copy = call_method0(tv, d.get(), "copy");
            if (!copy.ok()) ++wrong;
            // If the copy failed, the deque is compared with itself so that the call still has a
            // valid operand. The answer is not checked, as the deque may have changed since the
            // copy.
            ObjResult eq = object_rich_compare(tv, d.get(), copy.ok() ? copy.value() : d.get(), PyComparisonOp::Equal);
            if (!eq.ok()) ++wrong;
        }
    };
    std::thread a(look), b(look);
    a.join();
    b.join();
    // Set only after both searching threads are done, so changes go on during all their rounds.
    // The churn thread then finishes its current round, which brings the length back to 64.
    stop = true;
    churn.join();
    EXPECT_EQ(wrong.load(), 0);
    CallResult<int64_t> len = object_len(vm, d.get());
    ASSERT_TRUE(len.ok());
    EXPECT_EQ(len.value(), 64);
}

TEST(DequeThread, BoundedDequeNeverPassesItsMaximum) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    OwnedRef maxlen = int_from_i64(16);
    // The arguments are the initial items, here none, and the maximum length.
    ObjectHeader* argv[] = {vm.ctx->empty_tuple, maxlen.get()};
    ObjResult made = call_object(vm, deque_class(), argv, 2);
    ASSERT_TRUE(made.ok());
    OwnedRef d = made.take();
    std::atomic<int> wrong{0};
    auto fill = [&](int k) {
        ScopedTestVm t;
        for (int i = 0; i < 3000; ++i) {
            OwnedRef v = int_from_i64(i);
            // Adding the thread number staggers the operations: at step 0, threads 0 and 3 call
            // appendleft, thread 1 append and thread 2 extend.
            const char* m = (i + k) % 3 == 0 ? "appendleft" : (i + k) % 3 == 1 ? "append" : "extend";
            ObjResult r = std::string(m) == "extend" ? call1(t.vm(), d.get(), m, vm.ctx->empty_tuple)
                                                     : call1(t.vm(), d.get(), m, v.get());
            if (!r.ok()) ++wrong;
            CallResult<int64_t> len = object_len(t.vm(), d.get());
            // The length is read while other threads add items, so even a brief 17 between adding
            // and dropping an item would count as wrong.
            if (!len.ok() || len.value() > 16) ++wrong;
        }
    };
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; ++k) ts.emplace_back(fill, k);
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SimpleQueueThread, EveryPutIsTakenOnceByExactlyOneGet) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    ObjResult made = call_object(vm, simple_queue_class(), nullptr, 0);
    ASSERT_TRUE(made.ok());
    OwnedRef q = made.take();
    constexpr int kThreads = 4, kItems = 3000;
    std::atomic<int64_t> sum{0};
    std::atomic<int> wrong{0};
    auto producer = [&](int k) {
        ScopedTestVm t;
        for (int i = 0; i < kItems; ++i)
            if (!call1(t.vm(), q.get(), "put", int_from_i64(int64_t(k) * kItems + i).get()).ok()) ++wrong;
    };
    // Unlike the deque readers, this needs no retry: get without arguments waits for an item. Gets
    // and puts both number 12000, so no consumer is left waiting when nothing is lost.
    auto consumer = [&] {
        ScopedTestVm t;
        for (int i = 0; i < kItems; ++i) {
            ObjResult r = call_method0(t.vm(), q.get(), "get");
            if (!r.ok()) {
                ++wrong;
                continue;
            }
            sum += as_int(r.value());
        }
    };
    std::vector<std::thread> ts;
    // Consumers start first, so some gets are likely to begin on an empty queue and have to wait.
    for (int k = 0; k < kThreads; ++k) ts.emplace_back(consumer);
    for (int k = 0; k < kThreads; ++k) ts.emplace_back(producer, k);
    for (auto& t : ts) t.join();
    int64_t n = int64_t(kThreads) * kItems;
    EXPECT_EQ(wrong.load(), 0);
    // The values are 0 to 11999, which add up to 71994000.
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
    ObjResult size = call_method0(vm, q.get(), "qsize");
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(as_int(size.value()), 0);
}

}  // namespace
}  // namespace dz
