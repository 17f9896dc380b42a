// The _multiprocessing module: SemLock, a lock or counting semaphore over a
// POSIX named semaphore that processes share by name.
//
// Each object counts the acquisitions made through it in this process and
// remembers the thread that acquired last; that is how the recursive-mutex
// kind knows its owner. A one-byte mutex (`crit`) keeps the count and the
// owner in step with the semaphore calls that never block. It is never held
// across a blocking wait nor while signal handlers run: a handler that uses
// the same lock would otherwise deadlock.
//
// Timed waits use the monotonic clock (sem_clockwait), with the deadline
// computed in 64 bits, so they neither move with the wall clock nor wrap
// where time_t is 32 bits.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "modules/posix/os_call.h"
#include "modules/thread/thread_internal.h"
#include "modules/thread/thread_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/dict_access.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// One SemLock object: a handle on the shared semaphore plus this process's own record of who
// acquired it. semlock_new creates the semaphore and sl_rebuild opens an existing one by name;
// both hand the handle to make_semlock, which stores it here. The semaphore's value is shared
// between processes, while count and last_tid describe this object alone. Two objects opened on
// one name therefore block each other but keep separate counts.
struct PySemLock {
    static const ObjectVTable vtable;
    std::atomic<uint64_t> last_tid{0};  // thread that acquired last, 0 none
    std::optional<std::string> name;    // as given; absent when unlinked at creation
    // Owned by this object from make_semlock on and closed in the destructor. Null just between
    // allocation and that hand-over.
    sem_t* handle = nullptr;
    // Chooses the rules: acquire_lock lets the owner of a recursive mutex in again without
    // touching the semaphore, and release_lock checks the owner for that kind but the ceiling for
    // a semaphore.
    int32_t kind = 0;
    // The ceiling release_lock enforces for the semaphore kind; a recursive mutex is checked by
    // owner and count instead.
    int32_t maxvalue = 0;
    std::atomic<int32_t> count{0};  // acquires minus releases in this process
    // Taken around changes to count and last_tid, so that the pair changes as a unit for others
    // that take it. It must be free before check_signals or a blocking wait.
    RawMutex crit;

    PySemLock() = default;
    // A copy would share the handle, and two destructors would then close it twice.
    PySemLock(const PySemLock&) = delete;
    // Closing ends this process's use of the handle. It neither removes the name nor changes the
    // semaphore's value, so a lock still held stays held for the other processes.
    ~PySemLock() {
        if (handle) ::sem_close(handle);
    }
};

// The payload keeps no references to other objects, so it needs no functions for the collector.
DZ_DEFINE_PAYLOAD(PySemLock, nullptr, nullptr);

// Declared ahead because semlock_self and the constructors below check against the class, while
// the class can be built only once their addresses are in the method table.
ObjectHeader* semlock_class();

namespace {

// These two values are also published as the class attributes RECURSIVE_MUTEX and SEMAPHORE, so
// programs pass them back as the kind argument of the constructor.
constexpr int32_t kRecursiveMutex = 0;
constexpr int32_t kSemaphore = 1;

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// The pthread handle widened to 64 bits, comparable with last_tid. It identifies a thread within
// this process only, which suffices because last_tid is not shared between processes.
uint64_t this_thread() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(
    reinterpret_cast<void*>(pthread_self()))); }

// Shared receiver check of the methods and properties. An object that passes the class test but
// has no PySemLock payload gets the same type error as a foreign object. The pointer returned is
// not counted, so the caller must keep the object alive while using it.
CallResult<PySemLock*> semlock_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, semlock_class()))
        if (PySemLock* s = payload_of<PySemLock>(o)) return s;
    return new_downcast_type_error(vm, semlock_class(), o);
}

