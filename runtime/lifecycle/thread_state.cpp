// Thread states, attach/detach, stopping the world.
#include "runtime/lifecycle/thread_state.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <initializer_list>

#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/sync/park.h"

namespace dz {

namespace {

uint64_t self_ident() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(::pthread_self()))); }

// The thread's locals: one state per interpreter it ran for, and the
// current one. Destroyed at thread exit, after which the slot reads absent.
struct ThreadLocals {
    std::vector<std::shared_ptr<ThreadState>> states;
    std::shared_ptr<ThreadState> current;
    ~ThreadLocals();
};

// The slot's fast mirror: plain thread-locals without an initialisation
// guard, valid while other thread-locals are destroyed.
thread_local ThreadState* t_current = nullptr;
constexpr uint8_t kSlotLive = 0, kSlotUninit = 1, kSlotDestroyed = 2;
thread_local uint8_t t_slot = kSlotUninit;
// Nesting of quiescent_detach, and whether the outermost call detached.
thread_local uint32_t t_detach_depth = 0;
thread_local bool t_detached_here = false;
// Whether that detach kept the thread's deferred-free observation (a wait
// for an internal lock, in the middle of an instruction).
thread_local bool t_detached_keeping = false;
thread_local ThreadLocals t_locals;

// Assigning t_locals.current comes last because it can drop the final reference to the old state,
// and by then neither t_current nor the deferred-free record points at it. The attach state is not
// touched: callers detach the old state and attach the new one themselves.
void set_current(std::shared_ptr<ThreadState> ts) {
    t_current = ts.get();
    set_thread_deferred_record(ts ? &ts->reclaim : nullptr);
    t_locals.current = std::move(ts);
}

void remove_from_registry(ThreadState* ts) {
    ThreadRegistry* r = ts->registry;
    if (!r) return;
    bool stopping;
    {
        // Lock order: stop_the_world takes this mutex while holding cond_mutex, so cond_mutex must
        // not be taken while this one is held. Hence the scope ends before the countdown is
        // changed. The erase drops the registry's reference, so the caller must hold one of its
        // own to `ts`.
        std::lock_guard<std::mutex> g(r->mutex);
        std::erase_if(r->states, [&](const std::shared_ptr<ThreadState>& s) { return s.get() == ts; });
        ts->vm = nullptr;
        stopping = r->requested.load();
    }
    if (stopping) {
        // A thread that leaves during a stop is one fewer to wait for.
        {
            std::lock_guard<std::mutex> g(r->cond_mutex);
            if (r->countdown > 0) --r->countdown;
        }
        r->cond.notify_all();
    }
}

ThreadLocals::~ThreadLocals() {
    t_slot = kSlotDestroyed;
    t_current = nullptr;
    set_thread_deferred_record(nullptr);
    for (const std::shared_ptr<ThreadState>& ts : states) {
        uint32_t s = kThreadAttached;
        if (ts->state.compare_exchange_strong(s, kThreadDetached)) ts->reclaim.observed.store(0);
        remove_from_registry(ts.get());
    }
    current.reset();
    states.clear();
}

// With the counter at UINT64_MAX - 2 and n = 5, cur exceeds UINT64_MAX - 5, so the maximum is
// stored instead of a small wrapped number. A failed exchange reloads cur and the sum is worked
// out again.
void add_saturating(std::atomic<uint64_t>& counter, uint64_t n) {
    uint64_t cur = counter.load();
    while (!counter.compare_exchange_weak(cur, cur > UINT64_MAX - n ? UINT64_MAX : cur + n)) {
    }
}

// Parks while the state reads SUSPENDED; returns the wake-ups.
uint64_t park_while_suspended(ThreadState& ts) {
    uint64_t n = 0;
    // The loop is needed because a futex wait may return without the word having changed. The wait
    // also returns at once if the state left SUSPENDED before the thread slept.
    while (ts.state.load(std::memory_order_acquire) == kThreadSuspended) {
        sync_detail::futex_wait(&ts.state, kThreadSuspended);
        if (n != UINT64_MAX) ++n;
    }
    return n;
}

[[noreturn]] void park_forever() {
    std::atomic<uint32_t> never{0};
    for (;;) sync_detail::futex_wait(&never, 0);
}

