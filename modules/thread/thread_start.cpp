// Thread start and bootstrap, thread handles, join and shutdown.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/thread/thread_internal.h"
#include "modules/thread/thread_module.h"
#include "modules/thread/thread_state.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/descr/descr.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/signals/signals.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"
#include "vm/eval/trace.h"
#include "vm/exceptions/display.h"

namespace dz {

// ---- process-wide thread state -------------------------------------------------------------

ThreadsShared& threads_shared() {
    // The language makes this initialisation run once even when threads race to it. Leaving the
    // object on the heap means a daemon thread that is still running during process exit finds the
    // mutexes and lists intact.
    static ThreadsShared* const s = new ThreadsShared();  // never destroyed
    return *s;
}

// Goes through BigInt because an ident uses all 64 bits unsigned and may not fit a signed integer.
OwnedRef ident_to_int(uint64_t ident) { return int_from_bigint(BigInt::from_u64(ident)); }

namespace {

// Takes a DoneEvent's mutex without blocking while attached. thread_handle_join can hold this
// mutex while it attaches again, and attaching waits for a stopped world to restart; a thread that
// blocked here while attached could then keep the stop from completing. The lock must come in
// unlocked, as built with defer_lock.
void lock_done_event(std::unique_lock<std::mutex>& lk) {
    if (lk.try_lock()) return;
    DetachScope detached;
    lk.lock();
}

// Drops dead pairs and the pair of `inner` from the shutdown list.
void forget_shutdown_handle(const ThreadHandleInner* inner) {
    ThreadsShared& s = threads_shared();
    std::lock_guard<std::mutex> g(s.shutdown_lock);
    std::vector<ShutdownEntry> kept;
    for (ShutdownEntry& e : s.shutdown_handles) {
        auto i = e.inner.lock();
        // The list holds weak references, so a pair whose handle and thread are both gone shows up
        // as expired and is swept out on the way. Order is kept.
        if (i && i.get() != inner && !e.done.expired()) kept.push_back(std::move(e));
    }
    s.shutdown_handles = std::move(kept);
}

// Marks a thread as ended and wakes both kinds of waiter: those on the condition variable, and the
// signal-handling thread, which sleeps elsewhere and is not reached by notify_all. The caller must
// keep the event alive during the call.
void set_done_event(DoneEvent& ev) {
    bool handler = false;
    {
        std::unique_lock<std::mutex> lk(ev.m, std::defer_lock);
        lock_done_event(lk);
        ev.done = true;
        // Read under the same mutex under which wait_done_interruptibly sets it. So either the
        // waiter has already announced itself and is woken, or it takes the mutex later and sees
        // done.
        handler = ev.handler_waiting;
    }
    ev.cv.notify_all();
    if (handler) wake_handler_thread();
}

// ---- per-OS-thread records ---------------------------------------------------------------

// The locks made by _set_sentinel on this OS thread.
thread_local std::vector<OwnedRef> t_sentinel_locks;

void release_sentinel_locks() {
    // Moved out first, so the thread's list is already empty while the locks are released and
    // dropped.
    std::vector<OwnedRef> locks = std::move(t_sentinel_locks);
    t_sentinel_locks.clear();
    for (OwnedRef& l : locks) unlock_if_locked(l.get());
}

// ---- bootstrap ---------------------------------------------------------------------------

struct StartPackage {
    // A plain pointer that the package does not free. finish_thread deletes the VM, or the
    // starting function does when no OS thread came into being.
    VirtualMachine* vm = nullptr;
    // The thread keeps the shared builtins and sys modules alive: a daemon
    // thread may still run after the main thread has dropped them.
    OwnedRef keep_builtins, keep_sys;
    // The function to run; dropped by run_callable as soon as it has returned.
    OwnedRef callable;
    // Filled by start_new_thread only; a joinable thread calls its function with no arguments.
    FuncArgs args;
    // Joinable threads only:
    std::shared_ptr<ThreadHandleInner> inner;
    // The start handshake: the new thread raises started once its ident is stored, and the starter
    // raises go once the handle is complete.
    std::shared_ptr<OneShotSignal> started, go;
    std::shared_ptr<DoneEvent> done;
};

}  // namespace

// A VirtualMachine for a new thread of the same interpreter: shared
// context, builtins and sys; fresh frames, data stack and handled-exception
// stack.
VirtualMachine* clone_vm_for_thread(VirtualMachine& from) {
    // Returned as a raw pointer that the caller must see deleted. The limits are copied, so the
    // new thread starts with the values the starting thread has now.
    auto* vm = new VirtualMachine();
    vm->ctx = from.ctx;
    vm->interp = from.interp;
    vm->recursion_limit = from.recursion_limit;
    vm->int_max_str_digits = from.int_max_str_digits;
    // Plain pointers here; the references that keep both modules alive for the thread are
    // keep_builtins and keep_sys in the package.
    vm->builtins = from.builtins;
    vm->sys_module = from.sys_module;
    // The import machinery is set once by the start-up and shared.
    vm->importlib = from.importlib;
    vm->import_func = from.import_func;
    vm->bootstrapped = from.bootstrapped;
    // sys._settraceallthreads / _setprofileallthreads reach new threads.
    inherit_all_threads_tracing(*vm);
    return vm;
}

namespace {

void report_thread_exception(VirtualMachine& vm, OwnedRef exc, ObjectHeader* callable) {
    std::optional<std::string> msg;
    ObjResult r = object_repr(vm, callable);
    // When repr itself fails, its error is dropped and the exception is reported without the
    // prefix, so the original problem is still shown.
    if (r.ok()) msg = "Exception ignored in thread started by " + std::string(as_wtf8(r.value()));
    write_unraisable(vm, std::move(exc), std::move(msg), nullptr);
}

// Runs the package's callable on this thread and reports what it raised.
void run_callable(StartPackage& pkg) {
    VirtualMachine& vm = *pkg.vm;
    // The arguments are moved into the call, so the package no longer holds them while the
    // function runs.
    ObjResult r = call_object(vm, pkg.callable.get(), std::move(pkg.args));
    if (r.is_err()) {
        OwnedRef exc = r.take_err().take();
        if (!exception_matches(exc.get(), vm.ctx->exc_SystemExit))
            report_thread_exception(vm, std::move(exc), pkg.callable.get());
    }
    // Released before the handle is marked done, so a joiner that wakes up finds this thread's
    // reference to the function already gone.
    pkg.callable.reset();
}

// First step of both thread mains. Objects may be touched only after it, and finish_thread undoes
// its steps in reverse order.
void enter_thread(StartPackage& pkg) {
    // The allocator's per-thread exit records, while memory is at hand.
    register_thread_exit_records();
    // The thread's state in the interpreter: made SUSPENDED while the world
    // is stopped, so the thread waits for the restart before it runs code.
    attach_vm_on_current_thread(*pkg.vm);
    enter_vm(pkg.vm);
}

// Teardown shared by both kinds of thread, after the callable returned.
void leave_thread_locals() {
    // Waiters on a sentinel lock are let go before the thread's local data is cleared. Both steps
    // may touch objects, so they must come before finish_thread.
    release_sentinel_locks();
    clear_thread_locals();
}

void finish_thread(StartPackage& pkg) {
    // Everything the thread holds is released while it is still attached
    // and registered: a stopped world never sees a detached thread change
    // counts. The VM leaves the thread state before it is deleted, so no
    // other thread reads it meanwhile.
    pkg.callable.reset();
    pkg.args.clear();
    pkg.keep_builtins.reset();
    pkg.keep_sys.reset();
    VirtualMachine* vm = pkg.vm;
    // The order matters: leave the VM, unhook it from the thread state, delete it, and give up the
    // state last. Deleting earlier would leave the registered state pointing at freed memory.
    leave_vm(vm);
    set_thread_state_vm(nullptr);
    delete vm;
    // After this the thread counts as gone and must not touch objects. What the package still
    // holds when it is destroyed is empty references and shared pointers to plain C++ records.
    release_current_thread_state();
}

void* joinable_thread_main(void* arg) {
    // The new thread owns the package from here on, which is why the starter copies the signals it
    // needs before creating the thread.
    std::unique_ptr<StartPackage> pkg(static_cast<StartPackage*>(arg));
    enter_thread(*pkg);
    {
        std::lock_guard<std::mutex> g(pkg->inner->m);
        // Written before started is raised, so the handle that the starter returns already shows
        // the right ident.
        pkg->inner->ident = current_thread_ident();
    }
    pkg->started->raise();
    // Waits until the starter has stored the pthread id and the Running state. Without this a
    // short function could finish and set Done first, and the starter would then overwrite it with
    // Running.
    pkg->go->wait();
    ThreadsShared& s = threads_shared();
    s.thread_count.fetch_add(1, std::memory_order_relaxed);
    run_callable(*pkg);
    {
        std::lock_guard<std::mutex> g(pkg->inner->m);
        // Set before the event is raised, so a shutdown scan that runs in between already skips
        // this thread.
        pkg->inner->state = HandleState::Done;
    }
    leave_thread_locals();
    s.thread_count.fetch_sub(1, std::memory_order_relaxed);
    // Off the shutdown list first and the event afterwards, so whoever is woken by the event no
    // longer finds the entry there.
    forget_shutdown_handle(pkg->inner.get());
    set_done_event(*pkg->done);
    // Comes after the event, yet a joiner does not overtake it: thread_handle_join goes on to
    // pthread_join, which returns only when this function has ended.
    finish_thread(*pkg);
    return nullptr;
}

// Has no handle, handshake or done event: such a thread cannot be joined, and shutdown does not
// wait for it.
void* plain_thread_main(void* arg) {
    std::unique_ptr<StartPackage> pkg(static_cast<StartPackage*>(arg));
    enter_thread(*pkg);
    ThreadsShared& s = threads_shared();
    s.thread_count.fetch_add(1, std::memory_order_relaxed);
    run_callable(*pkg);
    leave_thread_locals();
    s.thread_count.fetch_sub(1, std::memory_order_relaxed);
    finish_thread(*pkg);
    return nullptr;
}

// Creates the OS thread with the configured stack size; false on refusal.
bool create_os_thread(void* (*main)(void*), StartPackage* pkg, pthread_t& out) {
    // The setting is read at each creation, so a change through stack_size applies to later
    // threads and leaves running ones alone.
    uint32_t size = threads_shared().stack_size.load(std::memory_order_relaxed);
    if (size == 0) size = kDefaultStackSize;
    // The interpreter refuses a call with less than 128 KiB of stack left, so
    // a smaller configured size is raised to a floor where calls still run.
    if (size < kMinOsStackSize) size = kMinOsStackSize;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    (void)pthread_attr_setstacksize(&attr, size);
    // On success the new thread owns pkg and may already have freed it when this returns, so pkg
    // must not be read after the call. On failure it still belongs to the caller.
    int rc = pthread_create(&out, &attr, main, pkg);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// Calls sys.audit with the event name put in front of the items. An exception from the hook is
// passed on, and both start functions then give up before any thread or handle has changed.
VoidResult audit(VirtualMachine& vm, const char* event, std::vector<OwnedRef> items) {
    if (!vm.sys_module) return {};
    ObjResult hook = get_attr_str(vm, vm.sys_module, "audit");
    if (hook.is_err()) return {};  // the stand-in sys has no audit hook yet
    items.insert(items.begin(), new_str(event));
    DZ_CHECK(call_with_positional(vm, hook.value(), std::move(items)));
    return {};
}

VoidResult check_can_start(VirtualMachine& vm) {
    // Either flag is enough to refuse: the process-wide one, set by thread_shutdown_wait with
    // release order to match this acquire, or that of the interpreter itself.
    if (threads_shared().finalizing.load(std::memory_order_acquire) ||
        (vm.interp && vm.interp->finalizing.load(std::memory_order_acquire)))
        return new_exception_msg(vm, vm.ctx->exc_PythonFinalizationError,
                                 "can't create new thread at interpreter shutdown");
    // The starting thread takes part in deferred freeing from now on.
    quiescent_register_thread();
    return {};
}

}  // namespace

// ---- _thread._ThreadHandle -------------------------------------------------------------------

struct PyThreadHandle {
    static const ObjectVTable vtable;
    // Shared with the running thread's package, so the Python handle object may die while the
    // thread runs and the thread can still record its end.
    std::shared_ptr<ThreadHandleInner> inner;
    std::shared_ptr<DoneEvent> done;
};
DZ_DEFINE_PAYLOAD(PyThreadHandle, nullptr, nullptr);

ThreadHandleInner::~ThreadHandleInner() {
    // A pthread that is neither joined nor detached keeps its resources after it ends. Whoever
    // joins or detaches empties join_handle first or under the mutex, so the id is not given up
    // twice.
    if (join_handle) pthread_detach(*join_handle);
}

namespace {

ObjectHeader* handle_class();

// Travels as a unit: inner holds state and ident, done is what joiners wait on. An empty inner is
// how next_shutdown_handle says there is nothing left.
struct HandlePair {
    std::shared_ptr<ThreadHandleInner> inner;
    std::shared_ptr<DoneEvent> done;
};

// Registers the pair in the process-wide list as well. thread_module_after_fork walks that list to
// find the handles whose mutexes it must renew.
HandlePair new_handle_pair() {
    HandlePair p{std::make_shared<ThreadHandleInner>(), std::make_shared<DoneEvent>()};
    ThreadsShared& s = threads_shared();
    std::lock_guard<std::mutex> g(s.all_lock);
    // Dead entries are dropped as the list grows.
    std::erase_if(s.all_handles, [](const ShutdownEntry& e) { return e.inner.expired(); });
    s.all_handles.push_back({p.inner, p.done});
    return p;
}

OwnedRef new_thread_handle_object(HandlePair p) {
    OwnedRef obj = alloc_emplace<PyThreadHandle>(OwnedRef::borrow(handle_class()));
    PyThreadHandle* h = payload_unchecked<PyThreadHandle>(obj.get());
    h->inner = std::move(p.inner);
    h->done = std::move(p.done);
    return obj;
}

VoidResult check_started(VirtualMachine& vm, ThreadHandleInner& inner) {
    std::lock_guard<std::mutex> g(inner.m);
    // Starting counts as not started too, so between a start request and the final hand-over a
    // join is refused and does not wait on half-set state.
    if (inner.state == HandleState::NotStarted || inner.state == HandleState::Starting)
        return new_runtime_error(vm, "thread not started");
    return {};
}

// The wait of the signal-handling thread for a thread's end, entered and
// left with the event's mutex held: a signal runs the handlers (their
// exception is the result) and the wait goes on with the same deadline.
// False when the deadline passed first.
CallResult<bool> wait_done_interruptibly(VirtualMachine& vm, DoneEvent& ev, std::unique_lock<std::mutex>& lk,
                                         const Deadline& deadline) {
    while (!ev.done) {
        // Read under the mutex, before set_done_event can read the flag.
        uint32_t seen = handler_wake_seen();
        // Announces, still under the mutex, that this waiter sleeps outside the condition
        // variable, so that set_done_event wakes it separately.
        ev.handler_waiting = true;
        lk.unlock();
        HandlerSleep slept;
        {
            DetachScope detached;
            // The count read earlier goes along, so that a wake sent between the unlock and the
            // sleep can be told from an old one. The deadline is a fixed point in time, so
            // repeated sleeps do not lengthen the wait.
            slept = handler_thread_sleep(seen, deadline);
        }
        if (slept == HandlerSleep::Signal) {
            // Handlers run arbitrary Python code, so the event's mutex is not held here. Were it
            // held, a handler that asks the same handle is_done would block on its own thread's
            // lock.
            VoidResult r = check_signals(vm);
            lock_done_event(lk);
            ev.handler_waiting = false;
            // The result is looked at only after the mutex is back and the flag is cleared,
            // because the caller expects to hold the mutex on an error too.
            DZ_CHECK(std::move(r));
            continue;
        }
        lock_done_event(lk);
        ev.handler_waiting = false;
        // The flag is read again, so a thread that ended just as the time ran out still counts as
        // finished.
        if (slept == HandlerSleep::TimedOut) return ev.done;
    }
    return true;
}

}  // namespace

// Waits in two stages: first for the done event, with the deadline, then for the OS thread itself,
// without one. A passed deadline returns plain success, so a caller that needs to know must ask
// is_done. The caller keeps both records alive during the call.
VoidResult thread_handle_join(VirtualMachine& vm, ThreadHandleInner& inner, DoneEvent& ev,
                              const Deadline& deadline) {
    DZ_CHECK(check_started(vm, inner));
    {
        std::unique_lock<std::mutex> lk(ev.m, std::defer_lock);
        lock_done_event(lk);
        // When the thread is already done, the tests for self-join and shutdown are skipped, so a
        // finished thread can still be joined late in shutdown.
        if (!ev.done) {
            {
                // The order here is the event's mutex, then the handle's. The other functions here
                // let go of the handle's mutex before they take the event's; taking them the other
                // way round could deadlock.
                std::lock_guard<std::mutex> g(inner.m);
                // The state is tested too, because an OS thread id can be used again after its
                // thread has ended.
                if (inner.ident == current_thread_ident() && inner.state == HandleState::Running)
                    return new_runtime_error(vm, "Cannot join current thread");
            }
            if (threads_shared().finalizing.load(std::memory_order_acquire))
                return new_exception_msg(vm, vm.ctx->exc_PythonFinalizationError,
                                         "cannot join thread at interpreter shutdown");
            // A wait on a condition variable is not ended by a signal, so the thread that runs
            // handlers needs the other kind of wait.
            if (may_run_signal_handlers(vm)) {
                DZ_TRY(bool finished, wait_done_interruptibly(vm, ev, lk, deadline));
                if (!finished) return {};
            } else {
                DetachScope detached;
                if (!deadline) {
                    // The predicate covers wake-ups without cause and an event raised before the
                    // wait began.
                    ev.cv.wait(lk, [&] { return ev.done; });
                } else if (!ev.cv.wait_until(lk, *deadline, [&] { return ev.done; })) {
                    return {};
                }
            }
        }
    }
    std::optional<pthread_t> handle;
    {
        std::lock_guard<std::mutex> g(inner.m);
        // Joining one pthread twice is undefined, so a single caller goes on from here. A second
        // one returns at once, perhaps while the first is still inside pthread_join.
        if (inner.joined || inner.joining) return {};
        handle = inner.join_handle;
        // Taken out under the mutex, so neither _set_done nor the destructor can detach the thread
        // that is about to be joined.
        inner.join_handle.reset();
        inner.joining = true;
    }
    if (handle) {
        // The ending thread may still be in finish_thread, where it releases objects and can be
        // held up by a stopped world. The joiner must therefore not wait while attached.
        DetachScope detached;
        pthread_join(*handle, nullptr);
    }
    std::lock_guard<std::mutex> g(inner.m);
    // Reached also when there was no pthread id, as with a handle from _make_thread_handle; later
    // joins then return early.
    inner.joining = false;
    inner.joined = true;
    return {};
}

namespace {

CallResult<PyThreadHandle*> handle_receiver(VirtualMachine& vm, ObjectHeader* self) {
    // payload_of gives null for an object of another type, which becomes a TypeError.
    if (PyThreadHandle* p = payload_of<PyThreadHandle>(self)) return p;
    return new_downcast_type_error(vm, handle_class(), self);
}

// The join time-out: absent for None and negative values.
CallResult<Deadline> join_deadline(VirtualMachine& vm, ObjectHeader* t) {
    if (!t || t == vm.ctx->none_value) return Deadline{};
    double secs;
    // Integers, and objects with an index slot, are tried before floats, so their value is
    // range-checked exactly and an object offering both conversions counts as an integer.
    if (is_int(t) || slot_get(type_of(t)->slots.as_number.nb_index) != nullptr) {
        DZ_TRY(OwnedRef i, to_index_int(vm, t));
        int64_t v;
        // The range test comes before the sign test: 9223372036 is accepted and 9223372037 raises,
        // while -1 means no time limit and -9223372037 raises.
        if (!int_to_i64(i.get(), v) || v < -9223372036LL || v > 9223372036LL)
            return new_overflow_error(vm, "timestamp too large to convert to C PyTime_t");
        if (v < 0) return Deadline{};
        secs = static_cast<double>(v);
    } else {
        DZ_TRY(OwnedRef f, try_float_protocol(vm, t));
        if (!f)
            return new_type_error(vm, "'" + type_short_name(t->type_obj()) +
                                          "' object cannot be interpreted as an integer or float");
        secs = float_value(f.get());
        // NaN must be caught first, because each later comparison with it is false and it would
        // pass as a valid time.
        if (std::isnan(secs)) return new_value_error(vm, "Invalid value NaN (not a number)");
        if (std::isinf(secs) || std::fabs(secs) > 9223372036.0)
            return new_overflow_error(vm, "timestamp out of range for platform time_t");
        // -0.5 waits without limit, whereas 0.0 gives a deadline of now, which amounts to a poll.
        if (secs < 0) return Deadline{};
    }
    return Deadline{deadline_after_secs(secs)};
}

ObjResult handle_join(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    if (!args.kwargs.empty()) return new_type_error(vm, "_ThreadHandle.join() takes no keyword arguments");
    // The receiver is counted in npos, hence the limit of 2 and the "- 1" in the message: join(1,
    // 2) has npos 3 and reports 2 given.
    if (args.npos() > 2)
        return new_type_error(vm, "join() takes at most 1 argument (" + std::to_string(args.npos() - 1) +
                                      " given)");
    DZ_TRY(PyThreadHandle * h, handle_receiver(vm, args.args[0]));
    DZ_TRY(Deadline d, join_deadline(vm, args.npos() == 2 ? args.args[1] : nullptr));
    // Copies of the shared pointers, because args.clear() may drop the last reference to the
    // handle object and h must not be used after it. The records then outlive a long wait.
    auto inner = h->inner;
    auto done = h->done;
    args.clear();
    DZ_CHECK(thread_handle_join(vm, *inner, *done, d));
    return OwnedRef::borrow(vm.ctx->none_value);
}

VoidResult no_method_args(VirtualMachine& vm, FuncArgs& args, const char* name) {
    if (!args.kwargs.empty())
        return new_type_error(vm, std::string("_ThreadHandle.") + name + "() takes no keyword arguments");
    if (args.npos() > 1)
        return new_type_error(vm, std::string("_ThreadHandle.") + name + "() takes no arguments (" +
                                      std::to_string(args.npos() - 1) + " given)");
    return {};
}

// Reads the flag and, if the thread has ended, also joins it. The event is already set then, so
// the deadline of now plays no part; the call can still wait briefly for the OS thread to finish.
ObjResult handle_is_done(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    DZ_CHECK(no_method_args(vm, args, "is_done"));
    DZ_TRY(PyThreadHandle * h, handle_receiver(vm, args.args[0]));
    auto inner = h->inner;
    auto done = h->done;
    args.clear();
    bool is_done;
    {
        std::unique_lock<std::mutex> lk(done->m, std::defer_lock);
        lock_done_event(lk);
        is_done = done->done;
    }
    if (!is_done) return OwnedRef::borrow(vm.ctx->false_value);
    DZ_CHECK(thread_handle_join(vm, *inner, *done, Deadline{std::chrono::steady_clock::now()}));
    return OwnedRef::borrow(vm.ctx->true_value);
}

// Declares the thread ended without waiting for it, whatever the OS thread is doing. Like
// joinable_thread_main it sets the state, then leaves the shutdown list, then raises the event.
ObjResult handle_set_done(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    DZ_CHECK(no_method_args(vm, args, "_set_done"));
    DZ_TRY(PyThreadHandle * h, handle_receiver(vm, args.args[0]));
    auto inner = h->inner;
    auto done = h->done;
    args.clear();
    DZ_CHECK(check_started(vm, *inner));
    {
        std::lock_guard<std::mutex> g(inner->m);
        inner->state = HandleState::Done;
        // After a detach the id must not be joined any more. The handle is emptied and joined is
        // set under the same lock, so a later join returns before it reaches pthread_join.
        if (inner->join_handle) pthread_detach(*inner->join_handle);
        inner->join_handle.reset();
        inner->joining = false;
        inner->joined = true;
    }
    forget_shutdown_handle(inner.get());
    set_done_event(*done);
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult handle_ident(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyThreadHandle * h, handle_receiver(vm, self));
    // The new thread writes its ident under this mutex while other threads may already hold the
    // handle.
    std::lock_guard<std::mutex> g(h->inner->m);
    return ident_to_int(h->inner->ident);
}

ObjResult handle_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyThreadHandle* h = payload_of<PyThreadHandle>(self);
    if (!h) return new_type_error(vm, "unexpected payload for __repr__");
    uint64_t ident;
    {
        // The ident is copied out, so the text is built without holding the lock.
        std::lock_guard<std::mutex> g(h->inner->m);
        ident = h->inner->ident;
    }
    return new_str("<" + type_slot_name(self->type_obj()) + " object: ident=" + std::to_string(ident) + ">");
}

// Arguments are discarded unread. The result is a fresh handle that can be passed to
// start_joinable_thread as handle.
ObjResult handle_new(VirtualMachine&, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_thread_handle_object(new_handle_pair());
}

// Keywords are let through to the methods, which refuse them with messages of their own.
constexpr uint32_t kMK = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kHandleMethods[] = {
    {"is_done", &handle_is_done, kMK, "is_done($self, *args, **kwargs)\n--\n\n"},
    {"_set_done", &handle_set_done, kMK, "_set_done($self, *args, **kwargs)\n--\n\n"},
    {"join", &handle_join, kMK, "join($self, *args, **kwargs)\n--\n\n"},
};

ObjectHeader* make_handle_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_thread._ThreadHandle";
    rec.doc = "_ThreadHandle - handle for joinable threads";
    rec.basic_size = sizeof(PyThreadHandle);
    rec.tp_new = &handle_new;
    rec.tp_repr = &handle_repr;
    rec.methods = kHandleMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kHandleMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "ident", &handle_ident);
    finish_type_init(cls, "_thread");
    return cls;
}