// Reads an int argument as 32 bits signed. Objects of another type are refused rather than
// converted, so a float such as 1.0 is a type error here.
CallResult<int32_t> i32_of(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// The name handed to the C library: "/" in front unless already there.
CallResult<std::string> system_name(VirtualMachine& vm, ObjectHeader* name) {
    if (!is_str(name)) return new_downcast_type_error(vm, vm.ctx->str_type, name);
    std::string text(as_wtf8(name));
    // The C functions stop at the first NUL, so a name with one inside would silently address a
    // different, shorter name.
    if (text.find('\0') != std::string::npos) return new_embedded_null_error(vm);
    // "mp-1" becomes "/mp-1" and "/mp-1" stays as it is, so both spellings reach the same
    // semaphore. An empty name becomes "/", and the system call decides what to do with it.
    if (text.empty() || text[0] != '/') text.insert(text.begin(), '/');
    return text;
}

// Shared by the timeout failures: a clock that can't be read, a timeout that is NaN or infinite,
// and one with too many seconds all raise OSError with this text.
PyErr no_clock_error(VirtualMachine& vm) { return new_exception_msg(vm, vm.ctx->exc_OSError, "gettimeofday failed"); }

// The absolute monotonic deadline `secs` (finite, >= 0) from now, computed in
// 64 bits and saturated at the largest time_t.
CallResult<timespec> monotonic_deadline(VirtualMachine& vm, double secs) {
    double whole = std::floor(secs);
    // Bounds the whole seconds before they are cast to an integer. The test is on the floor, so
    // 2147483647.9 passes and 2147483648.0 is refused.
    if (whole > 2147483647.0) return no_clock_error(vm);
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return no_clock_error(vm);
    // The fraction is rounded to the nearest nanosecond. A fraction very close to 1 can round up
    // to 1000000000, which the carry below turns into a full second.
    int64_t ns = static_cast<int64_t>((secs - whole) * 1e9 + 0.5);
    int64_t sec = static_cast<int64_t>(now.tv_sec) + static_cast<int64_t>(whole);
    ns += now.tv_nsec;
    // Carries whole seconds out of the nanoseconds, since a timespec must keep tv_nsec below
    // 1000000000. With now at 100 s and 700000000 ns, a timeout of 2.5 gives 102 s and 1200000000
    // ns, which becomes 103 s and 200000000 ns.
    sec += ns / 1000000000;
    ns %= 1000000000;
    constexpr int64_t kMaxT = static_cast<int64_t>(std::numeric_limits<time_t>::max());
    timespec at{};
    // Can hold only where time_t is narrower than 64 bits: there the sum of the current time and
    // the timeout may pass its largest value, and the latest representable moment is used instead
    // of a wrapped one.
    if (sec > kMaxT) {
        at.tv_sec = static_cast<time_t>(kMaxT);
        at.tv_nsec = 999999999;
    } else {
        at.tv_sec = static_cast<time_t>(sec);
        at.tv_nsec = static_cast<long>(ns);
    }
    return at;
}

// One blocking wait, detached from the interpreter: 0, or the errno.
int wait_detached(sem_t* h, const std::optional<timespec>& deadline) {
    quiescent_detach();
    // With a deadline the wait ends at an absolute moment; without one it lasts until the
    // semaphore is taken or a signal interrupts it.
    int rc = deadline ? ::sem_clockwait(h, CLOCK_MONOTONIC, &*deadline) : ::sem_wait(h);
    // errno is read before attaching again, because work done while attaching could overwrite it.
    int err = rc == 0 ? 0 : errno;
    quiescent_attach();
    return err;
}

// Records a semaphore unit just taken from the system. The caller must hold crit, so that others
// holding crit see the count and the owner change together. The nested acquire of a recursive
// mutex doesn't come here: its owner is already recorded.
void note_acquired(PySemLock& s) {
    s.count.fetch_add(1, std::memory_order_relaxed);
    s.last_tid.exchange(this_thread(), std::memory_order_acq_rel);
}

// Takes the lock in up to three stages: a nested acquire by the owner, a non-blocking attempt,
// then a blocking wait. True means acquired and counted, false means busy or timed out, and an
// error leaves the semaphore untaken by this call. The timeout is converted before the first
// attempt, so a bad value raises even when the lock is free or block is false.
CallResult<bool> acquire_lock(VirtualMachine& vm, PySemLock& s, bool block, ObjectHeader* timeout_obj) {
    // A recursive mutex this thread already holds: one level deeper. Only
    // the owner changes the count while it holds the lock, so the test
    // stays true once crit is dropped for the timeout conversion below
    // (which may run Python code).
    if (s.kind == kRecursiveMutex) {
        // Reads the owner and the count as a pair. Nesting raises the count alone: after three
        // acquires by one thread the count is 3 while the semaphore has gone down by one, and
        // release_lock undoes this level by level.
        std::lock_guard<RawMutex> g(s.crit);
        if (s.count.load(std::memory_order_relaxed) >= 1 &&
            s.last_tid.load(std::memory_order_acquire) == this_thread()) {
            s.count.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
    // Left empty for a missing or None timeout, which makes the wait below unlimited.
    std::optional<timespec> deadline;
    if (timeout_obj && timeout_obj != vm.ctx->none_value) {
        DZ_TRY(OwnedRef f, to_float_object(vm, timeout_obj));
        DZ_TRY(double secs, object_as_double(vm, f.get()));
        // Refused here because monotonic_deadline needs a finite number.
        if (std::isnan(secs) || std::isinf(secs)) return no_clock_error(vm);
        // A negative timeout counts as zero: a free lock is still taken, and a busy one times out
        // at once.
        if (secs < 0) secs = 0.0;
        // Fixed once, before the first attempt, so time spent in signal handlers or repeated waits
        // counts against the timeout.
        DZ_TRY(timespec at, monotonic_deadline(vm, secs));
        deadline = at;
    }
    // The first attempt, which never blocks, under crit.
    for (;;) {
        s.crit.lock();
        // Taking the semaphore and recording it happen under one hold of crit, so a release or a
        // count query in this process can't fall between the two.
        if (::sem_trywait(s.handle) == 0) {
            note_acquired(s);
            s.crit.unlock();
            return true;
        }
        // Saved before crit is unlocked, since the unlock could change errno.
        int err = errno;
        s.crit.unlock();
        // EAGAIN means the semaphore is at zero; this is the way on to the blocking part.
        if (err == EAGAIN) break;
        if (err != EINTR) return os_error_from_errno(vm, err);
        // An interrupted attempt runs the pending handlers with crit free. If one raises, the
        // acquire ends with that exception and nothing taken; otherwise the attempt is repeated.
        DZ_CHECK(check_signals(vm));
    }
    if (!block) return false;
    for (;;) {
        // A repeat after a signal passes the same absolute deadline, so a 5-second timeout
        // interrupted after 3 seconds waits for just the 2 that are left.
        int err = wait_detached(s.handle, deadline);
        if (err == 0) break;
        // A time-out is an ordinary false result, not an exception.
        if (err == ETIMEDOUT) return false;
        if (err != EINTR) return os_error_from_errno(vm, err);
        DZ_CHECK(check_signals(vm));
    }
    // The unit is already ours here, but crit could not be held during the wait, so the record is
    // written as a second step. No signal handlers are run in between.
    s.crit.lock();
    note_acquired(s);
    s.crit.unlock();
    return true;
}

// Gives back one level. A semaphore may be released by a thread that didn't acquire it, and its
// count can go below zero that way; a recursive mutex accepts a release from its owner alone. On
// an error the count stays as it was.
VoidResult release_lock(VirtualMachine& vm, PySemLock& s) {
    std::lock_guard<RawMutex> g(s.crit);
    if (s.kind == kSemaphore) {
        int value = 0;
        if (::sem_getvalue(s.handle, &value) != 0) return os_error_from_errno(vm, errno);
        // The ceiling is compared with the system's value, which includes acquires and releases by
        // other processes. With maxvalue 1, a release while the value is already 1 is refused; at
        // value 0 it goes through.
        if (value >= s.maxvalue) return new_value_error(vm, "semaphore or lock released too many times");
    } else {
        int32_t c = s.count.load(std::memory_order_relaxed);
        // Both tests are needed: last_tid keeps its old value after the final release, so a
        // matching thread with a count of zero no longer owns the lock.
        if (c <= 0 || s.last_tid.load(std::memory_order_acquire) != this_thread())
            return new_exception_msg(vm, vm.ctx->exc_AssertionError,
                                     "attempt to release recursive lock not owned by thread");
        // An inner level: going from 3 to 2 or from 2 to 1 leaves the semaphore alone, so other
        // threads and processes stay locked out until the outermost release.
        if (c > 1) {
            s.count.fetch_sub(1, std::memory_order_relaxed);
            return {};
        }
    }
    // Posted before the count goes down, so a failed post leaves the object still marked as held.
    // A waiter in this process that wakes at once must take crit to record itself, so its entry
    // comes after the decrement below.
    if (::sem_post(s.handle) != 0) return os_error_from_errno(vm, errno);
    s.count.fetch_sub(1, std::memory_order_relaxed);
    return {};
}

// Wraps an open handle in a new object of cls, which takes over closing it. Count and owner start
// at zero whatever the semaphore's value, because nothing has been acquired through this object
// yet.
ObjResult make_semlock(VirtualMachine& vm, ObjectHeader* cls, sem_t* h, int32_t kind, int32_t maxvalue,
                       std::optional<std::string> name) {
    // Subclasses may give their instances an attribute dict, which has to be supplied at
    // allocation.
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PySemLock>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    PySemLock* s = payload_unchecked<PySemLock>(obj.get());
    s->handle = h;
    s->kind = kind;
    s->maxvalue = maxvalue;
    s->name = std::move(name);
    // The payload holds no references, so tracking matters only where the instance has a dict or
    // its class is a heap type. It comes last, once the fields are filled.
    if (with_dict || type_payload(cls)->is_heap()) gc_track(obj.get());
    return obj;
}

// ---- class slots and methods ----------------------------------------------------------

ObjResult semlock_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Creates a new semaphore from five positional arguments: kind, value, maxvalue, name, unlink.
    // The arguments are checked before sem_open, so a bad one leaves no semaphore behind in the
    // system.
    if (!args.kwargs.empty()) return new_type_error(vm, "SemLock() takes no keyword arguments");
    ArgBinder b(vm, args, CallDescription("SemLock"), 5, 5);
    OwnedRef kind_o = b.required(), value_o = b.required(), max_o = b.required(), name_o = b.required(),
             unlink_o = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, semlock_class()));
    DZ_TRY(int32_t kind, i32_of(vm, kind_o.get()));
    DZ_TRY(int32_t value, i32_of(vm, value_o.get()));
    DZ_TRY(int32_t maxvalue, i32_of(vm, max_o.get()));
    if (!is_str(name_o.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name_o.get());
    if (!object_is_instance_of_type(unlink_o.get(), vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, unlink_o.get());
    bool unlink = !int_value(unlink_o.get()).is_zero();
    if (kind != kRecursiveMutex && kind != kSemaphore) return new_value_error(vm, "unrecognized kind");
    // Keeps 0 <= value <= maxvalue, which also makes the cast to unsigned below exact. A value
    // equal to maxvalue is allowed: 1 and 1 describe a free lock.
    if (value < 0 || maxvalue < value) return new_value_error(vm, "invalid value");
    DZ_TRY(std::string sys_name, system_name(vm, name_o.get()));
    // O_EXCL makes an existing name an error instead of joining someone else's semaphore, whose
    // value would differ from the one asked for. Mode 0600 limits access to the same user.
    sem_t* h = ::sem_open(sys_name.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(value));
    if (h == SEM_FAILED) return os_error_from_errno(vm, errno);
    std::optional<std::string> kept;
    // Unlinking removes the name at once, while the open handle goes on working until it is
    // closed. Other processes can then no longer open it by name, so no name is kept and the name
    // property gives None.
    if (unlink) {
        if (::sem_unlink(sys_name.c_str()) != 0) {
            // Saved because sem_close may overwrite errno before the error is built.
            int err = errno;
            ::sem_close(h);
            return os_error_from_errno(vm, err);
        }
    } else {
        // Keeps the spelling the program used, without an added slash; sl_rebuild applies the
        // slash rule again when it opens the name.
        kept = std::string(as_wtf8(name_o.get()));
    }
    return make_semlock(vm, cls, h, kind, maxvalue, std::move(kept));
}

// Binds block and timeout by hand, then passes them to acquire_lock. With neither given it blocks
// without limit.
ObjResult sl_acquire(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    OwnedRef self = args.args.take_front();
    if (!self) return new_type_error(vm, "descriptor 'acquire' of '_multiprocessing.SemLock' object needs an argument");
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    OwnedRef block_o = args.kwargs.take(std::string_view("block"));
    OwnedRef timeout_o = args.kwargs.take(std::string_view("timeout"));
    OwnedRef first = args.args.take_front();
    OwnedRef second = args.args.take_front();
    // Keywords come first and positional arguments fill what they left open: acquire(False)
    // doesn't wait, and acquire(True, 2.5) waits up to 2.5 seconds.
    if (!block_o) block_o = std::move(first);
    if (!timeout_o) timeout_o = std::move(second);
    bool block = true;
    if (block_o) {
        // True and False are recognized by identity; other objects go through their truth test,
        // which may run Python code and raise.
        if (block_o.get() == vm.ctx->true_value) {
            block = true;
        } else if (block_o.get() == vm.ctx->false_value) {
            block = false;
        } else {
            DZ_TRY(bool v, object_is_true(vm, block_o.get()));
            block = v;
        }
    }
    DZ_TRY(bool got, acquire_lock(vm, *s, block, timeout_o.get()));
    return bool_object(vm, got);
}

ObjResult sl_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    DZ_CHECK(release_lock(vm, *s));
    return none_object(vm);
}

// Entering a with block is an acquire that waits without a deadline, so it ends with the lock
// taken or with an exception from a signal handler or the system.
ObjResult sl_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    DZ_TRY(bool got, acquire_lock(vm, *s, true, nullptr));
    return bool_object(vm, got);
}

