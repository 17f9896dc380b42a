// Descriptor I/O and the small process queries of the posix module.
#include <fcntl.h>
#include <langinfo.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// An int instance (no __index__) as a signed 32-bit value.
CallResult<int32_t> int_arg_i32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// An int instance as a signed 64-bit value.
CallResult<int64_t> int_arg_i64(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_i64(vm, int_value(o));
}

// Runs a system call that may block with the thread counted as quiescent,
// so that deferred freeing and stop requests need not wait for it. The call
// touches no interpreter object: its buffers are owned by the caller.
template <class F>
auto detached(F&& call) {
    // The lambda has to return a value, and it must not touch interpreter objects while detached.
    // Use this only around the bare system call.
    quiescent_detach();
    auto r = call();
    // Reattaching may run code that changes errno, so the call's own value is saved first and put
    // back for the caller to read.
    int saved = errno;
    quiescent_attach();
    errno = saved;
    return r;
}

// An OSError with a message and no error number.
PyErr plain_os_error(VirtualMachine& vm, const char* text) {
    return new_exception_msg(vm, vm.ctx->exc_OSError, text);
}

// The one-descriptor shape f(fd, /).
CallResult<int32_t> bind_fd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The counts include the leading argument that skip() passes over, so 2 means exactly one
    // descriptor.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef fdo = b.required();
    DZ_CHECK(b.finish());
    return fd_arg(vm, fdo.get());
}

// The None returned on success carries no information; callers only check the result for an error.
ObjResult bind_no_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    DZ_CHECK(b.finish());
    return posix_none(vm);
}

// The order has to match the order in which uname() pushes its values, since fields are matched by
// position.
const char* const kUnameNamed[] = {"sysname", "nodename", "release", "version", "machine"};
const StructSequenceSpec kUnameSpec = {
    "os.uname_result", kUnameNamed, 5, 0, nullptr, 0,
    "uname_result: Result from os.uname().\n\n"
    "This object may be accessed either as a tuple of\n"
    "  (sysname, nodename, release, version, machine),\n"
    "or via the attributes sysname, nodename, release, version, and machine.\n\n"
    "See os.uname for more information."};
// As with uname, times() pushes its five values in exactly this order.
const char* const kTimesNamed[] = {"user", "system", "children_user", "children_system", "elapsed"};
const StructSequenceSpec kTimesSpec = {
    "os.times_result", kTimesNamed, 5, 0, nullptr, 0,
    "times_result: Result from os.times().\n\n"
    "This object may be accessed either as a tuple of\n"
    "  (user, system, children_user, children_system, elapsed),\n"
    "or via the attributes user, system, children_user, children_system,\n"
    "and elapsed.\n\n"
    "See os.times for more information."};

}  // namespace

ObjectHeader* uname_result_class() {
    // The class is created on the first call and the same object is returned from then on, so all
    // results share one type.
    static ObjectHeader* const cls = new_struct_sequence_class(kUnameSpec);
    return cls;
}

ObjectHeader* times_result_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kTimesSpec);
    return cls;
}

// open(path, flags, mode=0o777, *, dir_fd=None): always close-on-exec.
DZ_POSIX_FN(open) {
    // The lower count is only 1, the skipped argument, because path and flags may come as
    // keywords. Their presence is enforced by the required marks below.
    ArgBinder b(vm, args, d, 1, 4);
    b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef flags = b.pos_or_kw("flags", true, 2);
    OwnedRef mode = b.pos_or_kw("mode");
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    DZ_TRY(int32_t fl, int_arg_i32(vm, flags.get()));
    // The mode matters only when the call creates a file, and the kernel then removes the umask
    // bits: 0777 with a umask of 022 leaves 0755.
    int32_t m = 0777;
    if (mode && mode.get() != vm.ctx->none_value) {
        DZ_TRY(m, int_arg_i32(vm, mode.get()));
    }
    // openat uses this descriptor only for a relative path and ignores it for an absolute one.
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    // Not retried: an interrupted open reports InterruptedError.
    // Detached: opening a FIFO or a device may block.
    int fd = detached([&] { return ::openat(dfd, p.bytes.c_str(), fl | O_CLOEXEC | O_LARGEFILE, static_cast<mode_t>(m)); });
    // errno still belongs to openat here, because detached() restores it after reattaching.
    if (fd < 0) return os_error_with_path(vm, errno, p);
    return new_int_i32(fd);
}

