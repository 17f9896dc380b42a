// Identity of the process (user and group ids, supplementary groups, the
// login name), its process group and session, terminals, and scheduling.
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/bytes/bytes.h"
#include "types/text/decode.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

// An int instance (no __index__) as a signed 32-bit value.
CallResult<int32_t> plain_i32(VirtualMachine& vm, ObjectHeader* o) {
    // An object that merely converts through __index__ gets the TypeError here. The sched_* and
    // terminal calls below rely on this when they read policies, pids and descriptors.
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// An int instance as an unsigned 32-bit value.
CallResult<uint32_t> plain_u32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_unsigned_narrow(vm, int_value(o));
}

// A user or group id: an int instance; -1 is the all-ones id that the set-id
// calls read as "leave unchanged". `kind` ("uid" or "gid") names the id in
// the range messages.
CallResult<uint32_t> id_arg(VirtualMachine& vm, ObjectHeader* o, const char* kind) {
    if (!is_int(o))
        return new_type_error(vm, "an integer is required (got type " + type_short_name(o->type_obj()) + ")");
    // Reading 64 bits first keeps -1 and values past 32 bits distinguishable until the checks
    // below. For "uid": -1 gives 4294967295, -2 is "less than minimum", 4294967296 is "larger than
    // maximum". 4294967295 itself passes and so means the same as -1.
    DZ_TRY(int64_t v, int_to_i64(vm, int_value(o)));
    if (v == -1) return static_cast<uint32_t>(0xFFFFFFFFu);
    if (v < -1) return new_overflow_error(vm, std::string(kind) + " is less than minimum");
    if (v > 0xFFFFFFFFLL) return new_overflow_error(vm, std::string(kind) + " is larger than maximum");
    return static_cast<uint32_t>(v);
}

// A user name: a str instance in the file-system encoding, no NUL.
CallResult<std::string> name_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_str(o)) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    DZ_TRY(std::string s, fs_encode_str(vm, o));
    // The callers pass the name on with c_str(), which would stop at the first NUL and look up a
    // shorter name than the one given.
    if (s.find('\0') != std::string::npos) return new_embedded_null_error(vm);
    return s;
}

VoidResult no_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds count the leading argument that skip() passes over, so 1, 1 leaves no room for an
    // argument from the caller.
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    return b.finish();
}

// The positional arguments of f(a, b, ..., /), exactly n of them.
CallResult<std::vector<OwnedRef>> positional(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                             uint32_t n) {
    ArgBinder b(vm, args, d, n + 1, n + 1);
    b.skip();
    std::vector<OwnedRef> out;
    out.reserve(n);
    // required() hands back a plain reference with no error result, so the vector may be used only
    // after finish() has succeeded.
    for (uint32_t i = 0; i < n; ++i) out.push_back(b.required());
    DZ_CHECK(b.finish());
    return out;
}

// Fits calls that return 0 on success and set errno on failure. Nothing that could change errno
// may run between the system call and this function.
ObjResult none_or_error(VirtualMachine& vm, int r) {
    if (r != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

// The lookups of the group database may read files or ask a name service:
// the thread counts as quiescent while they run.
template <class F>
auto lookup_detached(F&& call) {
    // While detached, the callable must work on native data only. The callers below convert their
    // arguments to std::string and integers first.
    quiescent_detach();
    auto r = call();
    // Attaching again may make system calls of its own and overwrite errno, so the value left by
    // the lookup is carried across it. Callers can then read errno as if they had made the call
    // directly.
    int saved = errno;
    quiescent_attach();
    errno = saved;
    return r;
}

OwnedRef id_list(const gid_t* ids, size_t n) {
    std::vector<OwnedRef> items;
    items.reserve(n);
    // Ids are widened as unsigned, so an id of 4294967295 appears as that number and not as -1.
    // Order and duplicates are kept.
    for (size_t i = 0; i < n; ++i) items.push_back(new_int_u32(static_cast<uint32_t>(ids[i])));
    return new_list_object(std::move(items));
}

long ngroups_max() {
    // sysconf gives -1 both for "no limit" and for an error. A result of 0 is folded into the same
    // -1, so callers need just one test, > 0.
    long m = ::sysconf(_SC_NGROUPS_MAX);
    return m > 0 ? m : -1;
}

// Set-id calls of one, two or three ids of one kind.
template <class F>
ObjResult set_ids(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, uint32_t n, const char* kind,
                  F&& call) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, n));
    // Room for three ids, so n must not exceed 3. Entries past n stay 0 and are not read by the
    // lambdas passed in.
    uint32_t ids[3] = {0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        // All ids are converted before the call is made, so a bad third argument leaves the
        // process's ids unchanged.
        DZ_TRY(ids[i], id_arg(vm, a[i].get(), kind));
    }
    return none_or_error(vm, call(ids));
}

