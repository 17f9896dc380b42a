# copy.deepcopy of large and mixed containers: plain items are shared, the
# others copied in place and in order; object keys keep the dict's order;
# the memo maps id() to copies; objects a reduction makes on the fly never
# alias one another through a reused id.
import copy

plain = {"k%d" % i: i for i in range(50000)}
plain["f"], plain["n"], plain["b"] = 0.5, None, b"x"
c = copy.deepcopy(plain)
print(c == plain, c is not plain, len(c), list(c)[-3:], c["k49999"])
c["k0"] = -1
print(plain["k0"])

rows = list(range(5)) + [[5], "six", (7, [8]), {9: [10]}]
memo = {}
cr = copy.deepcopy(rows, memo)
print(cr == rows, [a is b for a, b in zip(cr, rows)])
print(memo[id(rows)] is cr, memo[id(rows[5])] is cr[5], memo[id(rows[8])] is cr[8])

nested = {"a": [1, 2], "b": {"c": [3]}, "d": (1, 2), "e": (1, [2])}
cn = copy.deepcopy(nested)
print(cn == nested, cn["a"] is not nested["a"], cn["b"]["c"] is not nested["b"]["c"],
      cn["d"] is nested["d"], cn["e"] is not nested["e"], cn["e"][1] is not nested["e"][1])

# A list and a dict that hold themselves at the end and in the middle.
ring = [1, None, 3]
ring[1] = ring
cring = copy.deepcopy(ring)
print(cring[1] is cring, cring[0], cring[2], cring is not ring)
dd = {"x": 1, "me": None, "y": [2]}
dd["me"] = dd
cdd = copy.deepcopy(dd)
print(list(cdd), cdd["me"] is cdd, cdd["y"] is not dd["y"])


class Key:
    def __init__(self, name):
        self.name = name

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        return isinstance(other, Key) and other.name == self.name

    def __repr__(self):
        return "Key(%s)" % self.name


keyed = {"first": 1, Key("b"): [2], "mid": 3, Key("a"): 4, "last": 5}
ck = copy.deepcopy(keyed)
print(list(ck), ck == keyed)
print([type(k).__name__ for k in ck], all(a is not b for a, b in zip(ck, keyed) if isinstance(a, Key)))


class Fresh:
    """Its reduction builds a new state dict and list on every call."""

    def __init__(self, n):
        self.n = n

    def __reduce_ex__(self, proto):
        return (Fresh, (0,), {"n": self.n, "box": [self.n]})


many = [Fresh(i) for i in range(300)]
cm = copy.deepcopy(many)
print(all(o.n == i and o.box == [i] for i, o in enumerate(cm)),
      len({id(o.box) for o in cm}), len({id(o.__dict__) for o in cm}))

# A copy made through a shared memo keeps its sharing across calls.
memo = {}
part = [1]
first = copy.deepcopy({"p": part}, memo)
second = copy.deepcopy([part], memo)
print(first["p"] is second[0], first["p"] is not part)


# Objects that exist only while a __deepcopy__ hook runs, copied through the
# memo it was given or one the caller made: each gets a copy of its own.
class Scratch:
    def __init__(self, n):
        self.n = n

    def __deepcopy__(self, memo):
        return [copy.deepcopy([self.n, i], memo) for i in range(4)]


print(copy.deepcopy(Scratch(5)), copy.deepcopy([Scratch(6)], {}))


# A bound method's copy is bound to the copy of its instance.
class Counter:
    def __init__(self):
        self.n = [0]

    def bump(self):
        self.n[0] += 1
        return self.n[0]


counter = Counter()
twins = copy.deepcopy([counter, counter.bump])
print(twins[1].__self__ is twins[0], twins[1](), twins[0].n, counter.n)