// The locked part of answering a stop request: true when the thread went
// from ATTACHED to SUSPENDED (the caller then parks and attaches again).
bool suspend_for_request(ThreadState& ts) {
    ThreadRegistry* r = ts.registry;
    if (!r) {
        ts.stop_requested.store(0);
        return false;
    }
    {
        std::unique_lock<std::mutex> g(r->mutex);
        uint32_t s = ts.state.load();
        // Decided under the registry mutex, which start_the_world also holds when it withdraws a
        // request. Without it a thread could suspend itself just after the others were woken, and
        // then sleep with nobody left to wake it.
        if (!r->requested.load() || s == kThreadSuspended || s == kThreadDetached) {
            ts.stop_requested.store(0);
            return false;
        }
        if (s == kThreadShutdown) {
            ts.stop_requested.store(0);
            // Released before parking for ever; otherwise the registry would stay locked for the
            // rest of the process.
            g.unlock();
            park_forever();
        }
        if (!ts.state.compare_exchange_strong(s, kThreadSuspended)) {
            ts.stop_requested.store(0);
            return false;
        }
        ts.reclaim.observed.store(0);
    }
    ts.stop_requested.store(0);
    add_saturating(r->suspend_notifications, 1);
    {
        std::lock_guard<std::mutex> g(r->cond_mutex);
        if (r->countdown > 0) --r->countdown;
    }
    r->cond.notify_all();
    return true;
}

// DETACHED -> ATTACHED, waiting while SUSPENDED, parking for ever when
// SHUTDOWN; a stop request found after attaching is answered at once.
void attach_state(ThreadState& ts, bool observe = true) {
    uint64_t attach_waits = 0, suspend_waits = 0;
    for (;;) {
        uint32_t s = kThreadDetached;
        if (ts.state.compare_exchange_strong(s, kThreadAttached)) {
            if (observe) ts.reclaim.observed.store(deferred_free_sequence());
            // A stop that found the state ATTACHED just now has only set the flag, so it is
            // answered before the thread runs on. After the wake the state reads DETACHED, set by
            // start_the_world, and the loop attaches afresh.
            if (ts.stop_requested.load() && suspend_for_request(ts)) {
                suspend_waits += park_while_suspended(ts);
                continue;
            }
            break;
        }
        if (s == kThreadSuspended) {
            attach_waits += park_while_suspended(ts);
            continue;
        }
        if (s == kThreadShutdown) park_forever();
        break;  // already ATTACHED
    }
    if (ts.registry) {
        if (attach_waits) add_saturating(ts.registry->attach_wait_yields, attach_waits);
        if (suspend_waits) add_saturating(ts.registry->suspend_wait_yields, suspend_waits);
    }
}

std::shared_ptr<ThreadState> get_thread_state(InterpreterState* interp) {
    if (t_slot == kSlotDestroyed) fatal_fault("thread state used after the thread's locals were destroyed");
    t_slot = kSlotLive;
    // States of interpreters freed meanwhile are dropped (never the current
    // one, which its owner releases).
    std::erase_if(t_locals.states, [](const std::shared_ptr<ThreadState>& s) {
        return s.get() != t_current && s->orphaned.load(std::memory_order_acquire);
    });
    for (const std::shared_ptr<ThreadState>& s : t_locals.states)
        if (s->interp == interp && !s->orphaned.load(std::memory_order_acquire)) return s;
    auto ts = std::make_shared<ThreadState>();
    ts->ident = self_ident();
    ts->interp = interp;
    deferred_free_register(&ts->reclaim);
    ts->reclaim.observed.store(0);  // detached until it attaches
    if (interp) {
        ThreadRegistry& r = interp->threads;
        ts->registry = &r;
        std::lock_guard<std::mutex> g(r.mutex);
        // Chosen under the mutex so that a thread arriving during a stop starts out SUSPENDED and
        // parks at its first attach, and one arriving after shutdown parks for ever.
        // start_the_world later finds the suspended newcomer in the list and wakes it.
        ts->state.store(r.shut_down.load()   ? kThreadShutdown
                        : r.requested.load() ? kThreadSuspended
                                             : kThreadDetached);
        std::erase_if(r.states, [&](const std::shared_ptr<ThreadState>& s) { return s->ident == ts->ident; });
        r.states.push_back(ts);
    }
    t_locals.states.push_back(ts);
    return ts;
}