ObjectHeader* handle_class() {
    // Built on first use, once, even if several threads get here together; the same class object
    // is returned from then on.
    static ObjectHeader* const cls = make_handle_class();
    return cls;
}

}  // namespace

ObjectHeader* thread_handle_class() { return handle_class(); }

// ---- start_joinable_thread / start_new_thread ------------------------------------------------

namespace {

// The order is the positional order: the index into this table is also the index into params in
// thread_start_joinable.
constexpr const char* kJoinableParams[3] = {"function", "handle", "daemon"};

// The unexpected-keyword message, with the closest parameter name offered.
std::string unexpected_keyword_message(std::string_view name) {
    std::string msg = "start_joinable_thread() got an unexpected keyword argument '" + std::string(name) + "'";
    const char* best = nullptr;
    size_t best_cost = 0;
    for (const char* cand : kJoinableParams) {
        std::string_view c(cand);
        // The allowed distance grows with both lengths. For "handel" against "handle" it is ((6 +
        // 6) * 2 + 6) / 6 = 5.
        size_t cutoff = ((name.size() + c.size()) * 2 + 6) / 6;
        size_t cost = levenshtein_distance(name, c, cutoff);
        // The strict comparison keeps the earlier parameter on a tie. A candidate beyond its
        // cutoff is not offered, so the message may end without a suggestion.
        if (cost <= cutoff && (!best || cost < best_cost)) {
            best = cand;
            best_cost = cost;
        }
    }
    if (best) msg += ". Did you mean '" + std::string(best) + "'?";
    return msg;
}

}  // namespace