// The exception details passed on leaving a with block are not looked at. Returning None lets an
// exception from the block carry on.
ObjResult sl_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    OwnedRef self = args.args.take_front();
    if (!self) return new_type_error(vm, "descriptor '__exit__' of '_multiprocessing.SemLock' object needs an argument");
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    DZ_CHECK(release_lock(vm, *s));
    return none_object(vm);
}

// Makes a second object for an existing semaphore, usually in another process. It is a class
// method, so the class arrives as the first argument and a subclass gets an instance of itself.
ObjResult sl_rebuild(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 5, 5);
    OwnedRef cls = b.required(), handle_o = b.required(), kind_o = b.required(), max_o = b.required(),
             name_o = b.required();
    DZ_CHECK(b.finish());
    if (!object_is_instance_of_type(handle_o.get(), vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, handle_o.get());
    DZ_TRY(int32_t kind, i32_of(vm, kind_o.get()));
    DZ_TRY(int32_t maxvalue, i32_of(vm, max_o.get()));
    // None is what the name property gives after unlinking at creation; without a name there is
    // nothing to open.
    if (name_o.get() == vm.ctx->none_value) return new_value_error(vm, "cannot rebuild SemLock without name");
    DZ_TRY(std::string sys_name, system_name(vm, name_o.get()));
    DZ_CHECK(check_instance_class(vm, cls.get(), semlock_class()));
    // Without O_CREAT a missing name is an error, not a fresh semaphore. The current value is left
    // as it is, so a lock held elsewhere is still held.
    sem_t* h = ::sem_open(sys_name.c_str(), 0);
    if (h == SEM_FAILED) return os_error_from_errno(vm, errno);
    return make_semlock(vm, cls.get(), h, kind, maxvalue, std::string(as_wtf8(name_o.get())));
}