DZ_POSIX_FN(close) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef fdo = b.pos_or_kw("fd", true, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    // close is never retried: the descriptor is gone whatever EINTR says.
    if (::close(fd) != 0 && errno != EINTR) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(read) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    if (!is_int(no.get())) return new_downcast_type_error(vm, vm.ctx->int_type, no.get());
    DZ_TRY(uint32_t n, int_to_unsigned_narrow(vm, int_value(no.get())));
    // Larger sizes raise MemoryError before any allocation is tried; 2147483647 is the largest
    // size that passes.
    if (n > static_cast<uint32_t>(INT32_MAX)) return new_memory_error(vm);
    std::string buf(static_cast<size_t>(n), '\0');
    int err = 0;
    // The detach sits inside the retry, so the thread is attached again before retry_on_eintr
    // handles an interruption. The error number comes back through err, not errno.
    DZ_TRY(ssize_t got, retry_on_eintr(vm, [&] { return detached([&] { return ::read(fd, buf.data(), buf.size()); }); }, err));
    if (got < 0) return os_error_from_errno(vm, err);
    // A read may return less than was asked for, and 0 at end of file, which gives an empty bytes
    // object.
    buf.resize(static_cast<size_t>(got));
    return new_bytes(std::move(buf));
}

DZ_POSIX_FN(write) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    std::string bytes;
    std::string_view view;
    // For a bytes object the view points straight at its storage, which `data` keeps alive during
    // the call. Anything else is copied into `bytes`, declared outside the block so that the view
    // outlives the buffer, which is gone before the write can block.
    if (!bytes_data(data.get(), view)) {
        PyBuffer buf;
        DZ_CHECK(get_contiguous_buffer(vm, data.get(), pybuf::SIMPLE, buf));
        append_buffer_bytes(buf, bytes);
        view = bytes;
    }
    int err = 0;
    DZ_TRY(ssize_t put, retry_on_eintr(vm, [&] { return detached([&] { return ::write(fd, view.data(), view.size()); }); }, err));
    if (put < 0) return os_error_from_errno(vm, err);
    // The count may be smaller than the data; writing the rest is left to the caller.
    return int_from_i64(static_cast<int64_t>(put));
}

DZ_POSIX_FN(lseek) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef poso = b.required();
    OwnedRef howo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    // Position and whence accept objects with __index__, while the descriptor goes through fd_arg.
    DZ_TRY(OwnedRef pi, to_index_int(vm, poso.get()));
    DZ_TRY(int64_t pos, int_to_i64(vm, int_value(pi.get())));
    DZ_TRY(OwnedRef hi, to_index_int(vm, howo.get()));
    DZ_TRY(int32_t how, int_arg_i32(vm, hi.get()));
    off64_t r = ::lseek64(fd, static_cast<off64_t>(pos), how);
    if (r < 0) return os_error_from_errno(vm, errno);
    return int_from_i64(static_cast<int64_t>(r));
}

DZ_POSIX_FN(pipe) {
    DZ_CHECK(bind_no_args(vm, args, d));
    int fds[2];
    // Setting close-on-exec in the same call leaves no moment in which another thread could fork
    // and exec with the descriptors still inheritable.
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error_from_errno(vm, errno);
    return new_tuple_pair(new_int_i32(fds[0]), new_int_i32(fds[1]));
}