ObjResult thread_start_joinable(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    // The module comes first; then at most three arguments in all.
    uint32_t npos = args.npos() - 1;
    // Positional and keyword arguments are counted together, before names are looked at, so four
    // arguments give this error even if one name is unknown.
    uint32_t total = npos + args.kwargs.size();
    if (total > 3)
        return new_type_error(vm, "start_joinable_thread() takes at most 3 arguments (" +
                                      std::to_string(total) + " given)");
    // The first keyword that names no parameter, in the order given.
    std::string unexpected;
    // Found now but reported later, after the checks for a missing function and the truth test of
    // daemon, so those errors come first.
    for (const auto& e : args.kwargs.entries()) {
        std::string_view k = e.key;
        if (k != kJoinableParams[0] && k != kJoinableParams[1] && k != kJoinableParams[2]) {
            unexpected = std::string(k);
            break;
        }
    }
    OwnedRef params[3];
    for (uint32_t i = 0; i < 3; ++i) {
        bool by_name = args.kwargs.get(kJoinableParams[i]) != nullptr;
        if (i < npos) {
            // For start_joinable_thread(f, function=g) this reports 'function' given by name and
            // at position 1.
            if (by_name)
                return new_type_error(vm, std::string("argument for start_joinable_thread() given by name ('") +
                                              kJoinableParams[i] + "') and position (" + std::to_string(i + 1) +
                                              ")");
            params[i] = OwnedRef::borrow(args.args[i + 1]);
        } else if (by_name) {
            // take removes the entry, so whatever is left in kwargs after the loop is a name that
            // matches no parameter.
            params[i] = args.kwargs.take(kJoinableParams[i]);
        }
    }
    if (!params[0])
        return new_type_error(vm, "start_joinable_thread() missing required argument 'function' (pos 1)");
    bool daemon = true;
    if (params[2]) {
        DZ_TRY(bool t, object_is_true(vm, params[2].get()));
        daemon = t;
    }
    if (!args.kwargs.empty()) return new_type_error(vm, unexpected_keyword_message(unexpected));
    // params holds its own references by now, so the caller's argument list can be let go early.
    args.clear();
    OwnedRef function = std::move(params[0]);
    OwnedRef handle = std::move(params[1]);
    if (!is_callable(function.get())) return new_type_error(vm, "thread function must be callable");
    // None means the same as leaving the handle out: a new one is made.
    if (handle && handle.get() == vm.ctx->none_value) handle.reset();
    // The type must match exactly, so an object of a derived class is refused.
    if (handle && (handle->type_obj() != handle_class() || !payload_of<PyThreadHandle>(handle.get())))
        return new_type_error(vm, "'handle' must be a _ThreadHandle");
    {
        std::vector<OwnedRef> items;
        items.push_back(OwnedRef::borrow(function.get()));
        items.push_back(OwnedRef::borrow(daemon ? vm.ctx->true_value : vm.ctx->false_value));
        items.push_back(OwnedRef::borrow(handle ? handle.get() : vm.ctx->none_value));
        DZ_CHECK(audit(vm, "_thread.start_joinable_thread", std::move(items)));
    }
    DZ_CHECK(check_can_start(vm));
    if (!handle) handle = new_thread_handle_object(new_handle_pair());
    PyThreadHandle* h = payload_unchecked<PyThreadHandle>(handle.get());
    {
        std::lock_guard<std::mutex> g(h->inner->m);
        // Test and change happen under one lock, so when two threads pass the same handle at once,
        // one starts it and the other gets the error. A handle is good for a single start.
        if (h->inner->state != HandleState::NotStarted) return new_runtime_error(vm, "thread already started");
        h->inner->state = HandleState::Starting;
        // Zero until the new thread stores its own ident.
        h->inner->ident = 0;
        if (h->inner->join_handle) pthread_detach(*h->inner->join_handle);
        h->inner->join_handle.reset();
        h->inner->joining = h->inner->joined = false;
    }
    {
        std::unique_lock<std::mutex> lk(h->done->m, std::defer_lock);
        lock_done_event(lk);
        h->done->done = false;
    }
    ThreadsShared& s = threads_shared();
    // Listed before the OS thread exists. If it were added afterwards, a quick thread could take
    // itself off the list first and the entry would be left behind.
    if (!daemon) {
        std::lock_guard<std::mutex> g(s.shutdown_lock);
        s.shutdown_handles.push_back({h->inner, h->done, vm.interp ? vm.interp->id : 0});
    }
    auto* pkg = new StartPackage();
    pkg->vm = clone_vm_for_thread(vm);
    pkg->keep_builtins = OwnedRef::borrow(vm.builtins);
    pkg->keep_sys = OwnedRef::borrow(vm.sys_module);
    pkg->callable = std::move(function);
    pkg->inner = h->inner;
    pkg->started = std::make_shared<OneShotSignal>();
    pkg->go = std::make_shared<OneShotSignal>();
    pkg->done = h->done;
    // Copied because pkg belongs to the new thread once it has been created.
    auto started = pkg->started;
    auto go = pkg->go;
    pthread_t tid;
    if (!create_os_thread(&joinable_thread_main, pkg, tid)) {
        // No thread ran, so the starter still owns the package and its VM and frees both.
        delete pkg->vm;
        delete pkg;
        {
            std::lock_guard<std::mutex> g(h->inner->m);
            // The handle ends up finished, not startable again: joins return at once, and another
            // start with it fails with "thread already started".
            h->inner->state = HandleState::Done;
            h->inner->joining = false;
            h->inner->joined = true;
        }
        set_done_event(*h->done);
        if (!daemon) forget_shutdown_handle(h->inner.get());
        return new_runtime_error(vm, "can't start new thread");
    }
    // After this the ident is set, and the new thread is parked until go is raised.
    started->wait();
    {
        std::lock_guard<std::mutex> g(h->inner->m);
        // State and pthread id are stored before go, so the function cannot run while its own
        // handle is incomplete.
        h->inner->state = HandleState::Running;
        h->inner->join_handle = tid;
    }
    go->raise();
    return handle;
}

