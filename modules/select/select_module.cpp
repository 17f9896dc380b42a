// The select module: select() over the C library's select, the poll()
// factory, the epoll class and the POLL and EPOLL constants.
#include <sys/epoll.h>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/select/select_internal.h"
#include "modules/select/select_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Limits both the number of items in a list and the descriptor values, since an fd_set has bits
// for 0 to 1023 only.
constexpr size_t kSetSize = FD_SETSIZE;  // 1024

// One of the three arguments of select(). items keeps the caller's objects with their descriptors,
// in order and with duplicates; set holds the descriptors to wait for and, after the wait, the
// ready ones.
struct SelectList {
    std::vector<std::pair<OwnedRef, int32_t>> items;
    fd_set set;
};

// One item: an int that fits 32 bits, or the int its class's fileno() gives.
CallResult<int32_t> select_item_fd(VirtualMachine& vm, ObjectHeader* item) {
    int64_t v = 0;
    // An int outside 32 bits is not refused here. It falls through to the fileno() lookup, and if
    // that finds nothing the TypeError below is raised.
    if (is_int(item) && int_to_i64(item, v) && v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, item, intern_str("fileno"), true));
    if (!m.callable) return new_type_error(vm, "select arg must be an int or object with a fileno() method");
    DZ_TRY(OwnedRef r, call_special_method(vm, m, nullptr, 0));
    return select_i32_arg(vm, r.get());
}

// Works in two passes: all items are first converted, and only then are ranges checked and bits
// set. So for [2000, "x"] the TypeError for "x" comes before the range error for 2000.
VoidResult fill_list(VirtualMachine& vm, ObjectHeader* seq, SelectList& out) {
    FD_ZERO(&out.set);
    auto add = [&](OwnedRef item) -> VoidResult {
        // Checked before the item is converted, so the 1025th item fails even if it repeats a
        // descriptor. This also ends the reading of an endless iterator.
        if (out.items.size() >= kSetSize) return new_value_error(vm, "too many file descriptors in select()");
        DZ_TRY(int32_t fd, select_item_fd(vm, item.get()));
        // The object is kept by an owning reference, because ready_list returns it later and an
        // iterator may have handed out the only other one.
        out.items.emplace_back(std::move(item), fd);
        return {};
    };
    if (is_tuple(seq)) {
        size_t n = tuple_len(seq);
        for (size_t i = 0; i < n; ++i) DZ_CHECK(add(OwnedRef::borrow(tuple_item(seq, i))));
    } else {
        DZ_TRY(OwnedRef it, get_iter(vm, seq));
        for (;;) {
            DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
            if (!item) break;
            DZ_CHECK(add(std::move(item)));
        }
    }
    for (const auto& [obj, fd] : out.items) {
        // The range must be checked before FD_SET, which would otherwise write outside the set.
        // The sign is tested first because the cast would turn a negative value into a large one.
        if (fd < 0 || size_t(fd) >= kSetSize) return new_value_error(vm, "file descriptor out of range in select()");
        FD_SET(fd, &out.set);
    }
    return {};
}

// Returns the caller's own objects rather than descriptors, in their original order. Two objects
// with descriptor 5 both appear when bit 5 is set. With cleared true the set is not looked at and
// the list is empty.
OwnedRef ready_list(const SelectList& l, bool cleared) {
    std::vector<OwnedRef> out;
    if (!cleared)
        for (const auto& [obj, fd] : l.items)
            if (FD_ISSET(fd, &l.set)) out.push_back(OwnedRef::borrow(obj.get()));
    return new_list_object(std::move(out));
}

double monotonic_seconds() { return double(monotonic_now_ns()) / 1e9; }

