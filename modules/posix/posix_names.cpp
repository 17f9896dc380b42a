// Directory and name operations: the working directory, mkdir, rmdir,
// unlink, rename, links, readlink, access and fspath.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <string>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

// Wraps the kernel's file-system calls as functions of the native module, from the working
// directory and links to permissions, timestamps and ownership. An entry point binds its arguments
// with ArgBinder, skipping the module in the first slot, converts them to native values and then
// makes the system call, so a bad argument normally stops it before anything on disk changes.
// Failures are mostly turned into OS errors from errno, which has to be read before other work can
// overwrite it. Nothing is cached here between calls; the working directory and umask are
// process-wide state held by the kernel.
OwnedRef posix_none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

namespace {

// The whole working directory, however long.
bool current_dir(std::string& out, int& err) {
    // Starts at 256 bytes and doubles for as long as getcwd reports ERANGE, so a 300-byte
    // directory succeeds on the second pass with 512.
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            // getcwd writes a terminated string into a larger buffer, so the unused tail of zero
            // bytes is cut off before the result is handed out.
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            out = std::move(buf);
            return true;
        }
        // Only ERANGE means the buffer was too small. Another error, such as ENOENT for a deleted
        // working directory, would repeat forever if retried.
        if (errno != ERANGE) {
            err = errno;
            return false;
        }
        buf.assign(buf.size() * 2, '\0');
    }
}

// f(path[, *, dir_fd]) shapes: one positional path and optional dir_fd.
struct PathAndDirFd {
    PathArgument path;
    // kAtFdcwd makes a relative path resolve against the current working directory; an absolute
    // path ignores this field.
    int32_t dir_fd = kAtFdcwd;
};

// Shared binding for chdir, rmdir, unlink and readlink. The count of 2 covers the module and the
// path. With with_dir_fd false the keyword is never bound and dir_fd_arg receives an empty
// reference; chdir, the one caller that does this, does not read the field.
CallResult<PathAndDirFd> bind_path_dir_fd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                          bool with_dir_fd) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();  // the module
    OwnedRef path = b.required();
    OwnedRef dir_fd = with_dir_fd ? b.keyword_only("dir_fd") : OwnedRef();
    DZ_CHECK(b.finish());
    PathAndDirFd out;
    DZ_TRY(out.path, os_path_arg(vm, path.get()));
    DZ_TRY(out.dir_fd, dir_fd_arg(vm, dir_fd.get()));
    return out;
}

// Common body of rename and replace, which differ only in the name passed along with each path
// argument. Both end in renameat, which replaces an existing destination file atomically, so
// neither is the stricter variant.
ObjResult rename_body(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, const char* name) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();  // the module
    OwnedRef src = b.required();
    OwnedRef dst = b.required();
    OwnedRef src_dir_fd = b.keyword_only("src_dir_fd");
    OwnedRef dst_dir_fd = b.keyword_only("dst_dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument s, os_path_arg(vm, src.get(), {name, "src"}));
    DZ_TRY(PathArgument t, os_path_arg(vm, dst.get(), {name, "dst"}));
    DZ_TRY(int32_t sfd, dir_fd_arg(vm, src_dir_fd.get()));
    DZ_TRY(int32_t tfd, dir_fd_arg(vm, dst_dir_fd.get()));
    if (::renameat(sfd, s.bytes.c_str(), tfd, t.bytes.c_str()) != 0) {
        // Saved first because building the two filename objects may allocate and change errno.
        int err = errno;
        OwnedRef f1 = os_path_filename(s), f2 = os_path_filename(t);
        return os_error_from_errno(vm, err, f1.get(), f2.get());
    }
    return posix_none(vm);
}

}  // namespace

// Shared by getcwd and getcwdb; mode alone decides whether the same bytes come back as str or
// bytes.
ObjResult cwd_as(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, PathMode mode) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    DZ_CHECK(b.finish());
    std::string cwd;
    int err = 0;
    if (!current_dir(cwd, err)) return os_error_from_errno(vm, err);
    return os_bytes_to_output(mode, cwd);
}

DZ_POSIX_FN(getcwd) { return cwd_as(vm, args, d, PathMode::String); }
DZ_POSIX_FN(getcwdb) { return cwd_as(vm, args, d, PathMode::Bytes); }

