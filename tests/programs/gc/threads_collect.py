# A collection while other threads allocate: the main thread collects
# repeatedly while workers build cyclic and acyclic structures, keep some
# and drop the rest. What the workers keep stays intact, what they drop is
# reclaimed, and every finalizer runs exactly once.
import gc
import threading
from _weakref import ref

gc.collect()
finalized = []


class Ring:
    def __init__(self, tag):
        self.tag = tag
        self.next = None


class Slotted:
    __slots__ = ("tag", "next", "__weakref__")


class Final:
    def __init__(self, tag):
        self.tag = tag
        self.me = self

    def __del__(self):
        finalized.append(self.tag)


def ring(cls, n, tag):
    first = cls() if cls is Slotted else cls(tag)
    first.tag = tag
    cur = first
    for _ in range(n - 1):
        nxt = cls() if cls is Slotted else cls(tag)
        nxt.tag = tag
        cur.next = nxt
        cur = nxt
    cur.next = first
    return first


WORKERS = 4
ROUNDS = 500
dropped = [[] for _ in range(WORKERS)]
kept = [[] for _ in range(WORKERS)]


def worker(k):
    for r in range(ROUNDS):
        cls = Ring if r % 2 else Slotted
        dropped[k].append(ref(ring(cls, 20, (k, r))))
        Final((k, r))
        if r % 25 == 0:
            kept[k].append(ring(cls, 5, (k, r)))
        junk = [{"k": k, "r": r, "l": [r] * 3} for _ in range(10)]


threads = [threading.Thread(target=worker, args=(k,)) for k in range(WORKERS)]
for t in threads:
    t.start()
collections = 0
while any(t.is_alive() for t in threads) or collections < 5:
    gc.collect()
    collections += 1
for t in threads:
    t.join()
gc.collect()


def intact(first, tag):
    cur = first
    for _ in range(5):
        if cur.tag != tag:
            return False
        cur = cur.next
    return cur is first


print("dropped reclaimed:", all(w() is None for ws in dropped for w in ws), sum(len(ws) for ws in dropped))
print("kept intact:", all(intact(first, (k, r)) for k in range(WORKERS) for first, r in zip(kept[k], range(0, ROUNDS, 25))))
print("finalized once each:", len(finalized), len(set(finalized)))
print("nothing left:", gc.collect())
