// Configuration values: sysconf, confstr, fpathconf, pathconf and their name tables.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

// Lets scripts query system configuration limits and strings by number or by name. Three constant
// tables pair each name with the C library's number; conf_name_arg searches them to convert an
// argument, and names_dict copies them into dictionaries for scripts. The query functions convert
// their arguments first, then clear errno, make the C call and read errno at once, because the
// return value alone cannot tell a failure from a missing value. The two path queries share
// limit_result for that decision, while sysconf and confstr each make their own.
struct ConfName {
    const char* name;
    int value;
};

// The keys are the C constants without their leading underscore, and the numbers come from
// <unistd.h>, so they follow the C library in use. No entry is guarded by #ifdef: adding a
// constant that the library lacks stops the build. SC_PAGESIZE is not listed, so it does not
// appear in the dictionary; conf_name_arg accepts it separately.
const ConfName kSysconfNames[] = {
    {"SC_2_CHAR_TERM", _SC_2_CHAR_TERM},
    {"SC_2_C_BIND", _SC_2_C_BIND},
    {"SC_2_C_DEV", _SC_2_C_DEV},
    {"SC_2_FORT_DEV", _SC_2_FORT_DEV},
    {"SC_2_FORT_RUN", _SC_2_FORT_RUN},
    {"SC_2_LOCALEDEF", _SC_2_LOCALEDEF},
    {"SC_2_SW_DEV", _SC_2_SW_DEV},
    {"SC_2_UPE", _SC_2_UPE},
    {"SC_2_VERSION", _SC_2_VERSION},
    {"SC_AIO_LISTIO_MAX", _SC_AIO_LISTIO_MAX},
    {"SC_AIO_MAX", _SC_AIO_MAX},
    {"SC_AIO_PRIO_DELTA_MAX", _SC_AIO_PRIO_DELTA_MAX},
    {"SC_ARG_MAX", _SC_ARG_MAX},
    {"SC_ASYNCHRONOUS_IO", _SC_ASYNCHRONOUS_IO},
    {"SC_ATEXIT_MAX", _SC_ATEXIT_MAX},
    {"SC_BC_BASE_MAX", _SC_BC_BASE_MAX},
    {"SC_BC_DIM_MAX", _SC_BC_DIM_MAX},
    {"SC_BC_SCALE_MAX", _SC_BC_SCALE_MAX},
    {"SC_BC_STRING_MAX", _SC_BC_STRING_MAX},
    {"SC_CHILD_MAX", _SC_CHILD_MAX},
    {"SC_CLK_TCK", _SC_CLK_TCK},
    {"SC_COLL_WEIGHTS_MAX", _SC_COLL_WEIGHTS_MAX},
    {"SC_DELAYTIMER_MAX", _SC_DELAYTIMER_MAX},
    {"SC_EXPR_NEST_MAX", _SC_EXPR_NEST_MAX},
    {"SC_FSYNC", _SC_FSYNC},
    {"SC_GETGR_R_SIZE_MAX", _SC_GETGR_R_SIZE_MAX},
    {"SC_GETPW_R_SIZE_MAX", _SC_GETPW_R_SIZE_MAX},
    {"SC_IOV_MAX", _SC_IOV_MAX},
    {"SC_JOB_CONTROL", _SC_JOB_CONTROL},
    {"SC_LINE_MAX", _SC_LINE_MAX},
    {"SC_LOGIN_NAME_MAX", _SC_LOGIN_NAME_MAX},
    {"SC_MAPPED_FILES", _SC_MAPPED_FILES},
    {"SC_MEMLOCK", _SC_MEMLOCK},
    {"SC_MEMLOCK_RANGE", _SC_MEMLOCK_RANGE},
    {"SC_MEMORY_PROTECTION", _SC_MEMORY_PROTECTION},
    {"SC_MESSAGE_PASSING", _SC_MESSAGE_PASSING},
    {"SC_MQ_OPEN_MAX", _SC_MQ_OPEN_MAX},
    {"SC_MQ_PRIO_MAX", _SC_MQ_PRIO_MAX},
    {"SC_NGROUPS_MAX", _SC_NGROUPS_MAX},
    {"SC_NPROCESSORS_CONF", _SC_NPROCESSORS_CONF},
    {"SC_NPROCESSORS_ONLN", _SC_NPROCESSORS_ONLN},
    {"SC_OPEN_MAX", _SC_OPEN_MAX},
    {"SC_PAGE_SIZE", _SC_PAGE_SIZE},
    {"SC_PASS_MAX", _SC_PASS_MAX},
    {"SC_PHYS_PAGES", _SC_PHYS_PAGES},
    {"SC_PRIORITIZED_IO", _SC_PRIORITIZED_IO},
    {"SC_PRIORITY_SCHEDULING", _SC_PRIORITY_SCHEDULING},
    {"SC_REALTIME_SIGNALS", _SC_REALTIME_SIGNALS},
    {"SC_RE_DUP_MAX", _SC_RE_DUP_MAX},
    {"SC_RTSIG_MAX", _SC_RTSIG_MAX},
    {"SC_SAVED_IDS", _SC_SAVED_IDS},
    {"SC_SEMAPHORES", _SC_SEMAPHORES},
    {"SC_SEM_NSEMS_MAX", _SC_SEM_NSEMS_MAX},
    {"SC_SEM_VALUE_MAX", _SC_SEM_VALUE_MAX},
    {"SC_SHARED_MEMORY_OBJECTS", _SC_SHARED_MEMORY_OBJECTS},
    {"SC_SIGQUEUE_MAX", _SC_SIGQUEUE_MAX},
    {"SC_STREAM_MAX", _SC_STREAM_MAX},
    {"SC_SYNCHRONIZED_IO", _SC_SYNCHRONIZED_IO},
    {"SC_THREADS", _SC_THREADS},
    {"SC_THREAD_ATTR_STACKADDR", _SC_THREAD_ATTR_STACKADDR},
    {"SC_THREAD_ATTR_STACKSIZE", _SC_THREAD_ATTR_STACKSIZE},
    {"SC_THREAD_DESTRUCTOR_ITERATIONS", _SC_THREAD_DESTRUCTOR_ITERATIONS},
    {"SC_THREAD_KEYS_MAX", _SC_THREAD_KEYS_MAX},
    {"SC_THREAD_PRIORITY_SCHEDULING", _SC_THREAD_PRIORITY_SCHEDULING},
    {"SC_THREAD_PRIO_INHERIT", _SC_THREAD_PRIO_INHERIT},
    {"SC_THREAD_PRIO_PROTECT", _SC_THREAD_PRIO_PROTECT},
    {"SC_THREAD_PROCESS_SHARED", _SC_THREAD_PROCESS_SHARED},
    {"SC_THREAD_SAFE_FUNCTIONS", _SC_THREAD_SAFE_FUNCTIONS},
    {"SC_THREAD_STACK_MIN", _SC_THREAD_STACK_MIN},
    {"SC_THREAD_THREADS_MAX", _SC_THREAD_THREADS_MAX},
    {"SC_TIMERS", _SC_TIMERS},
    {"SC_TIMER_MAX", _SC_TIMER_MAX},
    {"SC_TTY_NAME_MAX", _SC_TTY_NAME_MAX},
    {"SC_TZNAME_MAX", _SC_TZNAME_MAX},
    {"SC_VERSION", _SC_VERSION},
    {"SC_XOPEN_CRYPT", _SC_XOPEN_CRYPT},
    {"SC_XOPEN_ENH_I18N", _SC_XOPEN_ENH_I18N},
    {"SC_XOPEN_LEGACY", _SC_XOPEN_LEGACY},
    {"SC_XOPEN_REALTIME", _SC_XOPEN_REALTIME},
    {"SC_XOPEN_REALTIME_THREADS", _SC_XOPEN_REALTIME_THREADS},
    {"SC_XOPEN_SHM", _SC_XOPEN_SHM},
    {"SC_XOPEN_UNIX", _SC_XOPEN_UNIX},
    {"SC_XOPEN_VERSION", _SC_XOPEN_VERSION},
    {"SC_XOPEN_XCU_VERSION", _SC_XOPEN_XCU_VERSION},
    {"SC_XBS5_ILP32_OFF32", _SC_XBS5_ILP32_OFF32},
    {"SC_XBS5_ILP32_OFFBIG", _SC_XBS5_ILP32_OFFBIG},
    {"SC_XBS5_LP64_OFF64", _SC_XBS5_LP64_OFF64},
    {"SC_XBS5_LPBIG_OFFBIG", _SC_XBS5_LPBIG_OFFBIG},
};