DZ_POSIX_FN(chdir) {
    DZ_TRY(PathAndDirFd p, bind_path_dir_fd(vm, args, d, false));
    if (::chdir(p.path.bytes.c_str()) != 0) return os_error_with_path(vm, errno, p.path);
    return posix_none(vm);
}

DZ_POSIX_FN(fchdir) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef fdo = b.required();
    DZ_CHECK(b.finish());
    // Runs before the type test and can itself end the call with an error, in which case the
    // working directory has not changed.
    DZ_CHECK(warn_bool_fd(vm, fdo.get()));
    if (!is_int(fdo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, fdo.get());
    DZ_TRY(int32_t fd, int_to_native32(vm, int_value(fdo.get())));
    if (::fchdir(static_cast<int>(fd)) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(mkdir) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef mode = b.optional();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    // Default when no mode is given. The kernel still applies the umask, so with a umask of 022
    // the directory gets 0755.
    uint32_t m = 0777;
    if (mode) {
        if (!is_int(mode.get())) return new_downcast_type_error(vm, vm.ctx->int_type, mode.get());
        DZ_TRY(m, int_to_unsigned_narrow(vm, int_value(mode.get())));
    }
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    // Clears the file-type field of the mode, so 0100755, as stat reports for a regular file,
    // arrives as 0755.
    if (::mkdirat(dfd, p.bytes.c_str(), static_cast<mode_t>(m & ~0170000u)) != 0) {
        return os_error_with_path(vm, errno, p);
    }
    return posix_none(vm);
}

DZ_POSIX_FN(rmdir) {
    DZ_TRY(PathAndDirFd p, bind_path_dir_fd(vm, args, d, true));
    // AT_REMOVEDIR gives unlinkat the behaviour of rmdir: the target must be an empty directory.
    // Without the flag the same call removes non-directories, which is how unlink uses it.
    if (::unlinkat(p.dir_fd, p.path.bytes.c_str(), AT_REMOVEDIR) != 0) return os_error_with_path(vm, errno, p.path);
    return posix_none(vm);
}

DZ_POSIX_FN(unlink) {
    DZ_TRY(PathAndDirFd p, bind_path_dir_fd(vm, args, d, true));
    if (::unlinkat(p.dir_fd, p.path.bytes.c_str(), 0) != 0) return os_error_with_path(vm, errno, p.path);
    return posix_none(vm);
}

DZ_POSIX_FN(rename) { return rename_body(vm, args, d, "rename"); }
DZ_POSIX_FN(replace) { return rename_body(vm, args, d, "replace"); }

DZ_POSIX_FN(link) {
    ArgBinder b(vm, args, d, 1, 3);
    b.skip();
    OwnedRef src = b.pos_or_kw("src", true, 1);
    OwnedRef dst = b.pos_or_kw("dst", true, 2);
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument s, os_path_arg(vm, src.get()));
    DZ_TRY(PathArgument t, os_path_arg(vm, dst.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    // linkat does not follow a symbolic link by default, so following has to be requested. This is
    // the reverse of the calls below that pass AT_SYMLINK_NOFOLLOW to switch following off.
    if (::linkat(AT_FDCWD, s.bytes.c_str(), AT_FDCWD, t.bytes.c_str(), f ? AT_SYMLINK_FOLLOW : 0) != 0) {
        int err = errno;
        OwnedRef f1 = os_path_filename(s), f2 = os_path_filename(t);
        return os_error_from_errno(vm, err, f1.get(), f2.get());
    }
    return posix_none(vm);
}

DZ_POSIX_FN(symlink) {
    ArgBinder b(vm, args, d, 1, 4);
    b.skip();
    OwnedRef src = b.pos_or_kw("src", true, 1);
    OwnedRef dst = b.pos_or_kw("dst", true, 2);
    OwnedRef is_dir = b.pos_or_kw("target_is_directory");
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument s, os_path_arg(vm, src.get()));
    DZ_TRY(PathArgument t, os_path_arg(vm, dst.get()));
    if (is_dir) DZ_CHECK(follow_symlinks_arg(vm, is_dir.get()));  // a flag, then ignored
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    // The first path is stored as the link's text and is not resolved or checked for existence, so
    // dangling links are allowed. dir_fd therefore applies only to the second path, the name being
    // created.
    if (::symlinkat(s.bytes.c_str(), dfd, t.bytes.c_str()) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(readlink) {
    DZ_TRY(PathAndDirFd p, bind_path_dir_fd(vm, args, d, true));
    // Tested after binding, so dir_fd is still an accepted keyword and only a value other than
    // kAtFdcwd is refused. The system call below can then use the plain path.
    if (p.dir_fd != kAtFdcwd) return new_not_implemented_error(vm, "dir_fd unavailable on this platform");
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(p.path.bytes.c_str(), buf.data(), buf.size());
        if (n < 0) return os_error_with_path(vm, errno, p.path);
        // readlink truncates without an error and writes no terminator, so a completely filled
        // buffer may hold only part of the target. A length of 255 is accepted from the 256-byte
        // buffer, while 256 causes another read with 512.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.assign(buf.size() * 2, '\0');
    }
    // The result follows the argument's mode, so a bytes path yields a bytes target.
    return os_bytes_to_output(p.path.mode(), buf);
}

DZ_POSIX_FN(access) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef mode = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef effective = b.keyword_only("effective_ids");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    if (!is_int(mode.get())) return new_downcast_type_error(vm, vm.ctx->int_type, mode.get());
    DZ_TRY(int32_t m, int_to_native32(vm, int_value(mode.get())));
    if (m < 0) return new_value_error(vm, "can't convert negative number to unsigned");
    // The valid flags are R_OK (4), W_OK (2) and X_OK (1), with F_OK as 0, so each combination
    // lies between 0 and 7. For example, 6 asks for reading and writing.
    if (m > 7) {
        return new_value_error(vm, "One of the flags is wrong, there are only 4 possibilities F_OK, R_OK, W_OK and X_OK");
    }
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    bool eff = false;
    if (effective) {
        // follow_symlinks_arg serves here as a general flag conversion; it has nothing to do with
        // links in this case.
        DZ_TRY(eff, follow_symlinks_arg(vm, effective.get()));
    }
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    // Without AT_EACCESS the check uses the real user and group ids rather than the effective
    // ones. The link flag is inverted because following is the system default.
    int flags = (eff ? AT_EACCESS : 0) | (f ? 0 : AT_SYMLINK_NOFOLLOW);
    // Each failure of the call yields False, whether permission is denied or the file is missing;
    // errno is deliberately not turned into an exception.
    bool ok = ::faccessat(dfd, p.bytes.c_str(), static_cast<int>(m), flags) == 0;
    return OwnedRef::borrow(ok ? vm.ctx->true_value : vm.ctx->false_value);
}

DZ_POSIX_FN(fspath) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    DZ_CHECK(b.finish());
    ObjectHeader* o = path.get();
    // A str or bytes argument comes back as the same object, without looking for a __fspath__
    // method on it.
    if (is_str(o) || is_bytes(o)) return path;
    // The lookup goes through the type, so an attribute set only on the instance does not make it
    // path-like. A type can also opt out by setting __fspath__ to None.
    OwnedRef method = type_lookup(o->type_obj(), intern_str("__fspath__"));
    if (!method || method.get() == vm.ctx->none_value) {
        return new_type_error(vm, "expected str, bytes or os.PathLike object, not " + type_short_name(o->type_obj()));
    }
    DZ_TRY(OwnedRef bound, get_attr_str(vm, o, "__fspath__"));
    DZ_TRY(OwnedRef r, call_no_args(vm, bound.get()));
    // The result is accepted only if it is already str or bytes. Another path-like object is an
    // error, not a reason to call __fspath__ again.
    if (is_str(r.get()) || is_bytes(r.get())) return r;
    return new_type_error(vm, "expected " + type_short_name(o->type_obj()) +
                                  ".__fspath__() to return str or bytes, not " + type_short_name(r->type_obj()));
}

}  // namespace dz

