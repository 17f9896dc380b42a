// The clocks of the time module, get_clock_info and sleep.
//
// Every clock is a clock_gettime reading: seconds (signed 64-bit) and
// nanoseconds. Float results add the two as doubles; nanosecond results are
// exact ints, computed in 64 bits when the product fits and in a portable
// 128-bit form otherwise (no compiler 128-bit type: the product is 32-bit
// ARM). sleep waits against a deadline on CLOCK_MONOTONIC, detached from the
// interpreter, and resumes after signals whose handlers return normally.
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "modules/posix/os_call.h"
#include "modules/time/time_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

namespace {

// Signed, so that it can be mixed with signed seconds and nanoseconds. Unsigned arithmetic below
// converts it explicitly.
constexpr int64_t kNanos = 1000000000;

// Passes over the bound module, if there is one, so that the following reads start at the caller's
// own arguments.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

PyErr too_large_timestamp(VirtualMachine& vm) {
    return new_overflow_error(vm, "timestamp too large to convert to C PyTime_t");
}

// A clock reading, nanoseconds normalised to 0..999,999,999.
struct Reading {
    // The nanoseconds count forward even when the seconds are negative: half a second before zero
    // is sec -1 with nsec 500000000.
    int64_t sec = 0;
    int64_t nsec = 0;
};

CallResult<Reading> read_clock(VirtualMachine& vm, clockid_t id) {
    timespec ts{};
    if (::clock_gettime(id, &ts) != 0) return os_error_from_errno(vm, errno);
    Reading r{static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
    // Carries whole seconds out of the nanosecond field, so that later comparisons can order two
    // readings by sec first and then nsec.
    if (r.nsec >= kNanos) {
        r.sec += r.nsec / kNanos;
        r.nsec %= kNanos;
    }
    return r;
}

// A double near 1.7e9 seconds has steps of about 2.4e-7, so single nanoseconds are lost for
// present-day wall times. The _ns functions avoid this by staying in integers.
double reading_seconds(const Reading& r) { return static_cast<double>(r.nsec) / 1e9 + static_cast<double>(r.sec); }

}  // namespace

OwnedRef clock_reading_nanoseconds(int64_t sec, int64_t nsec) {
    int64_t product = 0, total = 0;
    // The fast path covers seconds up to 9223372036, whose product still fits a signed 64-bit
    // value. From 9223372037 on the product overflows and the 128-bit path below takes over. For
    // negative seconds the product can overflow although the total would fit, and the long path
    // gives the right value there too.
    if (!__builtin_mul_overflow(sec, kNanos, &product) && !__builtin_add_overflow(product, nsec, &total))
        return new_int_i64(total);
    // |sec| * 1e9 in two 64-bit words: |sec| = hi32 * 2^32 + lo32, and each
    // half times 1e9 fits 62 bits.
    bool negative = sec < 0;
    // The negation is done on the unsigned value because INT64_MIN has no positive signed
    // counterpart. It gives 2^63 here, as needed.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(sec) : static_cast<uint64_t>(sec);
    uint64_t upper = (mag >> 32) * uint64_t(kNanos);
    uint64_t lower = (mag & 0xffffffffu) * uint64_t(kNanos);
    // The upper product counts units of 2^32, so its low half is shifted into lo and its high half
    // goes to hi. If the sum wrapped around, lo is smaller than lower and one is carried.
    uint64_t lo = lower + (upper << 32);
    uint64_t hi = (upper >> 32) + (lo < lower ? 1 : 0);
    if (negative) {  // two's complement of the 128-bit magnitude
        lo = ~lo + 1;
        // Adding one to the inverted low word overflows only when the result is 0, and then the
        // one moves on to the high word.
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    // nsec must not be negative. It is added to the low word alone, so the sign of a negative
    // value would not reach hi. It is added after the negation because nanoseconds count forward
    // for negative seconds as well.
    uint64_t add = static_cast<uint64_t>(nsec);
    uint64_t sum = lo + add;
    hi += sum < lo ? 1 : 0;
    lo = sum;
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        // The bytes are laid out from least to most significant, lo first and then hi, whatever
        // the byte order of the machine. Together they form one 128-bit two's complement number.
        bytes[i] = static_cast<unsigned char>(lo >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(hi >> (8 * i));
    }
    BigInt v;
    (void)BigInt::from_bytes(bytes, sizeof bytes, true, true, v);
    return new_int_object(std::move(v));
}

namespace {

OwnedRef reading_nanoseconds(const Reading& r) { return clock_reading_nanoseconds(r.sec, r.nsec); }

// The unsigned 64-bit form of time_ns, process_time_ns and thread_time_ns.
OwnedRef reading_nanoseconds_u64(const Reading& r) {
    // The arithmetic is unsigned and works modulo 2^64, without the wide path of
    // clock_reading_nanoseconds. For a reading of 1 s and 5 ns it gives 1000000005.
    return new_int_u64(static_cast<uint64_t>(r.sec) * uint64_t(kNanos) + static_cast<uint64_t>(r.nsec));
}

// The binding of a function of no arguments.
VoidResult no_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    return b.finish();
}

// A function of no arguments over one clock.
CallResult<Reading> no_arg_reading(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, clockid_t id) {
    // Arguments are checked before the clock is read, so a bad call fails without a reading and
    // the binding work is not part of the measured time.
    DZ_CHECK(no_args(vm, args, d));
    return read_clock(vm, id);
}

// The one argument of clock_gettime, clock_gettime_ns and clock_getres: a
// clock id (signed 32-bit int).
CallResult<clockid_t> clock_id_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The id is not compared with a list of known clocks. An unknown one is refused by the system
    // call, and the caller turns that into an OSError.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    int32_t id = b.i32();
    DZ_CHECK(b.finish());
    return static_cast<clockid_t>(id);
}

// The arguments of clock_settime and clock_settime_ns: a clock id and a time.
struct SettimeArgs {
    int32_t id;
    OwnedRef t;
};

CallResult<SettimeArgs> settime_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    // The id is read before the time because the binder hands out arguments in call order.
    int32_t id = b.i32();
    OwnedRef t = b.required();
    DZ_CHECK(b.finish());
    return SettimeArgs{id, std::move(t)};
}

