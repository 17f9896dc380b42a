// Calendar time: struct_time, gmtime, localtime, mktime, asctime, ctime,
// strftime, strptime (through _strptime), tzset and the zone attributes.
//
// Calendar time keeps the target's signed 32-bit time_t on every build:
// timestamps outside -2**31 .. 2**31-1 (after 2038-01-19) are refused with
// OverflowError, and so are mktime results outside that range, even where
// the host's time_t is wider.
//
// The C library's zone code reads TZ from the environment (tzset, and
// mktime and strftime, which call it); those calls hold the environment's
// lock shared so that they never race putenv.
#include <time.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "modules/posix/os_call.h"
#include "modules/time/time_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

// Steps over the d.bound leading values, which are the module when the function is called as a
// bound one, so the next read from the binder yields the caller's first own argument. The
// ArgBinder limits have to include d.bound for the same reason.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// Both limits are themselves accepted: 2147483647 passes and 2147483648 is refused. They are held
// as 64-bit values so that a wider host time_t can be compared before anything is narrowed.
constexpr int64_t kTimeMin = INT32_MIN;
constexpr int64_t kTimeMax = INT32_MAX;
// The smallest year whose tm_year (year - 1900) fits a signed 32-bit int.
constexpr int64_t kYearMin = int64_t(INT32_MIN) + 1900;

// Raised both for a value outside the 32-bit range and for a value that the C library cannot break
// down, so callers see a single error for either cause.
PyErr time_t_overflow(VirtualMachine& vm) {
    return new_overflow_error(vm, "timestamp out of range for platform time_t");
}

// The order here is the order in which struct_time_from_tm pushes its values and in which the
// tuple readers index them. Moving a name means changing those places too.
const char* const kStructTimeNamed[] = {"tm_year", "tm_mon",  "tm_mday", "tm_hour",  "tm_min",
                                        "tm_sec",  "tm_wday", "tm_yday", "tm_isdst"};
// These two follow the nine visible fields, at indexes 9 and 10, which is where collect_time_tuple
// looks for them.
const char* const kStructTimeHidden[] = {"tm_zone", "tm_gmtoff"};
const StructSequenceSpec kStructTimeSpec = {
    "time.struct_time", kStructTimeNamed, 9, 0, kStructTimeHidden, 2,
    "The time value as returned by gmtime(), localtime(), and strptime(), and\n"
    " accepted by asctime(), mktime() and strftime().  May be considered as a\n"
    " sequence of 9 integers.\n\n"
    " Unlike the C library's struct tm, tm_year holds the full year and tm_mon\n"
    " counts months from 1; tm_zone and tm_gmtoff are attributes only."};

// The current time as the target's time_t.
CallResult<int64_t> now_seconds(VirtualMachine& vm) {
    time_t t = ::time(nullptr);
    // time reports failure as -1, so that value is taken as an error and errno is read at once,
    // before another call can change it.
    if (t == static_cast<time_t>(-1)) return os_error_from_errno(vm, errno);
    if (int64_t(t) < kTimeMin || int64_t(t) > kTimeMax) return time_t_overflow(vm);
    return int64_t(t);
}

// A seconds argument: float (floored) or int, within the 32-bit range.
CallResult<int64_t> timestamp_from_object(VirtualMachine& vm, ObjectHeader* o) {
    // Floats are floored, not truncated, so -0.5 becomes -1 and times before the epoch round the
    // same way as later ones. NaN and infinities are refused first because they have no integer
    // value. The range test comes after flooring, so 2147483647.9 is still accepted as 2147483647,
    // and the final cast cannot overflow.
    if (is_float(o)) {
        double x = float_value(o);
        if (!std::isfinite(x)) return new_value_error(vm, "Invalid value for timestamp");
        x = std::floor(x);
        if (x < double(kTimeMin) || x > double(kTimeMax)) return time_t_overflow(vm);
        return static_cast<int64_t>(x);
    }
    if (is_int(o)) {
        int64_t v = 0;
        // int_to_i64 returns false for an int too big for 64 bits. That case and a 64-bit value
        // outside the 32-bit range end in the same OverflowError.
        if (!int_to_i64(o, v) || v < kTimeMin || v > kTimeMax) return time_t_overflow(vm);
        return v;
    }
    return new_type_error(vm, "unexpected type " + type_short_name(o->type_obj()));
}

