// The fcntl module: fcntl, ioctl, flock and lockf on descriptors. Every
// call may wait (a lock, a device), so each runs detached from the
// interpreter and is repeated after EINTR once pending signals have been
// handled. Buffer arguments are copied into a native area first and the
// results copied out afterwards: nothing of the interpreter is touched
// while the call runs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using services::skip_bound;

// The fixed argument area of fcntl and of ioctl's copied buffers.
constexpr size_t kArgArea = 1024;

// The 64-bit-offset lock commands as the 32-bit target numbers them. A
// 64-bit system has only the plain commands, whose record has the same
// layout, so there the target's numbers are translated.
constexpr int kGetLk = 12, kSetLk = 13, kSetLkw = 14;
// Scripts pass a packed lock record as a bytes argument, and fcntl_fcntl hands those bytes to the
// kernel unchanged. That works only while the host's record is laid out like the target's, so a
// differing size stops the build.
static_assert(sizeof(struct flock64) == 32, "the lock record of the target is 32 bytes");

// Scripts get 12, 13 and 14 for the lock commands from kFcntlConstants, so on a host with 64-bit
// long these are mapped to the host's own macros; 13, for example, becomes F_SETLK. Other numbers,
// and every number on a 32-bit host, pass through as given.
int native_fcntl_cmd(int cmd) {
    if constexpr (sizeof(long) == 8) {
        if (cmd == kGetLk) return F_GETLK;
        if (cmd == kSetLk) return F_SETLK;
        if (cmd == kSetLkw) return F_SETLKW;
    }
    return cmd;
}

// Runs `call` (returning -1 with errno on failure) detached, repeating it
// after EINTR once signal handlers have run; other failures are OSError.
template <class F>
CallResult<long> blocking_call(VirtualMachine& vm, F call) {
    // The same closure runs on each pass, so anything it captures by reference, such as an
    // argument area or a lock record, has to live in the caller's frame until this returns.
    while (true) {
        long rc = services::detached(call);
        if (rc != -1) return rc;
        // errno is saved at once, because later runtime work, signal handling included, may
        // overwrite it.
        int err = errno;
        if (err != EINTR) return os_error_from_errno(vm, err);
        // An error raised while signals are handled leaves the loop here. This is how a handler
        // that raises can break a wait for a lock, where one that returns normally lets the wait
        // start again.
        DZ_CHECK(retry_check_signals(vm));
    }
}

// Both fcntl and ioctl answer with this TypeError when an argument is of no kind they can pass on.
// It names the object's type.
PyErr unexpected_type(VirtualMachine& vm, ObjectHeader* o) {
    return new_type_error(vm, "unexpected type " + type_short_name(o->type_obj()));
}

PyErr arg_too_long(VirtualMachine& vm) { return new_value_error(vm, "fcntl string arg too long"); }

// The bytes of a str (its stored text) or of a read-only contiguous buffer;
// false when the object offers neither.
bool read_bytes(VirtualMachine& vm, ObjectHeader* o, std::string& out) {
    // Text is tested before the buffer request, so a str is taken by its stored bytes and its
    // length limit counts bytes, not characters.
    if (is_str(o)) {
        out.assign(as_wtf8(o));
        return true;
    }
    PyBuffer view;
    VoidResult got = get_contiguous_buffer(vm, o, pybuf::SIMPLE, view);
    // The buffer error is dropped, not reported: a plain false lets the caller go on to try the
    // argument as an int.
    if (got.is_err()) return false;
    std::string_view bytes;
    if (!view.contiguous_bytes(bytes)) return false;
    // The bytes still point into the borrowed view, so they are copied before the borrow ends.
    out.assign(bytes);
    view.end_borrow();
    return true;
}

// The low 32 bits of an int, two's complement, whatever its size.
uint32_t low_u32(const BigInt& v) {
    // The cast wraps negative values: -1 becomes 0xFFFFFFFF, which fcntl_fcntl turns back into -1
    // when it casts to int.
    if (v.is_small()) return static_cast<uint32_t>(v.small_value());
    // The mask leaves a value from 0 to 0xFFFFFFFF, so it fits in 32 bits and the result of
    // get_u32 can be ignored. An argument of 2^32 + 5 comes out as 5.
    uint32_t out = 0;
    (void)bit_and(v, BigInt(int64_t{0xFFFFFFFF})).get_u32(out);
    return out;
}