namespace dz {

namespace {

// The parent of a path by component rules: repeated separators ignored,
// "" for a single relative component, "/" for a top-level entry.
std::string parent_of(const std::string& p) {
    // Callers must pass a path that is neither empty nor all separators. "a//b/" is trimmed to
    // "a//b", the last slash is found at index 2, the run before it moves that to 1, and the
    // result is "a".
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/') --end;
    size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos) return std::string();
    while (slash > 0 && p[slash - 1] == '/') --slash;
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// True for "/" and "///" but false for the empty string, which callers test separately.
bool is_root(const std::string& p) { return !p.empty() && p.find_first_not_of('/') == std::string::npos; }

// stat64 follows links, so a symbolic link to a directory counts as one. A failed lookup counts as
// not a directory.
bool is_directory(const std::string& p) {
    struct stat64 st;
    return ::stat64(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// mkdirs(path): path and every missing ancestor, mode 0o777.
DZ_POSIX_FN(mkdirs) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef path = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string p, fs_encode_str(vm, path.get()));
    // A C string ends at its first NUL, so without this test mkdir would see, and might create, a
    // shorter path than the one given.
    if (p.find('\0') != std::string::npos) {
        // Refused before any system call, with no error number.
        return os_error_from_errno(vm, 0);
    }
    if (p.empty() || is_root(p)) return posix_none(vm);
    std::vector<std::string> missing;
    std::string cur = p;
    // Tries the deepest path first and climbs only while the parent is missing. For "a/b/c" with
    // only "a" present, "a/b/c" fails and is remembered, "a/b" is created, and the loop ends with
    // "a/b/c" left for the second pass.
    for (;;) {
        // A single relative name such as "a" has the empty string as parent, and a top-level entry
        // has "/". Neither can be created, so the climb stops there.
        if (cur.empty() || is_root(cur)) break;
        if (::mkdir(cur.c_str(), 0777) == 0) break;
        int err = errno;
        if (err == ENOENT) {
            missing.push_back(cur);
            cur = parent_of(cur);
            continue;
        }
        // An existing directory is a valid base, and if it is the full path the call succeeds with
        // nothing to do. An existing file of that name is reported as EEXIST.
        if (err == EEXIST && is_directory(cur)) break;
        return os_error_from_errno(vm, err);
    }
    // The entries that failed with ENOENT, outermost first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) continue;
        int err = errno;
        // Another process may create the same directory between the two passes. That is accepted
        // as long as the entry really is a directory.
        if (err == EEXIST && is_directory(*it)) continue;
        return os_error_from_errno(vm, err);
    }
    return posix_none(vm);
}

}  // namespace dz