// Absent or None: now.
CallResult<int64_t> optional_timestamp(VirtualMachine& vm, ObjectHeader* o) {
    // A null pointer means the argument was left out. Both that and None read the clock, while
    // zero is a real timestamp, the epoch.
    if (!o || o == vm.ctx->none_value) return now_seconds(vm);
    return timestamp_from_object(vm, o);
}

// Expects seconds already checked against the 32-bit range, so the cast to time_t keeps the value.
// Only the local branch takes the environment lock, because the UTC conversion does not depend on
// TZ. The reentrant library calls fill the local tm, so threads do not share a result buffer.
CallResult<tm> broken_down(VirtualMachine& vm, int64_t seconds, bool local) {
    time_t t = static_cast<time_t>(seconds);
    tm out{};
    tm* r;
    if (local) {
        ReadGuard g(environ_lock());
        r = ::localtime_r(&t, &out);
    } else {
        r = ::gmtime_r(&t, &out);
    }
    if (!r) return time_t_overflow(vm);
    return out;
}

// Converts from C conventions to Python's: the year gets 1900 added, months and days of the year
// count from 1, and the week starts on Monday. The year is widened before the addition because
// tm_year near the top of int would overflow. The reverse conversions are in tm_from_time_tuple
// and mktime.
OwnedRef struct_time_from_tm(VirtualMachine& vm, const tm& t) {
    std::vector<OwnedRef> items;
    items.reserve(11);
    items.push_back(new_int_i64(int64_t(t.tm_year) + 1900));
    items.push_back(new_int_i32(t.tm_mon + 1));
    items.push_back(new_int_i32(t.tm_mday));
    items.push_back(new_int_i32(t.tm_hour));
    items.push_back(new_int_i32(t.tm_min));
    items.push_back(new_int_i32(t.tm_sec));
    // C counts weekdays from Sunday as 0 and Python from Monday as 0. Sunday gives (0 + 6) % 7 = 6
    // and Monday gives (1 + 6) % 7 = 0.
    items.push_back(new_int_i32((t.tm_wday + 6) % 7));
    items.push_back(new_int_i32(t.tm_yday + 1));
    items.push_back(new_int_i32(t.tm_isdst));
    // A null zone pointer becomes an empty string, and the name goes through a lossy decode
    // because the C library does not promise UTF-8.
    items.push_back(new_str(t.tm_zone ? utf8_lossy(t.tm_zone) : std::string()));
    items.push_back(new_int_i64(static_cast<int64_t>(t.tm_gmtoff)));
    return new_struct_sequence(vm, struct_time_class(), std::move(items));
}

// The items of a time tuple: the nine visible ones, and for a struct_time
// its zone and offset (null when the argument has none).
struct TimeTuple {
    std::vector<OwnedRef> items;
    OwnedRef zone, gmtoff;
};

// A struct_time, or a subclass of it, is read by index so that its hidden zone and offset can be
// picked up too. Anything else is iterated and must yield exactly nine items, in which case zone
// and gmtoff stay null. The items are not checked for type here; item_i64 and item_i32 do that.
CallResult<TimeTuple> collect_time_tuple(VirtualMachine& vm, ObjectHeader* o) {
    TimeTuple out;
    if (is_tuple(o) && type_mro_contains(o->type_obj(), struct_time_class()) && tuple_len(o) >= 9) {
        for (size_t i = 0; i < 9; ++i) out.items.push_back(OwnedRef::borrow(tuple_item(o, i)));
        if (tuple_len(o) >= 11) {
            out.zone = OwnedRef::borrow(tuple_item(o, 9));
            out.gmtoff = OwnedRef::borrow(tuple_item(o, 10));
        }
        return out;
    }
    DZ_TRY(out.items, iterable_into_vector(vm, o));
    if (out.items.size() != 9)
        return new_type_error(vm, "StructTimeData requires a 9-sequence (" + std::to_string(out.items.size()) +
                                      "-sequence given)");
    return out;
}

