# _collections._count_elements, which Counter uses to count an iterable: the
# dict routines for dicts and Counters, the mapping's own get and
# __setitem__ when a class overrides either, errors passed through.
from collections import Counter
from _collections import _count_elements
import collections

print(collections._count_elements is _count_elements)

d = {"a": 5}
print(_count_elements(d, "abcab"), d)

print(Counter("mississippi").most_common())


class Loud(Counter):
    def __setitem__(self, key, value):
        print("set", key, value)
        super().__setitem__(key, value)


print(Loud("aba"))


class Doubling(dict):
    def get(self, key, default=None):
        return 2 * super().get(key, default)


m = Doubling()
_count_elements(m, "xxy")
print(m)


class Pairs:
    def __init__(self):
        self.items = []

    def get(self, key, default):
        for k, v in self.items:
            if k == key:
                return v
        return default

    def __setitem__(self, key, value):
        self.items = [(k, v) for k, v in self.items if k != key] + [(key, value)]


p = Pairs()
_count_elements(p, [3, 1, 3])
print(p.items)


def failing():
    yield "a"
    yield "b"
    raise ValueError("stop here")


c = Counter()
try:
    c.update(failing())
except ValueError as e:
    print("ValueError", e, c)

for bad in ([[1]], "ab"):
    try:
        _count_elements({"a": "text"} if bad == "ab" else {}, bad)
    except TypeError as e:
        print("TypeError", e)
try:
    _count_elements({})
except TypeError as e:
    print("TypeError", e)
