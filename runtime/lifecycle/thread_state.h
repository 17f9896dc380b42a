// Thread states of an interpreter: attach/detach and stop-the-world.
//
// Every OS thread that runs Python code for an interpreter owns a thread
// state there, ATTACHED while it runs Python code and DETACHED around every
// call that may block. Stopping the world parks every other thread: the
// detached ones are moved to SUSPENDED without their help and cannot attach
// until the world restarts, the attached ones suspend themselves at their
// next safe point. SHUTDOWN is final: the interpreter was finalised and the
// thread parks for ever instead of running Python code again.
//
// The thread state's reclamation slot is its deferred-free record
// (runtime/object/alloc.h): detaching publishes 0 (offline), attaching
// publishes the deferred-free write sequence.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/object/alloc.h"

namespace dz {

struct InterpreterState;
struct VirtualMachine;

enum ThreadRunState : uint32_t {
    kThreadDetached = 0,
    kThreadAttached = 1,
    kThreadSuspended = 2,
    kThreadShutdown = 3,
};

struct ThreadRegistry;

// One per (OS thread, interpreter); shared by the thread's locals, the
// interpreter's registry and the current-state slot. A thread state of no
// interpreter (tools, tests) only takes part in deferred freeing.
struct ThreadState {
    // A ThreadRunState, changed by compare-and-swap only; the word the
    // thread parks on.
    std::atomic<uint32_t> state{kThreadDetached};
    // Set by the thread that stops the world, cleared by the owner.
    std::atomic<uint8_t> stop_requested{0};
    // pthread_self() of the owner, zero-extended.
    uint64_t ident = 0;
    InterpreterState* interp = nullptr;
    ThreadRegistry* registry = nullptr;  // the interpreter's, or null
    // The VirtualMachine the thread runs with (read by other threads only
    // under the registry mutex, while the world is stopped).
    VirtualMachine* vm = nullptr;
    // The reclamation slot.
    DeferredFreeRecord reclaim;
    // Set when the interpreter's record was freed while the thread still
    // held the state: the thread drops it at its next look-up instead of
    // taking it for a state of no interpreter.
    std::atomic<bool> orphaned{false};

    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState();
};

// The statistics of the stops of one interpreter (all only grow but the
// last pause).
struct StopTheWorldStats {
    uint64_t stop_calls = 0;
    uint64_t last_wait_ns = 0;
    uint64_t total_wait_ns = 0;
    uint64_t max_wait_ns = 0;
    uint64_t poll_loops = 0;
    uint64_t attached_seen = 0;
    uint64_t forced_parks = 0;
    uint64_t suspend_notifications = 0;
    uint64_t attach_wait_yields = 0;
    uint64_t suspend_wait_yields = 0;
    bool world_stopped = false;
};

// The thread registry and stop-the-world record of one interpreter.
struct ThreadRegistry {
    // Guards `states`, every change of `requested` and the clearing of
    // `world_stopped`; never held while a thread parks.
    std::mutex mutex;
    std::vector<std::shared_ptr<ThreadState>> states;

    std::atomic<uint64_t> requester{0};
    // Guards the countdown and the waits on `cond`.
    std::mutex cond_mutex;
    uint64_t countdown = 0;
    std::atomic<uint64_t> stop_calls{0}, last_wait_ns{0}, total_wait_ns{0}, max_wait_ns{0},
        poll_loops{0}, attached_seen{0}, forced_parks{0}, suspend_notifications{0},
        attach_wait_yields{0}, suspend_wait_yields{0};
    std::condition_variable cond;
    std::atomic<uint8_t> requested{0};
    std::atomic<uint8_t> world_stopped{0};
    std::atomic<uint8_t> in_progress{0};
    // Stops the requester started again while the world stood (code it ran
    // then): each is one level, ended by its own start_the_world.
    uint32_t nested = 0;
    // Set by shutdown_other_threads: thread states made later are SHUTDOWN.
    std::atomic<uint8_t> shut_down{0};

