// select.epoll: one Linux epoll instance.
//
// The descriptor sits under a one-byte mutex together with a count of the
// calls that are using it. A call takes the descriptor (and a use) under the
// mutex and releases the mutex before it reaches the system; close() swaps
// the descriptor out under the mutex and never waits: when calls are still
// using it, the last of them closes it. So a close() from another thread
// neither blocks behind a poll() without a time limit (which would also hold
// up a stop of the world) nor frees the descriptor number while a system
// call still names it.
#include <sys/epoll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/select/select_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// Implements the Python class select.epoll over epoll_create1, epoll_ctl and epoll_wait. A method
// binds and converts its arguments, gets the payload through epoll_self and, if it needs the
// descriptor, holds an EpollUse while it works. The use comes after the conversions because those
// may run Python code that closes the same object. A closed descriptor still in use moves from
// epoll_fd to orphan_fd, and the last EpollUse to end takes it from there.
struct PyEpoll {
    static const ObjectVTable vtable;
    RawMutex mu;
    int32_t epoll_fd = -1;   // under mu; -1: closed
    int32_t users = 0;       // under mu: calls using the descriptor now
    int32_t orphan_fd = -1;  // under mu: closed by close() while in use

    PyEpoll() = default;
    // A copy would own the same descriptor, and it would be closed twice.
    PyEpoll(const PyEpoll&) = delete;
    // Releases what an object still holds when it dies without close(). The two fields do not name
    // the same open descriptor, since ep_close moves the number from one to the other.
    ~PyEpoll() {
        if (epoll_fd >= 0) ::close(epoll_fd);
        if (orphan_fd >= 0) ::close(orphan_fd);
    }
};

DZ_DEFINE_PAYLOAD(PyEpoll, nullptr, nullptr);

namespace {

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;

// Returns a borrowed pointer into o, so the caller must keep its reference to o while using it.
// Subclass instances pass the class test too.
CallResult<PyEpoll*> epoll_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, epoll_class()))
        if (PyEpoll* e = payload_of<PyEpoll>(o)) return e;
    return new_downcast_type_error(vm, epoll_class(), o);
}

// For the event buffer of ep_poll, which comes from malloc and so must be released with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

PyErr closed_error(VirtualMachine& vm) { return new_value_error(vm, "I/O operation on closed epoll object"); }

// One use of the descriptor: the open check on entry, the release (and the
// deferred close) on exit.
class EpollUse {
public:
    explicit EpollUse(PyEpoll* e) : e_(e) {
        // Reading the descriptor and counting the use are one locked step: a close() either sees
        // this use in the count or came first and left -1 here.
        e_->mu.lock();
        fd_ = e_->epoll_fd;
        if (fd_ >= 0) ++e_->users;
        e_->mu.unlock();
    }
    ~EpollUse() {
        // A use that found the object closed was never counted, so it must not lower the count.
        if (fd_ < 0) return;
        int32_t orphan = -1;
        e_->mu.lock();
        // With two polls running, close() moves descriptor 7 to orphan_fd. The first poll to end
        // lowers users to 1 and leaves it there; the second reaches 0 and closes 7.
        if (--e_->users == 0 && e_->orphan_fd >= 0) {
            orphan = e_->orphan_fd;
            e_->orphan_fd = -1;
        }
        e_->mu.unlock();
        // Done after the unlock, so the mutex is not held across a system call.
        if (orphan >= 0) ::close(orphan);
    }
    // A copied use would lower the count twice for one increase.
    EpollUse(const EpollUse&) = delete;
    EpollUse& operator=(const EpollUse&) = delete;
    bool open() const { return fd_ >= 0; }
    int32_t fd() const { return fd_; }

private:
    // Borrowed: the calling method holds a reference to the object for longer than the use lasts.
    PyEpoll* e_;
    int32_t fd_ = -1;
};

// Takes over fd: it belongs to the new object on success and is closed here when the class check
// fails, so callers must not close it themselves.
ObjResult make_epoll(VirtualMachine& vm, ObjectHeader* cls, int fd) {
    VoidResult ok = check_instance_class(vm, cls, epoll_class());
    if (ok.is_err()) {
        ::close(fd);
        return ok.take_err();
    }
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef obj = alloc_emplace<PyEpoll>(OwnedRef::borrow(cls), std::move(dict));
    // Stored before the object is tracked or returned, while nothing else can reach it with its
    // descriptor still at -1.
    payload_unchecked<PyEpoll>(obj.get())->epoll_fd = fd;
    if (track) gc_track(obj.get());
    return obj;
}