// A broken-down time with the storage its zone text points into.
struct CheckedTm {
    // t.tm_zone may point into zone. Moving or copying the struct does not update that pointer,
    // and a short string keeps its text inside the object itself, so the holder must set tm_zone
    // again from zone.c_str() before the zone is read.
    tm t{};
    std::string zone;
};

// An item of a time tuple as a signed 64-bit int (year, offset).
CallResult<int64_t> item_i64(VirtualMachine& vm, ObjectHeader* o, const char* f, const char* overflow) {
    if (!is_int(o)) return new_type_error(vm, std::string(f) + "(): illegal time tuple argument");
    int64_t v = 0;
    if (!int_to_i64(o, v)) return new_overflow_error(vm, overflow);
    return v;
}

// An item of a time tuple as a signed 32-bit int.
CallResult<int32_t> item_i32(VirtualMachine& vm, ObjectHeader* o, const char* f, const std::string& overflow) {
    if (!is_int(o)) return new_type_error(vm, std::string(f) + "(): illegal time tuple argument");
    int64_t v = 0;
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, overflow);
    return static_cast<int32_t>(v);
}

// The validated conversion of a time tuple for strftime and asctime (f
// names the function in messages).
CallResult<CheckedTm> tm_from_time_tuple(VirtualMachine& vm, ObjectHeader* o, const char* f) {
    // All items are converted before any calendar field is checked, so a wrong type or an overflow
    // is reported ahead of a ValueError such as a bad month.
    DZ_TRY(TimeTuple tt, collect_time_tuple(vm, o));
    CheckedTm out;
    tm& t = out.t;
    DZ_TRY(int64_t year, item_i64(vm, tt.items[0].get(), f, "year out of range"));
    // The limits guarantee that year - 1900 fits an int: 1998 is stored as 98, and the lowest
    // accepted year is stored as INT32_MIN.
    if (year < kYearMin || year > kTimeMax) return new_overflow_error(vm, "year out of range");
    t.tm_year = static_cast<int>(year - 1900);
    std::string overflow = std::string(f) + " argument out of range";
    int32_t v[8];
    for (int i = 0; i < 8; ++i) {
        // v[i] holds tuple item i + 1, because the year at index 0 was taken separately. So v[0]
        // is the month and v[7] the daylight saving flag.
        DZ_TRY(v[i], item_i32(vm, tt.items[size_t(i) + 1].get(), f, overflow));
    }
    // The subtraction is done in 64 bits because the month may be INT32_MIN. A month of 6 becomes
    // 5, and a month of 0 becomes -1, which is turned into January further down.
    t.tm_mon = static_cast<int>(int64_t(v[0]) - 1);
    t.tm_mday = v[1];
    t.tm_hour = v[2];
    t.tm_min = v[3];
    t.tm_sec = v[4];
    // Turns Python's Monday-based weekday into C's Sunday-based one: 6 (Sunday) gives 7 % 7 = 0.
    // The remainder keeps the sign of its operand, so -2 gives -1 and is refused below, while -1
    // gives 0.
    t.tm_wday = static_cast<int>((int64_t(v[5]) + 1) % 7);
    int64_t yday = int64_t(v[6]) - 1;
    t.tm_isdst = v[7];
    t.tm_zone = nullptr;
    t.tm_gmtoff = 0;
    if (tt.zone && tt.zone.get() != vm.ctx->none_value) {
        if (!is_str(tt.zone.get())) return new_type_error(vm, std::string(f) + "(): illegal time tuple argument");
        out.zone = std::string(as_wtf8(tt.zone.get()));
    }
    if (tt.gmtoff && tt.gmtoff.get() != vm.ctx->none_value) {
        DZ_TRY(int64_t off, item_i64(vm, tt.gmtoff.get(), f, overflow.c_str()));
        // The target's tm_gmtoff is a 32-bit long.
        if (off < INT32_MIN || off > INT32_MAX) return new_overflow_error(vm, overflow);
        t.tm_gmtoff = static_cast<long>(off);
    }
    // A month, day of the month or day of the year given as 0 is read as the first one instead of
    // being refused, so a tuple of nine zeros is accepted. After the subtraction of 1 such a month
    // shows up here as -1.
    if (t.tm_mon == -1)
        t.tm_mon = 0;
    else if (t.tm_mon < 0 || t.tm_mon > 11)
        return new_value_error(vm, "month out of range");
    if (t.tm_mday == 0)
        t.tm_mday = 1;
    else if (t.tm_mday < 1 || t.tm_mday > 31)
        return new_value_error(vm, "day of month out of range");
    if (t.tm_hour < 0 || t.tm_hour > 23) return new_value_error(vm, "hour out of range");
    if (t.tm_min < 0 || t.tm_min > 59) return new_value_error(vm, "minute out of range");
    // Seconds run to 61, not 59, which leaves room for leap seconds.
    if (t.tm_sec < 0 || t.tm_sec > 61) return new_value_error(vm, "seconds out of range");
    if (t.tm_wday < 0) return new_value_error(vm, "day of week out of range");
    if (yday == -1)
        yday = 0;
    else if (yday < 0 || yday > 365)
        return new_value_error(vm, "day of year out of range");
    t.tm_yday = static_cast<int>(yday);
    // tm_zone is a C string, so an embedded NUL would silently cut the name short. The pointer is
    // set only after this check.
    if (out.zone.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    if (tt.zone && tt.zone.get() != vm.ctx->none_value) t.tm_zone = out.zone.c_str();
    return out;
}

// The local broken-down time of now, with its zone and offset.
CallResult<CheckedTm> local_now(VirtualMachine& vm) {
    // localtime_r leaves tm_zone pointing at storage owned by the C library, which a later tzset
    // may change. The name is therefore copied into the result, and tm_zone is pointed at the
    // copy.
    DZ_TRY(int64_t now, now_seconds(vm));
    CheckedTm out;
    DZ_TRY(out.t, broken_down(vm, now, true));
    if (out.t.tm_zone) {
        out.zone = out.t.tm_zone;
        out.t.tm_zone = out.zone.c_str();
    }
    return out;
}

// 'Sat Jun  6 16:26:11 1998'
OwnedRef format_asctime(const tm& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s%3d %.2d:%.2d:%.2d %lld", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<long long>(t.tm_year) + 1900);
    return new_str(buf);
}

// Expands one run of ASCII format text with the C library's strftime.
void expand_run(std::string& out, const std::string& run, const tm& t) {
    // strftime returns 0 both when the buffer is too small and when the expansion really is empty,
    // as %p can be in some locales. The buffer is therefore doubled until it reaches 256 bytes per
    // format character, and only then is 0 taken as empty. A run of 5 characters has a limit of
    // 1280, so it is tried at 1024 and again at 2048. The run must hold no NUL, because it is
    // passed as a C string.
    if (run.empty()) return;
    size_t size = 1024;
    std::string buf;
    for (;;) {
        buf.resize(size);
        size_t n;
        {
            // The lock is taken for each attempt and released before the text is decoded and
            // appended, so it covers just the library call.
            ReadGuard g(environ_lock());
            n = ::strftime(buf.data(), size, run.c_str(), &t);
        }
        if (n != 0) {
            out += utf8_lossy(std::string_view(buf.data(), n));
            return;
        }
        if (size >= 256 * run.size()) return;  // an empty expansion
        size *= 2;
    }
}

}  // namespace

