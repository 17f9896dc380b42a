// select.poll objects: a table of descriptors with their event masks, kept
// sorted by descriptor, and waits on it with the C library's poll().
//
// The table is guarded by a one-byte mutex held only to search, change or
// copy it; poll() waits on a copy, so registrations from other threads go on
// while it waits and take effect at the next call.
#include <poll.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/select/select_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/signals/signals.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// A select.poll object. pl_set, pl_unregister and pl_poll reach the table only through mu, and
// pl_poll takes it just long enough to copy fds. At most one record exists per descriptor, because
// registering a known one rewrites its mask.
struct PyPoll {
    static const ObjectVTable vtable;
    RawMutex mu;
    std::vector<struct pollfd> fds;  // under mu; ascending descriptors, revents 0
    // 1 while a pl_poll call is under way on this object, so a second caller can be refused. It is
    // separate from mu, which is free during the wait.
    std::atomic<uint8_t> poll_running{0};

    PyPoll() = default;
    PyPoll(const PyPoll&) = delete;
};

DZ_DEFINE_PAYLOAD(PyPoll, nullptr, nullptr);

namespace {

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;

ObjectHeader* poll_class();

CallResult<PyPoll*> poll_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, poll_class()))
        if (PyPoll* p = payload_of<PyPoll>(o)) return p;
    return new_downcast_type_error(vm, poll_class(), o);
}

// Takes a real int only and keeps 0 to 65535. The sign is tested before the size, so a huge
// negative int is a ValueError like -1, while 65536 or a huge positive int is an OverflowError.
CallResult<uint16_t> poll_mask_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_type_error(vm, "argument must be an integer");
    int64_t v = 0;
    bool fits = int_to_i64(o, v);
    if ((fits && v < 0) || (!fits && int_value(o).is_negative())) return new_value_error(vm, "negative event mask");
    if (!fits || v > 65535) return new_overflow_error(vm, "event mask value out of range");
    return uint16_t(v);
}

// Index of the first record whose descriptor is not below fd.
size_t lower_bound(const std::vector<struct pollfd>& v, int32_t fd) {
    // The search keeps every record before lo below fd and every record from hi on not below it.
    // With descriptors 3, 5, 9 and fd 6: mid 1 holds 5, so lo becomes 2; mid 2 holds 9, so hi
    // becomes 2 and the result is 2. A result equal to the size means no such record, so callers
    // test the index before they read it.
    size_t lo = 0, hi = v.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (v[mid].fd < fd) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Shared body of register and modify. Counting self, register takes two or three arguments and
// modify exactly three. All conversions come before the lock, so a bad argument leaves the table
// as it was.
ObjResult pl_set(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool is_modify) {
    ArgBinder b(vm, args, d, is_modify ? 3 : 2, 3);
    OwnedRef self = b.required();
    OwnedRef fd_o = b.required();
    OwnedRef mask_o = is_modify ? b.required() : b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyPoll * p, poll_self(vm, self.get()));
    DZ_TRY(int32_t fd, fd_from_object(vm, fd_o.get()));
    // The mask for a register call without one: 1 | 2 | 4, that is 7.
    uint16_t mask = POLLIN | POLLPRI | POLLOUT;
    if (mask_o) {
        DZ_TRY(mask, poll_mask_arg(vm, mask_o.get()));
    }
    bool found;
    {
        // The insertion may throw bad_alloc: the guard lets go of the lock.
        MutexGuard g(p->mu);
        size_t i = lower_bound(p->fds, fd);
        found = i < p->fds.size() && p->fds[i].fd == fd;
        if (found) {
            // The cast keeps the 16 bits, so mask 65535 is stored as -1; pl_poll undoes this for
            // revents by going through uint16_t.
            p->fds[i].events = short(mask);
        } else if (!is_modify) {
            struct pollfd rec = {};
            rec.fd = fd;
            rec.events = short(mask);
            // Inserting at the lower bound keeps the order that the binary search depends on: 5
            // goes into 3, 7 at index 1 and gives 3, 5, 7.
            p->fds.insert(p->fds.begin() + std::ptrdiff_t(i), rec);
        }
    }
    // Only modify insists on an existing record. The KeyError, which carries the descriptor, is
    // built after the guard has released the lock.
    if (!found && is_modify) return new_key_error(vm, new_int_i32(fd).get());
    return none_object(vm);
}

ObjResult pl_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return pl_set(vm, args, d, false);
}
ObjResult pl_modify(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return pl_set(vm, args, d, true);
}

ObjResult pl_unregister(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PyPoll * p, poll_self(vm, bound.first.get()));
    DZ_TRY(int32_t fd, fd_from_object(vm, bound.second.get()));
    bool found;
    {
        MutexGuard g(p->mu);
        size_t i = lower_bound(p->fds, fd);
        found = i < p->fds.size() && p->fds[i].fd == fd;
        // Erasing shifts the later records down and so keeps them sorted. A poll() already waiting
        // has its own copy and still reports this descriptor.
        if (found) p->fds.erase(p->fds.begin() + std::ptrdiff_t(i));
    }
    if (!found) return new_key_error(vm, new_int_i32(fd).get());
    return none_object(vm);
}