// Serves both pathconf and fpathconf, which take the same set of names.
const ConfName kPathconfNames[] = {
    {"PC_FILESIZEBITS", _PC_FILESIZEBITS},
    {"PC_LINK_MAX", _PC_LINK_MAX},
    {"PC_MAX_CANON", _PC_MAX_CANON},
    {"PC_MAX_INPUT", _PC_MAX_INPUT},
    {"PC_NAME_MAX", _PC_NAME_MAX},
    {"PC_PATH_MAX", _PC_PATH_MAX},
    {"PC_PIPE_BUF", _PC_PIPE_BUF},
    {"PC_2_SYMLINKS", _PC_2_SYMLINKS},
    {"PC_ALLOC_SIZE_MIN", _PC_ALLOC_SIZE_MIN},
    {"PC_REC_INCR_XFER_SIZE", _PC_REC_INCR_XFER_SIZE},
    {"PC_REC_MAX_XFER_SIZE", _PC_REC_MAX_XFER_SIZE},
    {"PC_REC_MIN_XFER_SIZE", _PC_REC_MIN_XFER_SIZE},
    {"PC_REC_XFER_ALIGN", _PC_REC_XFER_ALIGN},
    {"PC_SYMLINK_MAX", _PC_SYMLINK_MAX},
    {"PC_CHOWN_RESTRICTED", _PC_CHOWN_RESTRICTED},
    {"PC_NO_TRUNC", _PC_NO_TRUNC},
    {"PC_VDISABLE", _PC_VDISABLE},
    {"PC_ASYNC_IO", _PC_ASYNC_IO},
    {"PC_PRIO_IO", _PC_PRIO_IO},
    {"PC_SYNC_IO", _PC_SYNC_IO},
};

