# Dataclass rules beyond the everyday ones: each documented error with its
# message, inheritance and field order, keyword-only fields, InitVar,
# ClassVar entries, descriptor fields, slots, the hash table, replace(),
# make_dataclass() and asdict()/astuple() over nested containers.
import abc
import collections
import inspect
import pickle
import weakref
from dataclasses import (dataclass, field, fields, asdict, astuple, replace,
                         make_dataclass, FrozenInstanceError, InitVar, KW_ONLY,
                         MISSING, Field)
from typing import ClassVar


def attempt(label, make):
    try:
        print(label, "->", make())
    except Exception as e:
        print(label, "->", type(e).__name__, e)


def klass(name, annotations, bases=(), **attrs):
    return type(name, bases, {"__annotations__": annotations, **attrs})


@dataclass(frozen=True)
class Frozen:
    a: int


@dataclass
class Thawed:
    a: int

# Errors raised while decorating, with their documented messages.
errors = [
    ("classvar factory", lambda: dataclass(klass("C", {"x": ClassVar[list]}, x=field(default_factory=list)))),
    ("initvar factory", lambda: dataclass(klass("C", {"x": InitVar[list]}, x=field(default_factory=list)))),
    ("classvar kw_only", lambda: dataclass(klass("C", {"x": ClassVar[int]}, x=field(default=1, kw_only=True)))),
    ("two KW_ONLY", lambda: dataclass(klass("C", {"_": KW_ONLY, "a": int, "b": KW_ONLY}))),
    ("weakref without slots", lambda: dataclass(weakref_slot=True)(klass("C", {}))),
    ("own __slots__", lambda: dataclass(slots=True)(klass("C", {"a": int}, __slots__=("a",)))),
    ("own __hash__", lambda: dataclass(unsafe_hash=True)(klass("C", {}, __hash__=lambda s: 1))),
    ("own __setattr__", lambda: dataclass(frozen=True)(klass("C", {}, __setattr__=lambda s, n, v: None))),
    ("own __delattr__", lambda: dataclass(frozen=True)(klass("C", {}, __delattr__=lambda s, n: None))),
    ("own __ge__", lambda: dataclass(order=True)(klass("C", {}, __ge__=lambda s, o: 1))),
    ("thawed from frozen", lambda: dataclass(klass("C", {"b": int}, (Frozen,)))),
    ("dict default", lambda: dataclass(klass("C", {"d": dict}, d={}))),
    ("set default", lambda: dataclass(klass("C", {"d": set}, d=set()))),
    ("tuple default", lambda: dataclass(klass("C", {"d": tuple}, d=()))(1 + 0).d),
    ("kw-only defaults anywhere", lambda: dataclass(kw_only=True)(klass("C", {"a": int, "b": int}, a=1))(b=2)),
    ("non-default after default", lambda: dataclass(klass("C", {"a": int, "b": int}, a=1))),
]
for label, make in errors:
    attempt(label, make)

# Field order: a redefined field keeps its place, kw-only fields go last.


@dataclass
class Base:
    x: int = 0
    y: int = 1
    _: KW_ONLY
    tag: str = "base"


@dataclass
class Derived(Base):
    z: int = 2
    x: int = 10
    w: int = field(default=3, kw_only=True)


print([f.name for f in fields(Derived)], [f.kw_only for f in fields(Derived)])
print(Derived(), Derived(1, 2, 3, tag="t", w=4), Derived.__match_args__)
print(inspect.signature(Derived))
attempt("kw-only given positionally", lambda: Derived(1, 2, 3, 4))

# InitVar and ClassVar entries live in __dataclass_fields__ but not in fields().


@dataclass
class Account:
    owner: str
    seed: InitVar[int]
    limit: ClassVar[int] = field(default=100)
    kind: ClassVar[str] = "plain"
    balance: int = field(init=False, default=0)
    history: list = field(init=False, default_factory=list)

    def __post_init__(self, seed):
        self.balance = seed * 2
        self.history.append(seed)