// A duration in nanoseconds rounded up to whole milliseconds.
CallResult<int> millis_arg(VirtualMachine& vm, uint64_t sec, uint32_t nsec) {
    // Bounds sec so that the multiplication below cannot wrap. The limit lets 2147484 through,
    // whose 2147484000 ms the exact check after it rejects; 2147483 s and 647000000 ns is the
    // longest wait accepted.
    if (sec > uint64_t(INT_MAX) / 1000 + 1) return new_overflow_error(vm, "value out of range");
    // Rounding up keeps a short wait from turning into none: 1 ns becomes 1 ms, and 1500000 ns
    // becomes 1 + 1 = 2 ms.
    uint64_t ms = sec * 1000 + nsec / 1000000 + (nsec % 1000000 != 0 ? 1 : 0);
    if (ms > uint64_t(INT_MAX)) return new_overflow_error(vm, "value out of range");
    return int(ms);
}

// Clears poll_running when one poll() call ends, however it ends.
class RunningFlag {
public:
    explicit RunningFlag(PyPoll* p) : p_(p) {}
    ~RunningFlag() { p_->poll_running.store(0, std::memory_order_release); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    PyPoll* p_;
};

ObjResult pl_poll(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef timeout_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyPoll * p, poll_self(vm, self.get()));
    DZ_TRY(WaitTimeout timeout, wait_timeout_arg(vm, timeout_o.get(), true));
    // A negative timeout makes the C library's poll() wait without limit, so -1 stays in place
    // when no limit was given.
    int ms = -1;
    int64_t deadline = 0;
    if (timeout.limited) {
        DZ_TRY(ms, millis_arg(vm, timeout.sec, timeout.nsec));
        DZ_TRY(deadline, wait_deadline_ns(vm, timeout));
    }
    // The exchange claims the object in one atomic step. RunningFlag must be made only after it
    // has returned 0; a refused caller that made one would clear the flag of the call still
    // running.
    if (p->poll_running.exchange(1, std::memory_order_acq_rel) != 0)
        return new_runtime_error(vm, "concurrent poll() invocation");
    RunningFlag running(p);
    std::vector<struct pollfd> copy;
    {
        MutexGuard g(p->mu);
        copy = p->fds;
    }
    // Each pass is one wait. The loop ends on a result, on an error or once the deadline has
    // passed; an interrupted wait runs the signal check and then goes on for the time left.
    for (;;) {
        quiescent_detach();
        int n = ::poll(copy.data(), nfds_t(copy.size()), ms);
        // errno is saved at once, since the calls that follow may overwrite it.
        int err = errno;
        quiescent_attach();
        if (n >= 0) break;
        if (err != EINTR) return os_error_from_errno(vm, err);
        DZ_CHECK(check_signals(vm));
        if (timeout.limited) {
            // The time left comes from the fixed deadline, so repeated signals cannot stretch the
            // wait. With 1500000001 ns left the next wait is 1501 ms; with exactly 0 left, poll()
            // looks once more without waiting.
            int64_t remaining = deadline - monotonic_now_ns();
            if (remaining < 0) break;
            DZ_TRY(ms, millis_arg(vm, uint64_t(remaining) / 1000000000u, uint32_t(uint64_t(remaining) % 1000000000u)));
        }
    }
    std::vector<OwnedRef> items;
    // Results come out in ascending descriptor order, as the copy is sorted. The uint16_t cast
    // stops a set top bit from being sign-extended into a large number.
    for (const struct pollfd& rec : copy)
        if (rec.revents != 0)
            items.push_back(new_tuple_pair(new_int_i32(rec.fd), new_int_u32(uint16_t(rec.revents))));
    return new_list_object(std::move(items));
}

const PyMethodDef kPollMethods[] = {
    {"register", &pl_register, kFast, nullptr},
    {"modify", &pl_modify, kFast, nullptr},
    {"unregister", &pl_unregister, kOne, nullptr},
    {"poll", &pl_poll, kFast, "poll($self, timeout, /)\n--\n\n"},
};

ObjectHeader* make_poll_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "select.poll";
    rec.doc =
        "Returns a polling object.\n\nThis object supports registering and unregistering file descriptors, and\n"
        "then polling them for I/O events.";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyPoll);
    rec.methods = kPollMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPollMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "select");
    return cls;
}

// The class is built on the first call and kept; initialization of a local static runs once even
// when several threads arrive together.
ObjectHeader* poll_class() {
    static ObjectHeader* const cls = make_poll_class();
    return cls;
}

}  // namespace

ObjResult new_poll_object(VirtualMachine& vm) {
    (void)vm;
    return alloc_emplace<PyPoll>(OwnedRef::borrow(poll_class()));
}

}  // namespace dz
