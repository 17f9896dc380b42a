// Thread states with real threads: attached threads suspend at their safe
// point, detached (blocked) threads are suspended without their help and
// wait for the restart, threads born during a stop start suspended, stale
// requests are dropped, shutdown parks threads for ever, and the reclamation
// slot (the deferred-free record) follows attach, detach and suspension.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/signals/signals.h"
#include "runtime/sync/locks.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

using namespace std::chrono_literals;

// Polls `cond` for up to a minute: what should happen happens within
// milliseconds, and a loaded machine must not turn a slow start into a failure.
bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

uint32_t state_of(const std::atomic<ThreadState*>& ts) { return ts.load()->state.load(); }

// A VirtualMachine of `interp`, attached on the thread that makes it.
struct AttachedVm {
    VirtualMachine vm;
    explicit AttachedVm(InterpreterState* interp) {
        vm.ctx = &global_context();
        vm.interp = interp;
        attach_vm_on_current_thread(vm);
    }
};

// A thread of `interp` that runs "Python code": a loop with a safe point per
// step, like the evaluation loop's pending-work poll.
struct Worker {
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> steps{0};
    std::atomic<ThreadState*> ts{nullptr};
    std::thread thread;

    void start(InterpreterState& interp) {
        thread = std::thread([this, &interp] {
            AttachedVm vm(&interp);
            ts.store(current_thread_state());
            while (!quit.load()) {
                if (stop_request_pending()) check_stop_request();
                steps.fetch_add(1);
            }
            release_current_thread_state();
        });
        EXPECT_TRUE(eventually([&] { return ts.load() && steps.load() > 0; }));
    }
    void stop() {
        quit.store(true);
        thread.join();
    }
};

class ThreadStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm_.ctx = &global_context();
        // The main interpreter: signal handlers and pending calls are its.
        interp_.is_main = true;
        vm_.interp = &interp_;
        attach_vm_on_current_thread(vm_);
    }
    void TearDown() override { release_current_thread_state(); }

    InterpreterState interp_;
    VirtualMachine vm_;
};

TEST_F(ThreadStateTest, AttachedThreadSuspendsAtItsSafePointUntilRestart) {
    Worker w;
    w.start(interp_);
    stop_the_world(interp_);
    EXPECT_EQ(state_of(w.ts), kThreadSuspended);
    // The worker publishes its suspended state before it counts its
    // notification, so the count may trail the state by a moment.
    EXPECT_TRUE(eventually([&] { return stop_the_world_stats(interp_).suspend_notifications == 1; }));
    StopTheWorldStats s = stop_the_world_stats(interp_);
    EXPECT_TRUE(s.world_stopped);
    EXPECT_EQ(s.stop_calls, 1u);
    EXPECT_GE(s.attached_seen, 1u);
    EXPECT_EQ(s.suspend_notifications, 1u);
    EXPECT_EQ(s.forced_parks, 0u);
    EXPECT_EQ(s.total_wait_ns, s.last_wait_ns);
    EXPECT_EQ(w.ts.load()->reclaim.observed.load(), 0u) << "a suspended thread is offline";
    uint64_t frozen = w.steps.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.steps.load(), frozen) << "the thread ran while the world was stopped";
    // The requester itself stays attached.
    EXPECT_TRUE(thread_is_attached());
    // A stop asked again by the requester (code it runs while the world
    // stands) is one more level: its start leaves the world stopped.
    stop_the_world(interp_);
    start_the_world(interp_);
    EXPECT_TRUE(stop_the_world_stats(interp_).world_stopped);
    EXPECT_EQ(stop_the_world_stats(interp_).stop_calls, 1u);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(w.steps.load(), frozen);

    start_the_world(interp_);
    EXPECT_FALSE(stop_the_world_stats(interp_).world_stopped);
    EXPECT_TRUE(eventually([&] { return w.steps.load() > frozen; }));
    EXPECT_EQ(state_of(w.ts), kThreadAttached);
    EXPECT_NE(w.ts.load()->reclaim.observed.load(), 0u) << "the resumed thread republishes its position";
    EXPECT_EQ(pending_work_flags.load() & pending::kStopRequest, 0);
    w.stop();
}

