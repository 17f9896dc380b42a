# The attribute stores of a method, run often enough to take their
# specialised forms, on instances that gain attributes in different orders,
# many attributes (past any first room a class's dicts are given), and
# attributes deleted and stored again: every value lands under its name and
# the instance dict keeps insertion order.


class Grow:
    def fill(self, order):
        for name in order:
            if name == "a":
                self.a = "A"
            elif name == "b":
                self.b = "B"
            elif name == "c":
                self.c = "C"
            else:
                self.d = "D"


orders = ["abcd", "dcba", "bd", "cab", "abcd", "da"]
results = []
for _ in range(30):
    for order in orders:
        g = Grow()
        g.fill(order)
        g.fill(order[::-1])  # replacements, the stored entries in the other order
        results.append("".join(vars(g)) + ":" + "".join(vars(g).values()))
print(sorted(set(results)))

# Forty attributes stored by one method; the class's later instances are
# made after the first ones have shown how many attributes they take.
from builtins import exec

lines = ["def init(self, k):"] + [f"    self.a{i} = k * {i}" for i in range(40)]
ns = {}
exec("\n".join(lines), ns)


class Wide:
    __init__ = ns["init"]


ok = True
for k in range(60):
    w = Wide(k)
    names = list(vars(w))
    ok = ok and names == [f"a{i}" for i in range(40)] and all(getattr(w, n) == k * int(n[1:]) for n in names)
print(ok, len(vars(Wide(1))))


# Deleted and stored again through the same store sites: the name moves to
# the end, the others keep their values.
class Cycle:
    def set_all(self, v):
        self.x = v
        self.y = v + 1
        self.z = v + 2


seen = set()
for v in range(50):
    c = Cycle()
    c.set_all(v)
    del c.x
    if v % 2:
        del c.z
    c.set_all(v * 10)
    seen.add((tuple(vars(c)), (c.x, c.y, c.z) == (v * 10, v * 10 + 1, v * 10 + 2)))
print(sorted(seen))


# A store into an instance whose __dict__ was replaced by a plain dict that
# other names already fill.
class Swap:
    def put(self, v):
        self.p = v


for i in range(40):
    s = Swap()
    s.put(1)
    s.__dict__ = {"q": 0, "p": -1, "r": 2}
    s.put(i)
print(vars(s))