// A buffer argument run through `call(area)` in the zero-filled area; the
// first len(argument) bytes of the area come back as bytes.
template <class F>
ObjResult copied_buffer_call(VirtualMachine& vm, const std::string& data, size_t area_size, F call) {
    // An argument of 1024 bytes is accepted and one of 1025 is refused. Callers must give an
    // area_size of at least kArgArea, since this check is all that keeps the memcpy below inside
    // the area.
    if (data.size() > kArgArea) return arg_too_long(vm);
    std::vector<char> area(area_size, '\0');
    std::memcpy(area.data(), data.data(), data.size());
    // A failed call returns its OSError from here. On success the number is discarded, since the
    // caller gets the contents of the area instead.
    DZ_TRY(long rc, blocking_call(vm, [&] { return call(area.data()); }));
    (void)rc;
    return new_bytes(std::string(area.data(), data.size()));
}

ObjResult fcntl_fcntl(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits grow by d.bound, so the script may give two or three arguments of its own
    // whatever the method is bound to.
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    int32_t cmd = b.i32();
    OwnedRef arg = b.optional();
    // Argument errors held by the binder come out here, before the descriptor is looked up and
    // before anything reaches the kernel.
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    int ncmd = native_fcntl_cmd(cmd);
    uint32_t value = 0;
    if (arg) {
        std::string data;
        // Text and buffers are tried first and give a bytes result; only an argument that offers
        // neither is considered as an int, which gives an int result.
        if (read_bytes(vm, arg.get(), data))
            return copied_buffer_call(vm, data, kArgArea, [fd, ncmd](char* area) { return ::fcntl(fd, ncmd, area); });
        if (!is_int(arg.get())) return unexpected_type(vm, arg.get());
        value = low_u32(int_value(arg.get()));
    }
    // The C argument is a signed int, so 0xFFFFFFFF and -1 from a script both arrive as -1. With
    // no argument it stays 0.
    int v = static_cast<int>(value);
    DZ_TRY(long rc, blocking_call(vm, [fd, ncmd, v] { return ::fcntl(fd, ncmd, v); }));
    return int_from_i64(rc);
}