CallResult<Reading> wall_clock(VirtualMachine& vm) {
    DZ_TRY(Reading r, read_clock(vm, CLOCK_REALTIME));
    // A negative reading is refused here, so time and time_ns work with seconds of zero or more.
    // The monotonic and CPU clocks do not pass through this check.
    if (r.sec < 0)
        return new_value_error(vm, "Time error: the wall clock reads " + std::to_string(-r.sec) +
                                       " seconds before the epoch");
    return r;
}

// The duration conversion; for sleep, the TypeErrors and the negative
// duration error carry sleep's own texts.
CallResult<Duration> to_duration(VirtualMachine& vm, ObjectHeader* o, bool for_sleep) {
    // Converts a float or an integer-like object to unsigned seconds and nanoseconds. Floats are
    // handled first and keep their fraction; everything else goes through the index protocol and
    // gives whole seconds. The two lambdas hold the texts that differ between sleep and the other
    // callers.
    auto type_error = [&]() -> PyErr {
        std::string name = type_short_name(o->type_obj());
        if (for_sleep) return new_type_error(vm, "'" + name + "' object cannot be interpreted as an integer or float");
        return new_type_error(vm, "expected an int or float for duration, got " + name);
    };
    auto negative = [&]() -> PyErr {
        return new_value_error(vm, for_sleep ? "sleep length must be non-negative" : "negative duration");
    };
    if (is_float(o)) {
        double x = float_value(o);
        // NaN has to be tested first, because every ordered comparison with it is false and it
        // would pass the negative test. Negative infinity is then reported as negative and
        // positive infinity as too large. -0.0 is not less than zero and gives a zero duration.
        if (std::isnan(x)) return new_value_error(vm, "Invalid value NaN (not a number)");
        if (x < 0) return negative();
        if (!(x <= 18446744073709551616.0)) return too_large_timestamp(vm);
        double whole = std::trunc(x);
        Duration out;
        // The literal 18446744073709551615.0 rounds to 2^64 as a double. That value passes the
        // check above but does not fit a uint64_t, and casting it would be undefined, so it is set
        // to the maximum instead.
        out.sec = whole >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(whole);
        // The fraction is truncated to whole nanoseconds: 1.5 gives 500000000, and 1e-10 gives 0.
        double frac = (x - whole) * 1e9;
        out.nsec = frac >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(frac);
        // Keeps nsec below one second should the multiplication round up to 1e9. The carry is
        // skipped when sec is already at its maximum, so it cannot wrap to 0.
        if (out.nsec >= kNanos) {
            if (out.sec != std::numeric_limits<uint64_t>::max()) out.sec += out.nsec / kNanos;
            out.nsec %= kNanos;
        }
        return out;
    }
    ObjResult idx = number_index_opt(vm, o);
    // Only a TypeError is replaced by sleep's own text. Other exceptions raised during the
    // conversion reach the caller unchanged.
    if (idx.is_err()) {
        if (for_sleep && exception_matches(idx.err(), vm.ctx->exc_TypeError)) return type_error();
        return idx.take_err();
    }
    OwnedRef v = idx.take();
    // An empty result without an error means the object gave no integer, and this is reported as a
    // type error.
    if (!v) return type_error();
    const BigInt& big = int_value(v.get());
    if (big.is_negative()) return negative();
    Duration out;
    // Integers of 2^64 or more end here with a ValueError, while floats above that limit give an
    // OverflowError.
    if (!big.get_u64(out.sec)) return new_value_error(vm, "value out of range");
    return out;
}

}  // namespace