namespace dz {

namespace {

// An int instance as an unsigned 32-bit value (no __index__).
CallResult<uint32_t> unsigned_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_unsigned_narrow(vm, int_value(o));
}

}  // namespace

// chmod(path, mode, *, dir_fd=None, follow_symlinks=True)
DZ_POSIX_FN(chmod) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef mode = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathOrFd target, path_or_fd_arg(vm, path.get()));
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    // Applies to descriptors and paths alike, since it comes before the target is examined.
    if (dfd != kAtFdcwd) return new_not_implemented_error(vm, "dir_fd unavailable on this platform");
    DZ_TRY(uint32_t m, unsigned_arg(vm, mode.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    // A descriptor already names an open file, so follow_symlinks is converted for errors above
    // but has no effect here.
    if (target.is_fd) {
        if (::fchmod(target.fd, static_cast<mode_t>(m & 07777)) != 0) return os_error_from_errno(vm, errno);
        return posix_none(vm);
    }
    const char* p = target.path.bytes.c_str();
    struct stat64 st;
    // This lookup also reports a missing path early. With following on, st describes the link's
    // target, so the symbolic-link test below can only match when following is off.
    if ((f ? ::stat64(p, &st) : ::lstat64(p, &st)) != 0) return os_error_with_path(vm, errno, target);
    // Linux cannot change the mode of a symbolic link itself: refuse rather
    // than change the file it points to.
    if (!f && S_ISLNK(st.st_mode)) return os_error_with_path(vm, EOPNOTSUPP, target);
    int rc;
    do {
        // Repeated only when a signal interrupted the call; errno is meaningful only after a
        // failure, hence the test of rc first.
        rc = ::chmod(p, static_cast<mode_t>(m));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return os_error_with_path(vm, errno, target);
    return posix_none(vm);
}

DZ_POSIX_FN(fchmod) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef mode = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    DZ_TRY(uint32_t m, unsigned_arg(vm, mode.get()));
    if (::fchmod(fd, static_cast<mode_t>(m & 07777)) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(umask) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef masko = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t mask, unsigned_arg(vm, masko.get()));
    // umask cannot fail, so there is no errno check. It returns the previous mask, which means
    // that reading the mask also replaces it for the whole process.
    return new_int_u32(static_cast<uint32_t>(::umask(static_cast<mode_t>(mask))));
}

}  // namespace dz

