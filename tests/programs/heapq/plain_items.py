# Heaps of ints, floats or strs of one class are sifted without Python-level
# comparisons; any other item (a bool, a mixed int and float, an object with
# its own __lt__) hands the rest of the sift to the general comparison.
import heapq


def drain(h, pop=heapq.heappop):
    out = []
    while h:
        out.append(pop(h))
    return out


def pushed(items):
    h = []
    for x in items:
        heapq.heappush(h, x)
    return h


cases = [
    [5, 3, 8, 1, 9, 2, 7, 2, -4, 10**30, -(10**25)],
    [2.5, -1.0, 3.25, 0.0, -7.5, 2.5],
    ["pear", "apple", "fig", "\u00e9clair", "banana", "Zebra", "apple"],
    [3, 1.5, 2, 0.5],
    [True, 0, 2, -1],
]
for items in cases:
    print(drain(pushed(items)))
    h = list(items)
    heapq.heapify_max(h)
    print(drain(h, heapq.heappop_max))


class Key:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        Key.calls += 1
        return self.v < (other.v if isinstance(other, Key) else other)

    def __gt__(self, other):
        Key.calls += 1
        return self.v > (other.v if isinstance(other, Key) else other)

    def __repr__(self):
        return "Key(%r)" % self.v


h = pushed([9, 4, 7, 1, 8, 6])
heapq.heappush(h, Key(3))
heapq.heappush(h, 0)
heapq.heappush(h, 5)
print(heapq.heapreplace(h, 2), heapq.heappushpop(h, Key(-1)))
print(drain(h), Key.calls > 0)


class Shrinks(int):
    def __lt__(self, other):
        heap.clear()
        return int(self) < int(other)


heap = pushed([4, 6, 8, 10, 12])
try:
    heapq.heappush(heap, Shrinks(1))
except RuntimeError as e:
    print("RuntimeError", e)
print(heap)