// A forked child starts with a copy of the parent's count and owner although it acquired nothing
// itself. Clearing both makes the child a non-owner; the shared semaphore is not touched.
ObjResult sl_after_fork(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    std::lock_guard<RawMutex> g(s->crit);
    s->count.store(0, std::memory_order_relaxed);
    s->last_tid.store(0, std::memory_order_release);
    return none_object(vm);
}

// Refuses pickling with a TypeError, whatever the object's kind or name.
ObjResult sl_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return new_type_error(vm, "cannot pickle 'SemLock' object");
}

ObjResult sl_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    int32_t c;
    {
        // The inner block frees crit before the int object is created.
        std::lock_guard<RawMutex> g(s->crit);
        c = s->count.load(std::memory_order_relaxed);
    }
    return new_int_i64(c);
}

ObjResult sl_is_mine(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    // The count has to be tested too, because the last release leaves last_tid pointing at the
    // thread that held the lock.
    bool mine = s->count.load(std::memory_order_acquire) > 0 &&
                s->last_tid.load(std::memory_order_acquire) == this_thread();
    return bool_object(vm, mine);
}

// Common part of _get_value and _is_zero. The number comes from the system, so it reflects other
// processes and may be out of date by the time the caller sees it.
CallResult<int> current_value(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySemLock * s, semlock_self(vm, self.get()));
    int value = 0;
    if (::sem_getvalue(s->handle, &value) != 0) return os_error_from_errno(vm, errno);
    // POSIX lets a system report waiting threads as a negative value; a reading of -2 is returned
    // as 0.
    return value < 0 ? 0 : value;
}