DZ_POSIX_FN(dup) {
    DZ_TRY(int32_t fd, bind_fd(vm, args, d));
    // Takes the lowest free descriptor and marks it close-on-exec in one step, so the duplicate is
    // not inherited even if the original is.
    int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (r < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

// dup2(fd, fd2, inheritable=True)
DZ_POSIX_FN(dup2) {
    ArgBinder b(vm, args, d, 1, 4);
    b.skip();
    OwnedRef fdo = b.pos_or_kw("fd", true, 1);
    OwnedRef fd2o = b.pos_or_kw("fd2", true, 2);
    OwnedRef inh = b.pos_or_kw("inheritable");
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    DZ_TRY(int32_t fd2, fd_arg(vm, fd2o.get()));
    // Unlike dup, the new descriptor is inheritable unless the caller says otherwise.
    bool inheritable = true;
    if (inh) {
        // The helper is used only for its conversion to bool; no symlink is involved.
        DZ_TRY(inheritable, follow_symlinks_arg(vm, inh.get()));
    }
    int r;
    if (fd == fd2) {
        // dup3 refuses equal descriptors; dup2 only checks that fd is open.
        r = ::fcntl(fd, F_GETFD) < 0 ? -1 : fd2;
    } else {
        // dup3 replaces fd2 and sets its close-on-exec flag in a single step. Whatever fd2
        // referred to before is closed.
        r = ::dup3(fd, fd2, inheritable ? 0 : O_CLOEXEC);
    }
    if (r < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(isatty) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef fdo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, int_arg_i32(vm, fdo.get()));
    // isatty returns 0 for a closed or invalid descriptor too, so that gives False and not an
    // OSError.
    return OwnedRef::borrow(::isatty(fd) ? vm.ctx->true_value : vm.ctx->false_value);
}

// device_encoding(fd): the locale's encoding for a terminal, else None.
DZ_POSIX_FN(device_encoding) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef fdo = b.pos_or_kw("fd", true, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, int_arg_i32(vm, fdo.get()));
    // An invalid descriptor also ends here and gives None.
    if (!::isatty(fd)) return posix_none(vm);
    return fsdecode_bytes(::nl_langinfo(CODESET));
}

DZ_POSIX_FN(fsync) {
    DZ_TRY(int32_t fd, bind_fd(vm, args, d));
    // Detached because fsync waits for the device. It is not retried, so an interruption reaches
    // the caller as an error.
    if (detached([&] { return ::fsync(fd); }) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(ftruncate) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef leno = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    DZ_TRY(int64_t len, int_arg_i64(vm, leno.get()));
    // A negative length is not checked here; the kernel refuses it and the error becomes an
    // OSError.
    if (::ftruncate64(fd, static_cast<off64_t>(len)) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(getpid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    return int_from_i64(::getpid());
}

DZ_POSIX_FN(getppid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    return int_from_i64(::getppid());
}

DZ_POSIX_FN(strerror) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef codeo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t code, int_arg_i32(vm, codeo.get()));
    return fsdecode_bytes(std::strerror(code));
}

DZ_POSIX_FN(urandom) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t n, int_arg_i32(vm, no.get()));
    // Checked before the cast to size_t, which would turn -1 into an enormous size.
    if (n < 0) return new_value_error(vm, "negative argument not allowed");
    std::string buf(static_cast<size_t>(n), '\0');
    size_t done = 0;
    // getrandom may fill only part of a request, so each round continues where the last one
    // stopped. If 300 bytes are wanted and 256 arrive, the next call asks for 44 at offset 256. A
    // size of 0 skips the loop and gives empty bytes.
    while (done < buf.size()) {
        ssize_t r = ::getrandom(buf.data() + done, buf.size() - done, 0);
        if (r < 0) {
            if (errno == EINTR) {
                // Pending signals are handled here, and an exception from a handler ends the call.
                // Otherwise the same request is repeated with `done` unchanged.
                DZ_CHECK(retry_check_signals(vm));
                continue;
            }
            return os_error_from_errno(vm, errno);
        }
        done += static_cast<size_t>(r);
    }
    return new_bytes(std::move(buf));
}