CallResult<Duration> duration_from_object(VirtualMachine& vm, ObjectHeader* o) { return to_duration(vm, o, false); }

// ---- clocks ------------------------------------------------------------------------------

DZ_TIME_FN(time) {
    DZ_CHECK(no_args(vm, args, d));
    // wall_clock is used instead of a plain reading so that a clock set before the epoch is
    // refused. time_ns does the same.
    DZ_TRY(Reading r, wall_clock(vm));
    return new_float(reading_seconds(r));
}

DZ_TIME_FN(time_ns) {
    DZ_CHECK(no_args(vm, args, d));
    DZ_TRY(Reading r, wall_clock(vm));
    return reading_nanoseconds_u64(r);
}

DZ_TIME_FN(monotonic) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_MONOTONIC));
    return new_float(reading_seconds(r));
}

DZ_TIME_FN(monotonic_ns) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_MONOTONIC));
    return reading_nanoseconds(r);
}

DZ_TIME_FN(process_time) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_PROCESS_CPUTIME_ID));
    return new_float(reading_seconds(r));
}

DZ_TIME_FN(process_time_ns) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_PROCESS_CPUTIME_ID));
    return reading_nanoseconds_u64(r);
}

DZ_TIME_FN(thread_time) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_THREAD_CPUTIME_ID));
    return new_float(reading_seconds(r));
}

DZ_TIME_FN(thread_time_ns) {
    DZ_TRY(Reading r, no_arg_reading(vm, args, d, CLOCK_THREAD_CPUTIME_ID));
    return reading_nanoseconds_u64(r);
}

DZ_TIME_FN(clock_gettime) {
    DZ_TRY(clockid_t id, clock_id_arg(vm, args, d));
    DZ_TRY(Reading r, read_clock(vm, id));
    return new_float(reading_seconds(r));
}

DZ_TIME_FN(clock_gettime_ns) {
    DZ_TRY(clockid_t id, clock_id_arg(vm, args, d));
    DZ_TRY(Reading r, read_clock(vm, id));
    return reading_nanoseconds(r);
}

DZ_TIME_FN(clock_getres) {
    DZ_TRY(clockid_t id, clock_id_arg(vm, args, d));
    timespec ts{};
    // A resolution has the same form as a reading, so it is put into a Reading and converted by
    // the same function.
    if (::clock_getres(id, &ts) != 0) return os_error_from_errno(vm, errno);
    return new_float(reading_seconds(Reading{static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)}));
}