namespace dz {

namespace {

// A non-negative int or float of seconds as whole seconds and nanoseconds.
CallResult<struct timespec> duration_arg(VirtualMachine& vm, ObjectHeader* o) {
    // Zeroed at the start so that the integer branch, which sets only the seconds, yields zero
    // nanoseconds.
    struct timespec ts {};
    if (is_float(o)) {
        double v = float_value(o);
        // Must come first: comparisons with NaN are false, so it would pass the range tests below
        // and reach the integer casts.
        if (std::isnan(v)) return new_value_error(vm, "Invalid value NaN (not a number)");
        if (v < 0) return new_value_error(vm, "negative duration");
        double whole = std::floor(v);
        // The bound lies just under 2^63, about 9.22e18, and keeps the cast to int64_t defined.
        // Positive infinity is caught here too.
        if (whole >= 9.2e18) return new_overflow_error(vm, "timestamp too large to convert to C time_t");
        int64_t ns = static_cast<int64_t>(std::llround((v - whole) * 1e9));
        int64_t s = static_cast<int64_t>(whole);
        // Rounding can produce a full second. For 1.9999999999 the fraction rounds to 1000000000
        // ns, which is carried to give 2 s and 0 ns; utimensat rejects a nanosecond field that
        // large.
        if (ns >= 1000000000) {
            s += 1;
            ns -= 1000000000;
        }
        ts.tv_sec = static_cast<time_t>(s);
        ts.tv_nsec = static_cast<long>(ns);
        // Converting back detects a time_t narrower than 64 bits that could not hold the value.
        if (static_cast<int64_t>(ts.tv_sec) != s) return new_overflow_error(vm, "timestamp out of range for platform time_t");
        return ts;
    }
    if (is_int(o)) {
        if (int_value(o).is_negative()) return new_value_error(vm, "negative duration");
        DZ_TRY(int64_t s, int_to_i64(vm, int_value(o)));
        ts.tv_sec = static_cast<time_t>(s);
        if (static_cast<int64_t>(ts.tv_sec) != s) return new_overflow_error(vm, "timestamp out of range for platform time_t");
        return ts;
    }
    return new_type_error(vm, "'" + type_short_name(o->type_obj()) + "' object cannot be interpreted as an integer or float");
}

// Integer nanoseconds as seconds and nanoseconds (floor division).
CallResult<struct timespec> nanoseconds_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    DZ_TRY(int64_t v, int_to_i64(vm, int_value(o)));
    // C++ division truncates towards zero, so -1 gives 0 s and -1 ns. The correction below makes
    // that -1 s and 999999999 ns, the same instant with a valid nanosecond field. Unlike
    // duration_arg, this accepts times before the epoch.
    int64_t s = v / 1000000000, ns = v % 1000000000;
    if (ns < 0) {
        ns += 1000000000;
        s -= 1;
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(s);
    ts.tv_nsec = static_cast<long>(ns);
    if (static_cast<int64_t>(ts.tv_sec) != s) return new_overflow_error(vm, "timestamp out of range for platform time_t");
    return ts;
}

// uid/gid: -1 leaves the id unchanged; other negative values are refused.
CallResult<uint32_t> owner_id(VirtualMachine& vm, ObjectHeader* o, const char* what) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    DZ_TRY(int32_t v, int_to_native32(vm, int_value(o)));
    if (v < -1) return new_exception_msg(vm, vm.ctx->exc_OSError, std::string("Specified ") + what + " is not valid.");
    // -1 becomes 4294967295, the all-ones id that the chown calls read as "leave unchanged".
    return static_cast<uint32_t>(v);
}

}  // namespace

