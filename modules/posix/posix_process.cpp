// Waiting for children, decoding their status words, process descriptors
// and signalling process groups.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/protocol/import.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// An int instance (bool included, no __index__) as a signed 32-bit value.
CallResult<int32_t> i32_arg(VirtualMachine& vm, ObjectHeader* o) {
    // Type check comes first because int_value is read from the object on the next line. True
    // passes as an int, while a float is refused with a type error.
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// The single status argument of the W* functions.
CallResult<int32_t> bind_status(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both bounds count the first argument, which skip() passes over, so the caller supplies
    // exactly one status.
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef s = b.required();
    DZ_CHECK(b.finish());
    return i32_arg(vm, s.get());
}

OwnedRef py_bool(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

// waitpid, leaving the interpreter while it blocks and servicing signals
// between tries.
ObjResult waitpid_retry(VirtualMachine& vm, int32_t pid, int32_t options) {
    int status = 0;
    int err = 0;
    // The lambda is one attempt. retry_on_eintr decides whether to run it again and hands the
    // final error number back through err. Detaching around the blocking call lets other threads
    // get on while this one waits for a child.
    DZ_TRY(pid_t r, retry_on_eintr(vm, [&] {
               quiescent_detach();
               pid_t p = ::waitpid(pid, &status, options);
               // Reattaching may itself change errno, so waitpid's value is saved first and put
               // back afterwards. Without this the retry logic could miss an EINTR or report the
               // wrong error.
               int saved = errno;
               quiescent_attach();
               errno = saved;
               return p;
           }, err));
    if (r < 0) return os_error_from_errno(vm, err);
    // A result of 0 happens with WNOHANG when no child has changed state yet. The status is then
    // reported as 0, giving the pair (0, 0).
    return new_tuple_pair(new_int_i32(r), new_int_i32(r == 0 ? 0 : status));
}

// The order is a contract with wait4_retry, which fills the 16 values by position. Moving a name
// here without moving its value there would mislabel the fields.
const char* const kRusageNamed[] = {"ru_utime",   "ru_stime",  "ru_maxrss", "ru_ixrss",    "ru_idrss", "ru_isrss",
                                    "ru_minflt",  "ru_majflt", "ru_nswap",  "ru_inblock",  "ru_oublock",
                                    "ru_msgsnd",  "ru_msgrcv", "ru_nsignals", "ru_nvcsw", "ru_nivcsw"};
const StructSequenceSpec kRusageSpec = {
    "resource.struct_rusage", kRusageNamed, 16, 0, nullptr, 0,
    "struct_rusage: Result from getrusage.\n\n"
    "This object may be accessed either as a tuple of\n"
    "    (utime,stime,maxrss,ixrss,idrss,isrss,minflt,majflt,\n"
    "    nswap,inblock,oublock,msgsnd,msgrcv,nsignals,nvcsw,nivcsw)\n"
    "or via the attributes ru_utime, ru_stime, ru_maxrss, and so on."};

// The class of the usage part of wait3/wait4: resource.struct_rusage, or,
// when the process has no resource module, a class of the same shape. It is
// found before the wait, so that a failure cannot lose a reaped child's
// status.
ObjResult rusage_class(VirtualMachine& vm) {
    // Only an ImportError leads to the fallback class. Any other exception raised while importing
    // goes to the caller.
    ObjResult mod = import_module_str(vm, "resource");
    if (mod.is_err()) {
        if (!exception_matches(mod.err(), vm.ctx->exc_ImportError)) return mod;
        (void)mod.take_err();
        // The static builds the fallback class once per process, so results of separate calls
        // share one type.
        static ObjectHeader* const cls = new_struct_sequence_class(kRusageSpec);
        return OwnedRef::borrow(cls);
    }
    return get_attr_str(vm, mod.value(), "struct_rusage");
}

// wait4, detached while it blocks, with the usage record as a struct_rusage.
ObjResult wait4_retry(VirtualMachine& vm, int32_t pid, int32_t options) {
    DZ_TRY(OwnedRef cls, rusage_class(vm));
    int status = 0;
    int err = 0;
    struct rusage ru;
    DZ_TRY(pid_t r, retry_on_eintr(vm, [&] {
               // Cleared inside the lambda so that each retry starts from an empty record.
               std::memset(&ru, 0, sizeof ru);
               quiescent_detach();
               pid_t p = ::wait4(pid, &status, options, &ru);
               int saved = errno;
               quiescent_attach();
               errno = saved;
               return p;
           }, err));
    if (r < 0) return os_error_from_errno(vm, err);
    // No child was reaped (WNOHANG), so status and usage are both forced to zero, whatever the
    // call left in them.
    if (r == 0) {
        status = 0;
        std::memset(&ru, 0, sizeof ru);
    }
    // Seconds as a float: tv_sec 2 with tv_usec 500000 gives 2.5.
    auto secs = [](const struct timeval& tv) {
        return static_cast<double>(tv.tv_usec) / 1e6 + static_cast<double>(tv.tv_sec);
    };
    // The counters are the platform's 32-bit signed values.
    auto i32 = [](long v) { return new_int_i32(static_cast<int32_t>(v)); };
    std::vector<OwnedRef> items;
    items.reserve(16);
    items.push_back(new_float(secs(ru.ru_utime)));
    items.push_back(new_float(secs(ru.ru_stime)));
    // These fourteen counters follow the two times in the order of kRusageNamed, from ru_maxrss
    // on.
    for (long v : {ru.ru_maxrss, ru.ru_ixrss, ru.ru_idrss, ru.ru_isrss, ru.ru_minflt, ru.ru_majflt, ru.ru_nswap,
                   ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd, ru.ru_msgrcv, ru.ru_nsignals, ru.ru_nvcsw,
                   ru.ru_nivcsw})
        items.push_back(i32(v));
    OwnedRef tuple = new_tuple_from_vec(std::move(items));
    OwnedRef pido = new_int_i32(r);
    OwnedRef st = new_int_i32(status);
    // The struct sequence class takes a single sequence argument, so the sixteen values go in as
    // one tuple.
    ObjResult usage = call_one_arg(vm, cls.get(), tuple.get());
    if (usage.is_err()) return usage;
    std::vector<OwnedRef> out;
    out.push_back(std::move(pido));
    out.push_back(std::move(st));
    out.push_back(usage.take());
    return new_tuple_from_vec(std::move(out));
}


}  // namespace

DZ_POSIX_FN(WIFEXITED) {
    // The low seven bits hold the terminating signal, and zero there means a normal exit. A child
    // that calls exit(3) gives 0x0300, so the test is true.
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    return py_bool(vm, (s & 0x7F) == 0);
}

DZ_POSIX_FN(WEXITSTATUS) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    // The exit code is the second byte: 0x0300 gives 3. Nothing checks that the child exited, so a
    // status of 9 (killed by signal 9) gives 0.
    return new_int_i32((s >> 8) & 0xFF);
}