ObjResult fcntl_ioctl(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 4 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    OwnedRef req = b.required();
    OwnedRef arg = b.optional();
    int mutate = b.optional_bool();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    if (!is_int(req.get())) return new_downcast_type_error(vm, vm.ctx->int_type, req.get());
    // Request words with the top bit set may be written signed or unsigned. Going through uint32_t
    // makes both agree and stops sign extension into a 64-bit unsigned long: -2147483647 and
    // 2147483649 both give 0x80000001.
    DZ_TRY(int64_t req64, int_to_i64(vm, int_value(req.get())));
    // The request is the kernel's 32-bit command word.
    unsigned long request = static_cast<uint32_t>(req64);
    // Without an argument the mutate flag has been parsed but plays no part.
    if (!arg) {
        DZ_TRY(long rc, blocking_call(vm, [fd, request] { return ::ioctl(fd, request, 0); }));
        return int_from_i64(rc);
    }
    {
        PyBuffer view;
        // A writable view is asked for first, because only such an object can receive results in
        // place. If it is refused, the error is dropped and the argument is tried below as text, a
        // read-only buffer or an int.
        if (get_contiguous_buffer(vm, arg.get(), pybuf::WRITABLE, view).ok()) {
            std::string_view bytes;
            if (!view.contiguous_bytes(bytes)) return unexpected_type(vm, arg.get());
            std::string data(bytes);
            // From here on only the copy in data is used. The borrow and the view are given up
            // before the call can wait, and bytes must not be read after this.
            view.end_borrow();
            view = PyBuffer();
            // Zero alone selects the treatment of a read-only buffer, with its 1024-byte limit and
            // bytes result. Any other value goes on to the write-back path, which has no such
            // limit.
            if (mutate == 0) {
                return copied_buffer_call(vm, data, kArgArea + 1,
                                          [fd, request](char* area) { return ::ioctl(fd, request, area); });
            }
            // The device may write a whole fixed-size record whatever the
            // buffer's length: the area is never smaller than the copied
            // case's, and only the buffer's length is copied back.
            std::vector<char> area;
            try {
                // A 10-byte buffer gets an area of 1025 bytes and a 4096-byte one gets 4097, so at
                // least one zero byte follows the data. The size depends on the script's buffer,
                // hence the MemoryError when allocation fails.
                area.assign(std::max(data.size(), kArgArea) + 1, '\0');
            } catch (const std::bad_alloc&) {
                return new_memory_error(vm);
            }
            std::memcpy(area.data(), data.data(), data.size());
            // If the call fails, the function returns here and the script's buffer keeps its old
            // contents.
            DZ_TRY(long rc, blocking_call(vm, [fd, request, &area] { return ::ioctl(fd, request, area.data()); }));
            // The view was released earlier, so the object is opened again for the copy. A failure
            // here raises even though the device has already carried out the request.
            DZ_CHECK(io::copy_into_buffer(vm, arg.get(), std::string_view(area.data(), data.size())));
            return int_from_i64(rc);
        }
    }
    std::string data;
    // The area is one byte larger than the longest argument allowed, so even a full 1024 bytes are
    // followed by a zero.
    if (read_bytes(vm, arg.get(), data))
        return copied_buffer_call(vm, data, kArgArea + 1, [fd, request](char* area) { return ::ioctl(fd, request, area); });
    int32_t v;
    // Unlike fcntl_fcntl, which keeps the low 32 bits of any int, this requires the value to fit a
    // signed 32-bit int. 2147483648 therefore gives the same TypeError as an object of the wrong
    // type.
    if (!is_int(arg.get()) || !int_value(arg.get()).get_i32(v)) return unexpected_type(vm, arg.get());
    DZ_TRY(long rc, blocking_call(vm, [fd, request, v] { return ::ioctl(fd, request, v); }));
    return int_from_i64(rc);
}

// The operation goes to the system call unchanged, with no check of its bits here, so an invalid
// combination comes back as an OSError from the kernel.
ObjResult fcntl_flock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    int32_t op = b.i32();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    DZ_TRY(long rc, blocking_call(vm, [fd, op] { return ::flock(fd, op); }));
    return int_from_i64(rc);
}

// An optional 64-bit offset of lockf: an int instance when given.
CallResult<int64_t> offset_arg(VirtualMachine& vm, ObjectHeader* o) {
    // An omitted argument arrives as null and becomes 0. For a start that is no displacement, and
    // for a length it means up to the end of the file, however far it grows.
    if (!o) return int64_t{0};
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_i64(vm, int_value(o));
}

