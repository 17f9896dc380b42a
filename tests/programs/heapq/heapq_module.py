# _heapq and heapq: heap order, errors, a comparison that mutates the heap, merge/nlargest/nsmallest.
import heapq
import _heapq


def numbers(seed):
    # A small linear congruential generator: repeatable data without other modules.
    while True:
        seed = (seed * 1103515245 + 12345) % 2**31
        yield seed >> 8


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


def is_heap(h, max=False):
    for k in range(1, len(h)):
        p = h[(k - 1) // 2]
        if (h[k] > p) if max else (h[k] < p):
            return False
    return True


rng = numbers(7)
data = [next(rng) % 1000 for _ in range(300)]
h = []
for x in data:
    heapq.heappush(h, x)
print(is_heap(h), [heapq.heappop(h) for _ in range(len(data))] == sorted(data))
h = list(data)
heapq.heapify(h)
print(is_heap(h), h[0] == min(data))
m = list(data)
heapq.heapify_max(m)
print(is_heap(m, True), m[0] == max(data))
heapq.heappush_max(m, 5000)
print(m[0], heapq.heappop_max(m), heapq.heapreplace_max(m, -1) == max(data), is_heap(m, True))
print(heapq.heappushpop_max(m, 10**6), heapq.heappushpop_max([5, 1], 3))

# The large-list heapify order makes the same heap as the plain bottom-up order.
def plain_heapify(h):
    n = len(h)
    for i in reversed(range(n // 2)):
        pos = i
        start = pos
        item = h[pos]
        child = 2 * pos + 1
        while child < n:
            right = child + 1
            if right < n and not h[child] < h[right]:
                child = right
            h[pos] = h[child]
            pos = child
            child = 2 * pos + 1
        h[pos] = item
        while pos > start:
            parent = (pos - 1) >> 1
            if item < h[parent]:
                h[pos] = h[parent]
                pos = parent
                continue
            break
        h[pos] = item


for n in (2500, 2501, 5000):
    big = [next(rng) % 10**6 for _ in range(n)]
    a, b = list(big), list(big)
    heapq.heapify(a)
    plain_heapify(b)
    print(n, a == b)

# small cases, ties, the returned items
h = [1, 3, 2]
print(heapq.heapreplace(h, 5), h, heapq.heappushpop(h, 0), heapq.heappushpop(h, 4), h)
print(heapq.heappushpop([], 7))


class Key:
    def __init__(self, k, tag):
        self.k, self.tag = k, tag

    def __lt__(self, other):
        return self.k < other.k

    def __repr__(self):
        return self.tag


t = [Key(0, "root"), Key(1, "A"), Key(1, "B"), Key(5, "C")]
print(heapq.heappop(t), t)

# errors
show(heapq.heappop, [])
show(heapq.heapreplace, [], 1)
show(heapq.heappop_max, [])
show(heapq.heappush, 1, 2)
show(heapq.heapify, (3, 1))
show(heapq.heappush, [])
show(heapq.heappush, [1, 2], 'a')


class Sub(list):
    def append(self, x):
        raise AssertionError('override called')


s = Sub([3, 1, 2])
heapq.heapify(s)
heapq.heappush(s, 0)
print(type(s).__name__, list(s))


# a comparison that changes the heap's length
class Grow:
    def __init__(self, heap, v, action):
        self.heap, self.v, self.action = heap, v, action

    def __lt__(self, other):
        # Either operand may carry the action: a reflected comparison is never tried.
        for g in (self, other):
            if g.action == "append":
                g.heap.append(Grow(g.heap, 0, None))
            elif g.action == "clear":
                g.heap.clear()
            elif g.action == "pop" and g.heap:
                g.heap.pop()
        return self.v < other.v


for action in ('append', 'clear', 'pop'):
    h = []
    h.extend(Grow(h, v, None) for v in range(5))
    show(heapq.heappush, h, Grow(h, -1, action))
    h = []
    h.extend(Grow(h, v, None) for v in range(5))
    h[1].action = action
    show(heapq.heappop, h)
    h = []
    h.extend(Grow(h, v, None) for v in range(9, 0, -1))
    h[4].action = action
    show(heapq.heapify, h)
    print(action, len(h))

h = [Grow(None, 1, None)]
h[0].heap = h
show(heapq.heappushpop, h, Grow(h, 2, 'clear'))
print(len(h))


# an error from __lt__ propagates; heappush leaves the item appended
class Bad:
    def __lt__(self, other):
        raise ValueError('no order')


h = [1, 2, 3]
show(heapq.heappush, h, Bad())
print(len(h))

# heapq.py helpers
print(list(heapq.merge([1, 4, 7], [2, 5, 8], [3, 6, 9])))
print(list(heapq.merge([7, 4, 1], [8, 2], reverse=True)))
print(list(heapq.merge(['a', 'ccc'], ['bb', 'dddd'], key=len)))
print(list(heapq.merge([(1, 'x'), (2, 'x')], [(1, 'y'), (2, 'y')], key=lambda p: p[0])))
print(list(heapq.merge()), list(heapq.merge([], [1])))
words = ['pear', 'fig', 'apple', 'kiwi', 'banana', 'plum', 'date']
print(heapq.nsmallest(3, words, key=len), heapq.nlargest(3, words, key=len))
print(heapq.nlargest(2, [3, 1, 4, 1, 5, 9, 2, 6]), heapq.nsmallest(10, [3, 1, 2]))
print(heapq.nsmallest(1, []), heapq.nlargest(0, [1]), heapq.nlargest(1, iter([4, 8, 2])))
print(heapq.nsmallest(3, iter(data)) == sorted(data)[:3], heapq.nlargest(4, iter(data)) == sorted(data)[-1:-5:-1])
print(_heapq.heappush.__text_signature__, _heapq.__doc__.splitlines()[0])
# Equal sort values keep input order in both directions, and the items
# themselves (dicts here) are never compared; inputs shorter than n and
# one-item selections from iterators take the same path.
recs = [{'k': k, 'i': i} for i, k in enumerate([2, 1, 2, 3, 1, 3, 2])]
for n in (1, 2, 3, 5, 9):
    small = heapq.nsmallest(n, iter(recs), key=lambda r: r['k'])
    large = heapq.nlargest(n, recs, key=lambda r: r['k'])
    print(n, [r['i'] for r in small], [r['i'] for r in large],
          small == sorted(recs, key=lambda r: r['k'])[:n],
          large == sorted(recs, key=lambda r: r['k'], reverse=True)[:n])
print(heapq.nsmallest(4, (x * x for x in range(-2, 3))), heapq.nlargest(-1, [1, 2]))