// Under the registry mutex: every other thread that is not yet stopped is
// stopped (DETACHED -> SUSPENDED) or asked to stop itself (ATTACHED).
void request_stop_all(ThreadRegistry& r, uint64_t self) {
    // Runs again on each poll of stop_the_world. A thread seen ATTACHED in one pass may have
    // detached by the next, without telling anyone, and is then moved to SUSPENDED here. The
    // `flagged` total therefore counts sightings, not distinct threads.
    uint64_t flagged = 0, moved = 0;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        for (const std::shared_ptr<ThreadState>& ts : r.states) {
            if (ts->ident == self) continue;
            uint32_t s = kThreadDetached;
            if (ts->state.compare_exchange_strong(s, kThreadSuspended)) {
                ts->stop_requested.store(0);
                ++moved;
            } else if (s == kThreadAttached) {
                ts->stop_requested.store(1);
                pending_work_flags.fetch_or(pending::kStopRequest);
                ++flagged;
            } else {
                ts->stop_requested.store(0);
            }
        }
    }
    if (flagged) add_saturating(r.attached_seen, flagged);
    if (moved) {
        add_saturating(r.forced_parks, moved);
        std::lock_guard<std::mutex> g(r.cond_mutex);
        // Clamped because threads that suspended or left by themselves have lowered the countdown
        // too: a countdown of 1 with moved = 2 gives 0 and not a wrapped value.
        r.countdown = r.countdown > moved ? r.countdown - moved : 0;
    }
}

bool all_others_stopped(ThreadRegistry& r, uint64_t self) {
    std::lock_guard<std::mutex> g(r.mutex);
    for (const std::shared_ptr<ThreadState>& ts : r.states) {
        if (ts->ident == self) continue;
        uint32_t s = ts->state.load();
        // DETACHED does not count as stopped, since such a thread can attach with a single
        // exchange and without the mutex. From SUSPENDED or SHUTDOWN it cannot.
        if (s == kThreadDetached || s == kThreadAttached) return false;
    }
    return true;
}

}  // namespace

ThreadState::~ThreadState() { deferred_free_unregister(&reclaim); }

ThreadRegistry::~ThreadRegistry() {
    std::lock_guard<std::mutex> g(mutex);
    for (const std::shared_ptr<ThreadState>& ts : states) {
        // Threads may still own these states through their t_locals, so the pointers into the
        // dying interpreter are cut first and `orphaned` is stored last, with release order.
        // get_thread_state reads it with acquire and drops such states, except the current one,
        // the next time the thread looks one up.
        ts->registry = nullptr;
        ts->interp = nullptr;
        ts->vm = nullptr;
        ts->orphaned.store(true, std::memory_order_release);
    }
}

ThreadState* current_thread_state() { return t_current; }

bool attach_vm_on_current_thread(VirtualMachine& vm) {
    std::shared_ptr<ThreadState> ts = get_thread_state(vm.interp);
    if (ts->registry) {
        std::lock_guard<std::mutex> g(ts->registry->mutex);
        ts->vm = &vm;
    } else {
        ts->vm = &vm;
    }
    if (t_current == ts.get() && ts->state.load() == kThreadAttached) return false;
    // A thread keeps at most one state attached. Leaving the old one attached would make a stop of
    // that interpreter wait for a thread that no longer answers under it.
    if (t_current && t_current != ts.get()) thread_detach();
    set_current(ts);
    attach_state(*ts);
    return true;
}

void reattach_previous_vm(bool changed, VirtualMachine& leaving) {
    if (!changed) return;
    if (VirtualMachine* prev = previous_entered_vm(&leaving)) attach_vm_on_current_thread(*prev);
}

void release_current_thread_state() {
    ThreadState* ts = t_current;
    if (!ts) return;
    thread_detach();
    remove_from_registry(ts);
    std::shared_ptr<ThreadState> keep = t_locals.current;
    std::erase_if(t_locals.states, [&](const std::shared_ptr<ThreadState>& s) { return s.get() == ts; });
    set_current(nullptr);
}