namespace {

ObjResult settime(VirtualMachine& vm, clockid_t id, int64_t sec, int64_t nsec) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    // time_t may have 32 bits. Converting back shows whether the value survived: 2147483648 would
    // not come back the same from a 32-bit type and is refused before the clock is touched.
    if (static_cast<int64_t>(ts.tv_sec) != sec) return too_large_timestamp(vm);
    ts.tv_nsec = static_cast<long>(nsec);
    if (::clock_settime(id, &ts) != 0) return os_error_from_errno(vm, errno);
    return none(vm);
}

}  // namespace

DZ_TIME_FN(clock_settime) {
    DZ_TRY(SettimeArgs a, settime_args(vm, args, d));
    ObjectHeader* t = a.t.get();
    DZ_TRY(Duration dur, duration_from_object(vm, t));
    // A Duration holds unsigned 64-bit seconds but settime takes signed ones, so the upper half of
    // the range is refused before the cast.
    if (dur.sec > uint64_t(std::numeric_limits<int64_t>::max())) return too_large_timestamp(vm);
    return settime(vm, a.id, static_cast<int64_t>(dur.sec), dur.nsec);
}

DZ_TIME_FN(clock_settime_ns) {
    DZ_TRY(SettimeArgs a, settime_args(vm, args, d));
    ObjectHeader* t = a.t.get();
    if (!is_int(t)) return new_downcast_type_error(vm, vm.ctx->int_type, t);
    DZ_TRY(int64_t ns, int_to_i64(vm, int_value(t)));
    // The count is split into seconds and a remainder without going through a double, so
    // 1500000001 becomes 1 s and 500000001 ns exactly.
    return settime(vm, a.id, ns / kNanos, ns % kNanos);
}

DZ_TIME_FN(get_clock_info) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef name_obj = b.str();
    DZ_CHECK(b.finish());
    // The view points into the text of name_obj, which therefore has to stay alive until the
    // comparisons are done.
    std::string_view name = as_wtf8(name_obj.get());
    struct Info {
        clockid_t id;
        const char* implementation;
        bool monotonic, adjustable;
    };
    Info info{};
    // Two names share one clock here, so both report the same implementation and resolution. The
    // flags are fixed per name, and only the resolution is asked of the system.
    if (name == "monotonic" || name == "perf_counter")
        info = {CLOCK_MONOTONIC, "time.clock_gettime(CLOCK_MONOTONIC)", true, false};
    else if (name == "process_time")
        info = {CLOCK_PROCESS_CPUTIME_ID, "time.clock_gettime(CLOCK_PROCESS_CPUTIME_ID)", true, false};
    else if (name == "thread_time")
        info = {CLOCK_THREAD_CPUTIME_ID, "time.clock_gettime(CLOCK_THREAD_CPUTIME_ID)", true, false};
    else if (name == "time")
        info = {CLOCK_REALTIME, "time.clock_gettime(CLOCK_REALTIME)", false, true};
    else
        return new_value_error(vm, "unknown clock");
    timespec res{};
    if (::clock_getres(info.id, &res) != 0) return os_error_from_errno(vm, errno);
    DZ_TRY(OwnedRef ns, call_no_args(vm, vm.ctx->types_SimpleNamespace_type));
    OwnedRef impl = new_str(info.implementation);
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("implementation"), impl.get()));
    ObjectHeader* t = vm.ctx->true_value;
    ObjectHeader* f = vm.ctx->false_value;
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("monotonic"), info.monotonic ? t : f));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("adjustable"), info.adjustable ? t : f));
    OwnedRef resolution =
        new_float(reading_seconds(Reading{static_cast<int64_t>(res.tv_sec), static_cast<int64_t>(res.tv_nsec)}));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("resolution"), resolution.get()));
    return ns;
}

// ---- sleep -------------------------------------------------------------------------------