ObjResult epoll_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("epoll"), 0, 2);
    OwnedRef sizehint_o = b.pos_or_kw("sizehint");
    OwnedRef flags_o = b.pos_or_kw("flags");
    int32_t sizehint = -1, flags = 0;
    if (sizehint_o) {
        CallResult<int32_t> r = select_i32_arg(vm, sizehint_o.get());
        // The error goes to the binder instead of being returned at once, and comes out through
        // b.finish().
        if (r.is_err()) b.raise(r.take_err());
        else sizehint = r.value();
    }
    if (flags_o) {
        CallResult<int32_t> r = select_i32_arg(vm, flags_o.get());
        if (r.is_err()) b.raise(r.take_err());
        else flags = r.value();
    }
    DZ_CHECK(b.finish());
    // Accepts -1 and positive values. The hint is only checked, as epoll_create1 takes no size.
    if (sizehint == 0 || sizehint < -1) return new_value_error(vm, "negative sizehint");
    // Only 0 and EPOLL_CLOEXEC pass, and the descriptor is made close-on-exec in both cases.
    if ((uint32_t(flags) & ~uint32_t(EPOLL_CLOEXEC)) != 0)
        return new_exception_msg(vm, vm.ctx->exc_OSError, "invalid flags");
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return os_error_from_errno(vm, errno);
    return make_epoll(vm, cls, fd);
}

// ---- methods -----------------------------------------------------------------------------

ObjResult ep_close(VirtualMachine& vm, PyEpoll* e) {
    e->mu.lock();
    int32_t fd = e->epoll_fd;
    // Later calls now find the object closed. A second close() reads -1 here, skips both branches
    // below and returns None without an error.
    e->epoll_fd = -1;
    if (fd >= 0 && e->users > 0) {
        // A running call still names it: the last one closes it.
        e->orphan_fd = fd;
        // Keeps this call from closing the descriptor, which now belongs to orphan_fd.
        fd = -1;
    }
    e->mu.unlock();
    // An error from closing is reported only on this direct path; the deferred close in ~EpollUse
    // drops its result.
    if (fd >= 0 && ::close(fd) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

ObjResult ep_close_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    return ep_close(vm, e);
}

ObjResult ep_closed_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyEpoll * e, epoll_self(vm, o));
    e->mu.lock();
    // A descriptor waiting in orphan_fd already counts as closed.
    bool closed = e->epoll_fd < 0;
    e->mu.unlock();
    return bool_object(vm, closed);
}

ObjResult ep_fileno(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    EpollUse use(e);
    if (!use.open()) return closed_error(vm);
    return new_int_i32(use.fd());
}

ObjResult ep_fromfd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // This is a class method, so the first argument is the class, and a subclass gets an instance
    // of its own type.
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(int32_t fd, select_i32_arg(vm, bound.second.get()));
    // Refused here because -1 is the closed mark in epoll_fd, and the new object would be closed
    // from the start.
    if (fd == -1) return os_error_from_errno(vm, EBADF);
    return make_epoll(vm, bound.first.get(), fd);
}

// The event mask of register/modify: an int instance that fits 32 unsigned bits.
CallResult<uint32_t> eventmask_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    bool fits = int_to_i64(o, v);
    // v counts only when the int fits 64 bits; otherwise the sign of the big value decides. So -1
    // and -2^70 both give ValueError, while 2^32 and 2^70 both give OverflowError.
    if ((fits && v < 0) || (!fits && int_value(o).is_negative()))
        return new_value_error(vm, "can't convert negative number to unsigned");
    if (!fits || v > int64_t(UINT32_MAX)) return new_overflow_error(vm, "Python int too large to convert to type 'u32'");
    return uint32_t(v);
}