std::shared_ptr<ThreadState> take_current_thread_state() {
    if (!t_current) return nullptr;
    // Only the current slot is emptied. The state stays in t_locals.states and in its registry, so
    // a stop may suspend it while it is set aside, and put_current_thread_state then waits in
    // attach_state.
    thread_detach();
    std::shared_ptr<ThreadState> ts = t_locals.current;
    set_current(nullptr);
    return ts;
}

void put_current_thread_state(std::shared_ptr<ThreadState> ts) {
    if (!ts) return;
    set_current(std::move(ts));
    attach_state(*t_current);
}

void forget_thread_state(InterpreterState* interp) {
    if (!interp || t_slot != kSlotLive) return;
    for (const std::shared_ptr<ThreadState>& s : t_locals.states) {
        if (s->interp != interp) continue;
        // A copy, because the erase below destroys the element `s` refers to. The erase also
        // invalidates the loop's iterators, so the function returns straight after it.
        std::shared_ptr<ThreadState> ts = s;
        uint32_t attached = kThreadAttached;
        if (ts->state.compare_exchange_strong(attached, kThreadDetached)) ts->reclaim.observed.store(0);
        remove_from_registry(ts.get());
        if (t_current == ts.get()) set_current(nullptr);
        std::erase_if(t_locals.states, [&](const std::shared_ptr<ThreadState>& x) { return x == ts; });
        return;
    }
}

void set_thread_state_vm(VirtualMachine* vm) {
    ThreadState* ts = t_current;
    if (!ts) return;
    if (ts->registry) {
        std::lock_guard<std::mutex> g(ts->registry->mutex);
        ts->vm = vm;
    } else {
        ts->vm = vm;
    }
}

bool thread_is_attached() {
    ThreadState* ts = t_current;
    return ts && ts->state.load(std::memory_order_relaxed) == kThreadAttached;
}

// Returns false both when the thread has no state and when it was not attached, which tells
// quiescent_detach that there is nothing for the matching attach to undo.
bool thread_detach() {
    ThreadState* ts = t_current;
    if (!ts) return false;
    uint32_t s = kThreadAttached;
    if (!ts->state.compare_exchange_strong(s, kThreadDetached)) return false;
    ts->reclaim.observed.store(0);
    return true;
}

void thread_attach() {
    if (ThreadState* ts = t_current) attach_state(*ts);
}

void check_stop_request() {
    ThreadState* ts = t_current;
    if (!ts || !ts->stop_requested.load(std::memory_order_relaxed)) return;
    if (!suspend_for_request(*ts)) return;
    uint64_t waits = park_while_suspended(*ts);
    if (waits) add_saturating(ts->registry->suspend_wait_yields, waits);
    attach_state(*ts);
}

void stop_the_world(InterpreterState& interp) {
    ThreadRegistry& r = interp.threads;
    const uint64_t self = self_ident();
    if (r.in_progress.load() && r.requester.load() == self) {
        // The world is already stopped by this thread: one more level.
        ++r.nested;
        return;
    }
    // Answering requests inside this loop prevents a deadlock between two threads that stop the
    // world at once: the winner waits for this one to suspend, while this one waits for the winner
    // to finish.
    for (;;) {
        uint8_t free = 0;
        if (r.in_progress.compare_exchange_strong(free, 1)) break;
        // Another thread stops the world: answer its request meanwhile.
        check_stop_request();
        sched_yield();
    }
    const auto start = std::chrono::steady_clock::now();
    r.requester.store(self);
    add_saturating(r.stop_calls, 1);
    uint64_t count = 0;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        // Set under the same lock as the count, so a thread registering at this moment is either
        // counted here or starts out SUSPENDED in get_thread_state.
        r.requested.store(1);
        for (const std::shared_ptr<ThreadState>& ts : r.states)
            if (ts->ident != self && ts->state.load() != kThreadShutdown) ++count;
    }
    {
        std::lock_guard<std::mutex> g(r.cond_mutex);
        r.countdown = count;
    }
    request_stop_all(r, self);
    if (count != 0 && !all_others_stopped(r, self)) {
        uint64_t polls = 0;
        for (;;) {
            request_stop_all(r, self);
            if (all_others_stopped(r, self)) break;
            std::unique_lock<std::mutex> lk(r.cond_mutex);
            ++polls;
            // Checked again with cond_mutex held. A thread that suspends changes its state first
            // and takes cond_mutex before notifying, so its signal cannot fall between this check
            // and the wait. A thread that merely detaches sends no signal; the 1 ms timeout brings
            // the loop round to request_stop_all, which suspends it.
            if (all_others_stopped(r, self)) break;
            r.cond.wait_for(lk, std::chrono::milliseconds(1));
        }
        if (polls) add_saturating(r.poll_loops, polls);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        uint64_t pause = ns < 0 ? 0 : static_cast<uint64_t>(ns);
        r.last_wait_ns.store(pause);
        add_saturating(r.total_wait_ns, pause);
        uint64_t cur = r.max_wait_ns.load();
        while (pause > cur && !r.max_wait_ns.compare_exchange_weak(cur, pause)) {
        }
    }
    r.world_stopped.store(1);
}