OwnedRef id_triple(uint32_t a, uint32_t b, uint32_t c) {
    std::vector<OwnedRef> items;
    items.push_back(new_int_u32(a));
    items.push_back(new_int_u32(b));
    items.push_back(new_int_u32(c));
    return new_tuple_from_vec(std::move(items));
}

const char* const kSchedParamNamed[] = {"sched_priority"};

// sched_param(sched_priority): the value is kept as given.
ObjResult sched_param_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Unlike the module functions, there is no skip() here: the class arrives separately as cls,
    // so the bound of 1 is the priority itself.
    CallDescription d("sched_param");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef prio = b.pos_or_kw("sched_priority", true, 1);
    DZ_CHECK(b.finish());
    std::vector<OwnedRef> items;
    items.push_back(std::move(prio));
    return new_struct_sequence(vm, cls, std::move(items));
}

}  // namespace

// ---- user and group ids ---------------------------------------------------------------------

DZ_POSIX_FN(getresuid) {
    DZ_CHECK(no_args(vm, args, d));
    uid_t r, e, s;
    // The three outputs are filled in only on success, so they must not be read before this check.
    if (::getresuid(&r, &e, &s) != 0) return os_error_from_errno(vm, errno);
    return id_triple(r, e, s);
}

DZ_POSIX_FN(getresgid) {
    DZ_CHECK(no_args(vm, args, d));
    gid_t r, e, s;
    if (::getresgid(&r, &e, &s) != 0) return os_error_from_errno(vm, errno);
    return id_triple(r, e, s);
}

DZ_POSIX_FN(setuid) {
    // The C library applies a set-id call to all threads of the process, whereas the bare system
    // call would change just the calling thread.
    return set_ids(vm, args, d, 1, "uid", [](const uint32_t* i) { return ::setuid(i[0]); });
}
DZ_POSIX_FN(seteuid) {
    return set_ids(vm, args, d, 1, "uid", [](const uint32_t* i) { return ::seteuid(i[0]); });
}
DZ_POSIX_FN(setgid) {
    return set_ids(vm, args, d, 1, "gid", [](const uint32_t* i) { return ::setgid(i[0]); });
}
DZ_POSIX_FN(setegid) {
    return set_ids(vm, args, d, 1, "gid", [](const uint32_t* i) { return ::setegid(i[0]); });
}
DZ_POSIX_FN(setreuid) {
    // The order is real, then effective: setreuid(-1, 1000) keeps the real id and asks for 1000 as
    // the effective one.
    return set_ids(vm, args, d, 2, "uid", [](const uint32_t* i) { return ::setreuid(i[0], i[1]); });
}
DZ_POSIX_FN(setregid) {
    return set_ids(vm, args, d, 2, "gid", [](const uint32_t* i) { return ::setregid(i[0], i[1]); });
}
DZ_POSIX_FN(setresuid) {
    // The order is real, effective, saved, the same as in the tuple from getresuid, so a saved
    // triple can be passed back unchanged.
    return set_ids(vm, args, d, 3, "uid", [](const uint32_t* i) { return ::setresuid(i[0], i[1], i[2]); });
}
DZ_POSIX_FN(setresgid) {
    return set_ids(vm, args, d, 3, "gid", [](const uint32_t* i) { return ::setresgid(i[0], i[1], i[2]); });
}

DZ_POSIX_FN(getgroups) {
    DZ_CHECK(no_args(vm, args, d));
    // With size 0 the call writes nothing and just reports how many groups there are.
    int n = ::getgroups(0, nullptr);
    if (n < 0) return os_error_from_errno(vm, errno);
    // Must return before the loop: an empty buffer would turn the next getgroups into another
    // count query, and a nonzero answer would make id_list read entries that do not exist.
    if (n == 0) return new_list_object({});
    long limit = ngroups_max();
    std::vector<gid_t> buf(static_cast<size_t>(n));
    for (;;) {
        int got = ::getgroups(static_cast<int>(buf.size()), buf.data());
        // The list may have shrunk since it was counted, so the length comes from this call and
        // not from the buffer.
        if (got >= 0) return id_list(buf.data(), static_cast<size_t>(got));
        if (errno != EINVAL) return os_error_from_errno(vm, errno);
        // The list grew meanwhile: enlarge up to the system's bound.
        size_t next = buf.size() * 2;
        // One more than the limit, because the result may include the effective group id on top of
        // the supplementary ones. With a limit of 65536, a buffer of 40000 grows to 65537, not
        // 80000.
        if (limit > 0 && next > static_cast<size_t>(limit) + 1) next = static_cast<size_t>(limit) + 1;
        // At the cap the size no longer increases; without this exit the loop would repeat the
        // same failing call.
        if (next <= buf.size()) return os_error_from_errno(vm, EINVAL);
        buf.resize(next);
    }
}

