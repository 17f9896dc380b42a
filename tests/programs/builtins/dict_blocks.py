# Dicts whose index table and entries share one block: displays and keyword
# calls made at the size of their keys, growth past that size, moves and pops
# at a full block, copies and clears of emptied dicts, instance dicts of a
# class whose instances all got the same attributes. Every result is checked
# against a plain list model of the key order.
import gc
import weakref
from collections import OrderedDict


def check(label, d, model):
    ok = list(d) == [k for k, _ in model] and list(d.values()) == [v for _, v in model]
    ok = ok and all(d[k] == v for k, v in model) and len(d) == len(model)
    print(label, "ok" if ok else "WRONG %r != %r" % (list(d.items()), model))


# Displays: duplicate keys keep the first position and the last value.
d = {"a": 1, "b": 2, "a": 3, "c": 4}
check("display duplicates", d, [("a", 3), ("b", 2), ("c", 4)])
for n in range(1, 14):
    d = {"k%d" % i: i for i in range(n)}
    for extra in range(n, n + 9):
        d["k%d" % extra] = extra
    check("grown from %d" % n, d, [("k%d" % i, i) for i in range(n + 9)])


# A display whose key cannot be hashed: the error, and the values after it
# are not kept alive.
class Box:
    pass


b1, b2 = Box(), Box()
w2 = weakref.ref(b2)
try:
    x = {"a": b1, []: 1, "c": b2}
except TypeError as e:
    print("display error:", type(e).__name__)
del b2
gc.collect()
print("later value released:", w2() is None)

# dict(a=..): made at the size of the keywords, then grown.
d = dict(a=1, b=2, c=3)
for i in range(10):
    d["x%d" % i] = i
check("keywords grown", d, [("a", 1), ("b", 2), ("c", 3)] + [("x%d" % i, i) for i in range(10)])


# Moves at every size, with the block full and with removed entries in it.
def moves(n, removed):
    od = OrderedDict((i, i * 10) for i in range(n))
    model = [(i, i * 10) for i in range(n)]
    for k in sorted(set(removed)):
        if k < n:
            del od[k]
            model = [p for p in model if p[0] != k]
    keys = [k for k, _ in model]
    for step, k in enumerate(keys * 2):
        last = step % 3 != 0
        od.move_to_end(k, last=last)
        p = [q for q in model if q[0] == k]
        model = [q for q in model if q[0] != k]
        model = model + p if last else p + model
    return od, model


for n in range(1, 12):
    od, model = moves(n, ())
    check("moves %d" % n, od, model)
    od, model = moves(n, (0, 2, n - 1))
    check("moves %d with removals" % n, od, model)
    od["new"] = -1
    check("moves %d then insert" % n, od, model + [("new", -1)])

# Pops down to empty, then the dict is used again; copies of emptied dicts.
d = {i: i for i in range(7)}
popped = [d.popitem() for _ in range(7)]
print("popped in reverse:", popped == [(i, i) for i in reversed(range(7))])
e = d.copy()
for i in range(20):
    d[i] = -i
    e[str(i)] = i
check("reused after pops", d, [(i, -i) for i in range(20)])
check("copy of emptied", e, [(str(i), i) for i in range(20)])
d.clear()
d.update({"z": 26})
check("after clear", d, [("z", 26)])
d = {i: i for i in range(40)}
for i in range(0, 40, 3):
    del d[i]
c = d.copy()
c[100] = 100
check("copy with holes", c, [(i, i) for i in range(40) if i % 3] + [(100, 100)])


# Instance dicts: the class learns that its instances hold three
# attributes; one instance then gets many more, another loses some.
class P:
    def __init__(self, a):
        self.a = a
        self.b = a + 1
        self.c = a + 2


ps = [P(i) for i in range(50)]
big = ps[7]
for i in range(30):
    setattr(big, "n%d" % i, i)
check("instance grown", big.__dict__, [("a", 7), ("b", 8), ("c", 9)] + [("n%d" % i, i) for i in range(30)])
del ps[8].b
ps[8].d = 4
check("instance with a removal", vars(ps[8]), [("a", 8), ("c", 10), ("d", 4)])
print("others:", all(vars(p) == {"a": i, "b": i + 1, "c": i + 2} for i, p in enumerate(ps) if i not in (7, 8)))
