# Enumerations: class-body rules, the functional API, pickling, flags at their
# edges, and the helpers (member/nonmember/property, verify, show_flag_values).
import enum
import pickle
from enum import Enum, IntEnum, StrEnum, Flag, IntFlag, auto


def show(label, thunk):
    try:
        print(label, repr(thunk()))
    except Exception as e:
        print(label, type(e).__name__, e)


def kind(label, thunk):
    try:
        print(label, repr(thunk()))
    except Exception as e:
        print(label, type(e).__name__)


# Class-body rules: nonmember/member, descriptors, nested classes, _ignore_,
# private names, _order_, and reserved sunder names.
class Body(Enum):
    _ignore_ = "tmp"
    A = 1
    B = enum.nonmember(2)
    C = enum.member(lambda: 3)
    tmp = 99
    _Body__hidden = 4

    class Inner:
        pass

    @property
    def twice(self):
        return self.value * 2


print(list(Body.__members__), Body.B, Body.C.value(), Body.A.twice, Body._Body__hidden)
print(hasattr(Body, "tmp"), Body.Inner.__name__, isinstance(Body.Inner, Body))


# A str _ignore_ lists names separated by commas, whitespace or both.
class Spread(Enum):
    _ignore_ = " i,j  k ,\tm"
    i = j = k = m = 0
    A = 1


print(list(Spread.__members__), [hasattr(Spread, n) for n in "ijkm"])


class Ordered(Enum):
    _order_ = "X Y"
    X = 1
    Y = 2
    Z = 1


print(list(Ordered), Ordered.Z is Ordered.X)
show("order", lambda: Enum("Bad", {"_order_": "B A", "A": 1, "B": 2}))
show("sunder", lambda: Enum("Bad", {"_other_": 1}))
show("redefine", lambda: Enum("Bad", [("A", 1), ("A", 2)]))
show("extend", lambda: type(Body)("More", (Body,), {}))


# _order_ names the canonical members in definition order; an alias counts as
# its member and a multi-bit flag adds nothing, while a name that is no member
# or a wrong or short order is refused.
for label, base, order, members in [
    ("commas", Enum, "A, B", {"A": 1, "B": 2}),
    ("alias", Enum, "A C B", {"A": 1, "B": 2, "C": 1}),
    ("list", Enum, ["A", "B"], {"A": 1, "B": 2}),
    ("multi-bit", Flag, "A AB B", {"A": 1, "B": 2, "AB": 3}),
    ("unknown", Enum, "A B D", {"A": 1, "B": 2}),
    ("short", Enum, "B", {"A": 1, "B": 2}),
]:
    show(label, lambda: list(base("Ord", {"_order_": order, **members})))


# Members named like Enum's own properties; enum.property on members.
class Field(Enum):
    name = 1
    value = 2

    @enum.property
    def doubled(self):
        return self._value_ * 2


print(Field.name, Field.value.value, Field.name.name, Field.value.doubled)
print(hasattr(Field, "doubled"))


# _add_alias_ with a name that an enum.property answers for (the class's own
# or Enum's): read on the class it gives the member, read on any member the
# property still runs.  Only a different member's name is refused.
class Tone(Enum):
    LOW = 1
    HIGH = 2

    @enum.property
    def shade(self):
        return "shade of " + self._name_


Tone.LOW._add_alias_("shade")
Tone.HIGH._add_alias_("name")
print(Tone.shade, Tone.HIGH.shade, Tone.LOW.shade, Tone.name, Tone.LOW.name, Tone["shade"])
show("again", lambda: Tone.LOW._add_alias_("shade"))
show("rebind", lambda: Tone.HIGH._add_alias_("LOW"))
print(list(Tone), list(Tone.__members__))


# Lookup edges: unhashable values, _missing_ returning the wrong thing or
# raising, call with several values, containment.
class Shapes(Enum):
    LIST = [1, 2]
    PAIR = (3, 4)

    @classmethod
    def _missing_(cls, value):
        if value == "boom":
            raise KeyError(value)
        return "nope" if value == "bad" else None


print(Shapes([1, 2]), Shapes(3, 4), [1, 2] in Shapes, [5] in Shapes, Shapes.PAIR in Shapes, 3 in Shapes)
show("wrong", lambda: Shapes("bad"))
try:
    Shapes("boom")
except KeyError as e:
    print("KeyError", e, type(e.__context__).__name__, e.__context__)
show("none", lambda: Shapes(9))
kind("empty", lambda: Enum(1))
kind("delete", lambda: delattr(Shapes, "LIST"))


# A member-making __new__ in a base without members, and auto() in tuples.
class Counted(Enum):
    def __new__(cls, label):
        obj = object.__new__(cls)
        obj._value_ = len(cls.__members__) + 1
        obj.label = label
        return obj


class Fruit(Counted):
    APPLE = "a"
    PEAR = "p"


class Pairs(Enum):
    ONE = auto(), "one"
    TWO = auto(), "two"


print(Fruit.PEAR.value, Fruit.PEAR.label, Fruit(1), [p.value for p in Pairs])
show("increment", lambda: Enum("Bad", [("A", "x"), ("B", auto())]))
try:
    class Late(Enum):
        A = auto()

        def _generate_next_value_(name, start, count, last_values):
            return name
except TypeError as e:
    print("TypeError", e)


