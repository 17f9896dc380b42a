# copy.deepcopy of instances of Python classes: the plain ones (no copy or
# pickle hooks, an ordinary instance dict) and those that leave that shape
# through a base class, a change made after instances were copied, their own
# dict, a metaclass or a registration; shared parts, cycles, memos passed
# in, and other threads changing what is being copied.
import copy
import copyreg
import threading


class Plain:
    def __init__(self, **kw):
        self.__dict__.update(kw)


print("-- shared parts and cycles")
part = [1, 2]
x = Plain(a=part, b=part, t=(part, "s"), n=3, s="text")
x.me = x
x.ring = [x, {"back": x}]
y = copy.deepcopy(x)
print(type(y) is Plain, y is not x, y.n, y.s, y.a == part, y.a is not part)
print(y.a is y.b is y.t[0], y.me is y, y.ring[0] is y, y.ring[1]["back"] is y)
print(list(vars(y)) == list(vars(x)))
# The same instance reached twice, through lists and tuples.
pair = copy.deepcopy([x, (x, [x])])
print(pair[0] is pair[1][0] is pair[1][1][0], pair[0] is not x)
# The instance dict is copied as a part of its own: a list holding it gets
# that copy, equal to the new instance's dict but another dict.
both = copy.deepcopy([x, x.__dict__])
print(both[1] == vars(both[0]) and both[1] is not vars(both[0]), both[1]["me"] is both[0])
# An instance with no attributes, then one with attributes added late and
# one removed.
e = Plain()
print(copy.deepcopy(e).__dict__)
for count in range(1, 40, 9):
    for i in range(count):
        setattr(e, "f%d" % i, [i])
    c = copy.deepcopy(e)
    print(count, len(vars(c)), c.f0 == [0] and c.f0 is not e.f0, end=" | ")
del e.f0
print(hasattr(copy.deepcopy(e), "f0"))
# Keys that are instances are copied too.
k = Plain(name="key")
Plain.__hash__ = lambda self: 7
d = copy.deepcopy({k: k, "k": [k]})
keys = list(d)
print(keys[0] is not k, d[keys[0]] is keys[0], d["k"][0] is keys[0], keys[1])
del Plain.__hash__

print("-- memo passed in")
inner = [0]
x = Plain(inner=inner)
memo = {}
y = copy.deepcopy(x, memo)
print(memo[id(x)] is y, memo[id(inner)] is y.inner, memo[id(x.__dict__)] == vars(y))
print(copy.deepcopy(x, memo) is y, copy.deepcopy(inner, memo) is y.inner)
stand_in = ["stand-in"]
y = copy.deepcopy(Plain(inner=inner, more=[inner]), {id(inner): stand_in})
print(y.inner is stand_in, y.more[0] is stand_in)

print("-- hooks through a base class")


class WithHook:
    def __deepcopy__(self, memo):
        result = Plain(copied_from=type(self).__name__, memo_is_dict=type(memo) is dict)
        return result


class FromHook(WithHook):
    def __init__(self):
        self.v = 1


class WithState:
    def __getstate__(self):
        return {"state": "given"}


class FromState(WithState):
    pass


class WithSetState:
    def __setstate__(self, state):
        self.__dict__["set_by_hook"] = sorted(state)


class FromSetState(WithSetState):
    pass


class WithReduceEx:
    def __reduce_ex__(self, protocol):
        return (Plain, (), {"protocol": protocol})


class WithReduce:
    def __reduce__(self):
        return (Plain, (), {"reduced": True})


class WithNew:
    made = 0

    def __new__(cls, *args):
        WithNew.made += 1
        return super().__new__(cls)


for cls in (FromHook, FromState, FromSetState, WithReduceEx, WithReduce, WithNew):
    obj = cls()
    obj.a = 1
    obj.b = 2
    print(cls.__name__, sorted(vars(copy.deepcopy(obj)).items()))
print("new called", WithNew.made)

print("-- hooks added after instances were copied")


class Base:
    pass


class Late(Base):
    def __init__(self):
        self.v = [1]


obj = Late()
print(copy.deepcopy(obj).v, copy.deepcopy(obj).v is obj.v)
Late.__deepcopy__ = lambda self, memo: "class hook"
print(copy.deepcopy(obj))
del Late.__deepcopy__
print(copy.deepcopy(obj).v)
Base.__getstate__ = lambda self: {"v": "base state"}
print(copy.deepcopy(obj).v)
del Base.__getstate__
Base.__reduce_ex__ = lambda self, protocol: (Plain, (), {"base_reduce_ex": protocol})
print(vars(copy.deepcopy(obj)))
del Base.__reduce_ex__
copyreg.pickle(Late, lambda o: (Plain, (), {"registered": True}))
print(vars(copy.deepcopy(obj)))
del copyreg.dispatch_table[Late]
print(type(copy.deepcopy(obj)).__name__)
# A hook in the instance's own dict is found, as getattr finds it.
obj.__deepcopy__ = lambda memo: "own hook"
print(copy.deepcopy(obj))
del obj.__deepcopy__
# __getattr__ is asked for the hooks the instance may have.
asked = []


class Asking:
    def __getattr__(self, name):
        asked.append(name)
        raise AttributeError(name)


a = Asking()
a.v = [1]
print(copy.deepcopy(a).v, asked)

print("-- __slots__, metaclasses and subclasses of builtins")


class Slotted:
    __slots__ = ("a", "b")


s = Slotted()
s.a = [1]
c = copy.deepcopy(s)
print(c.a, c.a is not s.a, hasattr(c, "b"))


class Meta(type):
    pass


class WithMeta(metaclass=Meta):
    pass


m = WithMeta()
m.x = [m]
c = copy.deepcopy(m)
print(type(c).__name__, c.x[0] is c)


class TaggedDict(dict):
    pass


class TaggedList(list):
    pass


td = TaggedDict(a=[1])
td.tag = [2]
tl = TaggedList([td, td])
tl.tag = td
c = copy.deepcopy(tl)
print(type(c).__name__, type(c[0]).__name__, c[0] is c[1] is c.tag, c[0] is not td)
print(c[0], c[0].tag, c[0]["a"] is not td["a"])

print("-- a memo of a dict subclass sees every entry")


class CountingMemo(dict):
    stores = 0

    def __setitem__(self, key, value):
        CountingMemo.stores += 1
        super().__setitem__(key, value)


memo = CountingMemo()
x = Plain(a=[1])
y = copy.deepcopy(x, memo)
print(CountingMemo.stores, memo[id(x)] is y, memo[id(x.a)] is y.a, y.a == [1])

print("-- too deep")
head = Plain(next=None)
node = head
for i in range(10000):
    node.next = Plain(next=None)
    node = node.next
try:
    copy.deepcopy(head)
except RecursionError:
    print("RecursionError")
print(copy.deepcopy(Plain(v=[1])).v)

print("-- other threads change what is copied")
shared = Plain(items=[], table={})
stop = threading.Event()


def change():
    i = 0
    while not stop.is_set():
        i += 1
        shared.items.append(Plain(i=i))
        shared.table[i] = [i]
        setattr(shared, "a%d" % (i % 50), i)
        if len(shared.items) > 20:
            del shared.items[:10]
            shared.table.clear()
        if i % 7 == 0:
            shared.__dict__.pop("a%d" % (i % 50), None)


workers = [threading.Thread(target=change) for _ in range(2)]
for w in workers:
    w.start()
ok = True
for _ in range(300):
    c = copy.deepcopy(shared)
    ok = ok and type(c.items) is list and all(type(p) is Plain for p in c.items)
stop.set()
for w in workers:
    w.join()
print(ok)
