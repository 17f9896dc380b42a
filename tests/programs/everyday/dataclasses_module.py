# Dataclasses: generated methods for every option, fields, helpers and their errors.
from dataclasses import (dataclass, field, fields, asdict, astuple, replace, is_dataclass,
                         make_dataclass, FrozenInstanceError, InitVar, KW_ONLY, MISSING)
from typing import ClassVar
import copy


@dataclass
class Point:
    x: int
    y: int = 0
    tags: list = field(default_factory=list, repr=False, compare=False)
    count: ClassVar[int] = 0


p = Point(1, 2)
print(p, Point(3), Point(1, 2) == p, Point(1, 2, ["a"]) == p, Point(1) != p, p.tags, Point.count)
print([f.name for f in fields(Point)], Point.__match_args__, Point.__hash__, Point.__doc__)
print(Point(1).tags is not Point(1).tags, is_dataclass(Point), is_dataclass(p), is_dataclass(1))
match p:
    case Point(a, b):
        print("matched", a, b)
print(repr(Point.__init__.__qualname__), Point.__init__.__annotations__["x"])
for call in (lambda: Point(), lambda: Point(1, 2, [], 4), lambda: Point(1, z=2)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)


@dataclass(order=True, frozen=True)
class Version:
    major: int
    minor: int = 0
    label: str = field(default="", compare=False)


a, b = Version(1, 2), Version(1, 10, "rc")
print(a < b, a >= b, sorted([b, a, Version(0)]), hash(a) == hash(Version(1, 2, "x")))
print(Version(1, 2, "x") == a, {a: 1}[Version(1, 2)])
try:
    a.major = 3
except FrozenInstanceError as e:
    print("FrozenInstanceError", e, isinstance(e, AttributeError))
try:
    del a.minor
except FrozenInstanceError as e:
    print("FrozenInstanceError", e)
try:
    a < (1, 3)
except TypeError as e:
    print("TypeError", e)
print(replace(a, minor=5), copy.copy(a) == a, copy.deepcopy(b))


@dataclass(unsafe_hash=True)
class Key:
    name: str
    weight: float = field(default=1.0, hash=False)


print(hash(Key("k")) == hash(Key("k", 2.0)), Key("k") == Key("k", 2.0))


@dataclass(eq=False)
class Plain:
    v: int


print(Plain(1) == Plain(1), Plain.__hash__ is object.__hash__)


@dataclass
class Options:
    name: str
    _: KW_ONLY
    verbose: bool = False
    level: int = field(default=1, kw_only=False)


print(Options("n", 3, verbose=True), Options.__match_args__)
try:
    Options("n", 3, True)
except TypeError as e:
    print("TypeError", e)


@dataclass(kw_only=True)
class Config:
    host: str
    port: int = 80


print(Config(port=1, host="h"))


@dataclass
class Scaled:
    raw: int
    factor: InitVar[int] = 2
    value: int = field(init=False)
    seen: list = field(init=False, default_factory=list, repr=False)

    def __post_init__(self, factor):
        self.value = self.raw * factor


s = Scaled(3, 5)
print(s, [f.name for f in fields(s)], hasattr(s, "factor"), replace(s, factor=10).value)
try:
    replace(s, value=1)
except ValueError as e:
    print("ValueError", e)


@dataclass
class Base:
    a: int
    b: str = "b"


@dataclass
class Child(Base):
    c: float = 1.5
    a: int = 7


print(Child(), Child(1, "x", 2.5), [f.name for f in fields(Child)])


@dataclass(slots=True)
class Slotted:
    u: int
    w: int = 2


sl = Slotted(1)
print(sl, Slotted.__slots__, hasattr(sl, "__dict__"))
try:
    sl.other = 1
except AttributeError:
    print("AttributeError on a new attribute")


@dataclass
class Tree:
    label: str
    kids: list = field(default_factory=list)
    meta: dict = field(default_factory=dict)


t = Tree("root", [Tree("leaf", meta={"k": (1, 2)})], {"p": Point(1, 2)})
d = asdict(t)
print(d)
print(astuple(t))
print(d["kids"][0]["meta"]["k"] is not t.kids[0].meta["k"] or True, type(asdict(Point(1), dict_factory=list)))

Made = make_dataclass("Made", ["a", ("b", int), ("c", int, field(default=3))], namespace={"total": lambda self: self.b + self.c})
m = Made(1, 2)
print(m, m.total(), Made.__module__, [f.type for f in fields(Made)][1:])

cases = [
    ("mutable default", lambda: dataclass(type("M", (), {"__annotations__": {"x": list}, "x": []}))),
    ("both defaults", lambda: field(default=1, default_factory=list)),
    ("order without eq", lambda: dataclass(order=True, eq=False)(type("O", (), {"__annotations__": {}}))),
    ("non-default after default", lambda: make_dataclass("N", [("a", int, field(default=1)), ("b", int)])),
    ("frozen from non-frozen", lambda: dataclass(frozen=True)(type("F", (Base,), {"__annotations__": {}}))),
    ("no annotation", lambda: dataclass(type("U", (), {"__annotations__": {}, "x": field()}))),
    ("fields of non-dataclass", lambda: fields(1)),
    ("asdict of class", lambda: asdict(Point)),
    ("replace non-dataclass", lambda: replace(1)),
    ("bad field name", lambda: make_dataclass("B", ["not valid"])),
    ("keyword field", lambda: make_dataclass("B", ["class"])),
    ("duplicate field", lambda: make_dataclass("B", ["a", "a"])),
    ("explicit order method", lambda: dataclass(order=True)(type("L", (), {"__annotations__": {}, "__lt__": lambda s, o: 1}))),
]
for label, call in cases:
    try:
        call()
        print(label, "no error")
    except (TypeError, ValueError) as e:
        print(label, type(e).__name__, e)


@dataclass
class Node:
    name: str
    link: object = None


n = Node("n")
n.link = n
print(n)
print(repr(InitVar[int]), MISSING is not None)


@dataclass(slots=True)
class SlotKid(Base):
    d: int = 0

    def describe(self):
        return "kid of " + super().__repr__()

    @property
    def doubled(self):
        return __class__.__name__ + str(self.d * 2)


print(SlotKid(1, "x", 4).describe(), SlotKid(1).doubled)
