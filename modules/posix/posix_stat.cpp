// stat, lstat, fstat and the stat_result struct sequence.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

namespace {

// Turns the results of the stat, statvfs and terminal-size system calls into struct sequences,
// tuples whose items also have names. A binding unpacks its arguments, makes the call, and either
// raises from errno or fills a vector in the order its spec lists the fields. Both stat and lstat
// end in os_stat, which picks the system call and passes the filled struct to make_stat_result.
// The three classes are built on first use and then shared. Field order ties it all together: the
// name arrays, the counts in the specs and the item positions must change together.
const char* const kStatNamed[] = {"st_mode", "st_ino", "st_dev", "st_nlink", "st_uid", "st_gid", "st_size"};
const char* const kStatHidden[] = {"st_atime",    "st_mtime",    "st_ctime",   "st_atime_ns",
                                   "st_mtime_ns", "st_ctime_ns", "st_blksize", "st_blocks"};
// Seven named items, three visible items without a name and eight hidden ones make 18. The unnamed
// three, at 7 to 9, are the whole-second times; st_atime and its kin name the hidden floats at 10
// to 12 instead.
const StructSequenceSpec kStatSpec = {
    "os.stat_result", kStatNamed, 7, 3, kStatHidden, 8,
    "stat_result: Result from stat, fstat, or lstat.\n\n"
    "This object may be accessed either as a tuple of\n"
    "  (mode, ino, dev, nlink, uid, gid, size, atime, mtime, ctime)\n"
    "or via the attributes st_mode, st_ino, st_dev, st_nlink, st_uid, and so on.\n"};

// Seconds and nanoseconds as exact nanoseconds, without 64-bit overflow.
OwnedRef nanoseconds(int64_t s, int64_t n) {
    int64_t r;
    // The product fits up to s = 9223372036, with n up to 854775807 on top; from s = 9223372037
    // the multiplication overflows and the big-integer path takes over.
    if (!__builtin_mul_overflow(s, int64_t{1000000000}, &r) && !__builtin_add_overflow(r, n, &r)) {
        return int_from_i64(r);
    }
    // r may hold a wrapped value by now, so the sum starts again from s and n.
    BigInt prod;
    (void)mul(BigInt(s), BigInt(int64_t{1000000000}), prod);
    return int_from_bigint(add(prod, BigInt(n)));
}

// Stores one timestamp in its three forms; k is 0 for access, 1 for modification and 2 for status
// change. With k = 1 the slots are 8 (whole seconds), 11 (float) and 14 (nanoseconds).
void fill_time(std::vector<OwnedRef>& items, size_t k, int64_t s, int64_t n) {
    items[7 + k] = int_from_i64(s);
    // A double near 1.7e9 seconds resolves roughly a quarter of a microsecond, so the exact value
    // has to come from the nanosecond slot.
    items[10 + k] = new_float(static_cast<double>(n) / 1e9 + static_cast<double>(s));
    items[13 + k] = nanoseconds(s, n);
}

OwnedRef make_stat_result(VirtualMachine& vm, const struct stat64& st) {
    // Slots start out null and all 18 are filled below: 0 to 6 directly, 7 to 15 by the three
    // fill_time calls, then 16 and 17.
    std::vector<OwnedRef> items(18);
    items[0] = new_int_u32(static_cast<uint32_t>(st.st_mode));
    items[1] = new_int_u64(static_cast<uint64_t>(st.st_ino));
    items[2] = new_int_u64(static_cast<uint64_t>(st.st_dev));
    items[3] = new_int_u32(static_cast<uint32_t>(st.st_nlink));
    items[4] = new_int_u32(static_cast<uint32_t>(st.st_uid));
    items[5] = new_int_u32(static_cast<uint32_t>(st.st_gid));
    items[6] = int_from_i64(static_cast<int64_t>(st.st_size));
    fill_time(items, 0, static_cast<int64_t>(st.st_atim.tv_sec), static_cast<int64_t>(st.st_atim.tv_nsec));
    fill_time(items, 1, static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
    fill_time(items, 2, static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec));
    items[16] = new_int_u32(static_cast<uint32_t>(st.st_blksize));
    items[17] = new_int_u64(static_cast<uint64_t>(st.st_blocks));
    return new_struct_sequence(vm, stat_result_class(), std::move(items));
}

// stat_result(sequence, dict=None): the generic constructor, then each float
// time left None takes the integer time of the same kind.
ObjResult stat_result_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("stat_result");
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef seq = b.pos_or_kw("sequence", true, 1);
    OwnedRef dict = b.pos_or_kw("dict");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef r, structseq_new(vm, cls, seq.get(), dict.get()));
    ObjectHeader* none = vm.ctx->none_value;
    bool patch = false;
    // The first three hidden names are the float times, the ones with an integer counterpart among
    // the visible items.
    for (int k = 0; k < 3; ++k) {
        DZ_TRY(OwnedRef v, get_attr_str(vm, r.get(), kStatHidden[k]));
        if (v.get() == none) patch = true;
    }
    if (!patch) return r;
    OwnedRef fields = new_dict_object();
    // All eight hidden values go into the dict, not just the patched ones, so that those the
    // caller supplied carry over to the second construction. For a ten-item sequence with 5 at
    // index 8 and no dict, k = 1 finds None and st_mtime becomes 5; a missing st_mtime_ns stays
    // None.
    for (int k = 0; k < 8; ++k) {
        DZ_TRY(OwnedRef v, get_attr_str(vm, r.get(), kStatHidden[k]));
        if (k < 3 && v.get() == none) v = OwnedRef::borrow(tuple_item(r.get(), 7 + static_cast<size_t>(k)));
        DZ_CHECK(dict_set_item(vm, fields.get(), intern_str(kStatHidden[k]), v.get()));
    }
    return structseq_new(vm, cls, r.get(), fields.get());
}