// A thread blocked in a read or in a core lock wait is DETACHED: the stop
// moves it to SUSPENDED without its help, and when its wait ends it does not
// go on until the world restarts.
TEST_F(ThreadStateTest, BlockedThreadIsSuspendedWithoutItsHelp) {
    set_lock_wait_hooks({&quiescent_detach, &quiescent_attach});
    struct Case {
        const char* name;
        std::function<void()> block;    // run on the worker: waits
        std::function<void()> release;  // run by the requester: ends the wait
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    RawMutex mutex;
    std::vector<Case> cases = {
        {"pipe read",
         [&] {
             char c;
             quiescent_detach();
             ssize_t n = ::read(fds[0], &c, 1);
             quiescent_attach();
             EXPECT_EQ(n, 1);
         },
         [&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); }},
        {"lock wait",
         [&] {
             mutex.lock();
             mutex.unlock();
         },
         [&] { mutex.unlock(); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        mutex.lock();
        std::atomic<ThreadState*> ts{nullptr};
        std::atomic<bool> past_wait{false};
        std::thread t([&] {
            AttachedVm vm(&interp_);
            ts.store(current_thread_state());
            c.block();
            // Here the thread runs code again: it must be attached.
            EXPECT_TRUE(thread_is_attached());
            past_wait.store(true);
            release_current_thread_state();
        });
        ASSERT_TRUE(eventually([&] { return ts.load() && state_of(ts) == kThreadDetached; }));
        StopTheWorldStats before = stop_the_world_stats(interp_);
        stop_the_world(interp_);
        StopTheWorldStats s = stop_the_world_stats(interp_);
        EXPECT_EQ(state_of(ts), kThreadSuspended);
        EXPECT_EQ(s.forced_parks, before.forced_parks + 1);
        EXPECT_EQ(s.stop_calls, before.stop_calls + 1);
        EXPECT_EQ(s.last_wait_ns, before.last_wait_ns) << "no pause when every other thread is detached";
        c.release();
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(past_wait.load()) << "the thread went on while the world was stopped";
        start_the_world(interp_);
        EXPECT_TRUE(eventually([&] { return past_wait.load(); }));
        t.join();
        if (mutex.is_locked()) mutex.unlock();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    set_lock_wait_hooks({});
}

TEST_F(ThreadStateTest, ThreadCreatedDuringStopStartsSuspended) {
    stop_the_world(interp_);
    std::atomic<ThreadState*> ts{nullptr};
    std::atomic<bool> ran{false};
    std::thread t([&] {
        AttachedVm vm(&interp_);
        ran.store(true);
        release_current_thread_state();
    });
    // The new state is registered SUSPENDED; its attach waits.
    ASSERT_TRUE(eventually([&] {
        bool found = false;
        for_each_thread_state(interp_, [](ThreadState& s, void* arg) {
            if (s.ident != current_thread_state()->ident && s.state.load() == kThreadSuspended)
                *static_cast<bool*>(arg) = true;
        }, &found);
        return found;
    }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    start_the_world(interp_);
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    t.join();
    (void)ts;
}

TEST_F(ThreadStateTest, StaleStopRequestIsClearedAndIgnored) {
    ThreadState* me = current_thread_state();
    ASSERT_NE(me, nullptr);
    // A flag left from a stop that has ended: no stop is requested now.
    me->stop_requested.store(1);
    check_stop_request();
    EXPECT_EQ(me->stop_requested.load(), 0);
    EXPECT_EQ(me->state.load(), kThreadAttached);
    // Attaching again with a stale flag goes straight through too.
    ASSERT_TRUE(thread_detach());
    me->stop_requested.store(1);
    thread_attach();
    EXPECT_EQ(me->state.load(), kThreadAttached);
    EXPECT_EQ(me->stop_requested.load(), 0);
}

// Made before the thread's state, so destroyed after it at thread exit.
struct SlotProbe {
    std::atomic<bool>* absent = nullptr;
    ~SlotProbe() {
        if (absent) absent->store(current_thread_state() == nullptr);
        // Lock-wait hooks and blocking calls after that do nothing.
        quiescent_detach();
        quiescent_attach();
    }
};
thread_local SlotProbe t_probe;

TEST_F(ThreadStateTest, ThreadExitEmptiesTheSlotAndLeavesTheRegistry) {
    std::atomic<bool> absent{false};
    std::thread t([&] {
        t_probe.absent = &absent;
        AttachedVm vm(&interp_);
        // Ends without release_current_thread_state.
    });
    t.join();
    EXPECT_TRUE(absent.load()) << "the slot read after its destructor ran must be absent";
    size_t others = 0;
    for_each_thread_state(interp_, [](ThreadState& s, void* arg) {
        if (s.ident != current_thread_state()->ident) ++*static_cast<size_t*>(arg);
    }, &others);
    EXPECT_EQ(others, 0u);
    // A stop finds nobody to wait for.
    stop_the_world(interp_);
    start_the_world(interp_);
}

TEST_F(ThreadStateTest, AttachingTheAttachedInterpreterAgainChangesNothing) {
    ThreadState* me = current_thread_state();
    EXPECT_FALSE(attach_vm_on_current_thread(vm_));
    EXPECT_EQ(current_thread_state(), me);
    EXPECT_EQ(me->state.load(), kThreadAttached);
    // Detach/attach pairs nest: only the outermost pair changes the state.
    quiescent_detach();
    EXPECT_EQ(me->state.load(), kThreadDetached);
    quiescent_detach();
    quiescent_attach();
    EXPECT_EQ(me->state.load(), kThreadDetached);
    quiescent_attach();
    EXPECT_EQ(me->state.load(), kThreadAttached);
}

// Entering another interpreter on this thread detaches this one (a stop of
// it does not wait for the thread); leaving re-attaches it.
TEST_F(ThreadStateTest, LeavingAnotherInterpreterReattachesTheFirst) {
    ThreadState* first = current_thread_state();
    enter_vm(&vm_);
    {
        InterpreterState other;
        AttachedVm inner(&other);
        enter_vm(&inner.vm);
        ThreadState* second = current_thread_state();
        ASSERT_NE(second, first);
        EXPECT_EQ(first->state.load(), kThreadDetached);
        EXPECT_EQ(second->state.load(), kThreadAttached);
        // Another thread stops the first interpreter without waiting for
        // this one, which runs the other interpreter now.
        uint32_t seen = kThreadAttached;
        std::thread([&] {
            AttachedVm v(&interp_);
            stop_the_world(interp_);
            seen = first->state.load();
            start_the_world(interp_);
            release_current_thread_state();
        }).join();
        EXPECT_EQ(seen, kThreadSuspended);
        reattach_previous_vm(true, inner.vm);
        leave_vm(&inner.vm);
        EXPECT_EQ(current_thread_state(), first);
        EXPECT_EQ(first->state.load(), kThreadAttached);
        EXPECT_EQ(second->state.load(), kThreadDetached);
        EXPECT_FALSE(attach_vm_on_current_thread(vm_));
        reattach_previous_vm(false, vm_);  // nothing changed: nothing to undo
        EXPECT_EQ(first->state.load(), kThreadAttached);
    }
    leave_vm(&vm_);
}

TEST_F(ThreadStateTest, ConcurrentStopsTakeTurns) {
    Worker w;
    w.start(interp_);
    constexpr int kRounds = 200;
    auto stopper = [&] {
        AttachedVm vm(&interp_);
        for (int i = 0; i < kRounds; ++i) {
            stop_the_world(interp_);
            EXPECT_NE(state_of(w.ts), kThreadAttached);
            start_the_world(interp_);
            check_stop_request();
        }
        release_current_thread_state();
    };
    std::thread a(stopper), b(stopper);
    // This thread waits too: detached, or the stops would wait for it.
    quiescent_detach();
    a.join();
    b.join();
    quiescent_attach();
    EXPECT_EQ(stop_the_world_stats(interp_).stop_calls, 2u * kRounds);
    uint64_t n = w.steps.load();
    EXPECT_TRUE(eventually([&] { return w.steps.load() > n; }));
    w.stop();
    reset_stop_the_world_stats(interp_);
    EXPECT_EQ(stop_the_world_stats(interp_).stop_calls, 0u);
}

// Interpreter shutdown: every other thread parks for ever, at its safe
// point or at its next attach, and so does a thread that starts later.
TEST_F(ThreadStateTest, ShutdownParksOtherThreadsForEver) {
    // The parked threads never end; they outlive the test's interpreter.
    auto* interp = new InterpreterState();
    auto* w = new Worker();
    w->start(*interp);
    std::atomic<bool> blocked_returned{false};
    std::atomic<ThreadState*> blocked_ts{nullptr};
    std::thread blocked([&] {
        new AttachedVm(interp);  // never released: the thread parks for ever
        blocked_ts.store(current_thread_state());
        quiescent_detach();
        std::this_thread::sleep_for(300ms);
        quiescent_attach();
        blocked_returned.store(true);
    });
    ASSERT_TRUE(eventually([&] { return blocked_ts.load() && state_of(blocked_ts) == kThreadDetached; }));
    AttachedVm vm(interp);
    shutdown_other_threads(*interp);
    EXPECT_EQ(state_of(w->ts), kThreadShutdown);
    EXPECT_EQ(state_of(blocked_ts), kThreadShutdown);
    EXPECT_FALSE(stop_the_world_stats(*interp).world_stopped);
    uint64_t n = w->steps.load();
    std::atomic<bool> late_ran{false};
    std::thread late([&] {
        new AttachedVm(interp);  // never released: the thread parks for ever
        late_ran.store(true);
    });
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(w->steps.load(), n);
    EXPECT_FALSE(blocked_returned.load());
    EXPECT_FALSE(late_ran.load());
    // Collections after shutdown stop nothing and wait for nothing.
    stop_the_world(*interp);
    start_the_world(*interp);
    release_current_thread_state();
    w->thread.detach();
    blocked.detach();
    late.detach();
    // Restore the fixture's state for TearDown.
    attach_vm_on_current_thread(vm_);
}

// The reclamation slot is the deferred-free record: a deferred block waits
// for an attached thread that has not passed it, never for a detached or
// suspended one, and a thread that resumes after a stop counts again.
TEST_F(ThreadStateTest, DeferredFreesFollowTheReclamationSlot) {
    auto defer_block = [] { defer_free_until_quiescent(::operator new(32, std::align_val_t(16)), 16, 32); };
    auto drain = [] {
        report_quiescent_state();
        return deferred_free_pending();
    };
    ASSERT_EQ(drain(), 0u) << "blocks of another test are still queued";

    std::atomic<int> phase{0};
    std::atomic<int> done{0};
    std::atomic<ThreadState*> ts{nullptr};
    std::thread t([&] {
        AttachedVm vm(&interp_);
        ts.store(current_thread_state());
        for (int want = 1; want <= 3; ++want) {
            while (phase.load() < want) {
                if (stop_request_pending()) check_stop_request();
                std::this_thread::yield();
            }
            if (want == 1) quiescent_detach();  // blocking call begins
            if (want == 2) quiescent_attach();  // and ends
            done.store(want);
        }
        release_current_thread_state();
    });
    ASSERT_TRUE(eventually([&] { return ts.load() != nullptr; }));

    // Attached and not yet past the goal: the block stays queued.
    defer_block();
    EXPECT_EQ(drain(), 1u);
    // Detached: offline, never delays freeing.
    phase.store(1);
    ASSERT_TRUE(eventually([&] { return done.load() == 1; }));
    EXPECT_EQ(ts.load()->reclaim.observed.load(), 0u);
    EXPECT_EQ(drain(), 0u);
    // Attached again: its published position is the current sequence, so a
    // block deferred later waits for it again.
    phase.store(2);
    ASSERT_TRUE(eventually([&] { return done.load() == 2; }));
    EXPECT_EQ(ts.load()->reclaim.observed.load(), deferred_free_sequence());
    defer_block();
    EXPECT_EQ(drain(), 1u);
    // Suspended by a stop: offline as well.
    stop_the_world(interp_);
    EXPECT_EQ(drain(), 0u);
    start_the_world(interp_);
    // Resumed: it counts again for blocks deferred from now on, once it has
    // published its position (attaching comes just before that).
    ASSERT_TRUE(eventually([&] {
        return state_of(ts) == kThreadAttached && ts.load()->reclaim.observed.load() == deferred_free_sequence();
    }));
    defer_block();
    EXPECT_EQ(drain(), 1u);
    phase.store(3);
    t.join();
    // Gone from the registry: nothing waits for it.
    EXPECT_EQ(drain(), 0u);
}

// Calls queued by other threads run on the thread that holds the handler
// table, in queue order; one that fails ends the run and leaves the rest
// for the next safe point.
std::vector<int> g_ran;
VoidResult record_call(VirtualMachine& vm, void* arg) {
    int n = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    g_ran.push_back(n);
    if (n < 0) return new_value_error(vm, "pending call failed");
    return {};
}

TEST_F(ThreadStateTest, PendingCallsRunInOrderAtTheSafePoint) {
    SignalHandlerTable table;
    set_thread_signal_handlers(&table);
    enable_pending_calls(vm_);
    g_ran.clear();
    std::thread producer([] {
        for (intptr_t n : {1, 2, -3, 4}) ASSERT_TRUE(add_pending_call(&record_call, reinterpret_cast<void*>(n)));
    });
    producer.join();
    EXPECT_TRUE(pending_work_flags.load() & kPendingSignal);
    VoidResult r = check_signals(vm_);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(g_ran, (std::vector<int>{1, 2, -3}));
    EXPECT_TRUE(pending_work_flags.load() & kPendingSignal) << "the call left queued needs another safe point";
    EXPECT_FALSE(check_signals(vm_).is_err());
    EXPECT_EQ(g_ran, (std::vector<int>{1, 2, -3, 4}));
    release_pending_calls(vm_);
    EXPECT_FALSE(add_pending_call(&record_call, nullptr));
    set_thread_signal_handlers(nullptr);
}

// The loop's safe point: an error from a pending call is raised there and
// leaves a wanted collection for the next safe point, which takes the bit.
TEST_F(ThreadStateTest, SafePointErrorLeavesTheWantedCollection) {
    static_assert(pending::kStopRequest == 0x08 && pending::kKeepAlive == 0x20, "the pending byte's layout");
    SignalHandlerTable table;
    set_thread_signal_handlers(&table);
    enable_pending_calls(vm_);
    g_ran.clear();
    ASSERT_TRUE(add_pending_call(&record_call, reinterpret_cast<void*>(intptr_t(-1))));
    pending_work_flags.fetch_or(pending::kCollectionWanted);
    EXPECT_TRUE(eval_breaker(vm_).is_err());
    EXPECT_TRUE(pending_work_flags.load() & pending::kCollectionWanted);
    EXPECT_TRUE(eval_breaker(vm_).ok());
    EXPECT_FALSE(pending_work_flags.load() & pending::kCollectionWanted);
    EXPECT_EQ(g_ran, (std::vector<int>{-1}));
    release_pending_calls(vm_);
    set_thread_signal_handlers(nullptr);
}

}  // namespace
}  // namespace dz