DZ_POSIX_FN(WIFSIGNALED) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    int sig = s & 0x7F;
    // 0x7F in the low bits marks a stopped or continued child, not a signal number. Status 9 is
    // true; 0x137F and 0xFFFF are false.
    return py_bool(vm, sig != 0 && sig != 0x7F);
}

DZ_POSIX_FN(WTERMSIG) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    // The mask drops the core dump bit: 0x8B gives 11.
    return new_int_i32(s & 0x7F);
}

DZ_POSIX_FN(WIFSTOPPED) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    // Compares the whole low byte, so 0x137F is stopped, but 0xFFFF, the continued status, is not.
    return py_bool(vm, (s & 0xFF) == 0x7F);
}

DZ_POSIX_FN(WIFCONTINUED) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    return py_bool(vm, s == 0xFFFF);
}

DZ_POSIX_FN(WCOREDUMP) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    // Bit 0x80 sits beside the signal number: 0x8B is signal 11 with a core dump, 0x0B the same
    // signal without one.
    return py_bool(vm, (s & 0x80) != 0);
}

DZ_POSIX_FN(waitstatus_to_exitcode) {
    DZ_TRY(int32_t s, bind_status(vm, args, d));
    // Negative values must be refused before masking: -256 has zero low bits and would otherwise
    // come out as exit code 255.
    if (s < 0) return new_value_error(vm, "invalid WEXITSTATUS: " + std::to_string(s));
    int sig = s & 0x7F;
    if (sig == 0) return new_int_i32((s >> 8) & 0xFF);
    // Death by signal becomes a negative number: 0x8B gives -11, while 0x0300 above gives 3.
    // Stopped and continued statuses such as 0x137F fall through to the ValueError.
    if (sig != 0x7F) return new_int_i32(-sig);
    return new_value_error(vm, "Invalid wait status: " + std::to_string(s));
}

DZ_POSIX_FN(wait) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    DZ_CHECK(b.finish());
    // A pid of -1 waits for any child, and options 0 blocks until one has ended.
    return waitpid_retry(vm, -1, 0);
}

DZ_POSIX_FN(waitpid) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef po = b.required();
    OwnedRef oo = b.required();
    DZ_CHECK(b.finish());
    // Arguments are converted in order, so a bad pid is reported before bad options.
    DZ_TRY(int32_t pid, i32_arg(vm, po.get()));
    DZ_TRY(int32_t options, i32_arg(vm, oo.get()));
    return waitpid_retry(vm, pid, options);
}

DZ_POSIX_FN(killpg) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef po = b.required();
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t pgid, i32_arg(vm, po.get()));
    DZ_TRY(int32_t sig, i32_arg(vm, so.get()));
    // errno is read at once, before another call can replace it. Signal 0 delivers nothing and
    // only checks that the group can be signalled.
    if (::killpg(pgid, sig) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(pidfd_open) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef po = b.required();
    OwnedRef fo = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t pid, i32_arg(vm, po.get()));
    // Stays 0 when the caller leaves the optional argument out.
    uint32_t flags = 0;
    if (fo) {
        // i32_arg would give a signed value, so the flags repeat its type check and then use the
        // unsigned conversion.
        if (!is_int(fo.get())) return new_downcast_type_error(vm, vm.ctx->int_type, fo.get());
        DZ_TRY(flags, int_to_unsigned_narrow(vm, int_value(fo.get())));
    }
    // syscall is variadic and does not convert its arguments, so both are widened explicitly to
    // full register width.
    long fd = ::syscall(434, static_cast<long>(pid), static_cast<unsigned long>(flags));
    if (fd < 0) return os_error_from_errno(vm, errno);
    return int_from_i64(fd);
}

}  // namespace dz

namespace dz {

DZ_POSIX_FN(wait3) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef oo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t options, i32_arg(vm, oo.get()));
    // Same wait as wait4 with pid -1, meaning any child. The result is a triple of pid, status and
    // usage.
    return wait4_retry(vm, -1, options);
}

DZ_POSIX_FN(wait4) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef po = b.required();
    OwnedRef oo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t pid, i32_arg(vm, po.get()));
    DZ_TRY(int32_t options, i32_arg(vm, oo.get()));
    return wait4_retry(vm, pid, options);
}

}  // namespace dz