ObjectHeader* make_stat_result_class() {
    ObjectHeader* cls = new_struct_sequence_class(kStatSpec);
    // Replaces the constructor slot so that calling the class runs the None patching above.
    slot_set(type_payload(cls)->slots.tp_new, &stat_result_new);
    return cls;
}

}  // namespace

ObjectHeader* stat_result_class() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static ObjectHeader* const cls = make_stat_result_class();
    return cls;
}

ObjResult os_stat(VirtualMachine& vm, const PathOrFd& target, int32_t dir_fd, bool follow_symlinks) {
    struct stat64 st;
    int rc;
    if (target.is_fd) {
        // A descriptor is already open, so there is no link left to follow or not; the combination
        // is refused before any system call.
        if (!follow_symlinks) return new_value_error(vm, "stat: cannot use fd and follow_symlinks together");
        rc = ::fstat64(target.fd, &st);
    } else {
        // dir_fd matters for relative paths; the kernel ignores it when the path is absolute.
        rc = ::fstatat64(dir_fd, target.path.bytes.c_str(), &st, follow_symlinks ? 0 : AT_SYMLINK_NOFOLLOW);
    }
    if (rc != 0) return os_error_with_path(vm, errno, target);
    return make_stat_result(vm, st);
}

// stat(path, *, dir_fd=None, follow_symlinks=True); fstat is the same body.
DZ_POSIX_FN(stat) {
    // The positional count includes the module, so 2 and 2 mean exactly one argument from the
    // caller.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();  // the module
    OwnedRef path = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathOrFd target, path_or_fd_arg(vm, path.get()));
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    return os_stat(vm, target, dfd, f);
}

DZ_POSIX_FN(lstat) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();  // the module
    OwnedRef path = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    // Just the path is filled in; os_stat takes its path branch because is_fd is left at its
    // default, which must be false.
    PathOrFd target;
    DZ_TRY(target.path, os_path_arg(vm, path.get()));
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    return os_stat(vm, target, dfd, false);
}

}  // namespace dz

