# One array shared by several threads: concurrent appends lose or double
# nothing and keep each thread's order; readers see whole items and a length
# that only grows; a whole-array change (reverse, byteswap) is seen entirely
# or not at all; the export guard refuses resizes from every thread while a
# view lives anywhere, and the export count returns to zero.
import threading
from array import array

THREADS = 4
PER = 2000

# Appenders and readers.
a = array("i")
start = threading.Barrier(THREADS + 2)
bad = []


def appender(t):
    start.wait()
    for i in range(PER):
        a.append(t * PER + i)


def reader():
    start.wait()
    last = 0
    for _ in range(PER):
        n = len(a)
        if n < last:
            bad.append(("shrank", last, n))
        last = n
        snap = a.tobytes()
        if len(snap) % a.itemsize:
            bad.append(("partial item", len(snap)))
        if n and not 0 <= a[n - 1] < THREADS * PER:
            bad.append(("value", a[n - 1]))


threads = [threading.Thread(target=appender, args=(t,)) for t in range(THREADS)]
threads += [threading.Thread(target=reader) for _ in range(2)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print(len(a), sorted(a) == list(range(THREADS * PER)), bad)
print(all(list(v for v in a if v // PER == t) == list(range(t * PER, (t + 1) * PER))
          for t in range(THREADS)))

# extend, pop and += from several threads: every item accounted for.
b = array("q")
popped = []
plock = threading.Lock()
go = threading.Barrier(THREADS)


def mixer(t):
    global b
    go.wait()
    got = []
    for i in range(300):
        b.extend([t, t])
        b += array("q", [t])
        got.append(b.pop())
    with plock:
        popped.extend(got)


threads = [threading.Thread(target=mixer, args=(t,)) for t in range(THREADS)]
for th in threads:
    th.start()
for th in threads:
    th.join()
counts = [list(b).count(t) + popped.count(t) for t in range(THREADS)]
print(len(b), len(popped), counts)

# reverse and byteswap under concurrent snapshots: each snapshot is the
# array before or after a whole change.
c = array("i", range(500))
forward = c.tobytes()
c.reverse()
backward = c.tobytes()
c.reverse()
c.byteswap()
swapped = c.tobytes()
c.reverse()
both = c.tobytes()
c.reverse()
c.byteswap()
states = {forward, backward, swapped, both}
seen_bad = []
flip = threading.Barrier(3)


def reverser():
    flip.wait()
    for _ in range(200):
        c.reverse()
        c.reverse()


def swapper():
    flip.wait()
    for _ in range(200):
        c.byteswap()
        c.byteswap()


def snapper():
    flip.wait()
    for _ in range(400):
        s = c.tobytes()
        if s not in states:
            seen_bad.append(s[:8])


threads = [threading.Thread(target=f) for f in (reverser, swapper, snapper)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print(c.tobytes() == forward, seen_bad)

# The export guard from other threads.
d = array("h", [1, 2, 3])
refused = []
m = memoryview(d)
ready = threading.Barrier(THREADS)


def resizer():
    ready.wait()
    for op in (lambda: d.append(4), lambda: d.pop(), lambda: d.extend([5]),
               lambda: d.frombytes(b"\0\0"), lambda: d.__delitem__(0)):
        try:
            op()
        except BufferError as e:
            refused.append(str(e))


def writer():
    ready.wait()
    d[0] = 10  # item assignment still works while exported


threads = [threading.Thread(target=resizer) for _ in range(THREADS - 1)]
threads.append(threading.Thread(target=writer))
for th in threads:
    th.start()
for th in threads:
    th.join()
print(len(refused), set(refused), m[0], m.tolist())
m.release()

# Views made and released by several threads while others append: an append
# is refused only while a view lives; at the end no export is left.
e = array("i", [0])
appended = [0] * THREADS
vgo = threading.Barrier(THREADS * 2)


def viewer():
    vgo.wait()
    for _ in range(500):
        with memoryview(e) as v:
            if v.nbytes != len(v) * 4 or v[0] != 0:
                bad.append("view")


def grower(t):
    vgo.wait()
    for _ in range(500):
        try:
            e.append(1)
            appended[t] += 1
        except BufferError:
            pass


threads = [threading.Thread(target=viewer) for _ in range(THREADS)]
threads += [threading.Thread(target=grower, args=(t,)) for t in range(THREADS)]
for th in threads:
    th.start()
for th in threads:
    th.join()
e.append(1)
print(len(e) == 2 + sum(appended), e.count(1) == len(e) - 1, bad)

# extend from a list while another thread takes and drops views of the
# array: each extend either appends all of its items or, refused with
# BufferError, none of them (the export check comes before any is added).
f = array("i")
viewing = threading.Event()
extended = threading.Event()


def exporter():
    n = 0
    while not extended.is_set():
        with memoryview(f):
            viewing.set()
        n += len(f) % 7  # some time with no view


th = threading.Thread(target=exporter)
th.start()
viewing.wait()
added = 0
for i in range(3000):
    try:
        f.extend([i, i, i])
        added += 3
    except BufferError:
        pass
extended.set()
th.join()
print(len(f) == added, all(f[j] == f[j - j % 3] for j in range(len(f))))