ObjResult thread_start_new(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    if (!args.kwargs.empty()) return new_type_error(vm, "start_new_thread() takes no keyword arguments");
    uint32_t n = args.npos() - 1;  // the module comes first
    if (n < 2 || n > 3)
        return new_type_error(vm, std::string("start_new_thread expected ") +
                                      (n < 2 ? "at least 2 arguments, got " : "at most 3 arguments, got ") +
                                      std::to_string(n));
    // These are plain pointers into args, valid until args.clear() further down; what the thread
    // needs is copied into the package before that.
    ObjectHeader* function = args.args[1];
    ObjectHeader* targs = args.args[2];
    ObjectHeader* kwargs = n == 3 ? args.args[3] : nullptr;
    if (!is_callable(function)) return new_type_error(vm, "first arg must be callable");
    if (!is_tuple(targs)) return new_type_error(vm, "2nd arg must be a tuple");
    if (kwargs && !is_dict(kwargs)) return new_type_error(vm, "optional 3rd arg must be a dictionary");
    {
        std::vector<OwnedRef> items;
        items.push_back(OwnedRef::borrow(function));
        items.push_back(OwnedRef::borrow(targs));
        items.push_back(OwnedRef::borrow(kwargs ? kwargs : vm.ctx->none_value));
        DZ_CHECK(audit(vm, "_thread.start_new_thread", std::move(items)));
    }
    DZ_CHECK(check_can_start(vm));
    // Owned by a unique_ptr so that the early return on a bad keyword frees it. The VM is cloned
    // after that loop, so at that return there is none to delete.
    auto pkg = std::make_unique<StartPackage>();
    size_t np = tuple_len(targs);
    pkg->args.args.reserve(static_cast<uint32_t>(np));
    // The items are copied with references of their own, so the new thread does not depend on the
    // caller's tuple.
    for (size_t i = 0; i < np; ++i) pkg->args.args.push_back(OwnedRef::borrow(tuple_item(targs, i)));
    if (kwargs) {
        uint32_t pos = 0;
        OwnedRef k, v;
        while (dict_next(kwargs, pos, k, v)) {
            if (!is_str(k.get())) return new_type_error(vm, "keywords must be strings");
            // The keyword entries are copied too: a later change to the caller's dictionary does
            // not reach the thread.
            pkg->args.kwargs.insert(OwnedRef::borrow(intern_str_object(k.get())), std::move(v));
        }
    }
    pkg->callable = OwnedRef::borrow(function);
    pkg->vm = clone_vm_for_thread(vm);
    pkg->keep_builtins = OwnedRef::borrow(vm.builtins);
    pkg->keep_sys = OwnedRef::borrow(vm.sys_module);
    args.clear();
    pthread_t tid;
    StartPackage* raw = pkg.get();
    if (!create_os_thread(&plain_thread_main, raw, tid)) {
        // The unique_ptr frees the package but not the VM inside it.
        delete pkg->vm;
        return new_runtime_error(vm, "can't start new thread");
    }
    (void)pkg.release();
    // Nobody holds a handle to this thread, so it is detached to let the system reclaim it when it
    // ends. The package pointer was dropped without being read, since the thread may have freed it
    // by now.
    pthread_detach(tid);
    return ident_to_int(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(tid))));
}