ObjResult select_select(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 4 + d.bound);
    // A bound leading argument is counted in the limits above and skipped here, so the lists start
    // at the right place.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef lists[3];
    for (OwnedRef& l : lists) l = b.required();
    OwnedRef timeout_o = b.optional();
    DZ_CHECK(b.finish());

    bool limited = false;
    double timeout = 0;
    // The rules differ from wait_timeout_arg: a negative value is an error here, -0.0 passes as
    // zero, and an int outside 32 bits is reported as an unexpected type.
    if (timeout_o && timeout_o.get() != vm.ctx->none_value) {
        int64_t v = 0;
        if (is_float(timeout_o.get())) {
            timeout = float_value(timeout_o.get());
        } else if (is_int(timeout_o.get()) && int_to_i64(timeout_o.get(), v) && v >= INT32_MIN && v <= INT32_MAX) {
            timeout = double(v);
        } else {
            return new_type_error(vm, "unexpected type " + type_short_name(timeout_o->type_obj()));
        }
        if (std::isnan(timeout)) return new_value_error(vm, "Invalid value NaN (not a number)");
        if (timeout < 0) return new_value_error(vm, "timeout must be positive");
        limited = true;
    }
    // Used only when a wait has to be repeated; the first one uses the timeout as given. An
    // infinite timeout gives an infinite deadline, so its steps go on until something is ready or
    // an error ends them.
    double deadline = limited ? monotonic_seconds() + timeout : 0;

    SelectList sets[3];
    for (int i = 0; i < 3; ++i) DZ_CHECK(fill_list(vm, lists[i].get(), sets[i]));
    // select() examines descriptors below nfds, hence the highest plus one: 3 and 7 give 8. Three
    // empty lists leave 0, and the call merely waits for the timeout.
    int nfds = 0;
    for (const SelectList& l : sets)
        for (const auto& [obj, fd] : l.items)
            if (fd + 1 > nfds) nfds = fd + 1;

    fd_set work[3];
    double r = timeout;
    bool cleared = false;
    for (;;) {
        // select() overwrites the sets it is given, so each pass starts from fresh copies. The
        // timeval is rebuilt as well, since Linux changes it to the time not slept.
        for (int i = 0; i < 3; ++i) work[i] = sets[i].set;
        struct timeval tv = {};
        bool stepped = false;
        if (limited) {
            // Waits longer than one call's limit are made in steps.
            double secs = std::floor(r);
            if (secs > 2147483647.0) {
                secs = 2147483647.0;
                stepped = true;
                tv.tv_usec = 0;
            } else {
                // Truncating keeps tv_usec below 1000000. For r = 2.75 the timeval is 2 s and
                // 750000 us; a remainder under one microsecond is dropped.
                tv.tv_usec = static_cast<suseconds_t>(std::trunc((r - secs) * 1000000.0));
            }
            tv.tv_sec = static_cast<time_t>(secs);
        }
        quiescent_detach();
        int n = ::select(nfds, &work[0], &work[1], &work[2], limited ? &tv : nullptr);
        int err = errno;
        quiescent_attach();
        if (n >= 0) {
            // Nothing ready after a shortened step means only that the step is over, so the wait
            // goes on while time is left. After an unshortened wait, 0 is the real timeout.
            if (n == 0 && stepped) {
                r = deadline - monotonic_seconds();
                if (r > 0) continue;
            }
            break;
        }
        if (err != EINTR) return os_error_from_errno(vm, err);
        // A pending signal's handler may raise, and its error then ends the call instead of the
        // wait being resumed.
        DZ_CHECK(check_signals(vm));
        if (limited) {
            r = deadline - monotonic_seconds();
            if (r < 0) {
                // A failed select() leaves the work sets unchanged, with every requested bit still
                // set. Without this mark, all the descriptors would be reported as ready.
                cleared = true;
                break;
            }
        }
    }
    // The results replace the requested bits, because ready_list reads each list's own set.
    for (int i = 0; i < 3; ++i) sets[i].set = work[i];
    std::vector<OwnedRef> result;
    for (const SelectList& l : sets) result.push_back(ready_list(l, cleared));
    return new_tuple_from_vec(std::move(result));
}