DZ_POSIX_FN(kill) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef pido = b.required();
    OwnedRef sigo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t pid, int_arg_i32(vm, pido.get()));
    DZ_TRY(int32_t sig, int_arg_i32(vm, sigo.get()));
    // The pid is passed on as it is, so 0 and negative values address process groups, and signal 0
    // only tests whether the target could be signalled.
    if (::kill(pid, sig) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(_exit) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef codeo = b.pos_or_kw("status", true, 1);
    DZ_CHECK(b.finish());
    // A bad status raises before the exit. The call below skips atexit handlers and stdio
    // flushing, and the parent sees only the low eight bits: 256 arrives as 0.
    DZ_TRY(int32_t code, int_arg_i32(vm, codeo.get()));
    ::_exit(code);
}

DZ_POSIX_FN(uname) {
    DZ_CHECK(bind_no_args(vm, args, d));
    struct utsname u;
    if (::uname(&u) != 0) return os_error_from_errno(vm, errno);
    std::vector<OwnedRef> items;
    // The fields are pushed in the order of kUnameNamed.
    for (const char* f : {u.sysname, u.nodename, u.release, u.version, u.machine}) items.push_back(fsdecode_bytes(f));
    return new_struct_sequence(vm, uname_result_class(), std::move(items));
}

DZ_POSIX_FN(cpu_count) {
    DZ_CHECK(bind_no_args(vm, args, d));
    // The CPUs this thread may run on, else the online processors.
    cpu_set_t* set = CPU_ALLOC(1024);
    // The size is in bytes, not CPUs: a set for 1024 CPUs takes 128 bytes.
    size_t size = CPU_ALLOC_SIZE(1024);
    long n = 0;
    // If the allocation fails, or the kernel's mask is larger than this set, n stays 0 and the
    // sysconf fallback below takes over.
    if (set && ::sched_getaffinity(0, size, set) == 0) n = CPU_COUNT_S(size, set);
    if (set) CPU_FREE(set);
    if (n < 1) n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, so the result is held at 1 or more and callers can
    // divide by it.
    return int_from_i64(n < 1 ? 1 : n);
}

DZ_POSIX_FN(times) {
    DZ_CHECK(bind_no_args(vm, args, d));
    struct tms t;
    // Ticks per second, the divisor for all five values below: with 100 ticks per second, 250
    // ticks become 2.5 seconds.
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks < 1) return plain_os_error(vm, "Fail to get times");
    clock_t c = ::times(&t);
    // times() signals failure with -1 cast to clock_t, so the comparison uses the same cast.
    if (c == static_cast<clock_t>(-1)) return plain_os_error(vm, "Fail to get times");
    double tick = static_cast<double>(ticks);
    std::vector<OwnedRef> items;
    items.push_back(new_float(static_cast<double>(t.tms_utime) / tick));
    items.push_back(new_float(static_cast<double>(t.tms_stime) / tick));
    items.push_back(new_float(static_cast<double>(t.tms_cutime) / tick));
    items.push_back(new_float(static_cast<double>(t.tms_cstime) / tick));
    // This clock counts from an arbitrary point in the past, so only the difference between two
    // calls is meaningful.
    items.push_back(new_float(static_cast<double>(c) / tick));
    return new_struct_sequence(vm, times_result_class(), std::move(items));
}

}  // namespace dz

namespace dz {

DZ_POSIX_FN(getloadavg) {
    DZ_CHECK(bind_no_args(vm, args, d));
    double load[3];
    // The C function returns how many samples it stored, so anything short of all three counts as
    // a failure.
    if (::getloadavg(load, 3) != 3) return plain_os_error(vm, "Load averages are unobtainable");
    std::vector<OwnedRef> items;
    for (double v : load) items.push_back(new_float(v));
    return new_tuple_from_vec(std::move(items));
}

}  // namespace dz