DZ_POSIX_FN(setgroups) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    ObjectHeader* seq = a[0].get();
    // The item slot serves as a gate only: a generator can be iterated but is refused here. The
    // elements themselves are then read through the iterator.
    if (!slot_get(type_of(seq)->slots.as_sequence.sq_item))
        return new_type_error(vm, "setgroups argument must be a sequence");
    std::vector<gid_t> ids;
    DZ_TRY(OwnedRef it, get_iter(vm, seq));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // An empty reference without an error marks the end of the iteration.
        if (!item) break;
        DZ_TRY(uint32_t g, id_arg(vm, item.get(), "gid"));
        ids.push_back(static_cast<gid_t>(g));
    }
    // Reached only when each element converted, so the groups are replaced as a whole or not at
    // all. An empty sequence passes size 0, which drops all supplementary groups.
    return none_or_error(vm, ::setgroups(ids.size(), ids.data()));
}

DZ_POSIX_FN(initgroups) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 2));
    DZ_TRY(std::string user, name_arg(vm, a[0].get()));
    DZ_TRY(uint32_t gid, id_arg(vm, a[1].get(), "gid"));
    // errno is still that of initgroups afterwards, since lookup_detached restores it for
    // none_or_error.
    int r = lookup_detached([&] { return ::initgroups(user.c_str(), static_cast<gid_t>(gid)); });
    return none_or_error(vm, r);
}

DZ_POSIX_FN(getgrouplist) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 2));
    DZ_TRY(std::string user, name_arg(vm, a[0].get()));
    DZ_TRY(uint32_t group, plain_u32(vm, a[1].get()));
    long lim = ngroups_max();
    // Without a known limit the bound is INT_MAX, because the C call takes its count as an int.
    size_t limit = lim > 0 ? static_cast<size_t>(lim) : static_cast<size_t>(INT_MAX);
    std::vector<gid_t> buf(limit < 8 ? limit : 8);
    for (;;) {
        // count goes in as the capacity and comes out as the number of groups, so it has to be set
        // again on each pass.
        int count = static_cast<int>(buf.size());
        int r = lookup_detached(
            [&] { return ::getgrouplist(user.c_str(), static_cast<gid_t>(group), buf.data(), &count); });
        if (r >= 0) return id_list(buf.data(), static_cast<size_t>(count));
        // getgrouplist signals a buffer that is too small by its return value and not by errno, so
        // the error code is chosen here once the buffer cannot grow.
        if (buf.size() >= limit) return os_error_from_errno(vm, EINVAL);
        // The C library reports the count it needs; grow to at least that.
        size_t next = buf.size() * 2;
        // From 8 entries, a reported need of 50 jumps straight to 50, while a need of 10 gives the
        // doubled size, 16.
        if (count > 0 && static_cast<size_t>(count) > next) next = static_cast<size_t>(count);
        if (next > limit) next = limit;
        buf.resize(next);
    }
}