ObjectHeader* struct_time_class() {
    // The class is created on the first call and kept for the life of the process. C++ makes this
    // initialisation happen once even when threads race, so the type test in collect_time_tuple
    // compares against one class object.
    static ObjectHeader* const cls = new_struct_sequence_class(kStructTimeSpec);
    return cls;
}

VoidResult set_zone_attributes(VirtualMachine& vm, ObjectHeader* module) {
    long zone;
    int dst;
    std::string names[2];
    {
        // The C library's zone globals are copied while the lock is held, and the Python objects
        // are built and stored after it is released. Setting an attribute can run other code,
        // which should not happen under the lock.
        ReadGuard g(environ_lock());
        zone = ::timezone;
        dst = ::daylight;
        for (int i = 0; i < 2; ++i) names[i] = utf8_lossy(::tzname[i] ? ::tzname[i] : "");
    }
    OwnedRef tz = new_int_i64(zone);
    // The alternate zone is taken to be one hour ahead of the standard one. Both values count
    // seconds west of UTC, so a timezone of -3600 gives an altzone of -7200.
    OwnedRef alt = new_int_i64(int64_t(zone) - 3600);
    OwnedRef day = new_int_i32(dst);
    OwnedRef pair = new_tuple_pair(new_str(names[0]), new_str(names[1]));
    // Each store can fail, and the first failure returns at once, leaving the attributes already
    // stored with their new values.
    DZ_CHECK(set_attr(vm, module, intern_str("altzone"), alt.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("timezone"), tz.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("daylight"), day.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("tzname"), pair.get()));
    return {};
}