// ---- handles for other threads, shutdown -------------------------------------------------------

ObjResult thread_make_handle(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef ident_obj, module_one_arg(vm, args, d));
    if (!is_int(ident_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, ident_obj.get());
    const BigInt& v = int_value(ident_obj.get());
    if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint64_t ident;
    // Up to 18446744073709551615 is accepted; one more raises OverflowError.
    if (!v.get_u64(ident)) return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
    HandlePair p = new_handle_pair();
    {
        std::lock_guard<std::mutex> g(p.inner->m);
        p.inner->ident = ident;
        // Marked Running, so join does not refuse it, but without a pthread id there is no OS
        // thread to join. No thread main holds this pair; _set_done is what raises its event.
        p.inner->state = HandleState::Running;
    }
    return new_thread_handle_object(std::move(p));
}

// The next non-daemon thread to wait for, or none.
// (Only threads that `interp_id`'s interpreter started.)
static HandlePair next_shutdown_handle(uint64_t me, uint64_t interp_id) {
    // Scans the whole list even after a match, since the same pass also rebuilds it. Dead entries
    // are dropped, and of this interpreter's entries also finished threads and the caller's own;
    // those of other interpreters stay.
    ThreadsShared& s = threads_shared();
    std::lock_guard<std::mutex> g(s.shutdown_lock);
    std::vector<ShutdownEntry> kept;
    HandlePair found;
    for (ShutdownEntry& e : s.shutdown_handles) {
        auto inner = e.inner.lock();
        if (!inner) continue;
        if (e.interp_id != interp_id) {
            kept.push_back(std::move(e));
            continue;
        }
        bool keep;
        {
            std::lock_guard<std::mutex> gi(inner->m);
            // The caller is left out because waiting for itself would not end.
            keep = inner->state != HandleState::Done && inner->ident != me;
        }
        if (!keep) continue;
        auto done = e.done.lock();
        // The first live entry in list order is chosen. It stays on the list and goes when a later
        // scan finds it done.
        if (done && !found.inner) found = {inner, done};
        kept.push_back(std::move(e));
    }
    s.shutdown_handles = std::move(kept);
    return found;
}