ObjResult sl_get_value(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int v, current_value(vm, args, d));
    return new_int_i64(v);
}

ObjResult sl_is_zero(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int v, current_value(vm, args, d));
    return bool_object(vm, v == 0);
}

ObjResult get_handle(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PySemLock * s, semlock_self(vm, self));
    // The address's low 32 bits, read as a signed number.
    auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->handle));
    // An address ending in 0x80001000 therefore comes out as -2147479552. The number labels the
    // handle and can't be turned back into the pointer on a 64-bit system.
    return new_int_i64(static_cast<int32_t>(low));
}
ObjResult get_kind(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PySemLock * s, semlock_self(vm, self));
    return new_int_i64(s->kind);
}
ObjResult get_maxvalue(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PySemLock * s, semlock_self(vm, self));
    return new_int_i64(s->maxvalue);
}
// The name as the program gave it, or None when the semaphore was unlinked at creation.
ObjResult get_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PySemLock * s, semlock_self(vm, self));
    if (!s->name) return none_object(vm);
    return new_str(*s->name);
}

const PyMethodDef kSemLockMethods[] = {
    {"acquire", &sl_acquire, kFastKw, "acquire($self, *args, **kwargs)\n--\n\nAcquire the semaphore/lock."},
    {"release", &sl_release, kNoArgs, "release($self, /)\n--\n\nRelease the semaphore/lock."},
    {"__enter__", &sl_enter, kNoArgs, "__enter__($self, /)\n--\n\nEnter the semaphore/lock (context manager)."},
    {"__exit__", &sl_exit, kFastKw,
     "__exit__($self, *args, **kwargs)\n--\n\nExit the semaphore/lock (context manager)."},
    {"_rebuild", &sl_rebuild, methflags::FASTCALL | methflags::CLASS,
     "_rebuild($type, handle, kind, maxvalue, name, /)\n--\n\nRebuild a SemLock from pickled state."},
    {"_after_fork", &sl_after_fork, kNoArgs,
     "_after_fork($self, /)\n--\n\nRezero the net acquisition count after fork()."},
    {"__reduce__", &sl_reduce, kNoArgs,
     "__reduce__($self, /)\n--\n\nSemLock objects cannot be pickled directly.\n"
     "Use multiprocessing.synchronize.SemLock wrapper which handles pickling."},
    {"_count", &sl_count, kNoArgs,
     "_count($self, /)\n--\n\nNum of `acquire()`s minus num of `release()`s for this process."},
    {"_is_mine", &sl_is_mine, kNoArgs, "_is_mine($self, /)\n--\n\nWhether the lock is owned by this thread."},
    {"_get_value", &sl_get_value, kNoArgs, "_get_value($self, /)\n--\n\nGet the value of the semaphore."},
    {"_is_zero", &sl_is_zero, kNoArgs, "_is_zero($self, /)\n--\n\nReturn whether semaphore has value zero."},
};