ObjResult fcntl_lockf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 5 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    int32_t cmd = b.i32();
    OwnedRef len_obj = b.optional();
    OwnedRef start_obj = b.optional();
    OwnedRef whence_obj = b.optional();
    int32_t whence = 0;
    if (whence_obj) {
        CallResult<int32_t> w = services::int_instance_i32(vm, whence_obj.get());
        // The conversion error is handed to the binder instead of being returned, so that it is
        // reported by finish together with the other argument errors.
        if (w.is_err()) b.raise(w.take_err());
        else whence = w.value();
    }
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    // The start is converted before the length although scripts pass the length first, so when
    // both are bad the error concerns the start.
    DZ_TRY(int64_t start, offset_arg(vm, start_obj.get()));
    DZ_TRY(int64_t len, offset_arg(vm, len_obj.get()));
    struct flock64 lock;
    // Clearing the record gives the fields not set below, such as l_pid, a defined value before
    // the kernel reads it.
    std::memset(&lock, 0, sizeof lock);
    // Unlocking needs exactly LOCK_UN (8). With LOCK_NB added it is 12, which has neither the
    // shared bit (1) nor the exclusive bit (2) and ends in the ValueError. LOCK_EX with LOCK_NB is
    // 6 and becomes F_WRLCK; if both lock bits are set, the shared one wins.
    if (cmd == LOCK_UN) lock.l_type = F_UNLCK;
    else if (cmd & LOCK_SH) lock.l_type = F_RDLCK;
    else if (cmd & LOCK_EX) lock.l_type = F_WRLCK;
    else return new_value_error(vm, "unrecognized lockf argument");
    // The record holds whence as a short. Without these two checks the cast could turn 65536 into
    // 0, a valid SEEK_SET, and lock the wrong range.
    if (whence > 32767) return new_overflow_error(vm, "number too large to fit in target type");
    if (whence < -32768) return new_overflow_error(vm, "number too small to fit in target type");
    lock.l_whence = static_cast<short>(whence);
    lock.l_start = start;
    lock.l_len = len;
    // With LOCK_NB a conflicting lock makes the call fail at once, which surfaces as an OSError.
    // Otherwise the call waits. These are the host's own macros, so native_fcntl_cmd is not
    // involved.
    int op = (cmd & LOCK_NB) ? F_SETLK64 : F_SETLKW64;
    DZ_TRY(long rc, blocking_call(vm, [fd, op, &lock] { return ::fcntl(fd, op, &lock); }));
    return int_from_i64(rc);
}

constexpr uint32_t kFast = methflags::FASTCALL;

// The module definition takes its length from the array, so a new row needs no count changed and
// no end marker.
const PyMethodDef kFcntlMethods[] = {
    {"fcntl", &fcntl_fcntl, kFast,
     "Perform the operation cmd on file descriptor fd.\n\n"
     "The values used for cmd are operating system dependent, and are\n"
     "available as constants in the fcntl module, using the same names as used\n"
     "in the relevant C header files.  The argument arg is optional, and\n"
     "defaults to 0; it may be an integer, a bytes-like object or a string.\n"
     "If arg is given as a string, it will be encoded to binary using the\n"
     "UTF-8 encoding.\n\n"
     "If the arg given is an integer or if none is specified, the result value\n"
     "is an integer corresponding to the return value of the fcntl() call in\n"
     "the C code.\n\n"
     "If arg is given as a bytes-like object, the return value of fcntl() is a\n"
     "bytes object of that length, containing the resulting value put in the\n"
     "arg buffer by the operating system.  The length of the arg buffer is not\n"
     "allowed to exceed 1024 bytes."},
    {"ioctl", &fcntl_ioctl, kFast,
     "Perform the operation request on file descriptor fd.\n\n"
     "The values used for request are operating system dependent, and are\n"
     "available as constants in the fcntl or termios library modules, using\n"
     "the same names as used in the relevant C header files.\n\n"
     "The argument arg is optional, and defaults to 0; it may be an integer, a\n"
     "bytes-like object or a string.  If arg is given as a string, it will be\n"
     "encoded to binary using the UTF-8 encoding.\n\n"
     "If the arg given is an integer or if none is specified, the result value\n"
     "is an integer corresponding to the return value of the ioctl() call in\n"
     "the C code.\n\n"
     "If the argument is a mutable buffer (such as a bytearray) and the\n"
     "mutate_flag argument is true (default) then the buffer is (in effect)\n"
     "passed to the operating system and changes made by the OS will be\n"
     "reflected in the contents of the buffer after the call has returned.\n"
     "The return value is the integer returned by the ioctl() system call.\n\n"
     "If the argument is a mutable buffer and the mutable_flag argument is\n"
     "false, the behavior is as if an immutable buffer had been passed.\n\n"
     "If the argument is an immutable buffer then a copy of the buffer is\n"
     "passed to the operating system and the return value is a bytes object of\n"
     "the same length containing whatever the operating system put in the\n"
     "buffer.  The length of the arg buffer in this case is not allowed to\n"
     "exceed 1024 bytes."},
    {"flock", &fcntl_flock, kFast,
     "Perform the lock operation on file descriptor fd.\n\n"
     "See the Unix manual page for flock(2) for details (On some systems, this\n"
     "function is emulated using fcntl())."},
    {"lockf", &fcntl_lockf, kFast,
     "A wrapper around the fcntl() locking calls.\n\n"
     "fd is the file descriptor of the file to lock or unlock, and operation\n"
     "is one of the following values:\n\n"
     "    LOCK_UN - unlock\n"
     "    LOCK_SH - acquire a shared lock\n"
     "    LOCK_EX - acquire an exclusive lock\n\n"
     "When operation is LOCK_SH or LOCK_EX, it can also be bitwise ORed with\n"
     "LOCK_NB to avoid blocking on lock acquisition.  If LOCK_NB is used and\n"
     "the lock cannot be acquired, an OSError will be raised and the exception\n"
     "will have an errno attribute set to EACCES or EAGAIN (depending on the\n"
     "operating system -- for portability, check for either value).\n\n"
     "len is the number of bytes to lock, with the default meaning to lock to\n"
     "EOF.  start is the byte offset, relative to whence, to that the lock\n"
     "starts.  whence is as with fileobj.seek(), specifically:\n\n"
     "    0 - relative to the start of the file (SEEK_SET)\n"
     "    1 - relative to the current buffer position (SEEK_CUR)\n"
     "    2 - relative to the end of the file (SEEK_END)"},
};