DZ_TIME_FN(sleep) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef secs = b.required();
    DZ_CHECK(b.finish());
    // The audit call gets the argument as it was passed, before conversion, so it also sees values
    // that are refused afterwards. A failed lookup of the hook is ignored, but an exception raised
    // by the hook ends the call before any waiting.
    if (vm.sys_module) {
        ObjResult hook = get_attr_str(vm, vm.sys_module, "audit");
        if (hook.ok()) {
            OwnedRef event = new_str("time.sleep");
            ObjectHeader* a[] = {event.get(), secs.get()};
            DZ_CHECK(call_object(vm, hook.value(), a, 2));
        }
    }
    DZ_TRY(Duration dur, to_duration(vm, secs.get(), true));
    // A zero duration returns without detaching or calling nanosleep. This includes floats below
    // one nanosecond, which were truncated to 0.
    if (dur.sec == 0 && dur.nsec == 0) return none(vm);
    DZ_TRY(Reading start, read_clock(vm, CLOCK_MONOTONIC));
    // The seconds are compared with the room left above the start, because adding first could
    // overflow.
    if (dur.sec > uint64_t(std::numeric_limits<int64_t>::max() - start.sec)) return too_large_timestamp(vm);
    Reading deadline{start.sec + static_cast<int64_t>(dur.sec), start.nsec + dur.nsec};
    // Starting at 10 s 700000000 ns and sleeping 0.5 s gives 1200000000 ns, which becomes 11 s
    // 200000000 ns. Both parts were below one second, so a single carry is enough.
    if (deadline.nsec >= kNanos) {
        if (deadline.sec == std::numeric_limits<int64_t>::max()) return too_large_timestamp(vm);
        deadline.sec += 1;
        deadline.nsec -= kNanos;
    }
    bool first = true;
    for (;;) {
        // The first round waits the whole duration; later rounds (after a
        // signal) the time left to the deadline.
        Reading left{static_cast<int64_t>(dur.sec), static_cast<int64_t>(dur.nsec)};
        if (!first) {
            // The remaining time is worked out from the clock and not from nanosleep's own
            // remainder, so time spent in signal handlers counts towards the sleep.
            DZ_TRY(Reading now, read_clock(vm, CLOCK_MONOTONIC));
            if (now.sec > deadline.sec || (now.sec == deadline.sec && now.nsec >= deadline.nsec)) return none(vm);
            left.sec = deadline.sec - now.sec;
            left.nsec = deadline.nsec - now.nsec;
            // Borrows one second when the nanosecond difference is negative. With a deadline of 11
            // s 200000000 ns and now at 10 s 900000000 ns, 1 s and -700000000 ns become 0 s and
            // 300000000 ns. The deadline test above ensures that sec is at least 1 in this case.
            if (left.nsec < 0) {
                left.sec -= 1;
                left.nsec += kNanos;
            }
        }
        first = false;
        if (left.sec == 0 && left.nsec == 0) return none(vm);
        timespec ts{};
        constexpr int64_t kMaxSec = static_cast<int64_t>(std::numeric_limits<time_t>::max());
        // Limits the seconds to what time_t can hold, since a narrower time_t could otherwise turn
        // a long wait into a negative one.
        ts.tv_sec = static_cast<time_t>(left.sec > kMaxSec ? kMaxSec : left.sec);
        ts.tv_nsec = static_cast<long>(left.nsec);
        // The thread is detached while it blocks, so it does not hold up the interpreter. Nothing
        // between this call and quiescent_attach may touch Python objects; ts is filled in
        // beforehand for that reason.
        quiescent_detach();
        int rc = ::nanosleep(&ts, nullptr);
        // errno is saved before attaching again, because that call may change it.
        int err = errno;
        quiescent_attach();
        if (rc == 0) return none(vm);
        if (err != EINTR)
            return new_exception_msg(vm, vm.ctx->exc_OSError, std::string("nanosleep: ") + std::strerror(err) +
                                                                  " (os error " + std::to_string(err) + ")");
        // After an interruption pending signal handlers run here, with the thread attached again.
        // An exception from a handler ends the sleep; otherwise the loop waits for the rest of the
        // time.
        DZ_CHECK(check_signals(vm));
    }
}

}  // namespace dz