// utime(path, times=None, *, ns=None, dir_fd=None, follow_symlinks=True)
DZ_POSIX_FN(utime) {
    ArgBinder b(vm, args, d, 1, 3);
    b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef times = b.pos_or_kw("times");
    OwnedRef ns = b.keyword_only("ns");
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    ObjectHeader* none = vm.ctx->none_value;
    // An explicit None counts as absent, so passing None for one of the two does not conflict with
    // a value for the other.
    bool has_times = times && times.get() != none, has_ns = ns && ns.get() != none;
    if (has_times && has_ns) return new_value_error(vm, "utime: you may specify either 'times' or 'ns' but not both");
    // utimensat expects the access time in element 0 and the modification time in element 1, the
    // same order as the tuples.
    struct timespec ts[2];
    if (has_times) {
        // Exactly a tuple of two is required; a list of the same numbers is refused.
        if (!is_tuple(times.get()) || tuple_len(times.get()) != 2) {
            return new_type_error(vm, "utime: 'times' must be either a tuple of two ints or None");
        }
        for (size_t i = 0; i < 2; ++i) {
            DZ_TRY(ts[i], duration_arg(vm, tuple_item(times.get(), i)));
        }
    } else if (has_ns) {
        if (!is_tuple(ns.get()) || tuple_len(ns.get()) != 2) return new_type_error(vm, "utime: 'ns' must be a tuple of two ints");
        for (size_t i = 0; i < 2; ++i) {
            DZ_TRY(ts[i], nanoseconds_arg(vm, tuple_item(ns.get(), i)));
        }
    } else {
        ::clock_gettime(CLOCK_REALTIME, &ts[0]);
        // One clock reading is copied so that both timestamps are identical.
        ts[1] = ts[0];
    }
    if (::utimensat(dfd, p.bytes.c_str(), ts, f ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return os_error_with_path(vm, errno, p);
    return posix_none(vm);
}

// chown(path, uid, gid, *, dir_fd=None, follow_symlinks=True)
DZ_POSIX_FN(chown) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef uo = b.required();
    OwnedRef go = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PathOrFd target, path_or_fd_arg(vm, path.get()));
    // Both ids are checked for type before dir_fd is converted, so a wrongly typed uid or gid is
    // reported ahead of a bad dir_fd.
    if (!is_int(uo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, uo.get());
    if (!is_int(go.get())) return new_downcast_type_error(vm, vm.ctx->int_type, go.get());
    DZ_TRY(int32_t dfd, dir_fd_arg(vm, dir_fd.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    DZ_TRY(uint32_t uid, owner_id(vm, uo.get(), "uid"));
    DZ_TRY(uint32_t gid, owner_id(vm, go.get(), "gid"));
    // For a descriptor, dir_fd and follow_symlinks are validated but not used, because the open
    // file is already determined.
    int rc = target.is_fd ? ::fchown(target.fd, uid, gid)
                          : ::fchownat(dfd, target.path.bytes.c_str(), uid, gid, f ? 0 : AT_SYMLINK_NOFOLLOW);
    if (rc != 0) return os_error_with_path(vm, errno, target);
    return posix_none(vm);
}

DZ_POSIX_FN(lchown) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef uo = b.required();
    OwnedRef go = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    DZ_TRY(uint32_t uid, owner_id(vm, uo.get(), "uid"));
    DZ_TRY(uint32_t gid, owner_id(vm, go.get(), "gid"));
    // Always acts on a link itself, like chown with follow_symlinks=False and no dir_fd.
    if (::fchownat(AT_FDCWD, p.bytes.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return os_error_with_path(vm, errno, p);
    return posix_none(vm);
}

DZ_POSIX_FN(fchown) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef uo = b.required();
    OwnedRef go = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_arg(vm, fdo.get()));
    DZ_TRY(uint32_t uid, owner_id(vm, uo.get(), "uid"));
    DZ_TRY(uint32_t gid, owner_id(vm, go.get(), "gid"));
    if (::fchown(fd, uid, gid) != 0) {
        int err = errno;
        // There is no path to report, so the descriptor number takes the filename position in the
        // error. errno was saved beforehand because creating this object may alter it.
        OwnedRef name = new_int_i32(fd);
        return os_error_from_errno(vm, err, name.get());
    }
    return posix_none(vm);
}

}  // namespace dz