namespace {

void wait_for_non_daemon_threads(VirtualMachine& vm) {
    uint64_t me = current_thread_ident();
    for (;;) {
        // Looked up afresh after each join, so threads that were started while this one waited are
        // waited for as well.
        HandlePair p = next_shutdown_handle(me, vm.interp ? vm.interp->id : 0);
        if (!p.inner) return;
        VoidResult r = thread_handle_join(vm, *p.inner, *p.done, std::nullopt);
        // A failed join, such as one broken off by a signal handler's exception, is reported and
        // ends the waiting, so the remaining threads are no longer waited for.
        if (r.is_err()) {
            write_unraisable(vm, r.take_err().take(),
                             std::string("Exception ignored while joining a thread in _thread._shutdown()"),
                             nullptr);
            return;
        }
    }
}

}  // namespace

void thread_shutdown_wait(VirtualMachine& vm) {
    // Must come before the flag is raised, because thread_handle_join refuses to wait for an
    // unfinished thread once finalizing is set.
    wait_for_non_daemon_threads(vm);
    // From here on new threads are refused and joins fail (a sub-interpreter
    // refuses them once its own record is finalising).
    if (!vm.interp || vm.interp->is_main) threads_shared().finalizing.store(true, std::memory_order_release);
}

// The Python-level call waits in the same way but leaves the finalizing flag alone, so threads can
// still be started after it.
ObjResult thread_shutdown(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    wait_for_non_daemon_threads(vm);
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult thread_set_sentinel(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    OwnedRef lock = new_lock_object();
    // The thread keeps its own reference, so the lock can be released when the thread ends even if
    // Python code has dropped it. Code that waits on the lock thereby learns of the thread's end.
    t_sentinel_locks.push_back(OwnedRef::borrow(lock.get()));
    return lock;
}

}  // namespace dz