ObjResult select_poll(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    return new_poll_object(vm);
}

const PyMethodDef kSelectMethods[] = {
    {"select", &select_select, methflags::FASTCALL,
     "select(rlist, wlist, xlist, timeout, /)\n--\n\n"
     "Wait until one or more file descriptors are ready for some kind of I/O.\n\n"
     "The first three arguments are iterables of file descriptors to be waited for:\n"
     "rlist -- wait until ready for reading\n"
     "wlist -- wait until ready for writing\n"
     "xlist -- wait for an \"exceptional condition\"\n"
     "If only one kind of condition is required, pass [] for the other lists.\n\n"
     "A file descriptor is either a socket or file object, or a small integer\n"
     "gotten from a fileno() method call on one of those.\n\n"
     "The optional 4th argument specifies a timeout in seconds; it may be\n"
     "a floating-point number to specify fractions of seconds.  If it is absent\n"
     "or None, the call will never time out.\n\n"
     "The return value is a tuple of three lists corresponding to the first three\n"
     "arguments; each contains the subset of the corresponding file descriptors\n"
     "that are ready.\n\n"
     "*** IMPORTANT NOTICE ***\n"
     "On Windows, only sockets are supported; on Unix, all file\n"
     "descriptors can be used."},
    {"poll", &select_poll, methflags::FASTCALL,
     "poll()\n--\n\nReturns a polling object.\n\n"
     "This object supports registering and unregistering file descriptors, and\n"
     "then polling them for I/O events."},
};

// Fills the module with its constants and classes. A name that cannot be set is fatal instead of
// being returned as an error.
VoidResult select_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    struct Constant {
        const char* name;
        uint32_t value;
    };
    static const Constant kPoll[] = {
        {"PIPE_BUF", 4096}, {"POLLERR", 8},      {"POLLHUP", 16},      {"POLLIN", 1},
        {"POLLNVAL", 32},   {"POLLOUT", 4},      {"POLLPRI", 2},       {"POLLRDBAND", 128},
        {"POLLRDNORM", 64}, {"POLLWRBAND", 512}, {"POLLWRNORM", 256},
    };
    // The values are unsigned 32-bit, so EPOLLET comes out as the positive int 2147483648.
    static const Constant kEpoll[] = {
        {"EPOLL_CLOEXEC", 0x80000}, {"EPOLLERR", 8},         {"EPOLLEXCLUSIVE", 0x10000000},
        {"EPOLLHUP", 16},           {"EPOLLIN", 1},          {"EPOLLMSG", 1024},
        {"EPOLLONESHOT", 0x40000000}, {"EPOLLOUT", 4},       {"EPOLLPRI", 2},
        {"EPOLLRDBAND", 128},       {"EPOLLRDHUP", 8192},    {"EPOLLRDNORM", 64},
        {"EPOLLWAKEUP", 0x20000000}, {"EPOLLWRBAND", 512},   {"EPOLLWRNORM", 256},
        {"EPOLLET", 0x80000000u},
    };
    auto put = [&](const char* name, ObjectHeader* value) {
        if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("select: the module could not be set up");
    };
    // select.error is the OSError class itself, not a subclass, so catching either name catches
    // the same errors.
    put("error", vm.ctx->exc_OSError);
    for (const Constant& c : kPoll) put(c.name, new_int_u32(c.value).get());
    put("epoll", epoll_class());
    for (const Constant& c : kEpoll) put(c.name, new_int_u32(c.value).get());
    return {};
}

}  // namespace

const PyModuleDef kSelectModuleDef = {
    "select", kSelectMethods, static_cast<uint32_t>(std::size(kSelectMethods)),
    "This module supports asynchronous I/O on multiple file descriptors.\n\n"
    "*** IMPORTANT NOTICE ***\n"
    "On Windows, only sockets are supported; on Unix, all file descriptors.",
    nullptr, &select_module_exec};

}  // namespace dz