// The largest value offered to programs as SEM_VALUE_MAX, kept within the 32 bits that the
// constructor reads for maxvalue.
int64_t sem_value_max() {
    long v = ::sysconf(_SC_SEM_VALUE_MAX);
    // sysconf gives -1 when it has no fixed limit to report or fails; that and larger limits
    // become 2147483647.
    if (v < 0 || static_cast<int64_t>(v) >= 2147483647) return 2147483647;
    return v;
}

// Builds the type object. Called through semlock_class, which keeps the result, so the properties
// and constants are set up a single time.
ObjectHeader* make_semlock_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_multiprocessing.SemLock";
    rec.doc = "Semaphore/Mutex type";
    // BASETYPE lets programs subclass it, which is why the constructors carry cls through to
    // make_semlock instead of assuming this class.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PySemLock);
    rec.tp_new = &semlock_new;
    rec.methods = kSemLockMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kSemLockMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "handle", &get_handle);
    add_property(cls, "kind", &get_kind);
    add_property(cls, "maxvalue", &get_maxvalue);
    add_property(cls, "name", &get_name);
    type_set_attr(cls, intern_str("RECURSIVE_MUTEX"), new_int_i64(kRecursiveMutex));
    type_set_attr(cls, intern_str("SEMAPHORE"), new_int_i64(kSemaphore));
    type_set_attr(cls, intern_str("SEM_VALUE_MAX"), new_int_i64(sem_value_max()));
    finish_type_init(cls, "_multiprocessing");
    return cls;
}