// getlogin(): the name of the user logged in on the controlling terminal,
// as the C library records it. That record can be forged by whoever writes
// the login records or the environment: it identifies, it never
// authenticates.
DZ_POSIX_FN(getlogin) {
    DZ_CHECK(no_args(vm, args, d));
    char buf[UT_NAMESIZE + 257];
    // getlogin_r returns its error number directly. That number is dropped, so each failure raises
    // the same OSError text.
    if (::getlogin_r(buf, sizeof buf) != 0) return new_exception_msg(vm, vm.ctx->exc_OSError, "unable to determine login name");
    std::string_view name(buf);
    // ok is both the length of the valid part and the offset of the first bad byte.
    size_t ok = utf8_valid_prefix(name);
    if (ok == name.size()) return new_str(name);
    // The first invalid sequence: one byte, or up to the end when the name
    // ends inside an incomplete one.
    size_t end = ok + 1;
    unsigned char lead = static_cast<unsigned char>(name[ok]);
    // The sequence length its lead byte announces. Stray continuation bytes and 0xC0 or 0xC1
    // cannot start a sequence and count as 1.
    size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (want > 1) {
        size_t j = ok + 1;
        while (j < name.size() && j < ok + want && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
        // For the bytes 'a' 'b' E2 82, ok is 2, want is 3 and j reaches the end at 4, so the error
        // spans 2 to 4. With an 'x' after them j stops at 4 of 5, and the span is just byte 2.
        if (j == name.size()) end = j;
    }
    OwnedRef obj = new_bytes(std::string(name));
    DZ_TRY(OwnedRef exc, new_unicode_decode_error(vm, "utf-8", obj.get(), ok, end, "unable to decode login name"));
    // The decode error was built successfully, and is now returned as the raised exception.
    return PyErr(std::move(exc));
}

// ---- process groups, sessions, terminals ----------------------------------------------------

DZ_POSIX_FN(getpgrp) {
    DZ_CHECK(no_args(vm, args, d));
    // Process 0 means the caller, a query that cannot fail, so there is no errno check.
    return new_int_i32(static_cast<int32_t>(::getpgid(0)));
}

DZ_POSIX_FN(getpgid) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(uint32_t pid, plain_u32(vm, a[0].get()));
    pid_t r = ::getpgid(static_cast<pid_t>(pid));
    if (r < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(static_cast<int32_t>(r));
}

DZ_POSIX_FN(getsid) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(uint32_t pid, plain_u32(vm, a[0].get()));
    pid_t r = ::getsid(static_cast<pid_t>(pid));
    if (r < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(static_cast<int32_t>(r));
}

DZ_POSIX_FN(setpgid) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 2));
    DZ_TRY(uint32_t pid, plain_u32(vm, a[0].get()));
    DZ_TRY(uint32_t pgrp, plain_u32(vm, a[1].get()));
    // Zero has a meaning in both places: pid 0 is the calling process, and pgrp 0 makes the
    // target's own pid the group id.
    return none_or_error(vm, ::setpgid(static_cast<pid_t>(pid), static_cast<pid_t>(pgrp)));
}

DZ_POSIX_FN(setpgrp) {
    DZ_CHECK(no_args(vm, args, d));
    return none_or_error(vm, ::setpgid(0, 0));
}

DZ_POSIX_FN(setsid) {
    DZ_CHECK(no_args(vm, args, d));
    // Success returns the new session id, which is not 0, so none_or_error would take it for a
    // failure.
    if (::setsid() < 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(tcgetpgrp) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t fd, plain_i32(vm, a[0].get()));
    pid_t r = ::tcgetpgrp(fd);
    if (r < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(static_cast<int32_t>(r));
}

DZ_POSIX_FN(tcsetpgrp) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 2));
    DZ_TRY(int32_t fd, plain_i32(vm, a[0].get()));
    DZ_TRY(int32_t pgid, plain_i32(vm, a[1].get()));
    // A background process that calls this is sent SIGTTOU unless it blocks or ignores that
    // signal.
    return none_or_error(vm, ::tcsetpgrp(fd, static_cast<pid_t>(pgid)));
}

DZ_POSIX_FN(ttyname) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t fd, fd_arg(vm, a[0].get()));
    std::string buf(4096, '\0');
    // ttyname_r returns the error number itself, so err is reported here and not errno.
    int err = ::ttyname_r(fd, buf.data(), buf.size());
    if (err != 0) return os_error_from_errno(vm, err);
    // The buffer is longer than the name; cutting at the terminator keeps the padding zeros out of
    // the result.
    size_t nul = buf.find('\0');
    if (nul == std::string::npos) return os_error_from_errno(vm, EINVAL);
    buf.resize(nul);
    // Names that are not UTF-8 keep their bytes as escapes.
    return fsdecode_bytes(buf);
}

DZ_POSIX_FN(login_tty) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t fd, fd_arg(vm, a[0].get()));
    // On success the terminal becomes the controlling one of a new session and replaces
    // descriptors 0, 1 and 2. fd itself is closed if it is above 2, so the caller must not use it
    // again.
    return none_or_error(vm, ::login_tty(fd));
}

// ---- scheduling and priorities --------------------------------------------------------------

ObjectHeader* sched_param_class() {
    static const StructSequenceSpec spec = {
        "posix.sched_param", kSchedParamNamed, 1, 0, nullptr, 0,
        "sched_param(sched_priority)\n--\n\n"
        "Currently has only one field: sched_priority\n\n"
        "  sched_priority\n    A scheduling parameter.",
        &sched_param_new};
    // Both statics are initialized once, on the first call, even if threads race to it. Later
    // calls return the same class, so sched_getparam results share one type.
    static ObjectHeader* const cls = new_struct_sequence_class(spec);
    return cls;
}

DZ_POSIX_FN(sched_yield) {
    DZ_CHECK(no_args(vm, args, d));
    ::sched_yield();
    return posix_none(vm);
}

