# copy: shallow and deep copies of nested and recursive structures, the copy hooks, copyreg, replace.
import copy
import copyreg

inner = [1, [2, 3]]
outer = {"a": inner, "b": (inner, "s"), "c": {4, 5}}
shallow = copy.copy(outer)
deep = copy.deepcopy(outer)
print(shallow == outer, shallow is not outer, shallow["a"] is inner, deep == outer, deep["a"] is not inner)
print(deep["b"][0] is deep["a"], deep["a"][1] is not inner[1], deep["c"] is not outer["c"])
atoms = (1, 2.5, "s", b"b", None, (1, 2), frozenset({1}), len, range(3), int)
print(all(copy.copy(x) is x and copy.deepcopy(x) is x for x in atoms))
t = (1, [2])
print(copy.copy(t) is t, copy.deepcopy(t) is not t, copy.deepcopy(t) == t)

loop = [1]
loop.append(loop)
cl = copy.deepcopy(loop)
print(cl[1] is cl, cl is not loop)
d = {}
d["self"] = d
cd = copy.deepcopy(d)
print(cd["self"] is cd)
tl = ([],)
tl[0].append(tl)
ctl = copy.deepcopy(tl)
print(ctl[0][0] is ctl, ctl is not tl)
memo = {}
x = [1]
y = copy.deepcopy([x, x], memo)
print(y[0] is y[1], memo[id(x)] is y[0])


class Point:
    def __init__(self, x, kids=None):
        self.x = x
        self.kids = kids or []


p = Point(1, [Point(2)])
cp, dp = copy.copy(p), copy.deepcopy(p)
print(cp.kids is p.kids, dp.kids is not p.kids, dp.kids[0].x, type(dp).__name__)


class Slots:
    __slots__ = ("a", "b")

    def __init__(self):
        self.a = [1]


s = copy.deepcopy(Slots())
print(s.a, hasattr(s, "b"))


class Hooks:
    def __init__(self, v):
        self.v = v

    def __copy__(self):
        print("__copy__")
        return Hooks(self.v)

    def __deepcopy__(self, memo):
        print("__deepcopy__", type(memo).__name__)
        return Hooks(copy.deepcopy(self.v, memo))


h = Hooks([1])
print(copy.copy(h).v is h.v, copy.deepcopy(h).v is not h.v)


class Reduced:
    def __init__(self, v):
        self.v = v

    def __reduce_ex__(self, proto):
        return (Reduced, (self.v,), None, None, None)


r = copy.deepcopy(Reduced([5]))
print(r.v, type(r).__name__)


class State:
    def __init__(self):
        self.items = [1]

    def __getstate__(self):
        return {"items": self.items, "extra": True}

    def __setstate__(self, state):
        self.__dict__.update(state)
        self.restored = True


st = copy.deepcopy(State())
print(st.items, st.extra, st.restored)


class Bag(list):
    pass


b = Bag([1, [2]])
b.tag = "t"
cb = copy.deepcopy(b)
print(type(cb).__name__, cb, cb.tag, cb[1] is not b[1])


class Registered:
    def __init__(self, v):
        self.v = v


copyreg.pickle(Registered, lambda obj: (Registered, (obj.v * 10,)))
print(copy.copy(Registered(2)).v, copy.deepcopy(Registered(3)).v)


class Uncopyable:
    def __reduce_ex__(self, proto):
        raise TypeError("cannot copy this")


try:
    copy.copy(Uncopyable())
except TypeError as e:
    print("TypeError", e)
print(issubclass(copy.Error, Exception))


class Rep:
    def __init__(self, a, b):
        self.a, self.b = a, b

    def __replace__(self, **changes):
        return Rep(changes.get("a", self.a), changes.get("b", self.b))


rp = copy.replace(Rep(1, 2), b=5)
print(rp.a, rp.b)
try:
    copy.replace([1], x=1)
except TypeError as e:
    print("TypeError", e)
