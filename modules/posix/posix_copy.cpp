// In-kernel copies between descriptors (sendfile, copy_file_range) and
// device nodes and named pipes (mknod, mkfifo).
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// An int instance (no __index__) as a signed 64-bit value.
CallResult<int64_t> int64_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_i64(vm, int_value(o));
}

// An int instance as an unsigned 32-bit value.
CallResult<uint32_t> uint32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_unsigned_narrow(vm, int_value(o));
}

// The most one transfer asks for: the largest 32-bit size the kernel
// moves in one call. Larger counts are clamped (the caller loops), never cut
// to their low 32 bits.
constexpr int64_t kMaxTransfer = 0x7FFFF000;

// Makes a copying call with the thread counted as quiescent, so a long
// transfer never holds up deferred freeing or a stop request; EINTR
// services signals and retries.
template <class F>
CallResult<ssize_t> copy_call(VirtualMachine& vm, F&& call, int& err) {
    return retry_on_eintr(vm, [&] {
        quiescent_detach();
        ssize_t r = call();
        int saved = errno;
        quiescent_attach();
        errno = saved;
        return r;
    }, err);
}

// OSError of `err` whose strerror is the display text "<text> (os error N)".
PyErr os_error_display(VirtualMachine& vm, int err) {
    const char* text = std::strerror(err);
    // The text follows the C library's locale, which need not be UTF-8.
    std::string msg = utf8_replace_invalid(text ? text : "") + " (os error " + std::to_string(err) + ")";
    OwnedRef code = new_int_i32(err);
    OwnedRef m = new_str(msg);
    ObjectHeader* a[] = {code.get(), m.get()};
    ObjResult r = call_object(vm, vm.ctx->exc_OSError, a, 2);
    if (r.is_err()) return r.take_err();
    return PyErr(r.take());
}

}  // namespace

// sendfile(out_fd, in_fd, offset, count): offset None sends from (and
// advances) in_fd's own position.
DZ_POSIX_FN(sendfile) {
    ArgBinder b(vm, args, d, 1, 5);
    b.skip();
    OwnedRef outo = b.pos_or_kw("out_fd", true, 1);
    OwnedRef ino = b.pos_or_kw("in_fd", true, 2);
    OwnedRef offo = b.pos_or_kw("offset", true, 3);
    OwnedRef cnto = b.pos_or_kw("count", true, 4);
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t out_fd, fd_arg(vm, outo.get()));
    DZ_TRY(int32_t in_fd, fd_arg(vm, ino.get()));
    bool have_off = offo.get() != vm.ctx->none_value;
    int64_t off = 0;
    if (have_off) {
        DZ_TRY(off, int64_arg(vm, offo.get()));
    }
    DZ_TRY(int64_t count, int64_arg(vm, cnto.get()));
    if (count < 0) return os_error_from_errno(vm, EINVAL);
    if (count > kMaxTransfer) count = kMaxTransfer;
    off64_t pos = static_cast<off64_t>(off);
    int err = 0;
    DZ_TRY(ssize_t sent, copy_call(vm, [&] {
               return ::sendfile64(out_fd, in_fd, have_off ? &pos : nullptr, static_cast<size_t>(count));
           }, err));
    if (sent < 0) return os_error_from_errno(vm, err);
    return int_from_i64(static_cast<int64_t>(static_cast<size_t>(sent)));
}