void start_the_world(InterpreterState& interp) {
    ThreadRegistry& r = interp.threads;
    const uint64_t self = self_ident();
    // Two stops by one thread leave nested at 1: the first start lowers it to 0 and returns with
    // the world still stopped, and the second wakes the others.
    if (r.nested > 0 && r.requester.load() == self) {
        --r.nested;
        return;
    }
    {
        std::lock_guard<std::mutex> g(r.mutex);
        r.requested.store(0);
        r.world_stopped.store(0);
        for (const std::shared_ptr<ThreadState>& ts : r.states) {
            if (ts->ident == self) continue;
            ts->stop_requested.store(0);
            // A state in SHUTDOWN fails the exchange below and so is not woken, which
            // shutdown_other_threads relies on.
            uint32_t s = kThreadSuspended;
            // The registry's reference keeps the word alive for the wake.
            if (ts->state.compare_exchange_strong(s, kThreadDetached)) sync_detail::futex_wake(&ts->state, INT_MAX);
        }
    }
    {
        std::lock_guard<std::mutex> g(r.cond_mutex);
        r.countdown = 0;
    }
    r.requester.store(0);
    pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kStopRequest));
    // Released last: once in_progress is 0 another thread may begin its own stop, and a later
    // store to requester or the flag bit would wipe out what that thread had written.
    r.in_progress.store(0);
}

void shutdown_other_threads(InterpreterState& interp) {
    ThreadRegistry& r = interp.threads;
    stop_the_world(interp);
    {
        const uint64_t self = self_ident();
        std::lock_guard<std::mutex> g(r.mutex);
        // Makes get_thread_state give newcomers SHUTDOWN, so threads that first come later park
        // too. The scope ends before start_the_world, which locks the same mutex.
        r.shut_down.store(1);
        // Every other thread is SUSPENDED (parked) or SHUTDOWN: it is not
        // woken, and a spurious wake-up finds SHUTDOWN and parks for ever.
        for (const std::shared_ptr<ThreadState>& ts : r.states)
            if (ts->ident != self) ts->state.store(kThreadShutdown);
    }
    start_the_world(interp);
}

StopTheWorldStats stop_the_world_stats(InterpreterState& interp) {
    ThreadRegistry& r = interp.threads;
    StopTheWorldStats s;
    s.stop_calls = r.stop_calls.load();
    s.last_wait_ns = r.last_wait_ns.load();
    s.total_wait_ns = r.total_wait_ns.load();
    s.max_wait_ns = r.max_wait_ns.load();
    s.poll_loops = r.poll_loops.load();
    s.attached_seen = r.attached_seen.load();
    s.forced_parks = r.forced_parks.load();
    s.suspend_notifications = r.suspend_notifications.load();
    s.attach_wait_yields = r.attach_wait_yields.load();
    s.suspend_wait_yields = r.suspend_wait_yields.load();
    s.world_stopped = r.world_stopped.load() != 0;
    return s;
}

void reset_stop_the_world_stats(InterpreterState& interp) {
    ThreadRegistry& r = interp.threads;
    for (std::atomic<uint64_t>* c : {&r.stop_calls, &r.last_wait_ns, &r.total_wait_ns, &r.max_wait_ns, &r.poll_loops,
                                     &r.attached_seen, &r.forced_parks, &r.suspend_notifications,
                                     &r.attach_wait_yields, &r.suspend_wait_yields})
        c->exchange(0);
}