    ThreadRegistry() = default;
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;
    // States still held by threads' locals outlive the registry as states
    // of no interpreter.
    ~ThreadRegistry();
};

// The calling thread's current thread state (the slot), or null: none yet,
// or the thread's locals are already destroyed.
ThreadState* current_thread_state();

// Attaches `vm`'s interpreter on the calling thread: takes (or makes) the
// thread's state there, records `vm` in it, makes it current and attaches
// (waiting while the world is stopped). Returns false when it was already
// the current, attached state (nothing changed).
bool attach_vm_on_current_thread(VirtualMachine& vm);
// Undoes an attach that changed the thread's state (`changed`, what
// attach_vm_on_current_thread returned) when the thread leaves `leaving`:
// the interpreter entered before it is attached again. With none entered
// before, the thread stays attached to `leaving`'s interpreter.
void reattach_previous_vm(bool changed, VirtualMachine& leaving);
// The end of a thread's life in its interpreter: detaches, leaves the
// registry and empties the slot. The VirtualMachine may be deleted after.
void release_current_thread_state();
// Records the VirtualMachine the current thread state runs with (null: none;
// a thread clears it before deleting its VM).
void set_thread_state_vm(VirtualMachine* vm);

// Takes the current thread state out of the slot, detached (null when the
// slot is empty); the thread then runs with no interpreter. The state stays
// in the thread's locals and in its interpreter's registry.
std::shared_ptr<ThreadState> take_current_thread_state();
// Puts a thread state taken out before back into the slot and attaches it.
void put_current_thread_state(std::shared_ptr<ThreadState> ts);
// The calling thread gives up its state in `interp`, which is about to be
// freed: detached, out of the registry and the thread's locals, and out of
// the slot when it is the current one.
void forget_thread_state(InterpreterState* interp);

bool thread_is_attached();
// ATTACHED -> DETACHED for the current state (nothing otherwise); returns
// whether it detached.
bool thread_detach();
// Returns once the current state is ATTACHED: waits while SUSPENDED, parks
// for ever when SHUTDOWN, answers a stop request found on the way.
void thread_attach();

// The safe point's answer to a stop request: when this thread's flag is set
// and the world is being stopped, suspends the thread until it restarts.
void check_stop_request();
// True when some thread of the process may have a stop request to answer
// (the pending byte's stop bit); the flag itself is per thread.
inline bool stop_request_pending() {
    return pending_work_flags.load(std::memory_order_relaxed) & pending::kStopRequest;
}

// Stops every other thread of `interp` and returns once all of them are
// SUSPENDED (or SHUTDOWN). Only one stop runs at a time per interpreter; a
// thread waiting for another's stop answers its own request meanwhile.
void stop_the_world(InterpreterState& interp);
// Lets the threads stopped by stop_the_world run again.
void start_the_world(InterpreterState& interp);
// Interpreter shutdown: stops the world and marks every other thread (and
// every thread that starts later) SHUTDOWN; they park for ever at their
// next attach or safe point and never touch an object again.
void shutdown_other_threads(InterpreterState& interp);

StopTheWorldStats stop_the_world_stats(InterpreterState& interp);
// Sets the ten counters to 0, one after another (world_stopped stays).
void reset_stop_the_world_stats(InterpreterState& interp);

// Calls `fn` for every thread state of `interp`, holding the registry
// mutex (the states cannot leave meanwhile). Call it with the world
// stopped to read other threads' frames.
void for_each_thread_state(InterpreterState& interp, void (*fn)(ThreadState& ts, void* arg), void* arg);

// In a forked child, where only the calling thread exists: the registry
// keeps that thread alone, every lock and stop request is cleared, and the
// thread becomes the main thread of the interpreter it forked from
// (`forking_interpreter`).
void thread_registry_after_fork(InterpreterState& interp, bool forking_interpreter);

// True on the main thread of the main interpreter.
bool is_main_thread(const VirtualMachine& vm);

}  // namespace dz