namespace {

// The broken-down UTC or local time of the optional seconds argument of
// gmtime, localtime and ctime (now when it is left out or None).
CallResult<tm> broken_down_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool local) {
    // Accepts zero or one argument besides the bound module. finish must succeed before the
    // argument is used, since it reports binding errors.
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef secs = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t t, optional_timestamp(vm, secs.get()));
    return broken_down(vm, t, local);
}

}  // namespace

DZ_TIME_FN(gmtime) {
    DZ_TRY(tm out, broken_down_arg(vm, args, d, false));
    return struct_time_from_tm(vm, out);
}

DZ_TIME_FN(localtime) {
    DZ_TRY(tm out, broken_down_arg(vm, args, d, true));
    return struct_time_from_tm(vm, out);
}

DZ_TIME_FN(mktime) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef tuple = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(TimeTuple tt, collect_time_tuple(vm, tuple.get()));
    const char* f = "mktime";
    const std::string overflow = "mktime argument out of range";
    int32_t v[9];
    // Only type and 32-bit range are checked here. Fields outside their calendar range are left to
    // the C library, which normalises them: month 13 is passed as tm_mon 12 and comes out as
    // January of the next year. This is looser than tm_from_time_tuple, which refuses such a
    // month.
    for (int i = 0; i < 9; ++i) {
        if (i == 6) continue;  // the weekday is not read
        DZ_TRY(v[i], item_i32(vm, tt.items[size_t(i)].get(), f, overflow));
    }
    // Only the lower limit needs a test, because an int32 year is already within the upper one.
    if (int64_t(v[0]) < kYearMin) return new_overflow_error(vm, "year out of range");
    tm t{};
    t.tm_year = static_cast<int>(int64_t(v[0]) - 1900);
    t.tm_mon = static_cast<int>(int64_t(v[1]) - 1);
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    t.tm_yday = static_cast<int>(int64_t(v[7]) - 1);
    t.tm_isdst = v[8];
    // A result of -1 is also a valid time, one second before the epoch. The library fills in
    // tm_wday on success, so a result of -1 counts as a failure only when the weekday still holds
    // this marker.
    t.tm_wday = -1;  // stays -1 when mktime fails
    t.tm_gmtoff = 0;
    t.tm_zone = nullptr;
    time_t r;
    {
        ReadGuard g(environ_lock());
        r = ::mktime(&t);
    }
    if ((r == static_cast<time_t>(-1) && t.tm_wday == -1) || int64_t(r) < kTimeMin || int64_t(r) > kTimeMax)
        return new_overflow_error(vm, overflow);
    return new_float(static_cast<double>(r));
}

