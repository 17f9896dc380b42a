# The clocks: their descriptions, types, agreement between the float and
# nanosecond forms, and the clock_ functions' errors.
import errno
import time

print(time.CLOCK_REALTIME, time.CLOCK_MONOTONIC, time.CLOCK_PROCESS_CPUTIME_ID, time.CLOCK_THREAD_CPUTIME_ID,
      time.CLOCK_MONOTONIC_RAW, time.CLOCK_BOOTTIME, time.CLOCK_TAI)

for name in ("time", "monotonic", "perf_counter", "process_time", "thread_time"):
    info = time.get_clock_info(name)
    print(name, type(info).__name__, list(vars(info)), info.implementation, info.monotonic, info.adjustable,
          type(info.resolution).__name__, 0 < info.resolution <= 0.01)
print(vars(time.get_clock_info("perf_counter")) == vars(time.get_clock_info("monotonic")))
for bad in ("clock", "", "TIME"):
    try:
        time.get_clock_info(bad)
    except ValueError as e:
        print(repr(bad), "ValueError:", e)
try:
    time.get_clock_info(b"time")
except TypeError:
    print("TypeError")

# Float and nanosecond forms.
for f in (time.time, time.monotonic, time.perf_counter, time.process_time, time.thread_time):
    print(f.__name__, type(f()).__name__)
for f in (time.time_ns, time.monotonic_ns, time.perf_counter_ns, time.process_time_ns, time.thread_time_ns):
    print(f.__name__, type(f()).__name__, f() >= 0)
print(time.time() > 1.7e9, abs(time.time_ns() // 10**9 - int(time.time())) <= 1)
print(abs(time.monotonic_ns() // 1000 - int(time.monotonic() * 1e6)) < 100000)
print(type(time.clock_gettime(time.CLOCK_MONOTONIC)).__name__, type(time.clock_gettime_ns(time.CLOCK_REALTIME)).__name__)
print(time.clock_getres(time.CLOCK_MONOTONIC) == time.get_clock_info("monotonic").resolution)

# The monotonic clocks never go back.
for f in (time.monotonic, time.perf_counter, time.monotonic_ns, time.process_time_ns):
    last = f()
    ok = True
    for _ in range(2000):
        now = f()
        ok = ok and now >= last
        last = now
    print(f.__name__, "non-decreasing", ok)

# CPU time grows with work.
before = time.process_time_ns()
thread_before = time.thread_time_ns()
n = 0
while time.process_time_ns() - before < 20_000_000:
    n += 1
print(time.process_time_ns() > before, time.thread_time_ns() > thread_before)

def show(f, *args):
    try:
        print(f.__name__, "->", f(*args))
    except (OSError, OverflowError, ValueError, TypeError) as e:
        print(f.__name__, "->", type(e).__name__, e.errno == errno.EINVAL if isinstance(e, OSError) else e)

show(time.clock_gettime, 12345)
show(time.clock_getres, -99)
show(time.clock_gettime_ns, 2**31)
show(time.clock_gettime, "0")
show(time.clock_gettime, 0.0)
show(time.clock_settime, time.CLOCK_REALTIME, -1)
show(time.clock_settime, time.CLOCK_REALTIME, float("nan"))
show(time.clock_settime, time.CLOCK_REALTIME, "1")
show(time.clock_settime, time.CLOCK_MONOTONIC, 5)
show(time.clock_settime_ns, time.CLOCK_REALTIME, 2**63)
show(time.clock_settime_ns, time.CLOCK_REALTIME, 1.0)
show(time.clock_settime_ns, time.CLOCK_MONOTONIC, 5 * 10**9)