namespace dz {

namespace {

// Descriptor flags: FD_CLOEXEC (F_GETFD/F_SETFD) or O_NONBLOCK (F_GETFL/F_SETFL).
CallResult<bool> fd_flag_is_set(VirtualMachine& vm, int fd, int get_cmd, int bit) {
    int flags = ::fcntl(fd, get_cmd);
    if (flags < 0) return os_error_from_errno(vm, errno);
    return (flags & bit) != 0;
}

// Sets or clears `bit`, writing only on change.
VoidResult fd_flag_set(VirtualMachine& vm, int fd, int get_cmd, int set_cmd, int bit, bool on) {
    // The set command replaces the whole flag word, so the current flags are read first and only
    // the one bit is changed. Writing the bit alone would clear the other flags.
    int flags = ::fcntl(fd, get_cmd);
    if (flags < 0) return os_error_from_errno(vm, errno);
    int want = on ? (flags | bit) : (flags & ~bit);
    if (want != flags && ::fcntl(fd, set_cmd, want) < 0) return os_error_from_errno(vm, errno);
    return {};
}

// f(fd, flag, /) with a standard descriptor and an int flag.
CallResult<std::pair<int32_t, bool>> bind_fd_flag(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef flag = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    // Both setters pass the negation of this value on, because the flag they store means the
    // opposite of what the caller asks for.
    DZ_TRY(bool on, arg_to_bool(vm, flag.get()));
    return std::pair<int32_t, bool>(fd, on);
}

// A contiguous copy of a bytes-like object.
CallResult<std::string> bytes_like_copy(VirtualMachine& vm, ObjectHeader* o) {
    // The copy belongs to the caller, so it can be used while the thread is detached, when no
    // interpreter object may be touched.
    std::string out;
    std::string_view view;
    if (bytes_data(o, view)) return std::string(view);
    PyBuffer buf;
    DZ_CHECK(get_contiguous_buffer(vm, o, pybuf::SIMPLE, buf));
    append_buffer_bytes(buf, out);
    return out;
}

}  // namespace

DZ_POSIX_FN(get_inheritable) {
    DZ_TRY(int32_t fd, bind_fd(vm, args, d));
    DZ_TRY(bool cloexec, fd_flag_is_set(vm, fd, F_GETFD, FD_CLOEXEC));
    // Inheritable is the opposite of close-on-exec, hence the swapped values.
    return OwnedRef::borrow(cloexec ? vm.ctx->false_value : vm.ctx->true_value);
}

DZ_POSIX_FN(set_inheritable) {
    DZ_TRY(auto a, bind_fd_flag(vm, args, d));
    DZ_CHECK(fd_flag_set(vm, a.first, F_GETFD, F_SETFD, FD_CLOEXEC, !a.second));
    return posix_none(vm);
}

DZ_POSIX_FN(get_blocking) {
    DZ_TRY(int32_t fd, bind_fd(vm, args, d));
    DZ_TRY(bool nonblock, fd_flag_is_set(vm, fd, F_GETFL, O_NONBLOCK));
    return OwnedRef::borrow(nonblock ? vm.ctx->false_value : vm.ctx->true_value);
}

DZ_POSIX_FN(set_blocking) {
    DZ_TRY(auto a, bind_fd_flag(vm, args, d));
    // O_NONBLOCK belongs to the open file description, so the change also shows through duplicates
    // of this descriptor, including those in other processes.
    DZ_CHECK(fd_flag_set(vm, a.first, F_GETFL, F_SETFL, O_NONBLOCK, !a.second));
    return posix_none(vm);
}

DZ_POSIX_FN(closerange) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef lo = b.required();
    OwnedRef hi = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t low, int_arg_i32(vm, lo.get()));
    DZ_TRY(int32_t high, int_arg_i32(vm, hi.get()));
    // The upper bound is exclusive: closerange(3, 6) closes 3, 4 and 5. If low is not below high,
    // nothing happens.
    for (int64_t fd = low; fd < high; ++fd) {
        // Errors are ignored, since a range usually has gaps where no descriptor is open.
        if (fd != -1) (void)::close(static_cast<int>(fd));
    }
    return posix_none(vm);
}

