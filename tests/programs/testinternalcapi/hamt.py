# The persistent mapping: changes return new objects and leave the old ones
# as they were; lookups, equality and iteration work as for a read-only map.
import _testinternalcapi as t

h = t.hamt()
print(type(h).__module__, type(h).__name__, len(h), list(h), h.get(1), h.get(1, "d"))
try:
    h.get([])
except TypeError as e:
    print("unhashable:", e)

h2 = h.set("a", 1)
print(len(h), len(h2), h2["a"], "a" in h2, "a" in h)
try:
    h["a"]
except KeyError as e:
    print("KeyError", e.args)

# The same value object gives the mapping itself back; an equal copy does not.
v = [1]
h3 = h2.set("b", v)
print(h3.set("b", v) is h3, h3.set("b", [1]) is h3, h3.set("b", [1]) == h3)
print(h.delete("missing") is h, h3.delete("a") == h.set("b", v), len(h3))

# 1 and 1.0 are one key: the first key stays, the value is the last one.
h4 = h.set(1, "x").set(1.0, "y")
print(len(h4), h4[1], list(h4.items()), type(list(h4)[0]).__name__)

# Unequal keys of one hash share a bucket; each stays reachable.
class K:
    def __init__(self, n): self.n = n
    def __hash__(self): return 7
    def __eq__(self, o): return isinstance(o, K) and o.n == self.n
k1, k2, k3 = K(1), K(2), K(3)
b = h.set(k1, "one").set(k2, "two").set(k3, "three")
b2 = b.delete(k2)
print(len(b), len(b2), b2[k1], b2[k3], k2 in b2, b[k2])
print(b.delete(K(9)) is b)

# Equality ignores insertion order; other kinds of object are not equal.
e1 = h.set(1, 2).set(3, 4).set(5, 6)
e2 = h.set(5, 6).set(1, 2).set(3, 4)
print(e1 == e2, e1 != e2, e1 == e1.set(3, 5), e1 == h.set(1, 2), h == {}, h != {})
try:
    h < h
except TypeError as e:
    print("TypeError", e)

# An exception from a stored key's __eq__ comes through (stored key first).
class Bad:
    def __hash__(self): return 7
    def __eq__(self, o): raise ValueError("no compare")
try:
    h.set(Bad(), 1).set(k1, 2)
except ValueError as e:
    print("ValueError", e)

# Iterators work on a snapshot; their length does not fall as they advance.
it = e1.keys()
e3 = e1.set(7, 8)
first = next(it)
print(type(it).__name__, len(it), first in (1, 3, 5), len(it))
print(sorted([first] + list(it)), sorted(e3.keys()))
print(sorted(e1.values()), sorted(e1.items()), iter(it) is it, list(it))
try:
    next(it)
except StopIteration:
    print("exhausted")
print(sorted(e1), list(e1) == list(e1))

try:
    h.set(1)
except TypeError:
    print("binding TypeError")
try:
    type(h).x = 1
except TypeError:
    print("immutable class")

# Threads sharing one iterator get every item exactly once between them.
import threading
big = t.hamt()
for i in range(2000):
    big = big.set(i, i)
shared = big.values()
got = [[] for _ in range(4)]
def drain(out):
    for v in shared:
        out.append(v)
ths = [threading.Thread(target=drain, args=(g,)) for g in got]
for th in ths: th.start()
for th in ths: th.join()
print(sorted(sum(got, [])) == list(range(2000)))