// These numbers belong to confstr alone. The tables are separate because each C function has its
// own numbering, so a name must be looked up in the table of the function that will receive it.
const ConfName kConfstrNames[] = {
    {"CS_GNU_LIBC_VERSION", _CS_GNU_LIBC_VERSION},
    {"CS_GNU_LIBPTHREAD_VERSION", _CS_GNU_LIBPTHREAD_VERSION},
    {"CS_LFS64_CFLAGS", _CS_LFS64_CFLAGS},
    {"CS_LFS64_LDFLAGS", _CS_LFS64_LDFLAGS},
    {"CS_LFS64_LIBS", _CS_LFS64_LIBS},
    {"CS_LFS64_LINTFLAGS", _CS_LFS64_LINTFLAGS},
    {"CS_LFS_CFLAGS", _CS_LFS_CFLAGS},
    {"CS_LFS_LDFLAGS", _CS_LFS_LDFLAGS},
    {"CS_LFS_LIBS", _CS_LFS_LIBS},
    {"CS_LFS_LINTFLAGS", _CS_LFS_LINTFLAGS},
    {"CS_PATH", _CS_PATH},
    {"CS_XBS5_ILP32_OFF32_CFLAGS", _CS_XBS5_ILP32_OFF32_CFLAGS},
    {"CS_XBS5_ILP32_OFF32_LDFLAGS", _CS_XBS5_ILP32_OFF32_LDFLAGS},
    {"CS_XBS5_ILP32_OFF32_LIBS", _CS_XBS5_ILP32_OFF32_LIBS},
    {"CS_XBS5_ILP32_OFF32_LINTFLAGS", _CS_XBS5_ILP32_OFF32_LINTFLAGS},
    {"CS_XBS5_ILP32_OFFBIG_CFLAGS", _CS_XBS5_ILP32_OFFBIG_CFLAGS},
    {"CS_XBS5_ILP32_OFFBIG_LDFLAGS", _CS_XBS5_ILP32_OFFBIG_LDFLAGS},
    {"CS_XBS5_ILP32_OFFBIG_LIBS", _CS_XBS5_ILP32_OFFBIG_LIBS},
    {"CS_XBS5_ILP32_OFFBIG_LINTFLAGS", _CS_XBS5_ILP32_OFFBIG_LINTFLAGS},
    {"CS_XBS5_LP64_OFF64_CFLAGS", _CS_XBS5_LP64_OFF64_CFLAGS},
    {"CS_XBS5_LP64_OFF64_LDFLAGS", _CS_XBS5_LP64_OFF64_LDFLAGS},
    {"CS_XBS5_LP64_OFF64_LIBS", _CS_XBS5_LP64_OFF64_LIBS},
    {"CS_XBS5_LP64_OFF64_LINTFLAGS", _CS_XBS5_LP64_OFF64_LINTFLAGS},
    {"CS_XBS5_LPBIG_OFFBIG_CFLAGS", _CS_XBS5_LPBIG_OFFBIG_CFLAGS},
    {"CS_XBS5_LPBIG_OFFBIG_LDFLAGS", _CS_XBS5_LPBIG_OFFBIG_LDFLAGS},
    {"CS_XBS5_LPBIG_OFFBIG_LIBS", _CS_XBS5_LPBIG_OFFBIG_LIBS},
    {"CS_XBS5_LPBIG_OFFBIG_LINTFLAGS", _CS_XBS5_LPBIG_OFFBIG_LINTFLAGS},
};

