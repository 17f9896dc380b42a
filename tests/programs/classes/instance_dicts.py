# Instance attributes and __dict__ across the instance layouts: plain
# instances with few and many attributes, deletion and re-insertion,
# __dict__ identity and mutation, __class__ assignment, copy and pickle,
# __slots__ with and without __dict__ and __weakref__, collection of cycles.
import copy
import gc
import pickle
import weakref


class Plain:
    pass


def attrs(n):
    o = Plain()
    for i in range(n):
        setattr(o, f"a{i}", i)
    return o


# 0, 1, a few and many attributes (past a small dict's first room).
for n in (0, 1, 2, 5, 6, 40):
    o = attrs(n)
    names = list(vars(o))
    print(n, len(names), names[:3], names[-1:], all(getattr(o, k) == int(k[1:]) for k in names))

# Deleted and stored again: the attribute moves to the end.
o = attrs(4)
del o.a1
o.a1 = "again"
del o.a0
print(list(o.__dict__.items()))
try:
    del o.a0
except AttributeError as e:
    print(type(e).__name__)

# __dict__ is one object across reads; changes through it are attributes.
o = Plain()
d = o.__dict__
print(d is o.__dict__, d is vars(o), d)
o.x = 1
d["y"] = 2
print(o.y, d, o.__dict__ is d)
d.clear()
print(hasattr(o, "x"), vars(o))
o.__dict__ = {"z": 3}
print(o.z, d, o.__dict__)
o = attrs(3)
try:
    for k in o.__dict__:
        o.new = 1
except RuntimeError as e:
    print(e)


# __class__ assignment keeps the attributes.
class A:
    def who(self):
        return "A"


class B:
    def who(self):
        return "B"


class S:
    __slots__ = ("p",)


a = A()
a.v = 1
a.w = 2
a.__class__ = B
print(type(a).__name__, a.who(), vars(a))
a.u = 3
a.__class__ = A
print(a.who(), list(vars(a)))
try:
    a.__class__ = S
except TypeError:
    print("TypeError")

# copy and pickle.
p = attrs(3)
p.a1 = [1, 2]
print(p.__getstate__())
for f in (copy.copy, copy.deepcopy, lambda x: pickle.loads(pickle.dumps(x))):
    q = f(p)
    print(type(q).__name__, vars(q), q.a1 is p.a1)


# A subclass of a class without a dict gets one; __slots__ with __dict__.
class Base:
    __slots__ = ("s",)


class Sub(Base):
    pass


x = Sub()
x.s = 1
x.t = 2
print(x.s, vars(x), hasattr(Base(), "__dict__"))


class SD:
    __slots__ = ("s", "__dict__", "__weakref__")


y = SD()
y.s = 5
y.e = 6
r = weakref.ref(y)
print(y.s, vars(y), r() is y)
del y.s
print(hasattr(y, "s"), vars(y))


class W:
    __slots__ = ("a", "b", "__weakref__")


class W2(W):
    __slots__ = ("c",)


w = W2()
w.a, w.b, w.c = 1, 2, 3
r = weakref.ref(w)
print(w.a, w.b, w.c, r() is w, hasattr(w, "__dict__"))
del w
print(r())

# Cycles through an instance dict and through a slot are collected.
o1 = Plain()
o2 = Plain()
o1.other = o2
o2.other = o1
r1 = weakref.ref(o1)
w = W2()
w.c = w
r2 = weakref.ref(w)
del o1, o2, w
gc.collect()
print(r1(), r2())


# Repeated loads and stores (the specialised attribute forms) on instances
# with dicts of different sizes, and on a slot.
def bump(o):
    for i in range(100):
        o.x = i
        o.y = o.x + 1
    return o.y


objs = [attrs(k) for k in (0, 3, 8)]
print([bump(o) for o in objs], [len(vars(o)) for o in objs])


def slot_sum(w):
    t = 0
    for i in range(100):
        w.a = i
        t += w.a
    return t


print(slot_sum(W2()), slot_sum(W2()))

# The __dict__ property of native classes whose instances carry a dict
# (functools.partial, collections.defaultdict): deleting it leaves a fresh
# empty dict for the next read; only a dict may be stored; an object without
# an instance dict is refused.
import collections
import functools

for make in (lambda: functools.partial(print), lambda: collections.defaultdict(int)):
    o = make()
    o.tag = 1
    del o.__dict__
    print(type(o).__name__, o.__dict__, hasattr(o, "tag"))
    o.__dict__ = {"k": 2}
    print(o.k)
partial_dict = functools.partial.__dict__["__dict__"]
for label, f in (("list", lambda: partial_dict.__set__(functools.partial(print), [1])),
                 ("no dict get", lambda: partial_dict.__get__(5)),
                 ("no dict delete", lambda: partial_dict.__delete__(5))):
    try:
        f()
    except (TypeError, AttributeError) as e:
        print(label, type(e).__name__, e)

# The __dict__ descriptor of a Python class applied to an object that has no
# instance dict: the value is checked first, then the object.
heap_dict = Plain.__dict__["__dict__"]
for label, f in (("heap get", lambda: heap_dict.__get__(5)),
                 ("heap set", lambda: heap_dict.__set__(5, {})),
                 ("heap set list", lambda: heap_dict.__set__(5, [1]))):
    try:
        f()
    except (TypeError, AttributeError) as e:
        print(label, type(e).__name__, e)