namespace dz {

namespace {

const char* const kStatvfsNamed[] = {"f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
                                     "f_files", "f_ffree",  "f_favail", "f_flag",  "f_namemax"};
const char* const kStatvfsHidden[] = {"f_fsid"};
// Ten visible items and one hidden: f_fsid can be read as an attribute but is not part of the
// tuple.
const StructSequenceSpec kStatvfsSpec = {
    "os.statvfs_result", kStatvfsNamed, 10, 0, kStatvfsHidden, 1,
    "statvfs_result: Result from statvfs or fstatvfs.\n\n"
    "This object may be accessed either as a tuple of\n"
    "  (bsize, frsize, blocks, bfree, bavail, files, ffree, favail, flag, namemax),\n"
    "or via the attributes f_bsize, f_frsize, f_blocks, f_bfree, and so on.\n\n"
    "See os.statvfs for more information."};
const char* const kTermNamed[] = {"columns", "lines"};
const StructSequenceSpec kTermSpec = {
    "os.terminal_size", kTermNamed, 2, 0, nullptr, 0,
    "A tuple of (columns, lines) for holding terminal window size"};

}  // namespace

ObjectHeader* statvfs_result_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kStatvfsSpec);
    return cls;
}

ObjectHeader* terminal_size_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kTermSpec);
    return cls;
}

// statvfs(path): fstatvfs is the same body.
DZ_POSIX_FN(statvfs) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef path = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PathOrFd target, path_or_fd_arg(vm, path.get()));
    struct statvfs64 st;
    int rc = target.is_fd ? ::fstatvfs64(target.fd, &st) : ::statvfs64(target.path.bytes.c_str(), &st);
    if (rc != 0) return os_error_with_path(vm, errno, target);
    // Items are appended in spec order, the ten visible ones first and f_fsid last; moving a push
    // would put values under the wrong names.
    std::vector<OwnedRef> items;
    items.push_back(new_int_u32(static_cast<uint32_t>(st.f_bsize)));
    items.push_back(new_int_u32(static_cast<uint32_t>(st.f_frsize)));
    for (uint64_t v : {static_cast<uint64_t>(st.f_blocks), static_cast<uint64_t>(st.f_bfree),
                       static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_files),
                       static_cast<uint64_t>(st.f_ffree), static_cast<uint64_t>(st.f_favail)}) {
        items.push_back(new_int_u64(v));
    }
    items.push_back(new_int_u32(static_cast<uint32_t>(st.f_flag)));
    items.push_back(new_int_u32(static_cast<uint32_t>(st.f_namemax)));
    items.push_back(new_int_u32(static_cast<uint32_t>(st.f_fsid)));
    return new_struct_sequence(vm, statvfs_result_class(), std::move(items));
}

// get_terminal_size(fd=1, /)
DZ_POSIX_FN(get_terminal_size) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef fdo = b.optional();
    DZ_CHECK(b.finish());
    int32_t fd = 1;
    if (fdo) {
        // An explicit None also ends here, since just an omitted argument selects descriptor 1.
        if (!is_int(fdo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, fdo.get());
        DZ_TRY(fd, int_to_native32(vm, int_value(fdo.get())));
    }
    struct winsize w {};
    // Fails when the descriptor is not a terminal, for example when output is redirected to a
    // file; the error goes to the caller and no default size is substituted.
    if (::ioctl(fd, TIOCGWINSZ, &w) < 0) return os_error_from_errno(vm, errno);
    std::vector<OwnedRef> items;
    // Columns come first, although struct winsize declares rows first: a window 80 wide and 24
    // high gives (80, 24).
    items.push_back(new_int_u32(w.ws_col));
    items.push_back(new_int_u32(w.ws_row));
    return new_struct_sequence(vm, terminal_size_class(), std::move(items));
}

}  // namespace dz