DZ_POSIX_FN(pipe2) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef flo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t flags, int_arg_i32(vm, flo.get()));
    int fds[2];
    // Bits outside the mask are dropped without an error. Unlike pipe, nothing is added, so with
    // flags of 0 both descriptors are inheritable.
    if (::pipe2(fds, flags & 0x7FFFC3) != 0) return os_error_from_errno(vm, errno);
    return new_tuple_pair(new_int_i32(fds[0]), new_int_i32(fds[1]));
}

DZ_POSIX_FN(pread) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef no = b.required();
    OwnedRef offo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, int_from_index_checked(vm, std::move(fdo)));
    DZ_TRY(int32_t n, int_from_index_checked(vm, std::move(no)));
    DZ_TRY(OwnedRef offi, to_index_int(vm, offo.get()));
    DZ_TRY(int64_t off, int_to_i64(vm, int_value(offi.get())));
    // The sign is checked before the cast to size_t, and a negative size is reported as EINVAL
    // without calling the kernel.
    if (n < 0) return os_error_from_errno(vm, EINVAL);
    std::string buf(static_cast<size_t>(n), '\0');
    int err = 0;
    DZ_TRY(ssize_t got, retry_on_eintr(vm, [&] {
               // pread64 takes the offset as an argument and leaves the file position alone, so a
               // repeated attempt reads from the same place.
               return detached([&] { return ::pread64(fd, buf.data(), buf.size(), static_cast<off64_t>(off)); });
           }, err));
    if (got < 0) return os_error_from_errno(vm, err);
    buf.resize(static_cast<size_t>(got));
    return new_bytes(std::move(buf));
}

DZ_POSIX_FN(pwrite) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef data = b.required();
    OwnedRef offo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, int_from_index_checked(vm, std::move(fdo)));
    // The data is copied before the offset is converted, so code run by an __index__ method cannot
    // change what gets written.
    DZ_TRY(std::string bytes, bytes_like_copy(vm, data.get()));
    DZ_TRY(OwnedRef offi, to_index_int(vm, offo.get()));
    DZ_TRY(int64_t off, int_to_i64(vm, int_value(offi.get())));
    int err = 0;
    DZ_TRY(ssize_t put, retry_on_eintr(vm, [&] {
               return detached([&] { return ::pwrite64(fd, bytes.data(), bytes.size(), static_cast<off64_t>(off)); });
           }, err));
    if (put < 0) return os_error_from_errno(vm, err);
    return int_from_i64(static_cast<int64_t>(put));
}

// readinto(fd, buffer): reads into a private buffer, then copies into the
// caller's storage, so no exporter lock is held while the call blocks.
DZ_POSIX_FN(readinto) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef dest = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    CallResult<size_t> wl = io::writable_buffer_len(vm, dest.get());
    if (wl.is_err()) {
        // Only a BufferError is turned into the TypeError below; any other failure is passed on
        // unchanged.
        if (!exception_matches(wl.err(), vm.ctx->exc_BufferError)) return wl.take_err();
        return new_type_error(vm, "readinto() argument 2 must be read-write bytes-like object, not " +
                                      type_short_name(dest->type_obj()));
    }
    size_t len = wl.value();
    // The private buffer is as long as the destination, so the read can never return more than
    // will fit.
    std::string buf(len, '\0');
    int err = 0;
    DZ_TRY(ssize_t got, retry_on_eintr(vm, [&] { return detached([&] { return ::read(fd, buf.data(), buf.size()); }); }, err));
    if (got < 0) return os_error_from_errno(vm, err);
    // Trimmed before the copy, so the zero bytes that fill the unused part never reach the
    // caller's buffer. With a 10-byte destination and 4 bytes read, only 4 are copied.
    buf.resize(static_cast<size_t>(got));
    DZ_CHECK(io::copy_into_buffer(vm, dest.get(), buf));
    return int_from_i64(static_cast<int64_t>(got));
}