acct = Account("ann", 5)
print(acct, acct.history, Account.limit, isinstance(Account.__dict__["limit"], Field))
print([(n, f.type) for n, f in Account.__dataclass_fields__.items()])
print([f.name for f in fields(Account)], Account.__match_args__, "seed" in vars(acct))
attempt("InitVar missing in replace", lambda: replace(acct))
print(replace(acct, seed=7), replace(acct, owner="bob", seed=1).history)
attempt("unknown name in replace", lambda: replace(acct, seed=1, colour=2))
attempt("init=False in replace", lambda: replace(acct, seed=1, history=[]))
attempt("positional change", lambda: replace(acct, "x"))

# A descriptor as default: __init__ and attribute access go through it.


class Clamped:
    def __set_name__(self, owner, name):
        self.slot = "_" + name

    def __get__(self, obj, owner):
        if obj is None:
            return 5
        return getattr(obj, self.slot)

    def __set__(self, obj, value):
        setattr(obj, self.slot, max(0, min(value, 9)))


class Required(Clamped):
    def __get__(self, obj, owner):
        if obj is None:
            raise AttributeError("no default")
        return getattr(obj, self.slot)


@dataclass
class Gauge:
    level: Clamped = Clamped()
    wrapped: Clamped = field(default=Clamped(), init=False, repr=False)


g = Gauge(42)
print(g, Gauge(), g._level, type(Gauge.__dict__["level"]).__name__, fields(Gauge)[0].default)
g.wrapped = 20
print(g.wrapped, g._wrapped, "wrapped" in vars(g))


@dataclass
class Needed:
    level: Required = Required()


print(Needed(12), Needed(-1)._level, fields(Needed)[0].default is MISSING)
attempt("no default from descriptor", lambda: Needed())

# Frozen: fields and everything else refused on the class itself, other
# names allowed on a plain subclass; frozen dataclass inheritance.


@dataclass(frozen=True)
class FrozenKid(Frozen):
    b: int = 0


class Plain(Frozen):
    pass


fk = FrozenKid(1, 2)
attempt("new attribute on frozen", lambda: setattr(Frozen(1), "extra", 1))
attempt("field on plain subclass", lambda: setattr(Plain(1), "a", 2))
pl = Plain(1)
pl.extra = 3
print(pl.extra, fk, hash(fk) == hash((1, 2)), FrozenKid.__hash__ is not None)
attempt("delete on plain subclass", lambda: delattr(pl, "a"))

# The hash table: eq and frozen give __hash__, eq alone sets it to None,
# eq=False leaves the inherited one, an explicit __hash__ stays.
hash_cases = [
    ("eq", {}, {}),
    ("eq frozen", {"frozen": True}, {}),
    ("no eq", {"eq": False}, {}),
    ("unsafe", {"unsafe_hash": True}, {}),
    ("own hash", {}, {"__hash__": lambda s: 7}),
    ("own eq", {}, {"__eq__": lambda s, o: True}),
]
for label, options, body in hash_cases:
    C = dataclass(**options)(klass("C", {"a": int}, **body))
    h = C.__dict__.get("__hash__", "inherited")
    print(label, "None" if h is None else h if h == "inherited" else hash(C(1)) == hash((1,)) or hash(C(1)))

# Ordering compares field tuples of one class only.


@dataclass(order=True)
class Rank:
    level: int
    name: str = field(compare=False, default="")


print(Rank(1, "z") < Rank(2, "a"), Rank(2) <= Rank(2, "q"), Rank(3) > Rank(2), Rank(1) == Rank(1, "x"))
attempt("order across classes", lambda: Rank(1) < Derived())
print(Rank(1) == (1,), Rank(1) != Base())

# Slots: no __dict__, defaults still apply, weakref_slot, pickling, and the
# decorator returns a different class.


@dataclass(slots=True, weakref_slot=True)
class Cell:
    v: int
    note: str = field(default="n", init=False)
    items: list = field(default_factory=list)


c = Cell(1)
print(c, Cell.__slots__, hasattr(c, "__dict__"), weakref.ref(c)() is c, c.note)
print(pickle.loads(pickle.dumps(c)), type(Cell.__dict__["note"]).__name__)
attempt("weakref to plain slots", lambda: weakref.ref(dataclass(slots=True)(klass("S", {"a": int}))(1)))


@dataclass(slots=True, frozen=True)
class Coord:
    x: int
    y: int = 0


