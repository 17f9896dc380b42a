// The resource module: the process's resource limits (read and set through
// the 64-bit limit calls, so RLIM_INFINITY is 2^64-1 on every build), its
// resource usage as struct_rusage, and the page size.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using services::skip_bound;

// The order is that of the result tuple, and resource_getrusage fills it by position.
const char* const kRusageFields[] = {"ru_utime",  "ru_stime",  "ru_maxrss",  "ru_ixrss",  "ru_idrss",   "ru_isrss",
                                     "ru_minflt", "ru_majflt", "ru_nswap",   "ru_inblock", "ru_oublock", "ru_msgsnd",
                                     "ru_msgrcv", "ru_nsignals", "ru_nvcsw", "ru_nivcsw"};
// The 16 must match both the name table and the number of items that resource_getrusage pushes.
const StructSequenceSpec kRusageSpec = {
    "resource.struct_rusage", kRusageFields, 16, 0, nullptr, 0,
    "struct_rusage: Result from getrusage.\n\n"
    "A tuple of the 16 usage fields of getrusage(2), from ru_utime and\n"
    "ru_stime (float seconds) to ru_nivcsw; each item is also an attribute\n"
    "of its field's name."};

// Built once on first use and shared by the module attribute and each result.
ObjectHeader* rusage_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kRusageSpec);
    return cls;
}

// All 64 bits set, 18446744073709551615, which is also what the 64-bit limit calls use for "no
// limit". A limit read from getrlimit therefore compares equal to RLIM_INFINITY when it is
// unlimited.
constexpr uint64_t kRlimInfinity = ~uint64_t{0};

ObjResult resource_getpagesize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    // Asked for once and kept, as the page size does not change while a process runs.
    static const long page = ::sysconf(_SC_PAGESIZE);
    return int_from_i64(page);
}

// The counters of the usage record, signed as the target's 32-bit fields.
OwnedRef counter(long v) { return int_from_i64(static_cast<int32_t>(v)); }

// Joins both parts into one float: 2 seconds and 500000 microseconds give 2.5.
OwnedRef seconds(const struct timeval& tv) {
    return new_float(static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0);
}

// Passes who to the C library unchecked beyond its 32-bit range, and leaves it to the library to
// refuse an unknown value.
ObjResult resource_getrusage(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    int32_t who = b.i32();
    DZ_CHECK(b.finish());
    struct rusage ru;
    if (::getrusage(static_cast<__rusage_who_t>(who), &ru) != 0) {
        // Saved at once, because making an exception may run code that changes errno.
        int err = errno;
        if (err == EINVAL) return new_value_error(vm, "invalid who parameter");
        return os_error_from_errno(vm, err);
    }
    std::vector<OwnedRef> items;
    items.reserve(16);
    items.push_back(seconds(ru.ru_utime));
    items.push_back(seconds(ru.ru_stime));
    // The 14 counters follow the two times in the order of kRusageFields. Moving one here would
    // put its value under another field's name.
    for (long v : {ru.ru_maxrss, ru.ru_ixrss, ru.ru_idrss, ru.ru_isrss, ru.ru_minflt, ru.ru_majflt, ru.ru_nswap,
                   ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd, ru.ru_msgrcv, ru.ru_nsignals, ru.ru_nvcsw,
                   ru.ru_nivcsw})
        items.push_back(counter(v));
    return new_struct_sequence(vm, rusage_class(), std::move(items));
}

// The resource number: an int instance, 32-bit, not negative, at most 255.
// Larger numbers within that range go to the C library, which refuses them.
CallResult<int> resource_number(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    // An int outside the 32-bit range ends here with the converter's own error, before the two
    // range checks below.
    DZ_TRY(int32_t r, int_to_native32(vm, int_value(o)));
    if (r < 0) return new_value_error(vm, "Cannot convert negative int");
    if (r > 255) return new_value_error(vm, "invalid resource specified");
    return static_cast<int>(r);
}

// One limit: an int (or __index__), 0 .. 2^64-1.
CallResult<uint64_t> limit_value(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    const BigInt& v = int_value(i.get());
    // Tested before the conversion, so a negative number gets a ValueError and not the overflow
    // error meant for numbers that are too large.
    if (v.is_negative()) return new_value_error(vm, "Cannot convert negative int");
    uint64_t out;
    // 2^64-1 still fits, so RLIM_INFINITY can be passed back in; 2^64 is the first value refused.
    if (!v.get_u64(out)) return new_overflow_error(vm, "Python int too large to convert to C rlim_t");
    return out;
}

// Returns the pair (soft, hard). A number up to 255 that the system does not know passes
// resource_number and comes back from the C library as an OSError.
ObjResult resource_getrlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef res = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int r, resource_number(vm, res.get()));
    struct rlimit64 rl;
    if (::getrlimit64(static_cast<__rlimit_resource_t>(r), &rl) != 0) return os_error_from_errno(vm, errno);
    return new_tuple_pair(new_int_u64(rl.rlim_cur), new_int_u64(rl.rlim_max));
}

