# copy.copy and copy.deepcopy of arrays and of objects copied through their
# reduction: __reduce_ex__(4) with state, slot state, __setstate__, list and
# dict items, __getnewargs(_ex)__, copyreg's dispatch table, shared and
# cyclic references; weak references and frozensets.
import array
import copy
import copyreg
import weakref

# Arrays: a copy holds equal items in fresh storage; deep copies of
# containers get their own arrays; the copy of a subclass is a plain array.
for a in [array.array("b", [1, -2]), array.array("w", "hi"), array.array("d", [0.5, -0.0]),
          array.array("Q", [2**64 - 1]), array.array("f")]:
    c, d = copy.copy(a), copy.deepcopy(a)
    print(a.typecode, c == a, d == a, c is not a, d is not a)
a = array.array("i", [1, 2])
c = copy.copy(a)
c[0] = 9
print(a, c)
nest = [a, a]
dn = copy.deepcopy(nest)
dn[0].append(3)
print(nest[0], dn[1], dn[0] is dn[1])


class SubArray(array.array):
    pass


s = SubArray("h", [7])
s.tag = [1]
print(type(copy.copy(s)).__name__, type(copy.deepcopy(s)).__name__, copy.copy(s))


class Seq:
    """Reduction with every optional item: state for __setstate__, list items
    and dict items."""

    def __init__(self):
        self.items = []
        self.pairs = {}
        self.state = None

    def __reduce_ex__(self, proto):
        print("reduce protocol", proto)
        return (Seq, (), {"s": [0]}, iter(self.items), iter(self.pairs.items()))

    def __setstate__(self, state):
        self.state = state

    def append(self, item):
        self.items.append(item)

    def __setitem__(self, key, value):
        self.pairs[key] = value


q = Seq()
q.items = [[1], 2]
q.pairs = {"k": [3]}
for f in (copy.copy, copy.deepcopy):
    r = f(q)
    print(r.state, r.items, r.pairs, r.items[0] is q.items[0], r.pairs["k"] is q.pairs["k"])


class Slotted:
    __slots__ = ("a", "__dict__")


o = Slotted()
o.a = [1]
o.b = [2]
for f in (copy.copy, copy.deepcopy):
    r = f(o)
    print(r.a, r.b, r.a is o.a, r.b is o.b)


class KwOnly:
    def __new__(cls, a, *, b):
        self = super().__new__(cls)
        self.a, self.b = a, b
        return self

    def __getnewargs_ex__(self):
        return (self.a,), {"b": self.b}


k = copy.deepcopy(KwOnly([1], b=[2]))
print(type(k).__name__, k.a, k.b)


class Celsius(float):
    def __new__(cls, v):
        return super().__new__(cls, v)

    def __getnewargs__(self):
        return (float(self),)


print(type(copy.copy(Celsius(1.5))).__name__, copy.deepcopy(Celsius(1.5)))


class Named:
    def __reduce_ex__(self, proto):
        return "Named"


n = Named()
print(copy.copy(n) is n, copy.deepcopy(n) is n)


class Via:
    def __init__(self, v):
        self.v = v


copyreg.pickle(Via, lambda o: (Via, (o.v,)))
v = Via([1])
print(copy.copy(v).v is v.v, copy.deepcopy(v).v is not v.v, copy.deepcopy(v).v)


class Node:
    def __init__(self, name):
        self.name = name
        self.peer = None


x, y = Node("x"), Node("y")
x.peer, y.peer = y, x
cx = copy.deepcopy(x)
print(cx.peer.peer is cx, cx is not x, cx.peer.name)

# Weak references are shared, never copied.
target = Node("t")
ref = weakref.ref(target)
print(copy.copy(ref) is ref, copy.deepcopy(ref) is ref, copy.deepcopy([ref])[0] is ref)

# A frozenset's items are deep-copied too; one of plain values is kept.
fs = frozenset([target, 1])
dfs = copy.deepcopy(fs)
print(type(dfs).__name__, dfs is not fs, target not in dfs, sorted(getattr(i, "name", i) for i in dfs if i != 1))
plain = frozenset({1, "a"})
print(copy.deepcopy(plain) is plain, copy.copy(fs) is fs)
target.group = fs
dt = copy.deepcopy(target)
print(dt in dt.group, dt.group is not fs)

# A copy puts the state in before the list and dict items, so item methods
# that read the instance's attributes find them; a __setstate__ therefore
# sees no items yet. Unpickling puts the state last.
import pickle


class Tally(list):
    def __setstate__(self, state):
        self.__dict__.update(state)
        self.seen = len(self)


class Keyed(dict):
    def __setstate__(self, state):
        self.__dict__.update(state)
        self.seen = sorted(self)


tl = Tally([1, [2]])
tl.tag = "t"
kd = Keyed(a=1, b=[2])
kd.tag = "k"
for f in (copy.copy, copy.deepcopy, lambda o: pickle.loads(pickle.dumps(o))):
    ct, ck = f(tl), f(kd)
    print(type(ct).__name__, ct, ct.seen, ct.tag, type(ck).__name__, ck, ck.seen, ck.tag)


class Scaled(list):
    # append reads an attribute that only the state carries.
    def append(self, item):
        super().append(item * self.factor)


sc = Scaled()
sc.factor = 10
list.append(sc, 1)
for f in (copy.copy, copy.deepcopy):
    print(f(sc), f(sc).factor)


# A state setter (sixth item) takes the state in place of __setstate__; the
# state it gets is a deep copy in a deep copy.
class Setter:
    def __setstate__(self, state):
        raise AssertionError("the setter comes first")

    def __reduce_ex__(self, proto):
        return (Setter, (), self.box, None, None, Setter.put)

    @staticmethod
    def put(obj, state):
        obj.got = state


s6 = Setter()
s6.box = [1]
for f in (copy.copy, copy.deepcopy):
    c6 = f(s6)
    print(c6.got, c6.got is s6.box)


class Short:
    def __reduce_ex__(self, proto):
        return (Short,)


for f in (copy.copy, copy.deepcopy):
    try:
        f(Short())
    except copy.Error:
        print("copy.Error for a one-item reduction")
