# gmtime, localtime, mktime, ctime and asctime at fixed timestamps, with the
# 32-bit time_t of the target: timestamps and results beyond 2038-01-19
# 03:14:07 UTC (or before 1901-12-13 20:45:52) overflow on every build.
import os
import time

os.environ["TZ"] = "UTC"
time.tzset()

for secs in (0, -1, 86399, 951782400, 1709210096, 2**31 - 1, -2**31, 1000000000, 1.9, -0.5, -1.5, True):
    t = time.gmtime(secs)
    print(secs, tuple(t))
    # In UTC local time is the same, and mktime takes it back (whole seconds).
    assert tuple(time.localtime(secs)) == tuple(t), secs
    print("   ", time.mktime(t), time.ctime(secs), "|", time.asctime(t))

print(time.localtime(0).tm_zone, time.localtime(0).tm_gmtoff)
print(type(time.gmtime()) is time.struct_time, type(time.localtime(None)) is time.struct_time)
print(time.gmtime(None).tm_year >= 2024, len(time.ctime()) == 24, len(time.asctime()) == 24)

def show(f, *args):
    try:
        print(f.__name__, args, "->", f(*args))
    except (OverflowError, ValueError, TypeError) as e:
        print(f.__name__, args, "->", type(e).__name__, e)

# Timestamps out of range, of the wrong type, not finite.
show(time.gmtime, 2**31)
show(time.gmtime, -2**31 - 1)
show(time.gmtime, 2**31 - 0.5)
show(time.gmtime, -2**31 - 0.5)
show(time.localtime, 1e10)
show(time.ctime, 2**31)
show(time.gmtime, 2**64)
show(time.gmtime, float("nan"))
show(time.gmtime, float("-inf"))
show(time.gmtime, "0")
show(time.localtime, [0])
show(time.ctime, 1j)

# mktime normalises out-of-range fields and ignores the weekday.
show(time.mktime, (2024, 1, 32, 0, 0, 0, 0, 0, 0))
show(time.mktime, (2024, 3, 0, 24, 0, 0, 0, 0, 0))
show(time.mktime, (1970, 1, 1, 0, 0, 0, "x", 1, 0))
show(time.mktime, time.struct_time((2038, 1, 19, 3, 14, 7, 0, 0, 0)))
show(time.mktime, (2038, 1, 19, 3, 14, 8, 0, 0, 0))
show(time.mktime, (1901, 12, 13, 20, 45, 52, 0, 0, 0))
show(time.mktime, (1901, 12, 13, 20, 45, 51, 0, 0, 0))
show(time.mktime, (2**40, 1, 1, 0, 0, 0, 0, 0, 0))
show(time.mktime, (-2**31, 1, 1, 0, 0, 0, 0, 0, 0))
show(time.mktime, (2024, 1, 1, 0, 0, 0.5, 0, 0, 0))
show(time.mktime, (2024, 1, 1))
show(time.mktime, 5)

# asctime formats by itself: three-column day, any year.
show(time.asctime, (2024, 1, 5, 9, 3, 7, 4, 5, 0))
show(time.asctime, (1998, 6, 6, 16, 26, 11, 5, 157, 0))
show(time.asctime, (2024, 0, 0, 0, 0, 0, 0, 0, 0))
show(time.asctime, (12345, 12, 31, 23, 59, 61, 6, 366, 1))
show(time.asctime, (-5, 7, 14, 1, 2, 3, -1, 1, 0))
show(time.asctime, (2024, 13, 1, 0, 0, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 32, 0, 0, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 1, 24, 0, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 1, 0, 60, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 1, 0, 0, 62, 0, 1, 0))
show(time.asctime, (2024, 1, 1, 0, 0, 0, -2, 1, 0))
show(time.asctime, (2024, 1, 1, 0, 0, 0, 0, 367, 0))
show(time.asctime, (2024, 1, 1, 0, 0, 0, 0, 1, 2**31))
show(time.asctime, (2**31, 1, 1, 0, 0, 0, 0, 1, 0))
show(time.asctime, (-2**31 + 1899, 1, 1, 0, 0, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 1, 0, 0, 0, 0, 1, None))
show(time.asctime, (2024.0, 1, 1, 0, 0, 0, 0, 1, 0))
show(time.asctime, (2024, 1, 1))
show(time.asctime, None)