ObjResult ep_control(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, int op) {
    bool mask_required = op == EPOLL_CTL_MOD;
    // The counts include self: modify needs both fd and mask, while register may leave the mask
    // out and gets the default below.
    ArgBinder b(vm, args, d, mask_required ? 3 : 2, 3);
    OwnedRef self = b.required();
    OwnedRef fd_o = b.required();
    OwnedRef mask_o = mask_required ? b.required() : b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    DZ_TRY(int32_t fd, fd_from_object(vm, fd_o.get()));
    uint32_t mask = EPOLLIN | EPOLLPRI | EPOLLOUT;
    if (mask_o) {
        DZ_TRY(mask, eventmask_arg(vm, mask_o.get()));
    }
    EpollUse use(e);
    if (!use.open()) return closed_error(vm);
    struct epoll_event ev = {};
    ev.events = mask;
    // data is a union, so clearing all 64 bits first leaves no stray bytes beside the 32-bit fd.
    // The kernel hands data back unchanged, and that is where ep_poll reads the descriptor from.
    ev.data.u64 = 0;
    ev.data.fd = fd;
    if (::epoll_ctl(use.fd(), op, fd, &ev) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

ObjResult ep_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return ep_control(vm, args, d, EPOLL_CTL_ADD);
}
ObjResult ep_modify(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return ep_control(vm, args, d, EPOLL_CTL_MOD);
}

ObjResult ep_unregister(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PyEpoll * e, epoll_self(vm, bound.first.get()));
    DZ_TRY(int32_t fd, fd_from_object(vm, bound.second.get()));
    EpollUse use(e);
    if (!use.open()) return closed_error(vm);
    if (::epoll_ctl(use.fd(), EPOLL_CTL_DEL, fd, nullptr) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

// Whole milliseconds for the wait, a fraction counting as a whole one; a
// wait longer than the largest count is made in steps (the caller loops to
// the deadline).
int wait_millis(int64_t remaining_ns) {
    if (remaining_ns <= 0) return 0;
    // Rounding up keeps a wait from ending early: 1 ns becomes 1 ms and 1,000,001 ns become 2 ms.
    // Rounding down would turn the last fraction into a zero wait.
    int64_t ms = remaining_ns / 1000000 + (remaining_ns % 1000000 != 0 ? 1 : 0);
    // INT_MAX milliseconds are just under 25 days.
    return ms > INT_MAX ? INT_MAX : int(ms);
}

ObjResult ep_poll(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef timeout_o = b.pos_or_kw("timeout");
    OwnedRef maxevents_o = b.pos_or_kw("maxevents");
    WaitTimeout timeout;
    int32_t maxevents = -1;
    {
        CallResult<WaitTimeout> r = wait_timeout_arg(vm, timeout_o.get(), false);
        if (r.is_err()) b.raise(r.take_err());
        else timeout = r.value();
    }
    if (maxevents_o) {
        CallResult<int32_t> r = select_i32_arg(vm, maxevents_o.get());
        if (r.is_err()) b.raise(r.take_err());
        else maxevents = r.value();
    }
    DZ_CHECK(b.finish());
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    int64_t deadline = 0;
    if (timeout.limited) {
        // Fixed once before the loop, so an interrupted wait goes on with the time left instead of
        // starting over.
        DZ_TRY(deadline, wait_deadline_ns(vm, timeout));
    }
    // -1 stands for the default of 1023 events; 0 and other negative values are errors.
    if (maxevents == -1) maxevents = 1023;
    else if (maxevents < 1)
        return new_value_error(vm, fmt::format("maxevents must be greater than 0, got {}", maxevents));
    // Reserved, not touched: the kernel writes at most n records.
    if (size_t(maxevents) > SIZE_MAX / sizeof(struct epoll_event)) return new_memory_error(vm);
    std::unique_ptr<struct epoll_event, FreeDeleter> events(
        static_cast<struct epoll_event*>(std::malloc(size_t(maxevents) * sizeof(struct epoll_event))));
    if (!events) return new_memory_error(vm);
    // One use spans all turns of the loop, so a retry after a signal keeps its descriptor even if
    // the handler called close().
    EpollUse use(e);
    if (!use.open()) return closed_error(vm);
    // May already be negative for a spent deadline. wait_millis makes that 0, so epoll_wait still
    // runs once and collects events that are ready.
    int64_t remaining = timeout.limited ? deadline - monotonic_now_ns() : 0;
    int n;
    for (;;) {
        int ms = timeout.limited ? wait_millis(remaining) : -1;
        // Detached, the thread does not hold up a stop of the world while it waits. No Python
        // object may be touched before quiescent_attach.
        quiescent_detach();
        n = ::epoll_wait(use.fd(), events.get(), maxevents, ms);
        // Saved at once, because quiescent_attach may change errno.
        int err = errno;
        quiescent_attach();
        if (n >= 0) {
            if (n == 0 && timeout.limited) {
                // A step of a wait longer than one call can make.
                remaining = deadline - monotonic_now_ns();
                // Only a wait cut down to INT_MAX goes round again; a shorter one that found
                // nothing has used its time and gives an empty list.
                if (ms == INT_MAX && remaining > 0) continue;
            }
            break;
        }
        if (err != EINTR) return os_error_from_errno(vm, err);
        // After an interruption the Python signal handlers get their turn, and an exception from
        // one of them ends the poll.
        DZ_CHECK(check_signals(vm));
        if (timeout.limited) {
            remaining = deadline - monotonic_now_ns();
            if (remaining < 0) {
                // Replaces the -1 of the interrupted call, so the code below builds an empty list
                // instead of reserving a negative count.
                n = 0;
                break;
            }
        }
    }
    std::vector<OwnedRef> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        items.push_back(new_tuple_pair(new_int_i32(events.get()[i].data.fd), new_int_u32(events.get()[i].events)));
    return new_list_object(std::move(items));
}

ObjResult ep_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    // Serves only for the open check, so entering a with block on a closed object raises
    // ValueError.
    EpollUse use(e);
    if (!use.open()) return closed_error(vm);
    return self;
}

ObjResult ep_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Takes self and up to three exception details, which are ignored. The None from ep_close lets
    // an exception raised in the with block carry on.
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    (void)b.optional();
    (void)b.optional();
    (void)b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyEpoll * e, epoll_self(vm, self.get()));
    return ep_close(vm, e);
}