ObjResult resource_setrlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef res = b.required();
    OwnedRef limits = b.required();
    // The checks in their order: the resource's class, the limits (their
    // presence, shape and items), then surplus and keyword arguments, then
    // the resource's range.
    if (res && !is_int(res.get())) return new_downcast_type_error(vm, vm.ctx->int_type, res.get());
    // A missing argument arrives as null, and finish is expected to report it. The fault below
    // guards that assumption, since the code after it reads limits without a null check.
    if (!limits) {
        DZ_CHECK(b.finish());
        fatal_fault("resource: a missing argument passed binding");
    }
    // Accepts an iterable, not just a tuple, so [1024, 4096] works as well. The items are taken
    // out before counting, so the iterable is consumed even when the length is wrong.
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, limits.get()));
    if (items.size() != 2) return new_value_error(vm, "expected a tuple of 2 integers");
    DZ_TRY(uint64_t soft, limit_value(vm, items[0].get()));
    DZ_TRY(uint64_t hard, limit_value(vm, items[1].get()));
    DZ_CHECK(b.finish());
    // Repeats the class check made above, but its real work here is the range, which is left to
    // last so that errors in the limits win.
    DZ_TRY(int r, resource_number(vm, res.get()));
    struct rlimit64 rl;
    rl.rlim_cur = soft;
    rl.rlim_max = hard;
    if (::setrlimit64(static_cast<__rlimit_resource_t>(r), &rl) != 0) {
        int err = errno;
        // The C library's refusals are turned into ValueErrors with a readable cause; other error
        // numbers become an OSError.
        if (err == EPERM || err == EACCES) return new_value_error(vm, "not allowed to raise maximum limit");
        if (err == EINVAL) return new_value_error(vm, "current limit exceeds maximum limit");
        return os_error_from_errno(vm, err);
    }
    // None is owned by the context, so a new reference is taken for the caller.
    return OwnedRef::borrow(vm.ctx->none_value);
}

constexpr uint32_t kFast = methflags::FASTCALL;

const PyMethodDef kResourceMethods[] = {
    {"getpagesize", &resource_getpagesize, kFast, "getpagesize()\n--\n\n"},
    {"getrusage", &resource_getrusage, kFast, "getrusage(who, /)\n--\n\n"},
    {"getrlimit", &resource_getrlimit, kFast, "getrlimit(resource, /)\n--\n\n"},
    {"setrlimit", &resource_setrlimit, kFast, "setrlimit(resource, limits, /)\n--\n\n"},
};

// A signed value, because RUSAGE_CHILDREN is -1.
struct IntConstant {
    const char* name;
    int32_t value;
};

// The values of the 32-bit ARM Linux headers (the same as on every Linux).
const IntConstant kResourceConstants[] = {
    {"RLIMIT_AS", 9},          {"RLIMIT_CORE", 4},       {"RLIMIT_CPU", 0},         {"RLIMIT_DATA", 2},
    {"RLIMIT_FSIZE", 1},       {"RLIMIT_MEMLOCK", 8},    {"RLIMIT_NOFILE", 7},      {"RLIMIT_NPROC", 6},
    {"RLIMIT_RSS", 5},         {"RLIMIT_STACK", 3},      {"RLIMIT_MSGQUEUE", 12},   {"RLIMIT_NICE", 13},
    {"RLIMIT_RTPRIO", 14},     {"RLIMIT_SIGPENDING", 11}, {"RLIMIT_RTTIME", 15},    {"RUSAGE_THREAD", 1},
    {"RUSAGE_CHILDREN", -1},   {"RUSAGE_SELF", 0},
};

// Stores one attribute and treats failure as fatal, so resource_exec needs no error path.
void store(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* value) {
    if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("resource: attribute store failed");
}

// Sets up the attributes that are not functions: the result class, the infinity value, the
// numbered constants and the error alias.
VoidResult resource_exec(VirtualMachine& vm, ObjectHeader* module) {
    store(vm, module, "struct_rusage", rusage_class());
    OwnedRef inf = new_int_u64(kRlimInfinity);
    store(vm, module, "RLIM_INFINITY", inf.get());
    for (const IntConstant& c : kResourceConstants) {
        OwnedRef v = new_int_i32(c.value);
        store(vm, module, c.name, v.get());
    }
    // The same object as OSError, not a subclass, so catching either name catches both.
    store(vm, module, "error", vm.ctx->exc_OSError);
    return {};
}

}  // namespace

// The module has no doc string, hence the null after the method count.
const PyModuleDef kResourceModuleDef = {
    "resource", kResourceMethods, static_cast<uint32_t>(std::size(kResourceMethods)), nullptr, nullptr,
    &resource_exec};

}  // namespace dz