DZ_POSIX_FN(sched_get_priority_min) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t policy, plain_i32(vm, a[0].get()));
    int r = ::sched_get_priority_min(policy);
    // Valid priorities are not negative, so -1 can only be an error, typically an unknown policy.
    if (r == -1) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(sched_get_priority_max) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t policy, plain_i32(vm, a[0].get()));
    int r = ::sched_get_priority_max(policy);
    if (r == -1) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(sched_getscheduler) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t pid, plain_i32(vm, a[0].get()));
    // Pid 0 asks about the caller.
    int r = ::sched_getscheduler(static_cast<pid_t>(pid));
    if (r == -1) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(sched_getparam) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t pid, plain_i32(vm, a[0].get()));
    struct sched_param p {};
    if (::sched_getparam(static_cast<pid_t>(pid), &p) == -1) return os_error_from_errno(vm, errno);
    std::vector<OwnedRef> items;
    items.push_back(new_int_i32(p.sched_priority));
    return new_struct_sequence(vm, sched_param_class(), std::move(items));
}

DZ_POSIX_FN(nice) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t inc, plain_i32(vm, a[0].get()));
    // -1 is also a valid result: niceness 4 with an increment of -5 gives -1. Clearing errno first
    // lets the check below tell that from a failure.
    errno = 0;
    int r = ::nice(inc);
    if (r == -1 && errno != 0) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(getpriority) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 2));
    DZ_TRY(int32_t which, plain_i32(vm, a[0].get()));
    DZ_TRY(uint32_t who, plain_u32(vm, a[1].get()));
    // As in nice, -1 can be a real priority. A successful call leaves errno at 0, so errno alone
    // decides below.
    errno = 0;
    int r = ::getpriority(static_cast<__priority_which_t>(which), static_cast<id_t>(who));
    if (errno != 0) return os_error_from_errno(vm, errno);
    return new_int_i32(r);
}

DZ_POSIX_FN(setpriority) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 3));
    DZ_TRY(int32_t which, plain_i32(vm, a[0].get()));
    DZ_TRY(uint32_t who, plain_u32(vm, a[1].get()));
    DZ_TRY(int32_t prio, plain_i32(vm, a[2].get()));
    // Linux clamps a priority outside its range instead of refusing it: 100 becomes 19.
    return none_or_error(vm, ::setpriority(static_cast<__priority_which_t>(which), static_cast<id_t>(who), prio));
}

// sched_getaffinity(pid): the set of CPUs the process may run on.
DZ_POSIX_FN(sched_getaffinity) {
    DZ_TRY(std::vector<OwnedRef> a, positional(vm, args, d, 1));
    DZ_TRY(int32_t pid, plain_i32(vm, a[0].get()));
    // The kernel answers EINVAL when the mask is smaller than its own, so the size doubles from
    // 1024 CPUs until it fits. The last attempt is made with 1048576.
    for (int ncpus = 1024;; ncpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(ncpus);
        if (!set) return new_memory_error(vm);
        // The size is in bytes, as the system call and CPU_ISSET_S expect: 1024 CPUs take 128.
        size_t size = CPU_ALLOC_SIZE(ncpus);
        if (::sched_getaffinity(static_cast<pid_t>(pid), size, set) != 0) {
            // Saved before CPU_FREE, which may change errno.
            int err = errno;
            CPU_FREE(set);
            if (err == EINVAL && ncpus < (1 << 20)) continue;
            return os_error_from_errno(vm, err);
        }
        OwnedRef result;
        {
            CallResult<OwnedRef> s = call_no_args(vm, vm.ctx->set_type);
            // The mask is a raw allocation with no owner object, so each exit from here on has to
            // free it first, including the error returns.
            if (s.is_err()) {
                CPU_FREE(set);
                return s.take_err();
            }
            result = s.take();
        }
        // The bound method is fetched once and reused for each CPU in the loop.
        CallResult<OwnedRef> add = get_attr_str(vm, result.get(), "add");
        if (add.is_err()) {
            CPU_FREE(set);
            return add.take_err();
        }
        OwnedRef adder = add.take();
        for (int cpu = 0; cpu < ncpus; ++cpu) {
            // Bit positions are CPU numbers: a mask with bits 0 and 2 set yields {0, 2}.
            if (!CPU_ISSET_S(cpu, size, set)) continue;
            OwnedRef n = new_int_i32(cpu);
            CallResult<OwnedRef> r = call_one_arg(vm, adder.get(), n.get());
            if (r.is_err()) {
                CPU_FREE(set);
                return r.take_err();
            }
        }
        CPU_FREE(set);
        return result;
    }
}

}  // namespace dz