// poll alone is marked as taking keywords, to match its pos_or_kw bindings.
const PyMethodDef kEpollMethods[] = {
    {"close", &ep_close_method, kNoArgs,
     "close($self, /)\n--\n\n"},
    {"fileno", &ep_fileno, kNoArgs, "fileno($self, /)\n--\n\n"},
    {"fromfd", &ep_fromfd, methflags::O | methflags::CLASS,
     "fromfd($type, fd, /)\n--\n\n"},
    {"register", &ep_register, kFast,
     "register($self, fd, eventmask, /)\n--\n\n"},
    {"modify", &ep_modify, kFast, "modify($self, fd, eventmask, /)\n--\n\n"},
    {"unregister", &ep_unregister, kOne, "unregister($self, fd, /)\n--\n\n"},
    {"poll", &ep_poll, kFastKw, "poll($self, args, /)\n--\n\n"},
    {"__enter__", &ep_enter, kNoArgs, "__enter__($self, /)\n--\n\n"},
    {"__exit__", &ep_exit, kFast, "__exit__($self, exc_type, exc_value, exc_tb, /)\n--\n\n"},
};

constexpr const char kEpollDoc[] =
    "select.epoll(sizehint=-1, flags=0)\n\nReturns an epolling object\n\n"
    "sizehint must be a positive integer or -1 for the default size. The\n"
    "sizehint is used to optimize internal data structures. It doesn't limit\n"
    "the maximum number of monitored events.";

ObjectHeader* make_epoll_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "select.epoll";
    rec.doc = kEpollDoc;
    // BASETYPE allows Python subclasses, which is why make_epoll handles a dict and heap classes.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyEpoll);
    rec.tp_new = &epoll_new;
    rec.methods = kEpollMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kEpollMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // No setter is given, so closed can only be read.
    add_property(cls, "closed", &ep_closed_get, nullptr, "True if the epoll handler is closed");
    finish_type_init(cls, "select");
    return cls;
}

}  // namespace

ObjectHeader* epoll_class() {
    static ObjectHeader* const cls = make_epoll_class();
    return cls;
}

}  // namespace dz
