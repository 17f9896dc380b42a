# SemLock over named semaphores: creation rules, the two kinds, timed and
# non-blocking acquisition, signal handlers during a wait, threads.
import _multiprocessing as mp
import os
import signal
import threading
import time

S = mp.SemLock
tag = "dz-sl-%d-" % os.getpid()
made = []

def fresh(kind, value, maxvalue, unlink=0):
    name = tag + str(len(made))
    made.append(name)
    return S(kind, value, maxvalue, name, unlink), name

print(S.RECURSIVE_MUTEX, S.SEMAPHORE, 0 < S.SEM_VALUE_MAX <= 2147483647)
print(sorted(mp.flags.items()))
print(S.__doc__, S.__module__)

# The name is stored as given; the system semaphore has "/" in front.
s, n = fresh(S.SEMAPHORE, 2, 3)
print(s.name == n, s.kind, s.maxvalue, os.path.exists("/dev/shm/sem." + n))
print(isinstance(s.handle, int), -2**31 <= s.handle < 2**31)
# An unlinked semaphore keeps no name and leaves nothing in /dev/shm.
u, un = fresh(S.SEMAPHORE, 0, 1, unlink=1)
print(u.name, os.path.exists("/dev/shm/sem." + un))
made.remove(un)

# Creation errors, in the order they are checked.
for args, in [((2, 0, 1, tag + "x", 0),), ((1, -1, 1, tag + "x", 0),), ((1, 2, 1, tag + "x", 0),),
              ((1, 0, 1, n, 0),), ((1, 0, 1, 5, 0),), ((1, 0, 1, tag + "a\0b", 0),),
              ((1, 0, 2**31, tag + "x", 0),), ((1, 0, 1, tag + "x"),)]:
    try:
        S(*args)
        print("created")
    except Exception as e:
        print(type(e).__name__, e if not isinstance(e, TypeError) else "")
try:
    S(kind=1, value=0, maxvalue=1, name=tag + "x", unlink=0)
except TypeError:
    print("keywords refused")

# A semaphore counts down to zero; a non-blocking attempt then fails at once.
print(s._get_value(), s.acquire(), s.acquire(False), s.acquire(block=False), s._count(), s._is_zero())
t0 = time.monotonic()
print(s.acquire(True, 0.05), time.monotonic() - t0 >= 0.04)
print(s.acquire(timeout=-5))
for bad in (float("inf"), float("-inf"), float("nan")):
    try:
        s.acquire(True, bad)
    except OSError as e:
        print(type(e).__name__, e, e.errno)
try:
    s.acquire(True, "soon")
except TypeError as e:
    print(e)
class Soon:
    def __float__(self):
        return 0.01
print("timeout through __float__:", s.acquire(True, Soon()))
s.release(); s.release(); s.release()
print(s._get_value(), s._count())
try:
    s.release()
except ValueError as e:
    print(e)

# The recursive mutex: only the owner releases; the last release posts.
r, rn = fresh(S.RECURSIVE_MUTEX, 1, 1)
print(r.acquire(), r.acquire(), r._count(), r._is_mine(), r._get_value())
def other():
    try:
        r.release()
    except AssertionError as e:
        print("other thread:", e)
    print("other owns:", r._is_mine(), r.acquire(False))
th = threading.Thread(target=other); th.start(); th.join()
r.release(); print(r._get_value(), r._count())
r.release(); print(r._get_value(), r._count(), r._is_mine())
try:
    r.release()
except AssertionError as e:
    print(e)
with r:
    print("inside", r._is_mine())
# An owner goes one level deeper before the timeout is even looked at.
print(r.acquire(), r.acquire(True, float("inf")), r._count())
r.release(); r.release()
print(r._is_mine(), r._after_fork(), r._count())

# Rebuilding by name reaches the same kernel semaphore; the handle is ignored.
r2 = S._rebuild(12345, S.RECURSIVE_MUTEX, 1, rn)
print(r2.name == rn, r2.acquire(False), r.acquire(False))
r2.release()
try:
    S._rebuild(0, 0, 1, None)
except ValueError as e:
    print(e)
try:
    S._rebuild(0, 0, 1, tag + "missing")
except FileNotFoundError:
    print("rebuild of a missing name: FileNotFoundError")
try:
    r.__reduce__()
except TypeError as e:
    print(e)
class Sub(S):
    pass
print(type(Sub._rebuild(0, 1, 1, n)).__name__)

# A signal handler runs during a blocking wait; one that releases the lock
# lets the waiter through, and the handler may use the lock itself.
w, wn = fresh(S.SEMAPHORE, 0, 1)
def handler(signum, frame):
    print("handler sees zero:", w._is_zero())
    w.release()
old = signal.signal(signal.SIGALRM, handler)
signal.setitimer(signal.ITIMER_REAL, 0.05)
print("woken:", w.acquire(True, 5))
signal.signal(signal.SIGALRM, old)
def raiser(signum, frame):
    raise KeyboardInterrupt("from handler")
signal.signal(signal.SIGALRM, raiser)
signal.setitimer(signal.ITIMER_REAL, 0.05)
try:
    w.acquire()
except KeyboardInterrupt as e:
    print("interrupted:", e, w._count())
signal.signal(signal.SIGALRM, old)

# Threads of one process: a lock keeps a shared counter exact, and a
# semaphore posted by one thread wakes a waiter in another.
lk, _ = fresh(S.SEMAPHORE, 1, 1)
total = [0]
def bump():
    for _ in range(2000):
        with lk:
            v = total[0]
            total[0] = v + 1
ths = [threading.Thread(target=bump) for _ in range(4)]
for t in ths: t.start()
for t in ths: t.join()
print("total", total[0])
go, _ = fresh(S.SEMAPHORE, 0, 5)
got = []
def waiter():
    got.append(go.acquire(True, 5))
ths = [threading.Thread(target=waiter) for _ in range(3)]
for t in ths: t.start()
for _ in ths: go.release()
for t in ths: t.join()
print(got, go._get_value())

for name in made:
    mp.sem_unlink(name)
try:
    mp.sem_unlink(made[0])
except FileNotFoundError:
    print("unlinked twice: FileNotFoundError")
print([x for x in os.listdir("/dev/shm") if x.startswith("sem." + tag)])