// An int (any width that fits 32 bits, no table lookup) or a name of the
// table; "SC_PAGESIZE" also names SC_PAGE_SIZE for sysconf.
template <size_t N>
CallResult<int> conf_name_arg(VirtualMachine& vm, ObjectHeader* o, const ConfName (&table)[N], bool is_sysconf) {
    // The number is not compared with the table, so an unknown one reaches the C library, which
    // reports it through errno.
    if (is_int(o)) return int_to_native32(vm, int_value(o));
    if (is_str(o)) {
        std::string_view text = as_wtf8(o);
        // A string holding a lone surrogate skips the search and ends in the TypeError below,
        // whereas an ordinary unknown string gives the ValueError.
        if (!next_surrogate(text)) {
            if (is_sysconf && text == "SC_PAGESIZE") return static_cast<int>(_SC_PAGESIZE);
            for (const ConfName& c : table) {
                // The whole text must match, including case: "SC_ARG_MAX" is found, "_SC_ARG_MAX"
                // and "sc_arg_max" are not.
                if (text == c.name) return c.value;
            }
            return new_value_error(vm, "unrecognized configuration name");
        }
    }
    return new_type_error(vm, "configuration names must be strings or integers");
}

template <size_t N>
OwnedRef names_dict(VirtualMachine& vm, const ConfName (&table)[N]) {
    // Each call builds a new dictionary, so a script that changes its copy does not affect the
    // tables or the lookups in conf_name_arg.
    OwnedRef dict = new_dict_object();
    for (const ConfName& c : table) {
        OwnedRef v = new_int_i32(c.value);
        // The keys are plain strings, so an insertion is not expected to fail, and the OwnedRef
        // return type has no room for an error; a failure is therefore treated as fatal.
        if (dict_set_item(vm, dict.get(), intern_str(c.name), v.get()).is_err()) {
            fatal_fault("dict set_item unexpectedly failed");
        }
    }
    return dict;
}

// -1 with errno set is an error, -1 alone "no limit" (None).
ObjResult limit_result(VirtualMachine& vm, long r, int err, const PathOrFd* target) {
    // Relies on the caller clearing errno just before the C call and passing the value read just
    // after it. With r = -1, err = EINVAL raises OSError and err = 0 gives None; r = 255 gives the
    // int 255 whatever err holds. The target, when present, supplies the filename of the error.
    if (r == -1 && err != 0) {
        if (target) return os_error_with_path(vm, err, *target);
        return os_error_from_errno(vm, err);
    }
    if (r == -1) return posix_none(vm);
    return int_from_i64(r);
}

}  // namespace

