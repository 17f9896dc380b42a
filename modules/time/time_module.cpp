// The time module: its method table and exec step (tzset once, the clock
// ids, struct_time and the zone attributes).
#include "modules/time/time_module.h"

#include <time.h>

#include <iterator>

#include "modules/posix/os_call.h"
#include "modules/time/time_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/core_types/core_types.h"

namespace dz {

namespace {

// The three pieces are joined by adjacent-literal concatenation, so sig and text must both be
// string literals; a const char* variable would not compile. The "--" line between blank breaks is
// the marker Python docstrings use to set the signature line apart from the text. For example
// DZ_TIMEDOC("tzset()", "Initialize") gives "tzset()", a line holding "--", an empty line and then
// "Initialize".
#define DZ_TIMEDOC(sig, text) sig "\n--\n\n" text
// Shared by the strftime and strptime rows, which paste it straight after their own text inside
// DZ_TIMEDOC. It expands to plain literals, so it takes part in the same concatenation and costs
// nothing at run time. Each line but the last needs its trailing backslash, or the macro ends
// early and the remaining literals become stray code.
#define DZ_FORMAT_CODES                                              \
    "Commonly used format codes:\n\n"                                 \
    "%Y  Year with century as a decimal number.\n"                    \
    "%m  Month as a decimal number [01,12].\n"                        \
    "%d  Day of the month as a decimal number [01,31].\n"             \
    "%H  Hour (24-hour clock) as a decimal number [00,23].\n"         \
    "%M  Minute as a decimal number [00,59].\n"                       \
    "%S  Second as a decimal number [00,61].\n"                       \
    "%z  Time zone offset from UTC.\n"                                \
    "%a  Locale's abbreviated weekday name.\n"                        \
    "%A  Locale's full weekday name.\n"                               \
    "%b  Locale's abbreviated month name.\n"                          \
    "%B  Locale's full month name.\n"                                 \
    "%c  Locale's appropriate date and time representation.\n"        \
    "%I  Hour (12-hour clock) as a decimal number [01,12].\n"         \
    "%p  Locale's equivalent of either AM or PM.\n\n"                 \
    "Other codes may be available on your platform.  See documentation for\n" \
    "the C library strftime function.\n"

// The flag in each row decides how arguments arrive, so it has to agree with the handler. NOARGS
// is for calls without arguments, O for exactly one, and FASTCALL for handlers that sort out their
// own count, such as clock_settime with two arguments or localtime with an optional one.
// perf_counter and perf_counter_ns reuse the monotonic handlers, so their readings come from the
// same clock as monotonic and monotonic_ns. The DZ_TIME_FN prefix explains doubled names such as
// time_time_ns.
const PyMethodDef kTimeMethods[] = {
    {"clock_gettime", &time_clock_gettime, methflags::O, "clock_gettime(clk_id, /)\n--\n\n"},
    {"clock_gettime_ns", &time_clock_gettime_ns, methflags::O, "clock_gettime_ns(clk_id, /)\n--\n\n"},
    {"clock_getres", &time_clock_getres, methflags::O, "clock_getres(clk_id, /)\n--\n\n"},
    {"clock_settime", &time_clock_settime, methflags::FASTCALL, "clock_settime(clk_id, time, /)\n--\n\n"},
    {"clock_settime_ns", &time_clock_settime_ns, methflags::FASTCALL, "clock_settime_ns(clk_id, time, /)\n--\n\n"},
    {"get_clock_info", &time_get_clock_info, methflags::O, "get_clock_info(name, /)\n--\n\n"},
    {"sleep", &time_sleep, methflags::O,
     DZ_TIMEDOC("sleep(seconds)", "Delay execution for a given number of seconds.  The argument may be\n"
                                  "a floating-point number for subsecond precision.")},
    {"time_ns", &time_time_ns, methflags::NOARGS,
     DZ_TIMEDOC("time_ns() -> int", "Return the current time in nanoseconds since the Epoch.")},
    {"time", &time_time, methflags::NOARGS,
     DZ_TIMEDOC("time() -> floating-point number",
                "Return the current time in seconds since the Epoch.\n"
                "Fractions of a second may be present if the system clock provides them.")},
    {"monotonic", &time_monotonic, methflags::NOARGS,
     DZ_TIMEDOC("monotonic() -> float", "Monotonic clock, cannot go backward.")},
    {"monotonic_ns", &time_monotonic_ns, methflags::NOARGS,
     DZ_TIMEDOC("monotonic_ns() -> int", "Monotonic clock, cannot go backward, as nanoseconds.")},
    {"perf_counter", &time_monotonic, methflags::NOARGS,
     DZ_TIMEDOC("perf_counter() -> float", "Performance counter for benchmarking.")},
    {"perf_counter_ns", &time_monotonic_ns, methflags::NOARGS,
     DZ_TIMEDOC("perf_counter_ns() -> int", "Performance counter for benchmarking as nanoseconds.")},
    {"gmtime", &time_gmtime, methflags::FASTCALL,
     DZ_TIMEDOC("gmtime(secs, /)", "https://docs.python.org/3/library/time.html#time.gmtime")},
    {"localtime", &time_localtime, methflags::FASTCALL,
     DZ_TIMEDOC("localtime([seconds]) -> (tm_year,tm_mon,tm_mday,tm_hour,tm_min,\n"
                "                          tm_sec,tm_wday,tm_yday,tm_isdst)",
                "Convert seconds since the Epoch to a time tuple expressing local time.\n"
                "When 'seconds' is not passed in, convert the current time instead.")},
    {"mktime", &time_mktime, methflags::O,
     DZ_TIMEDOC("mktime(tuple) -> floating-point number",
                "Convert a time tuple in local time to seconds since the Epoch.\n"
                "Note that mktime(gmtime(0)) will not generally return zero for most\n"
                "time zones; instead the returned value will either be equal to that\n"
                "of the timezone or altzone attributes on the time module.")},
    {"asctime", &time_asctime, methflags::FASTCALL,
     DZ_TIMEDOC("asctime([tuple]) -> string",
                "Convert a time tuple to a string, e.g. 'Sat Jun 06 16:26:11 1998'.\n"
                "When the time tuple is not present, current time as returned by localtime()\n"
                "is used.")},
    {"ctime", &time_ctime, methflags::FASTCALL,
     DZ_TIMEDOC("ctime(seconds) -> string",
                "Convert a time in seconds since the Epoch to a string in local time.\n"
                "This is equivalent to asctime(localtime(seconds)). When the time tuple is\n"
                "not present, current time as returned by localtime() is used.")},
    {"strftime", &time_strftime, methflags::FASTCALL,
     DZ_TIMEDOC("strftime(format[, tuple]) -> string",
                "Convert a time tuple to a string according to a format specification.\n"
                "See the library reference manual for formatting codes. When the time tuple\n"
                "is not present, current time as returned by localtime() is used.\n\n" DZ_FORMAT_CODES)},
    {"strptime", &time_strptime, methflags::FASTCALL,
     DZ_TIMEDOC("strptime(string, format) -> struct_time",
                "Parse a string to a time tuple according to a format specification.\n"
                "See the library reference manual for formatting codes (same as\n"
                "strftime()).\n\n" DZ_FORMAT_CODES)},
    {"thread_time", &time_thread_time, methflags::NOARGS,
     DZ_TIMEDOC("thread_time() -> float", "Thread time for profiling: sum of the kernel and user-space CPU time.")},
    {"thread_time_ns", &time_thread_time_ns, methflags::NOARGS,
     DZ_TIMEDOC("thread_time() -> int",
                "Thread time for profiling as nanoseconds:\nsum of the kernel and user-space CPU time.")},
    {"process_time", &time_process_time, methflags::NOARGS,
     DZ_TIMEDOC("process_time() -> float",
                "Process time for profiling: sum of the kernel and user-space CPU time.")},
    {"process_time_ns", &time_process_time_ns, methflags::NOARGS,
     DZ_TIMEDOC("process_time() -> int",
                "Process time for profiling as nanoseconds:\nsum of the kernel and user-space CPU time.")},
    {"tzset", &time_tzset, methflags::NOARGS,
     DZ_TIMEDOC("tzset()",
                "Initialize, or reinitialize, the local timezone to the value of the environment\n"
                "variable TZ, and set the module's timezone, altzone, daylight and tzname.")},
};
#undef DZ_FORMAT_CODES
#undef DZ_TIMEDOC

// Fills a new time module in a fixed order: zone state first, then constants and the class, and
// the zone attributes last. DZ_CHECK leaves at the first failed store with that error, so names
// set before it stay on the module and nothing is rolled back.
VoidResult time_exec(VirtualMachine& vm, ObjectHeader* module) {
    {
        // tzset reads TZ from the process environment, so the environment lock is held to keep a
        // writer from changing it during the read. Shared access is enough because the environment
        // is not modified here. The inner block ends the guard before the attribute stores below,
        // which then run without the lock.
        ReadGuard g(environ_lock());
        ::tzset();
    }
    // The ids are the Linux clockid_t values written out as numbers, not taken from the macros of
    // <time.h>, so the table holds for that platform only. A script passes them back as the clk_id
    // of clock_gettime and its relatives, so a wrong number would silently select another clock.
    // The order of the rows has no meaning beyond the order of the stores.
    const std::pair<const char*, int32_t> clocks[] = {
        {"CLOCK_MONOTONIC_RAW", 4}, {"CLOCK_PROCESS_CPUTIME_ID", 2}, {"CLOCK_THREAD_CPUTIME_ID", 3},
        {"CLOCK_BOOTTIME", 7},      {"CLOCK_TAI", 11},               {"CLOCK_MONOTONIC", 1},
        {"CLOCK_REALTIME", 0},
    };
    for (const auto& [name, value] : clocks) {
        // v owns the new int while set_attr works with its bare pointer, and gives up that
        // reference at the end of each pass. Passing new_int_i32(value).get() to a variable first
        // would leave a dangling pointer.
        OwnedRef v = new_int_i32(value);
        DZ_CHECK(set_attr(vm, module, intern_str(name), v.get()));
    }
    // The class is built once per process, so each run of this function publishes the same object.
    // Instances therefore pass isinstance checks against struct_time from any copy of the module.
    // No OwnedRef is needed here, since struct_time_class returns a bare pointer that this
    // function does not own.
    DZ_CHECK(set_attr(vm, module, intern_str("struct_time"), struct_time_class()));
    // This is larger than the nine items listed in the module's doc text, because Python's
    // struct_time also has tm_zone and tm_gmtoff, which can be reached by attribute but are not
    // part of the tuple. The number is written by hand and has to follow the class if its fields
    // change.
    OwnedRef items = new_int_i32(11);
    DZ_CHECK(set_attr(vm, module, intern_str("_STRUCT_TM_ITEMS"), items.get()));
    // This has to come after the tzset call above, because it reads the zone state which that call
    // loads into the C library. Its result becomes the result of the whole step, so a failure here
    // fails the exec like the earlier ones.
    return set_zone_attributes(vm, module);
}

}  // namespace

// The fields are filled by position, so their order must follow PyModuleDef. The count is taken
// from the table with std::size, so a new row in kTimeMethods needs no change here. A const object
// at namespace scope has internal linkage by default; the extern declaration in time_module.h,
// included above, is what makes this one visible to other translation units.
const PyModuleDef kTimeModuleDef = {
    "time",
    kTimeMethods,
    static_cast<uint32_t>(std::size(kTimeMethods)),
    "This module provides various functions to manipulate time values.\n\n"
    "Time has two standard representations here.  One is the number of\n"
    "seconds since the Epoch, 1970-01-01 00:00:00 UTC, as an integer or a\n"
    "floating-point number (for fractions of a second); time.gmtime(0)\n"
    "shows the Epoch.\n\n"
    "The other is a tuple of 9 integers giving a broken-down time.  Its\n"
    "items are:\n"
    "  year (with the century, e.g. 1998)\n"
    "  month (1-12)\n"
    "  day (1-31)\n"
    "  hours (0-23)\n"
    "  minutes (0-59)\n"
    "  seconds (0-59)\n"
    "  weekday (0-6, Monday is 0)\n"
    "  Julian day (day in the year, 1-366)\n"
    "  DST (Daylight Savings Time) flag (-1, 0 or 1)\n"
    "A DST flag of 0 means the time is in the regular time zone, 1 that it\n"
    "is in the DST time zone, and -1 lets mktime() guess from the date and\n"
    "time.\n",
    nullptr,
    &time_exec,
};

}  // namespace dz