DZ_TIME_FN(asctime) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef tuple = b.optional();
    DZ_CHECK(b.finish());
    if (!tuple) {
        DZ_TRY(CheckedTm now, local_now(vm));
        return format_asctime(now.t);
    }
    // The nine items go through the full validation, which is what keeps the table lookups in
    // format_asctime within bounds.
    DZ_TRY(CheckedTm t, tm_from_time_tuple(vm, tuple.get(), "asctime"));
    return format_asctime(t.t);
}

DZ_TIME_FN(ctime) {
    // The result is local time, and the zone is not needed because format_asctime does not print
    // it.
    DZ_TRY(tm out, broken_down_arg(vm, args, d, true));
    return format_asctime(out);
}

DZ_TIME_FN(strftime) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef format = b.required();
    OwnedRef tuple = b.optional();
    DZ_CHECK(b.finish());
    if (!is_str(format.get())) return new_downcast_type_error(vm, vm.ctx->str_type, format.get());
    CheckedTm t;
    // An explicit None is not treated as left out here: it reaches collect_time_tuple like any
    // other object. Only a missing argument selects the current local time.
    if (tuple) {
        DZ_TRY(t, tm_from_time_tuple(vm, tuple.get(), "strftime"));
    } else {
        DZ_TRY(t, local_now(vm));
    }
    // The moves above leave tm_zone pointing into the moved-from string.
    if (t.t.tm_zone) t.t.tm_zone = t.zone.c_str();
    // The daylight saving flag is reduced to the three values C gives meaning to by sign: negative
    // for unknown, zero for off and positive for on. A flag of 5 becomes 1.
    if (t.t.tm_isdst < -1)
        t.t.tm_isdst = -1;
    else if (t.t.tm_isdst > 1)
        t.t.tm_isdst = 1;
    // ASCII runs go to the C library; a NUL or a non-ASCII character is
    // copied as it is between them.
    std::string_view text = as_wtf8(format.get());
    std::string out, run;
    // For the format '%Hé%M' the loop collects '%H', expands it when it meets the two-byte
    // character, copies that character, and leaves '%M' for the call after the loop. Expanding
    // before copying keeps the output in the order of the format.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != 0 && c < 0x80) {
            run += static_cast<char>(c);
            ++i;
            continue;
        }
        expand_run(out, run, t.t);
        run.clear();
        // The length follows from the lead byte: 0xC3 starts two bytes, 0xE2 three and 0xF0 four,
        // and a NUL counts as one. The next line limits it to the bytes that remain.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + len > text.size()) len = text.size() - i;
        out.append(text.substr(i, len));
        i += len;
    }
    expand_run(out, run, t.t);
    return str_object_from_wtf8(std::move(out));
}

DZ_TIME_FN(strptime) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef string = b.required();
    OwnedRef format = b.optional();
    DZ_CHECK(b.finish());
    if (!is_str(string.get())) return new_downcast_type_error(vm, vm.ctx->str_type, string.get());
    if (format && !is_str(format.get())) return new_downcast_type_error(vm, vm.ctx->str_type, format.get());
    DZ_TRY(OwnedRef module, import_module_str(vm, "_strptime"));
    DZ_TRY(OwnedRef fn, get_attr_str(vm, module.get(), "_strptime_time"));
    // The count passed below is 1 when no format was given, so the null second entry is not handed
    // over and the Python function applies its own default.
    ObjectHeader* a[] = {string.get(), format.get()};
    return call_object(vm, fn.get(), a, format ? 2 : 1);
}

DZ_TIME_FN(tzset) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    // Unlike the other functions this one keeps the bound module, because the zone attributes are
    // stored on it. Without a bound module the C library is still updated but no attributes are
    // written.
    OwnedRef module = d.bound ? b.required() : OwnedRef();
    DZ_CHECK(b.finish());
    {
        // This block ends before set_zone_attributes runs, because that function takes the same
        // lock itself.
        ReadGuard g(environ_lock());
        ::tzset();
    }
    if (module) DZ_CHECK(set_zone_attributes(vm, module.get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

}  // namespace dz