// Values are those scripts see, not necessarily the host's. Where the lock commands differ,
// native_fcntl_cmd translates them on the way in.
struct FcntlConstant {
    const char* name;
    int32_t value;
};

// The target's values (32-bit ARM Linux with 64-bit file offsets).
const FcntlConstant kFcntlConstants[] = {
    {"F_GETFD", 1},         {"F_GETFL", 3},       {"F_SETFD", 2},        {"F_SETFL", 4},
    {"FD_CLOEXEC", 1},      {"F_DUPFD", 0},       {"F_DUPFD_CLOEXEC", 1030}, {"F_GETLK", kGetLk},
    {"F_SETLK", kSetLk},    {"F_SETLKW", kSetLkw}, {"F_GETOWN", 9},       {"F_RDLCK", 0},
    {"F_SETOWN", 8},        {"F_UNLCK", 2},       {"F_WRLCK", 1},        {"LOCK_EX", 2},
    {"LOCK_NB", 4},         {"LOCK_SH", 1},       {"LOCK_UN", 8},        {"F_OFD_GETLK", 36},
    {"F_OFD_SETLK", 37},    {"F_OFD_SETLKW", 38}, {"FASYNC", 8192},      {"F_ADD_SEALS", 1033},
    {"F_GET_SEALS", 1034},  {"F_GETLEASE", 1025}, {"F_GETPIPE_SZ", 1032}, {"F_NOTIFY", 1026},
    {"F_SEAL_GROW", 4},     {"F_SEAL_SEAL", 1},   {"F_SEAL_SHRINK", 2},  {"F_SEAL_WRITE", 8},
    {"F_SETLEASE", 1024},   {"F_SETPIPE_SZ", 1031},
};
// Adding or removing a constant must be matched here, which catches a row lost or added by
// accident.
static_assert(std::size(kFcntlConstants) == 34);

// Fills the module's namespace with the constants. A store that fails is treated as fatal, so the
// only result returned is success.
VoidResult fcntl_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const FcntlConstant& c : kFcntlConstants) {
        OwnedRef v = new_int_i32(c.value);
        if (set_attr(vm, module, intern_str(c.name), v.get()).is_err()) fatal_fault("fcntl: constant store failed");
    }
    return {};
}

}  // namespace

// Ties the method table to fcntl_exec, the hook that adds the constants to a module object.
const PyModuleDef kFcntlModuleDef = {
    "fcntl", kFcntlMethods, static_cast<uint32_t>(std::size(kFcntlMethods)),
    "This module performs file control and I/O control on file\n"
    "descriptors.  It is an interface to the fcntl() and ioctl() Unix\n"
    "routines.  File descriptors can be obtained with the fileno() method of\n"
    "a file or socket object.",
    nullptr, &fcntl_exec};

}  // namespace dz
