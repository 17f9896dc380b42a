# Counter counting an iterable: through the counter's own get and item
# assignment when a subclass overrides them, errors passed through with what
# was counted so far kept. _collections itself offers no counting routine.
from collections import Counter
import _collections

print(hasattr(_collections, "_count_elements"))

c = Counter({"a": 5})
c.update("abcab")
print(c)

print(Counter("mississippi").most_common())


class Loud(Counter):
    def __setitem__(self, key, value):
        print("set", key, value)
        super().__setitem__(key, value)


print(Loud("aba"))


class Doubling(Counter):
    def get(self, key, default=None):
        return 2 * super().get(key, default)


m = Doubling()
m.update("xxy")
print(dict(m))


def failing():
    yield "a"
    yield "b"
    raise ValueError("stop here")


c = Counter()
try:
    c.update(failing())
except ValueError as e:
    print("ValueError", e, c)

for start, bad in (({}, [[1]]), ({"a": "text"}, "ab")):
    try:
        Counter(start).update(bad)
    except TypeError as e:
        print("TypeError", e)
c = Counter("aab")
c.subtract("abc")
print(c)