// copy_file_range(src, dst, count, /, offset_src=None, offset_dst=None).
DZ_POSIX_FN(copy_file_range) {
    ArgBinder b(vm, args, d, 4, 6);
    b.skip();
    OwnedRef srco = b.required();
    OwnedRef dsto = b.required();
    OwnedRef cnto = b.required();
    OwnedRef offso = b.pos_or_kw("offset_src");
    OwnedRef offdo = b.pos_or_kw("offset_dst");
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t src, fd_arg(vm, srco.get()));
    DZ_TRY(int32_t dst, fd_arg(vm, dsto.get()));
    DZ_TRY(int64_t count, int64_arg(vm, cnto.get()));
    ObjectHeader* none = vm.ctx->none_value;
    bool have_src = offso && offso.get() != none, have_dst = offdo && offdo.get() != none;
    int64_t osrc = 0, odst = 0;
    if (have_src) {
        DZ_TRY(osrc, int64_arg(vm, offso.get()));
    }
    if (have_dst) {
        DZ_TRY(odst, int64_arg(vm, offdo.get()));
    }
    if (count < 0) return new_value_error(vm, "count should >= 0");
    if (have_src && osrc < 0) return new_value_error(vm, "offset_src should be >= 0");
    if (have_dst && odst < 0) return new_value_error(vm, "offset_dst should be >= 0");
    if (count > kMaxTransfer) count = kMaxTransfer;
    // loff_t is 64-bit on every build; the call is made raw so that older C
    // libraries without a wrapper work alike.
    int64_t ps = osrc, pd = odst;
    int err = 0;
    DZ_TRY(ssize_t copied, copy_call(vm, [&] {
               return static_cast<ssize_t>(::syscall(SYS_copy_file_range, src, have_src ? &ps : nullptr, dst,
                                                     have_dst ? &pd : nullptr, static_cast<size_t>(count), 0u));
           }, err));
    if (copied < 0) return os_error_display(vm, err);
    return int_from_i64(static_cast<int64_t>(copied));
}

// mknod(path, mode=0o600, device=0, *, dir_fd=None).
DZ_POSIX_FN(mknod) {
    ArgBinder b(vm, args, d, 1, 4);
    b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef modeo = b.pos_or_kw("mode");
    OwnedRef devo = b.pos_or_kw("device");
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    uint32_t mode = 0600, device = 0;
    if (modeo) {
        DZ_TRY(mode, uint32_arg(vm, modeo.get()));
    }
    if (devo) {
        DZ_TRY(device, uint32_arg(vm, devo.get()));
    }
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    int r = dfd == kAtFdcwd ? ::mknod(p.bytes.c_str(), static_cast<mode_t>(mode), static_cast<dev_t>(device))
                            : ::mknodat(dfd, p.bytes.c_str(), static_cast<mode_t>(mode), static_cast<dev_t>(device));
    if (r != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

// mkfifo(path, mode=0o666, *, dir_fd=None): a named pipe.
DZ_POSIX_FN(mkfifo) {
    ArgBinder b(vm, args, d, 1, 3);
    b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef modeo = b.pos_or_kw("mode");
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    uint32_t mode = 0666;
    if (modeo) {
        DZ_TRY(mode, uint32_arg(vm, modeo.get()));
    }
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    int r = dfd == kAtFdcwd ? ::mkfifo(p.bytes.c_str(), static_cast<mode_t>(mode))
                            : ::mkfifoat(dfd, p.bytes.c_str(), static_cast<mode_t>(mode));
    if (r != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

// A raw device number: an int instance, unsigned 64-bit.
static CallResult<uint64_t> device_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_u64(vm, int_value(o));
}

// major(device), minor(device), makedev(major, minor): the Linux encoding
// of device numbers.
DZ_POSIX_FN(major) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint64_t dev, device_arg(vm, o.get()));
    return new_int_u32(static_cast<uint32_t>(::gnu_dev_major(static_cast<dev_t>(dev))));
}

DZ_POSIX_FN(minor) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint64_t dev, device_arg(vm, o.get()));
    return new_int_u32(static_cast<uint32_t>(::gnu_dev_minor(static_cast<dev_t>(dev))));
}

DZ_POSIX_FN(makedev) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef ma = b.required();
    OwnedRef mi = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t maj, uint32_arg(vm, ma.get()));
    DZ_TRY(uint32_t min, uint32_arg(vm, mi.get()));
    return new_int_u64(static_cast<uint64_t>(::gnu_dev_makedev(maj, min)));
}

}  // namespace dz
