# `lst[k] = value` on an exact list at a warmed-up site: the value may come
# from an owned temporary or a borrowed local; either way the list holds
# exactly one reference per slot, and the replaced item is released once,
# after the list already shows the new value.
import sys


class Token:
    pass


def store(lst, k, v):
    lst[k] = v


def store_temp(lst, k, pair):
    lst[k] = pair[0]          # an owned temporary


def store_sum(lst, k, x):
    lst[k] = x + 0.5          # a fresh float


slots = [None] * 10
for r in range(30):
    store(slots, r % 10, r)
    store_temp(slots, r % 10, (r,))
    store_sum(slots, r % 10, float(r))

o = Token()
base = sys.getrefcount(o)
for k in range(5):
    store(slots, k, o)
for k in range(5, 10):
    store_temp(slots, k, (o,))
print(sys.getrefcount(o) - base)
for k in range(10):
    store_sum(slots, k, float(k))
print(sys.getrefcount(o) - base, slots)


class Watch:
    def __init__(self, name, lst, k):
        self.name, self.lst, self.k = name, lst, k

    def __del__(self):
        print("released", self.name, "slot now", self.lst[self.k])


box = [0, 0, 0]
store_temp(box, 1, (Watch("a", box, 1),))
store(box, 1, 2.5)
store_temp(box, 2, (Watch("b", box, 2),))
store_sum(box, 2, 1.0)
print(box)

try:
    store(box, 3, 1)
except IndexError as e:
    print("IndexError", e)
try:
    store_temp(box, -1, ("last",))
    print(box)
except IndexError as e:
    print("unexpected", e)
