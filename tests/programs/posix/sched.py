# Scheduling and priorities: policy ranges, nice values and priorities of
# this process, the affinity set, and the sched_param result type.
import os

print(os.sched_get_priority_min(os.SCHED_OTHER), os.sched_get_priority_max(os.SCHED_OTHER))
print(os.sched_get_priority_min(os.SCHED_FIFO), os.sched_get_priority_max(os.SCHED_RR))
try:
    os.sched_get_priority_max(12345)
except OSError as e:
    print(type(e).__name__, e.errno)
print(os.sched_yield())

# The scheduler queries: glibc may lack them (ENOSYS); either way alike.
try:
    print(os.sched_getscheduler(0) in (os.SCHED_OTHER, os.SCHED_BATCH, os.SCHED_IDLE))
except OSError as e:
    print(e.errno == 38)
try:
    p = os.sched_getparam(0)
    print(type(p).__name__, p.sched_priority >= 0)
except OSError as e:
    print("sched_param", e.errno == 38)

# Priorities run from -20 to 19; a nice value of -1 is a value, not an error.
start = os.getpriority(os.PRIO_PROCESS, 0)
print(os.nice(0) == start, -20 <= start <= 19)
os.setpriority(os.PRIO_PROCESS, 0, 5)
print(os.getpriority(os.PRIO_PROCESS, 0), os.getpriority(os.PRIO_PROCESS, os.getpid()), os.nice(0))
print(os.nice(2), os.getpriority(os.PRIO_PROCESS, 0))
os.setpriority(os.PRIO_PROCESS, 0, -1)
print(os.nice(0), os.getpriority(os.PRIO_PROCESS, 0))
os.setpriority(os.PRIO_PROCESS, 0, start)
for fn, args in [(os.getpriority, (os.PRIO_USER, -1)), (os.getpriority, (os.PRIO_PROCESS, 2**32)),
                 (os.setpriority, (os.PRIO_PROCESS, 0, "1")), (os.nice, (1.5,))]:
    try:
        fn(*args)
    except (ValueError, OverflowError, TypeError) as e:
        print(fn.__name__, type(e).__name__, e if isinstance(e, ValueError) else "")
try:
    os.getpriority(12345, 0)
except OSError as e:
    print(type(e).__name__, e.errno)
try:
    os.getpriority(os.PRIO_PROCESS, 2**31 - 2)
except OSError as e:
    print(type(e).__name__, e.errno)

cpus = os.sched_getaffinity(0)
print(type(cpus).__name__, len(cpus) >= 1, all(isinstance(c, int) and c >= 0 for c in cpus))
print(os.sched_getaffinity(os.getpid()) == cpus)
try:
    os.sched_getaffinity(2**31 - 2)
except ProcessLookupError as e:
    print("ProcessLookupError", e.errno)

# sched_param keeps what it is given.
p = os.sched_param(5)
print(p, p[0], len(p), p.sched_priority, type(p).__module__)
print(os.sched_param(sched_priority="x"))
print(p.__reduce__() == (os.sched_param, (5,)), p.__reduce__()[0](*p.__reduce__()[1]) == p)
print(p.__replace__(sched_priority=7), os.sched_param.__match_args__)
print(os.sched_param.n_sequence_fields, os.sched_param.n_fields, os.sched_param.n_unnamed_fields)
for make in [lambda: os.sched_param(), lambda: os.sched_param(1, 2), lambda: os.sched_param(x=1),
             lambda: p.__replace__(x=1, y=2), lambda: p.__replace__(1)]:
    try:
        make()
    except TypeError as e:
        print("TypeError", "Got unexpected" in str(e) or "positional" in str(e) or "sched_param" in str(e))
try:
    p.__replace__(x=1)
except TypeError as e:
    print(e)
