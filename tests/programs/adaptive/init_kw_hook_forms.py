# Class instantiation with a Python __init__, keyword calls, subscripts
# through a Python __getitem__ and attribute loads through a Python
# __getattribute__ rewrite into their forms; each keeps the generic
# behaviour when the class, the function or the callable changes.
CALL, CALL_KW, BINARY_OP, LOAD_ATTR = 52, 55, 44, 80
ALLOC_INIT, KW_BOUND, KW_NON_PY, KW_PY = 143, 151, 152, 153
SUBSCR_GETITEM, GETATTRIBUTE = 136, 179

def forms(fn, op):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == op]

def warm(fn, *args):
    for _ in range(3):
        fn(*args)

def show(fn, *args):
    try:
        print(repr(fn(*args)))
    except Exception as e:
        print(type(e).__name__ + ":", e)

# ---- instantiation ----
class P:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def __repr__(self):
        return "%s(%r, %r)" % (type(self).__name__, self.x, self.y)

def make(cls, a, b):
    return cls(a, b)

warm(make, P, 1, 2)
print(forms(make, CALL) == [ALLOC_INIT], make(P, 3, 4))

class Sub(P):
    pass
class WithNew(P):
    def __new__(cls, a, b):
        print("__new__", a, b)
        return super().__new__(cls)
class NotMine:
    def __new__(cls, a, b):
        return ("plain", a, b)
    def __init__(self, a, b):
        print("never runs")
class ReturnsOne:
    def __init__(self, a, b):
        return 1
class Raises:
    def __init__(self, a, b):
        raise ValueError("init %r" % a)
show(make, Sub, 5, 6)
show(make, WithNew, 7, 8)
show(make, NotMine, 1, 2)
show(make, ReturnsOne, 1, 2)
show(make, Raises, 1, 2)
show(make, lambda a, b: a + b, 1, 2)
show(make, dict, [(1, 2)], ())

# A new __init__ on the class: the new one runs, with its own parameters.
def init3(self, x, y, z=100):
    self.x, self.y = x, y + z
P.__init__ = init3
show(make, P, 1, 2)
# The function's defaults change: the generic call binds them.
init3.__defaults__ = (1000,)
show(make, P, 1, 2)
def init1(self, x):
    self.x = self.y = x
P.__init__ = init1
show(make, P, 1, 2)

# ---- keyword calls ----
def kwf(a, b=2, *, c=3):
    return (a, b, c)

def call_kw(f, v):
    return f(v, c=v * 10)

warm(call_kw, kwf, 1)
print(forms(call_kw, CALL_KW) == [KW_PY], call_kw(kwf, 4))
kwf.__kwdefaults__ = {"c": -1}
print(call_kw(kwf, 5))
show(call_kw, lambda a, b=0: a, 1)
show(call_kw, lambda a, *, c: (c, a), 6)
show(call_kw, dict, 1)

class M:
    def m(self, v, *, c):
        return ("m", v, c)

def call_bound(obj, v):
    f = obj.m
    return f(v, c=v)

warm(call_bound, M(), 1)
print(forms(call_bound, CALL_KW) == [KW_BOUND], call_bound(M(), 2))
class N:
    def __init__(self):
        self.m = lambda v, c: ("lambda", v, c)
show(call_bound, N(), 3)
class Q:
    m = staticmethod(lambda v, c: ("static", v, c))
show(call_bound, Q(), 4)

def ordered(xs, k):
    return sorted(xs, key=k)

warm(ordered, [3, 1, 2], None)
print(forms(ordered, CALL_KW) == [KW_NON_PY], ordered([3, 1, 2], lambda v: -v))
show(ordered, [1, "a"], None)
show(ordered, 5, None)
sorted_saved = sorted
sorted = lambda xs, key: ("mine", xs, key)
show(ordered, [2], 1)
sorted = sorted_saved
del sorted_saved

# ---- __getitem__ in Python ----
class Seq:
    def __init__(self, n):
        self.n = n
    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError("Seq index %d" % i)
        return i * 2

def at(s, i):
    return s[i]

warm(at, Seq(3), 1)
print(forms(at, BINARY_OP) == [SUBSCR_GETITEM], at(Seq(3), 2))
show(at, Seq(3), 3)
print(list(Seq(4)))
s = Seq(5)
s.__getitem__ = lambda i: "instance attribute"
print(at(s, 1))
class Tripled(Seq):
    def __getitem__(self, i):
        return i * 3
print(at(Tripled(1), 5), at([7, 8], 1), at({"k": "v"}, "k"))
show(at, 5, 0)
Seq.__getitem__ = lambda self, i: "replaced %r" % (i,)
print(at(Seq(1), 0), at(Seq(1), slice(1, 2)))
del Seq.__getitem__
show(at, Seq(1), 0)

# ---- __getattribute__ in Python ----
class G:
    def __getattribute__(self, name):
        if name.startswith("no"):
            raise AttributeError("G has no " + name)
        return "got " + name

def load(g):
    return g.color

def load_missing(g):
    return g.nothing

warm(load, G())
warm(show, load_missing, G())
print(forms(load, LOAD_ATTR) == [GETATTRIBUTE], load(G()))
show(load_missing, G())
# __getattr__ added later answers what __getattribute__ does not.
G.__getattr__ = lambda self, name: "fallback " + name
print(load_missing(G()), load(G()))
G.__getattribute__ = lambda self, name: "new " + name
print(load(G()))
class Plain:
    color = "class attribute"
print(load(Plain()))
show(load, 5)
# An AttributeError from __getattribute__ carries the name and the object,
# as the generic load gives them.
class Bare:
    def __getattribute__(self, name):
        raise AttributeError("bare")
b = Bare()
def load_bare(o):
    return o.thing
for _ in range(4):
    try:
        load_bare(b)
    except AttributeError as e:
        print(e, e.name, e.obj is b)