void for_each_thread_state(InterpreterState& interp, void (*fn)(ThreadState& ts, void* arg), void* arg) {
    ThreadRegistry& r = interp.threads;
    std::lock_guard<std::mutex> g(r.mutex);
    // `fn` runs with the registry mutex held, so it must not attach a VM, stop the world or
    // otherwise take that mutex again.
    for (const std::shared_ptr<ThreadState>& ts : r.states) fn(*ts, arg);
}

bool is_main_thread(const VirtualMachine& vm) {
    return vm.interp && vm.interp->is_main &&
           vm.interp->main_thread_id == static_cast<unsigned long>(::pthread_self());
}

// ---- the quiescent-state face used by blocking calls and lock waits ----------------------

void quiescent_register_thread() {
    if (t_current || t_slot == kSlotDestroyed) return;
    set_current(get_thread_state(nullptr));
    attach_state(*t_current);
}

void quiescent_unregister_thread() {
    if (t_current && !t_current->interp) release_current_thread_state();
}

void quiescent_detach() {
    // Only the outermost call acts. If it found the thread not attached, t_detached_here is false
    // and the matching quiescent_attach leaves the thread detached as well.
    if (t_detach_depth++ == 0) t_detached_here = thread_detach();
}

void quiescent_detach_in_lock_wait() {
    if (t_detach_depth++ != 0) return;
    // DETACHED, so that a stop of the world does not wait for this thread,
    // but with its deferred-free observation left as it was: the thread is
    // inside an instruction and may hold values it read without a count
    // (an object's class), which must not be dropped under it meanwhile.
    ThreadState* ts = t_current;
    uint32_t s = kThreadAttached;
    t_detached_here = ts && ts->state.compare_exchange_strong(s, kThreadDetached);
    t_detached_keeping = t_detached_here;
}

void quiescent_attach() {
    // A call without a matching detach is ignored. For two nested pairs the depth runs 1, 2, 1, 0,
    // and the thread attaches only at 0.
    if (t_detach_depth == 0) return;
    if (--t_detach_depth == 0 && t_detached_here) {
        t_detached_here = false;
        // Reads and clears the flag in one step, so the next plain detach begins with it false.
        // With observe false, attach_state takes no new deferred-free sequence.
        bool observe = !std::exchange(t_detached_keeping, false);
        if (ThreadState* ts = t_current) attach_state(*ts, observe);
    }
}

}  // namespace dz

namespace dz {

void thread_registry_after_fork(InterpreterState& interp, bool forking_interpreter) {
    ThreadRegistry& r = interp.threads;
    // Any of these may have been held by a thread that does not exist here.
    new (&r.mutex) std::mutex();
    // Built anew in place, without destroying the old one first: destroying a locked mutex is
    // undefined, and its owner is not here to unlock it. The code below goes without locks, since
    // only the forking thread runs in the child.
    new (&r.cond_mutex) std::mutex();
    new (&r.cond) std::condition_variable();
    const uint64_t self = self_ident();
    for (const std::shared_ptr<ThreadState>& ts : r.states) {
        if (ts->ident == self) continue;
        // The state's owner is gone: its locals never run their destructor,
        // so the state is left to them, unregistered.
        ts->registry = nullptr;
        ts->vm = nullptr;
    }
    std::erase_if(r.states, [&](const std::shared_ptr<ThreadState>& s) { return s->ident != self; });
    // Drops a stop that was under way at the fork, whoever asked for it; the threads needed to
    // complete it do not exist in this process.
    r.requester.store(0);
    r.countdown = 0;
    r.requested.store(0);
    r.world_stopped.store(0);
    r.in_progress.store(0);
    r.nested = 0;
    pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kStopRequest));
    if (ThreadState* ts = t_current) {
        ts->stop_requested.store(0);
        uint32_t s = kThreadSuspended;
        // The thread is plainly running and nobody is left to wake it, so a SUSPENDED state goes
        // straight to ATTACHED without parking.
        ts->state.compare_exchange_strong(s, kThreadAttached);
    }
    if (forking_interpreter) interp.main_thread_id = static_cast<unsigned long>(::pthread_self());
}

}  // namespace dz
