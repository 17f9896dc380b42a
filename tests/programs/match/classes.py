# Class patterns: __match_args__, keyword sub-patterns, self-matching
# builtins, inheritance, the error messages, and mapping patterns over
# custom mappings (get with a sentinel, or __getitem__).

class Point:
    __match_args__ = ("x", "y")
    def __init__(self, x, y):
        self.x = x
        self.y = y

class Point3(Point):
    __match_args__ = ("x", "y", "z")
    def __init__(self, x, y, z):
        super().__init__(x, y)
        self.z = z

def where(p):
    match p:
        case Point(0, 0):
            return "origin"
        case Point3(x, y, z=0):
            return f"flat 3d {x} {y}"
        case Point(x, 0) | Point(0, x):
            return f"on an axis at {x}"
        case Point(x=x, y=y) if x == y:
            return f"diagonal {x}"
        case Point(y=y):
            return f"somewhere with y={y}"
        case _:
            return "not a point"

for p in (Point(0, 0), Point3(1, 2, 0), Point(5, 0), Point(0, 7), Point(3, 3), Point(1, 2), "x"):
    print(where(p))

# A keyword sub-pattern for a missing attribute fails the case, silently.
match Point(1, 2):
    case Point(z=z):
        print("has z", z)
    case Point():
        print("no z: next case")

# Builtins that match themselves in one positional sub-pattern.
for v in (1, "s", b"b", 2.0, [1], (1,), {1: 2}, {3}, frozenset(), True):
    match v:
        case bool(x):
            print("bool", x)
        case int(x) | str(x) | bytes(x) | float(x) | list(x) | tuple(x) | dict(x) | set(x) | frozenset(x):
            print(type(v).__name__, x)

# A subclass of a self-matching builtin matches itself too.
class MyInt(int):
    pass
match MyInt(4):
    case int(n):
        print("MyInt as int", n, type(n).__name__)

# isinstance through a tuple-free class; __instancecheck__ of a metaclass.
class Meta(type):
    def __instancecheck__(cls, obj):
        return obj == "duck"
class Duck(metaclass=Meta):
    pass
for v in ("duck", "goose"):
    match v:
        case Duck():
            print(v, "is a Duck")
        case _:
            print(v, "is not a Duck")

# Errors raised by the instruction.
class NoArgs:
    pass
class BadArgs:
    __match_args__ = ["a"]
class ShortArgs:
    __match_args__ = ("a",)
    a = 1
class NonStrArgs:
    __match_args__ = (1,)
class DupArgs:
    __match_args__ = ("a", "a")
    a = 1
class RaisingAttr:
    __match_args__ = ("boom",)
    @property
    def boom(self):
        raise KeyError("boom")

def attempt(label, fn):
    try:
        fn()
    except Exception as e:
        print(label, type(e).__name__ + ":", e)

def two_noargs():
    match NoArgs():
        case NoArgs(a, b):
            pass
def two_int():
    match 3:
        case int(a, b):
            pass
def one_noargs():
    match NoArgs():
        case NoArgs(a):
            pass
def bad_args():
    match BadArgs():
        case BadArgs(a):
            pass
def short_args():
    match ShortArgs():
        case ShortArgs(a, b):
            pass
def nonstr_args():
    match NonStrArgs():
        case NonStrArgs(a):
            pass
def dup_args():
    match DupArgs():
        case DupArgs(a, b):
            pass
def dup_kw():
    match ShortArgs():
        case ShortArgs(x, a=y):
            pass
def not_a_class():
    notcls = len
    match 1:
        case notcls():
            pass
def raising_attr():
    match RaisingAttr():
        case RaisingAttr(x):
            pass

for label, fn in [("2 for NoArgs", two_noargs), ("2 for int", two_int), ("1 for NoArgs", one_noargs),
                  ("list args", bad_args), ("short", short_args), ("non-str", nonstr_args),
                  ("duplicate", dup_args), ("dup kw", dup_kw), ("not a class", not_a_class),
                  ("raising attribute", raising_attr)]:
    attempt(label, fn)

# Mapping patterns over user mappings: registered by subclassing dict,
# with a get() that sees a sentinel, and duplicate and unhashable keys.
class Tracing(dict):
    def get(self, key, default=None):
        print("get", key, type(default).__name__)
        return super().get(key, default)

match Tracing(a=1, b=2):
    case {"a": 1, "b": b}:
        print("b =", b)
match Tracing(a=1, b=5):
    case {"a": 1, "c": c}:
        print("no")
    case _:
        print("missing key: no match")

def dup_keys(k1, k2):
    match {1: "x", 2: "y"}:
        case {k1.v: a, k2.v: b}:
            pass

class K:
    pass
one, one_again, lst = K(), K(), K()
one.v, one_again.v, lst.v = 1, 1.0, [1]
attempt("duplicate key", lambda: dup_keys(one, one_again))
attempt("unhashable key", lambda: dup_keys(lst, one))

# A non-mapping, non-sequence class is neither.
class Plain:
    def __getitem__(self, i):
        return i
    def __len__(self):
        return 2
match Plain():
    case [a, b]:
        print("sequence")
    case {0: a}:
        print("mapping")
    case _:
        print("neither")

# Collection flags given through __abc_tpflags__ (as the abstract collection
# classes do) make a class a sequence or a mapping, and subclasses inherit.
class SeqLike:
    __abc_tpflags__ = 1 << 5
    def __len__(self):
        return 2
    def __getitem__(self, i):
        if i > 1:
            raise IndexError(i)
        return i * 10
class SubSeq(SeqLike):
    pass
class MapLike:
    __abc_tpflags__ = 1 << 6
    def __len__(self):
        return 1
    def __getitem__(self, key):
        if key == "k":
            return "v"
        raise KeyError(key)
for obj in (SeqLike(), SubSeq(), MapLike()):
    match obj:
        case [a, b]:
            print(type(obj).__name__, "sequence", a, b)
        case {"k": v}:
            print(type(obj).__name__, "mapping", v)
match MapLike():
    case {"other": v}:
        print("no")
    case {}:
        print("missing key through __getitem__: KeyError is no match")