co = Coord(1, 2)
print(pickle.loads(pickle.dumps(co)) == co, hash(co) == hash((1, 2)))
attempt("assign frozen slot", lambda: setattr(co, "x", 5))


@dataclass(slots=True)
class Noted:
    a: int = field(default=0, doc="the a")
    b: int = 1


print(Noted.__slots__, [f.doc for f in fields(Noted)], Noted())

# Abstract methods satisfied by generated ones.


class Shape(abc.ABC):
    @abc.abstractmethod
    def __repr__(self):
        ...


@dataclass
class Square(Shape):
    side: int


print(Square(2), Square.__abstractmethods__)

# __match_args__ and match.
for value in (Derived(7), Rank(3, "q"), Coord(0, 4)):
    match value:
        case Derived(x, y, z):
            print("derived", x, y, z)
        case Rank(level):
            print("rank", level)
        case Coord(0, y):
            print("on axis", y)

# make_dataclass with bases, namespace, module, options and a decorator.
seen = []


def noting(cls, **options):
    seen.append(sorted(k for k, v in options.items() if v is True))
    return dataclass(cls, **options)


Pair = make_dataclass("Pair", [("left", int), ("right", int, field(default=0))],
                      namespace={"total": lambda self: self.left + self.right},
                      order=True, module="geometry", decorator=noting)
print(Pair(1, 2), Pair(1, 2).total(), Pair(1) < Pair(2), Pair.__module__, Pair.__qualname__, seen)
Any = make_dataclass("Any", ["a"], kw_only=True)
print(Any(a=1), fields(Any)[0].type, Any.__doc__)
Kid = make_dataclass("Kid", [("k", int, field(default=9))], bases=(Base,))
print(Kid(), isinstance(Kid(), Base))
for label, spec in [("one-item tuple", [("a",)]), ("four items", [("a", int, 1, 2)]),
                    ("not a name", ["1a"]), ("keyword", ["def"])]:
    attempt(label, lambda: make_dataclass("Bad", spec))

# asdict / astuple recurse into dataclasses, lists, tuples (named tuples
# too) and dicts (their class and a defaultdict's factory kept); other
# values are deep copies.
Span = collections.namedtuple("Span", "lo hi")


@dataclass
class Doc:
    title: str
    spans: list
    index: dict
    extra: object = None


inner = Thawed(3)
counts = collections.defaultdict(list, {"k": [Thawed(1)]})
doc = Doc("t", [Span(Thawed(1), 2), (inner, [inner])], {"c": counts, 5: Frozen(5)}, {"s": {1, 2}})
d = asdict(doc)
print(d)
print(type(d["spans"][0]).__name__, type(d["spans"][1]).__name__, type(d["index"]["c"]).__name__, d["index"]["c"].default_factory)
print(d["extra"]["s"] is not doc.extra["s"], d["spans"][1][1][0] is not d["spans"][1][0])
print(astuple(doc))
print(asdict(Derived(), dict_factory=lambda pairs: [k for k, v in pairs]),
      astuple(Derived(), tuple_factory=list))
od = collections.OrderedDict([("b", Thawed(2))])
print(asdict(Doc("o", [], od)))
attempt("astuple of a class", lambda: astuple(Doc))
attempt("asdict of a plain value", lambda: asdict({"a": 1}))

# Docs and signatures come from the fields when the class has no docstring.


@dataclass
class Documented:
    """Mine."""
    a: int


@dataclass(init=False)
class Later(Base):
    extra: int = 0


@dataclass
class Hinted:
    a: "int"
    b: list[int] = field(default_factory=list)
    c: "ClassVar[int]" = 3


print(Documented.__doc__, inspect.signature(Account), Account.__doc__)
print(Base.__doc__)
print(Later.__doc__, Later(1).extra)
print(Hinted.__doc__, [f.name for f in fields(Hinted)], Hinted.c)
print(Base.__init__.__annotations__)
print(MISSING is fields(Base)[0].default_factory, fields(Base)[0].metadata)
attempt("field metadata", lambda: dict(field(metadata={"u": 1}).metadata))

# Frozen instances copy with copy.replace(), which checks like replace().
import copy
print(copy.replace(fk, b=9), copy.replace(Thawed(1)))
