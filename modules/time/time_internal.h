// What the parts of the time module share: the functions of each part, the
// struct_time class and the duration conversion (also used by utime).
#pragma once
#include <cstdint>

#include "runtime/call/method_def.h"
#include "runtime/object/result.h"

namespace dz {

#define DZ_TIME_FN(name) ObjResult time_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// A non-negative duration: whole seconds and nanoseconds below 1e9.
struct Duration {
    uint64_t sec = 0;
    uint32_t nsec = 0;
};

// float or int seconds (an int through __index__) to a Duration. Errors:
// ValueError "Invalid value NaN (not a number)", "negative duration",
// "value out of range"; OverflowError "timestamp too large to convert to C
// PyTime_t"; TypeError "expected an int or float for duration, got <type>".
CallResult<Duration> duration_from_object(VirtualMachine& vm, ObjectHeader* o);

// A clock reading (seconds, nanoseconds 0..999,999,999) as an int of
// nanoseconds, exact for every 64-bit seconds count.
OwnedRef clock_reading_nanoseconds(int64_t sec, int64_t nsec);

// Clocks and sleep (time_clocks.cpp).
DZ_TIME_FN(time);
DZ_TIME_FN(time_ns);
DZ_TIME_FN(monotonic);
DZ_TIME_FN(monotonic_ns);
DZ_TIME_FN(process_time);
DZ_TIME_FN(process_time_ns);
DZ_TIME_FN(thread_time);
DZ_TIME_FN(thread_time_ns);
DZ_TIME_FN(clock_gettime);
DZ_TIME_FN(clock_gettime_ns);
DZ_TIME_FN(clock_getres);
DZ_TIME_FN(clock_settime);
DZ_TIME_FN(clock_settime_ns);
DZ_TIME_FN(get_clock_info);
DZ_TIME_FN(sleep);

// Calendar time (time_calendar.cpp).
DZ_TIME_FN(gmtime);
DZ_TIME_FN(localtime);
DZ_TIME_FN(mktime);
DZ_TIME_FN(asctime);
DZ_TIME_FN(ctime);
DZ_TIME_FN(strftime);
DZ_TIME_FN(strptime);
DZ_TIME_FN(tzset);
// The time.struct_time class (built once per process).
ObjectHeader* struct_time_class();
// Sets timezone, altzone, daylight and tzname on the module from the C
// library's zone state (after tzset).
VoidResult set_zone_attributes(VirtualMachine& vm, ObjectHeader* module);

}  // namespace dz