# Functional API forms.
Flat = Enum("Flat", "A, B C", start=10)
Bits = Flag("Bits", ["R", "W"])
Typed = Enum("Typed", {"X": 2.5}, type=float, qualname="Outer.Typed", module="somewhere")
print(list(Flat), list(Bits), Typed.X + 1, Typed.__qualname__, Typed.__module__)
print(StrEnum("Colors", "RED GREEN").GREEN.value, IntFlag("Modes", "R W X").X.value)


# str, repr and format: mixed data types without ReprEnum, and a body that
# redefines __str__ (format follows it).
class Mixed(int, Enum):
    ONE = 1


class Shout(IntEnum):
    HI = 5

    def __str__(self):
        return self.name.lower() + "!"


print(str(Mixed.ONE), repr(Mixed.ONE), format(Mixed.ONE), f"{Mixed.ONE:>12}|", Mixed.ONE + 1)
print(str(Shout.HI), f"{Shout.HI}", format(Shout.HI, ">5"), repr(Shout.HI))


# A __str__ written on an enum base (no members) stays in its subclasses,
# and format() follows it; a ReprEnum over float keeps float's str() and
# format().
class Loud(IntEnum):
    def __str__(self):
        return self.name + "!"


class Level(Loud):
    LOW = 1


class Price(float, enum.ReprEnum):
    CHEAP = 1.5


print(str(Level.LOW), f"{Level.LOW}", repr(Level.LOW), str(Price.CHEAP), f"{Price.CHEAP:.2f}", repr(Price.CHEAP))


# Descriptors (a hook on the value's type) stay class content; a value
# whose class has only a metaclass with __get__ is no descriptor, so it
# makes a member.
class HookedMeta(type):
    def __get__(cls, obj, owner):
        return 1


class Token(metaclass=HookedMeta):
    pass


class Setter:
    def __set__(self, obj, value):
        pass


class Holds(Enum):
    TOKEN = Token()
    SETTER = Setter()
    PLAIN = 2


print(list(Holds.__members__), type(Holds.__dict__["SETTER"]).__name__)


# Pickling: by value, by name, and a functional enum without a module.
class Kept(Enum):
    A = 1
    B = 2


class ByName(Enum):
    __reduce_ex__ = enum.pickle_by_enum_name
    A = object()


print(pickle.loads(pickle.dumps(Kept.B)) is Kept.B, pickle.loads(pickle.dumps(ByName.A)) is ByName.A)
print(pickle.loads(pickle.dumps(Bits.R | Bits.W)) is (Bits.R | Bits.W))


# Flags: aliases and zero, iteration and len, negative values, the four
# boundaries, operations with plain ints.
class Color(Flag):
    NONE = 0
    RED = auto()
    GREEN = auto()
    BLUE = auto()
    WHITE = RED | GREEN | BLUE


print(list(Color), len(Color), list(Color.__members__), Color(0), repr(Color.WHITE), len(Color.WHITE))
print(repr(Color(-1)), repr(Color(-2)), repr(~Color.WHITE), repr(~Color.NONE), Color.RED in Color.WHITE)
print(repr(Color.RED ^ Color.WHITE), bool(Color.NONE), bool(Color.RED), Color(5) is Color(5))
show("flag|int", lambda: Color.RED | 1)
show("strict", lambda: Color(9))
show("not int", lambda: Color("x"))


class Perm(IntFlag):
    R = 4
    W = 2
    X = 1


print(repr(Perm(0)), repr(Perm(12)), 1 | Perm.W, type(1 | Perm.W).__name__, Perm.R & 6)
print(str(Perm.R | Perm.X), f"{Perm.R:b}", Perm.R == 4, {Perm.R: 1}[4])


class Soft(Flag, boundary=enum.CONFORM):
    A = 1
    C = 4


class Out(Flag, boundary=enum.EJECT):
    A = 1
    B = 2


print(repr(Soft(7)), repr(Soft(2)), repr(Out(5)), repr(~Out.A), repr(Out(3)))


# Flag with a hex numeric repr, exported with global_enum.
@enum.global_enum
class Opt(IntFlag):
    LOW = 1
    HIGH = 16
    _numeric_repr_ = hex


print(repr(HIGH | 4), repr(LOW), str(LOW | HIGH), pickle.loads(pickle.dumps(LOW)) is LOW)


# verify and show_flag_values.
print(enum.show_flag_values(0), enum.show_flag_values(37), enum.EnumCheck.UNIQUE.value == "one name per value")
for checks, body in [
    ((enum.NAMED_FLAGS,), {"R": 1, "G": 2, "B": 4, "WHITE": 15, "NEON": 31}),
    ((enum.NAMED_FLAGS,), {"R": 1, "WIDE": 5}),
    ((enum.UNIQUE,), {"A": 1, "B": 1}),
    ((enum.UNIQUE, enum.CONTINUOUS), {"A": 1, "B": 2}),
]:
    try:
        print(enum.verify(*checks)(Flag("V", body)))
    except ValueError as e:
        print(e)


# dir() of an enum class and of a member.
class Dirty(Enum):
    ONE = 1

    def act(self):
        pass


print("ONE" in dir(Dirty), "__members__" in dir(Dirty), "act" in dir(Dirty.ONE), "name" in dir(Dirty.ONE))
print("real" in dir(Perm), "bit_length" in dir(Perm.R), "ONE" in dir(Dirty.ONE))

# EnumDict used directly.
d = enum.EnumDict("Made")
d["A"] = 1
d["go"] = lambda self: 1
d.update({"B": 2})
print(d.member_names, sorted(d))
