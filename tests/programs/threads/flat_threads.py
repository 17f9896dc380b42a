# Threads running flat calls and flat generator resumptions at once: each
# thread's deep recursion keeps its own continuations, and a delegation
# chain sent to from two threads (one through its outermost generator, one
# straight into the middle one) only ever reports "generator already
# executing" or an ended generator, never a crash or a wrong value.
import sys
import threading

sys.setrecursionlimit(20_000)

def down(n):
    if n == 0:
        return 0
    return down(n - 1) + 1

sums = [0] * 4

def recurse(k):
    for _ in range(5):
        sums[k] += down(10_000)

threads = [threading.Thread(target=recurse, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sums)

def inner():
    n = 0
    while True:
        v = yield n
        if v != 1:
            raise AssertionError(v)
        n += 1

def middle():
    yield from inner()

def outer():
    yield from middle()

g = outer()
next(g)
mid = g.gi_yieldfrom
seen = [set(), set()]
bad = []

start = threading.Barrier(2)

def drive(gen, k):
    last = -1
    start.wait()
    for _ in range(20000):
        try:
            n = gen.send(1)
        except ValueError as e:
            seen[k].add(str(e))
            continue
        except StopIteration:
            seen[k].add("ended")
            continue
        if n <= last:
            bad.append((k, last, n))
        last = n

t1 = threading.Thread(target=drive, args=(g, 0))
t2 = threading.Thread(target=drive, args=(mid, 1))
t1.start(); t2.start()
t1.join(); t2.join()
allowed = {"generator already executing", "ended"}
print(seen[0] <= allowed, seen[1] <= allowed, bad)
