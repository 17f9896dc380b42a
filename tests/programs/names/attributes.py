# Attribute get, set and delete on instances, classes and builtin objects,
# with the AttributeError texts and their name/obj context.
class P:
    kind = "class attr"
    def __init__(self):
        self.a = 1

p = P()
print(p.a, p.kind, P.kind)
p.kind = "instance attr"
print(p.kind, P.kind)
del p.kind
print(p.kind)
p.b = [1]
p.b.append(2)
print(p.b, sorted(vars(p)))
del p.a
print(hasattr(p, "a"))

def show(f):
    try:
        f()
    except AttributeError as e:
        print(e)
        return e

e = show(lambda: p.missing)
print(e.name, e.obj is p)
e = show(lambda: delattr(p, "missing"))
print(e.name, e.obj is p)
show(lambda: P.missing)

o = object()
e = show(lambda: setattr(o, "x", 1))
print(e.name, e.obj is o)
show(lambda: setattr([], "append", 0))
show(lambda: (1).nope)
show(lambda: delattr(P, "nope"))
try:
    setattr(int, "x", 1)
except TypeError as e:
    print(type(e).__name__, e)

class Slotted:
    __slots__ = ("s",)
q = Slotted()
q.s = 3
print(q.s)
del q.s
show(lambda: q.s)
show(lambda: setattr(q, "t", 1))

# Without the generic setattr slot the message has no "__dict__" tail.
class Guarded:
    __slots__ = ()
    def __setattr__(self, name, value):
        object.__setattr__(self, name, value)
show(lambda: setattr(Guarded(), "x", 1))

# Methods loaded for a call and as values.
class M:
    def m(self, n):
        return n * 2
    @staticmethod
    def st(n):
        return n + 1
    @classmethod
    def cm(cls, n):
        return cls.__name__, n
mi = M()
print(mi.m(4), M.m(mi, 5), mi.st(1), M.st(2), mi.cm(3), M.cm(4))
bound = mi.m
print(bound(6), type(bound).__name__)
mi.m = lambda n: "instance wins"
print(mi.m(0))
print([3, 1, 2].index(2), {}.get("k", "dflt"))

# __getattr__ runs only for missing attributes; __getattribute__ for all.
class G:
    present = 1
    def __getattr__(self, name):
        return "computed " + name
print(G().present, G().absent)

class H:
    def __getattribute__(self, name):
        if name == "boom":
            raise AttributeError("custom text")
        return "got " + name
print(H().anything)
show(lambda: H().boom)

# __setattr__ / __delattr__ overrides.
class Logged:
    def __setattr__(self, name, value):
        print("set", name, value)
        object.__setattr__(self, name, value)
    def __delattr__(self, name):
        print("del", name)
        object.__delattr__(self, name)
l = Logged()
l.v = 1
del l.v
show(lambda: delattr(l, "v"))