namespace dz {

// Only the forking thread exists in the child, so the lists are walked without locking.
void thread_module_after_fork() {
    ThreadsShared& s = threads_shared();
    // Built anew in place and not unlocked: a parent thread that does not exist here may have held
    // the mutex at the moment of the fork.
    new (&s.all_lock) std::mutex();
    new (&s.shutdown_lock) std::mutex();
    const uint64_t self = current_thread_ident();
    s.main_thread_ident.store(self, std::memory_order_relaxed);
    // The surviving thread is now the main one, which the count leaves out.
    s.thread_count.store(0, std::memory_order_relaxed);
    std::vector<ShutdownEntry> kept;
    for (ShutdownEntry& e : s.all_handles) {
        std::shared_ptr<ThreadHandleInner> inner = e.inner.lock();
        std::shared_ptr<DoneEvent> done = e.done.lock();
        if (inner) new (&inner->m) std::mutex();
        if (done) {
            new (&done->m) std::mutex();
            new (&done->cv) std::condition_variable();
        }
        // Two kinds of handle stay usable in the child: that of the thread which forked, and those
        // not yet started.
        if (inner && (inner->ident == self || inner->state == HandleState::NotStarted)) {
            kept.push_back(e);
            continue;
        }
        // A thread of the parent: it does not run here, so its handle is
        // finished and nothing may join or detach its OS thread.
        if (inner) {
            // Emptied without a detach, so the destructor will not use a pthread id that has no
            // thread in this process.
            inner->join_handle.reset();
            inner->state = HandleState::Done;
            inner->joined = true;
            inner->joining = false;
        }
        // Set without a notification, as no other thread can be waiting in the child.
        if (done) done->done = true;
    }
    s.all_handles = std::move(kept);
    // Handles not yet started are dropped here as well; starting one as non-daemon puts it on the
    // list again.
    std::erase_if(s.shutdown_handles, [&](const ShutdownEntry& e) {
        std::shared_ptr<ThreadHandleInner> inner = e.inner.lock();
        return !inner || inner->ident != self;
    });
}

}  // namespace dz