// truncate(path, length): a descriptor or a path.
DZ_POSIX_FN(truncate) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef leno = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t len, int_arg_i64(vm, leno.get()));
    // The argument is tried as a descriptor first, and a failure normally just means that it is a
    // path.
    CallResult<int32_t> fd = fd_arg(vm, path.get());
    if (fd.ok()) {
        if (::ftruncate64(fd.value(), static_cast<off64_t>(len)) != 0) return os_error_from_errno(vm, errno);
        return posix_none(vm);
    }
    // A warning that the filters turned into an exception has to reach the caller; falling through
    // to the path attempt would hide it.
    if (exception_matches(fd.err(), vm.ctx->exc_Warning)) return fd.take_err();
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get(), {}, true));
    // Without O_CREAT a missing file is an error and is not created.
    int f = ::open(p.bytes.c_str(), O_WRONLY | O_CLOEXEC | O_LARGEFILE);
    if (f < 0) return os_error_with_path(vm, errno, p);
    // The length is checked after the open, so a path that cannot be opened is reported as such
    // even when the length is negative.
    if (len < 0) {
        ::close(f);
        OwnedRef name = os_path_filename(p);
        return os_error_from_errno(vm, 0, name.get());
    }
    int e = 0;
    // The result is examined only after the close, so the descriptor is released on every outcome.
    // The error number is kept in e, where the close cannot overwrite it.
    CallResult<int> r = retry_on_eintr(vm, [&] { return ::ftruncate64(f, static_cast<off64_t>(len)); }, e);
    ::close(f);
    if (r.is_err()) return r.take_err();
    if (r.value() != 0) return os_error_with_path(vm, e, p);
    return posix_none(vm);
}

}  // namespace dz

namespace dz {

DZ_POSIX_FN(sync) {
    DZ_CHECK(bind_no_args(vm, args, d));
    ::sync();
    return posix_none(vm);
}

DZ_POSIX_FN(getuid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    // Ids are unsigned, and a signed conversion would show 4294967294 as -2. The three queries
    // below do the same.
    return new_int_u32(static_cast<uint32_t>(::getuid()));
}

DZ_POSIX_FN(geteuid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    return new_int_u32(static_cast<uint32_t>(::geteuid()));
}

DZ_POSIX_FN(getgid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    return new_int_u32(static_cast<uint32_t>(::getgid()));
}

DZ_POSIX_FN(getegid) {
    DZ_CHECK(bind_no_args(vm, args, d));
    return new_int_u32(static_cast<uint32_t>(::getegid()));
}

}  // namespace dz

namespace dz {

// getrandom(size, flags=0, /): one system call; the bytes it filled.
DZ_POSIX_FN(getrandom) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef so = b.required();
    OwnedRef fo = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t size, int_arg_i32(vm, so.get()));
    uint32_t flags = 0;
    if (fo) {
        if (!is_int(fo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, fo.get());
        DZ_TRY(flags, int_to_unsigned_narrow(vm, int_value(fo.get())));
    }
    // Reported before the cast to size_t. The temporary message string lives until the full
    // expression ends, so its c_str() stays valid for the call.
    if (size < 0) return plain_os_error(vm, ("Invalid argument for size: " + std::to_string(size)).c_str());
    std::string buf(static_cast<size_t>(size), '\0');
    // Unlike urandom there is no loop and no retry: a short result is returned as it is, and an
    // interruption is raised as an error.
    ssize_t n = ::getrandom(buf.data(), buf.size(), flags);
    if (n < 0) return os_error_from_errno(vm, errno);
    buf.resize(static_cast<size_t>(n));
    return new_bytes(std::move(buf));
}

DZ_POSIX_FN(chroot) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef path = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    // The working directory is not changed by this call and may therefore lie outside the new
    // root.
    if (::chroot(p.bytes.c_str()) != 0) return os_error_with_path(vm, errno, p);
    return posix_none(vm);
}

}  // namespace dz

namespace dz {

DZ_POSIX_FN(abort) {
    // The arguments are still checked, so a call with extra ones raises an exception and does not
    // end the process.
    DZ_CHECK(bind_no_args(vm, args, d));
    ::abort();
}

}  // namespace dz
