// The shared conversions of the select module.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "modules/select/select_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

namespace {
constexpr int64_t kNanos = 1000000000;
}

CallResult<WaitTimeout> wait_timeout_arg(VirtualMachine& vm, ObjectHeader* o, bool millis) {
    WaitTimeout t;
    if (!o || o == vm.ctx->none_value) return t;
    if (is_float(o)) {
        double x = float_value(o);
        if (std::isnan(x)) return new_value_error(vm, "Invalid value NaN (not a number)");
        // Testing the sign bit rather than x < 0 makes -0.0 unlimited too, whereas 0.0 and the int
        // 0 give a limit of zero.
        if (std::signbit(x)) return t;
        if (millis) x /= 1000.0;
        // The bound is 2 to the 64th. It also stops infinity, and it must precede the cast below,
        // which is undefined for a value that uint64_t cannot hold.
        if (!(x < 18446744073709551616.0)) return new_overflow_error(vm, "timeout is too large");
        double whole = std::floor(x);
        uint64_t sec = static_cast<uint64_t>(whole);
        double frac = std::nearbyint((x - whole) * 1e9);
        uint32_t nsec = static_cast<uint32_t>(frac);
        // Rounding can reach a full second: 0.9999999999 s gives 1000000000 ns, which is carried
        // to sec 1, nsec 0. This keeps nsec below one second, as wait_deadline_ns and millis_arg
        // expect.
        if (nsec >= kNanos) {
            if (sec == UINT64_MAX) return new_overflow_error(vm, "timeout is too large");
            ++sec;
            nsec = 0;
        }
        t.limited = true;
        t.sec = sec;
        t.nsec = nsec;
        return t;
    }
    DZ_TRY(OwnedRef v, number_index_opt(vm, o));
    if (!v)
        return new_type_error(vm, "expected an int or float for duration, got " + type_short_name(o->type_obj()));
    const BigInt& big = int_value(v.get());
    if (big.is_negative()) return t;
    uint64_t n = 0;
    if (!big.get_u64(n)) return new_overflow_error(vm, "value out of range");
    t.limited = true;
    if (millis) {
        // 1500 ms becomes sec 1 and nsec 500000000.
        t.sec = n / 1000;
        t.nsec = static_cast<uint32_t>((n % 1000) * 1000000);
    } else {
        t.sec = n;
    }
    return t;
}

int64_t monotonic_now_ns() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNanos + int64_t(ts.tv_nsec);
}

CallResult<int64_t> wait_deadline_ns(VirtualMachine& vm, const WaitTimeout& t) {
    int64_t now = monotonic_now_ns();
    // The room left before INT64_MAX is worked out first, so the sum at the end cannot overflow.
    // With now at 5000000000 and nsec 0, up to 9223372031 whole seconds fit and one more is
    // refused.
    int64_t room = INT64_MAX - now - int64_t(t.nsec);
    if (t.sec > uint64_t(room / kNanos)) return new_overflow_error(vm, "timeout is too large");
    return now + int64_t(t.sec) * kNanos + int64_t(t.nsec);
}

CallResult<int32_t> select_i32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    // An int too big for 64 bits and one that merely exceeds 32 bits end in the same error.
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(v);
}

}  // namespace dz