OwnedRef pathconf_names_dict(VirtualMachine& vm) { return names_dict(vm, kPathconfNames); }
OwnedRef sysconf_names_dict(VirtualMachine& vm) { return names_dict(vm, kSysconfNames); }
OwnedRef confstr_names_dict(VirtualMachine& vm) { return names_dict(vm, kConfstrNames); }

DZ_POSIX_FN(sysconf) {
    // The counts of 2 include the leading argument that skip() passes over, so the script supplies
    // exactly one.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int name, conf_name_arg(vm, no.get(), kSysconfNames, true));
    // -1 is also a legitimate answer, and the C library leaves errno alone in that case. A stale
    // value from an earlier call would otherwise look like a failure.
    errno = 0;
    long r = ::sysconf(name);
    if (r == -1 && errno != 0) return os_error_from_errno(vm, errno);
    // Unlike limit_result, a -1 without an error is returned here as the int -1, not as None.
    return int_from_i64(r);
}

// A string-valued configuration value: None when the name has no value,
// OSError (EINVAL) when the system does not know the name.
DZ_POSIX_FN(confstr) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int name, conf_name_arg(vm, no.get(), kConfstrNames, false));
    // 256 bytes is only a first guess; the loop enlarges the buffer when the value is longer.
    std::string buf(256, '\0');
    for (;;) {
        errno = 0;
        // confstr returns the size that the full value needs, including its closing NUL, even when
        // the buffer was too small and the text was cut.
        size_t n = ::confstr(name, buf.data(), buf.size());
        if (n == 0) {
            if (errno != 0) return os_error_from_errno(vm, errno);
            return posix_none(vm);
        }
        if (n <= buf.size()) {
            // Drops the closing NUL. Since n is at least 1 here, the subtraction cannot wrap, and
            // n = 1 gives an empty string.
            buf.resize(n - 1);
            return fsdecode_bytes(buf);
        }
        // Retries with exactly the size asked for: a value needing 300 bytes fails the test
        // against 256, then passes with n = 300 and is trimmed to 299 characters.
        buf.assign(n, '\0');
    }
}

DZ_POSIX_FN(fpathconf) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef fdo = b.required();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(warn_bool_fd(vm, fdo.get()));
    // Stricter than fd_arg: the descriptor must be an int instance, and an object that merely
    // offers __index__ is refused.
    if (!is_int(fdo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, fdo.get());
    DZ_TRY(int32_t fd, int_to_native32(vm, int_value(fdo.get())));
    // The descriptor is checked before the name is converted, so when both are bad, the error is
    // about the descriptor.
    if (fd == -1) return os_error_from_errno(vm, EBADF);
    DZ_TRY(int name, conf_name_arg(vm, no.get(), kPathconfNames, false));
    // The call below uses fd directly; target exists so that an OSError carries the descriptor
    // number as its filename.
    PathOrFd target;
    target.is_fd = true;
    target.fd = fd;
    errno = 0;
    long r = ::fpathconf(fd, name);
    // errno is copied into a parameter before limit_result runs, so objects created there cannot
    // disturb it.
    return limit_result(vm, r, errno, &target);
}

DZ_POSIX_FN(pathconf) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef path = b.required();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    // An integer here selects the descriptor form, so pathconf covers fpathconf's case too, and
    // through __index__ as well.
    DZ_TRY(PathOrFd target, path_or_fd_arg(vm, path.get()));
    DZ_TRY(int name, conf_name_arg(vm, no.get(), kPathconfNames, false));
    // Cleared only after both conversions, because they can run script code such as __fspath__
    // that may leave errno set.
    errno = 0;
    // os_path_arg has refused embedded NULs, so c_str() hands over the complete path.
    long r = target.is_fd ? ::fpathconf(target.fd, name) : ::pathconf(target.path.bytes.c_str(), name);
    return limit_result(vm, r, errno, &target);
}

}  // namespace dz
