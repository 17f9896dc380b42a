# A tee buffer lets go of each value once every tee of the buffer has
# returned it; a tee that lags behind keeps the values it has still to see.
# Values count themselves alive, so the test sees each release as it happens.
import itertools
import threading
from itertools import tee

alive = 0
counting = threading.Lock()

class V:
    def __init__(self, n):
        global alive
        with counting:
            alive += 1
        self.n = n
    def __del__(self):
        global alive
        with counting:
            alive -= 1

def values(n):
    for k in range(n):
        yield V(k)

def step(t, k):
    "Advances t k times; the numbers of the values it returned."
    return [next(t).n for _ in range(k)]

# Tees advanced together hold at most the value one of them is ahead by.
a, b = tee(values(3000))
most = 0
for k in range(3000):
    x = next(a)
    most = max(most, alive)
    y = next(b)
    assert x is y and x.n == k
    del x, y
    most = max(most, alive)
print("together: at most", most, "alive, now", alive)
del a, b

# A value every tee has passed is released while the tees live; each step
# of the last tee releases one value; deleting it releases the rest.
cases = []
a, b, c = tee(values(50), 3)
step(a, 40)
step(b, 10)
cases.append(("a 40, b 10, c 0", alive))
step(c, 5)
cases.append(("c 5", alive))
step(c, 10)
cases.append(("c 15 (passes b)", alive))
del c
cases.append(("c deleted", alive))
step(b, 35)
cases.append(("b 45 (passes a)", alive))
print(step(a, 10), alive)
del a, b

# A copy stands where its tee stands and keeps what it has still to see.
a, = tee(values(30), 1)
step(a, 5)
c = a.__copy__()
step(a, 10)
cases.append(("copy 10 behind", alive))
cases.append(("copy resumes at", step(c, 1)[0]))
del c
cases.append(("copy deleted", alive))

# tee() of a tee and _tee() of a tee share its buffer and position.
x, y = tee(a)
z = itertools._tee(a)
cases.append(("new tees at", step(x, 1)[0], step(y, 1)[0], step(z, 1)[0], step(a, 1)[0]))
step(a, 4)
step(x, 4)
cases.append(("y and z 4 behind", alive))
del y
cases.append(("y deleted", alive))
step(z, 2)
cases.append(("z 2 behind", alive))
del z
cases.append(("z deleted", alive))
cases.append(("rest", step(a, 9), step(x, 9), alive))
del a, x
cases.append(("all deleted", alive))

# An end reported by the source is not remembered; what comes after it
# reaches every tee, and nothing stays behind.
class Stops:
    def __init__(self): self.n = 0
    def __iter__(self): return self
    def __next__(self):
        self.n += 1
        if self.n == 3 or self.n >= 6:
            raise StopIteration
        return V(self.n)
a, b = tee(Stops())
cases.append(("before the end", [v.n for v in a], alive))
cases.append(("after the end", [v.n for v in a], [v.n for v in b], [v.n for v in b], alive))
del a, b
for c in cases:
    print(*c)

# The source blocks inside __next__ on one thread: the same tee and another
# tee at the end refuse at once, while a tee with buffered values carries on
# (nothing of the buffer is held while the source runs).
entered = threading.Event()
go = threading.Event()
class Slow:
    def __init__(self): self.n = 0
    def __iter__(self): return self
    def __next__(self):
        self.n += 1
        if self.n == 4:
            entered.set()
            go.wait()
        return V(self.n)

def err(f):
    try:
        return f().n
    except Exception as e:
        return f"{type(e).__name__}: {e}"

fetching, at_end, behind = tee(Slow(), 3)
step(fetching, 3)
step(at_end, 3)
got = []
worker = threading.Thread(target=lambda: got.append(next(fetching).n))
worker.start()
entered.wait()
print(err(lambda: next(fetching)), "|", err(lambda: next(at_end)), "|", step(behind, 3))
go.set()
worker.join()
print(got, step(at_end, 1), step(behind, 1), alive)
del fetching, at_end, behind

# Threads advancing their own tees over one source all see every value in
# order; a fetch refused because another tee is fetching is asked again.
N, THREADS = 2000, 4
tees = tee(values(N), THREADS)
seen = [None] * THREADS
def reader(k):
    t = tees[k]
    out = []
    while True:
        try:
            out.append(next(t).n)
        except StopIteration:
            break
        except RuntimeError:
            continue
    seen[k] = out == list(range(N))
threads = [threading.Thread(target=reader, args=(k,)) for k in range(THREADS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(seen, alive)
del tees
print(alive)