// Removes a name from the system; processes that already opened the semaphore keep using it. The
// slash rule is the one used at creation, so the name property's text can be passed straight in.
ObjResult mp_sem_unlink(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, module_one_arg(vm, args, d));
    DZ_TRY(std::string sys_name, system_name(vm, name.get()));
    if (::sem_unlink(sys_name.c_str()) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

const PyMethodDef kMultiprocessingMethods[] = {
    {"sem_unlink", &mp_sem_unlink, methflags::FASTCALL,
     "sem_unlink(name, /)\n--\n\nFunction to unlink semaphore names."},
};

// Fills a new module object with the class and the flags dict, which tells programs that opening
// and timed waiting are supported. The chain stops at the first step that fails, and that ends the
// process instead of leaving a half-filled module.
VoidResult multiprocessing_exec(VirtualMachine& vm, ObjectHeader* module) {
    OwnedRef flags = new_dict_object();
    if (set_attr(vm, module, intern_str("SemLock"), semlock_class()).is_err() ||
        dict_set_str_item(vm, flags.get(), "HAVE_SEM_OPEN", new_int_i64(1).get()).is_err() ||
        dict_set_str_item(vm, flags.get(), "HAVE_SEM_TIMEDWAIT", new_int_i64(1).get()).is_err() ||
        set_attr(vm, module, intern_str("flags"), flags.get()).is_err())
        fatal_fault("_multiprocessing: the module could not be set up");
    return {};
}

}  // namespace

// The static is initialized on the first call, once even if several threads arrive together; later
// calls return the same class, which the type checks rely on.
ObjectHeader* semlock_class() {
    static ObjectHeader* const cls = make_semlock_class();
    return cls;
}

const PyModuleDef kMultiprocessingModuleDef = {"_multiprocessing", kMultiprocessingMethods,
                                               static_cast<uint32_t>(std::size(kMultiprocessingMethods)),
                                               nullptr, nullptr, &multiprocessing_exec};

}  // namespace dz
