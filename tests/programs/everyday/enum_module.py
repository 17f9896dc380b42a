# Enumerations: members, aliases, lookups, auto values, flags, reprs and errors.
from enum import Enum, IntEnum, StrEnum, Flag, IntFlag, auto, unique, verify, UNIQUE, CONTINUOUS, EnumMeta, EnumType
import copy


class Color(Enum):
    RED = 1
    GREEN = 2
    BLUE = 3
    CRIMSON = 1

    def describe(self):
        return "%s is %d" % (self.name, self.value)


print(Color.RED, repr(Color.GREEN), Color(3), Color["GREEN"], len(Color))
print(list(Color))
print(list(Color.__members__), Color.CRIMSON is Color.RED, Color.CRIMSON.name)
print(f"[{Color.RED}]", format(Color.BLUE, ">12"), Color.RED.describe())
print(Color.RED in Color, 2 in Color, 7 in Color, isinstance(Color.RED, Color))
print(repr(Color), type(Color) is EnumType, EnumMeta is EnumType)
print(copy.copy(Color.RED) is Color.RED, copy.deepcopy([Color.BLUE])[0] is Color.BLUE)
print({Color.RED: "r"}[Color.CRIMSON], list(reversed(Color))[0])
for bad in (lambda: Color(7), lambda: Color["PINK"]):
    try:
        bad()
    except (ValueError, KeyError) as e:
        print(type(e).__name__, e)
try:
    Color.RED = 5
except AttributeError as e:
    print("AttributeError", e)
try:
    class More(Color):
        PINK = 4
except TypeError as e:
    print("TypeError", e)
try:
    class Twice(Enum):
        A = 1
        A = 2
except TypeError as e:
    print("TypeError", e)


class Planet(Enum):
    MERCURY = (3, 2)
    EARTH = (6, 7)

    def __init__(self, mass, radius):
        self.mass = mass
        self.radius = radius


print(Planet.EARTH.value, Planet.EARTH.mass, Planet((3, 2)))


class Shape(Enum):
    SQUARE = auto()
    CIRCLE = auto()
    TEN = 10
    AFTER = auto()

    @classmethod
    def _missing_(cls, value):
        if isinstance(value, str):
            return cls[value.upper()]
        return None


print([s.value for s in Shape], Shape("circle"))


class Named(Enum):
    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        return name * 2

    AB = auto()
    C = auto()


print(Named.AB.value, Named.C.value)


class Number(IntEnum):
    ONE = 1
    TWO = 2


class Word(StrEnum):
    HELLO = auto()
    BYE = "Bye"


print(Number.ONE, repr(Number.TWO), Number.ONE + Number.TWO, f"{Number.TWO:03d}", Number.TWO == 2)
print(Word.HELLO, repr(Word.BYE), Word.HELLO.upper(), f"{Word.BYE:>5}|", Word("hello") is Word.HELLO)
print(sorted([Number.TWO, Number.ONE]), Number(2) is Number.TWO)
try:
    class Bad(StrEnum):
        X = 1
except TypeError as e:
    print("TypeError", e)


class Perm(Flag):
    R = 4
    W = 2
    X = 1
    RW = 6


print(repr(Perm.R | Perm.W), repr(Perm.R | Perm.X), Perm.R | Perm.X, repr(Perm(0)), repr(Perm.R & Perm.X))
print(repr(~Perm.R), list(Perm.R | Perm.W | Perm.X), len(Perm.RW), Perm.R in Perm.RW, Perm.X in Perm.RW)
print(list(Perm), list(Perm.__members__), bool(Perm(0)), repr(Perm(7)))
try:
    Perm(8)
except ValueError as e:
    print(e)
try:
    1 in Perm.R
except TypeError as e:
    print("TypeError", e)


class Open(Flag):
    A = auto()
    B = auto()
    C = auto()


print([m.value for m in Open], repr(Open.A ^ Open.C))


class Mode(IntFlag):
    READ = 1
    WRITE = 2


print(repr(Mode.READ | Mode.WRITE), Mode.READ | Mode.WRITE, repr(Mode.READ | 8), repr(~Mode.READ), Mode.WRITE + 1)
print(format(Mode.WRITE, "04b"), Mode(3) == 3, isinstance(Mode.READ, int))
try:
    @unique
    class Dup(Enum):
        A = 1
        B = 1
        C = 2
        D = 2
except ValueError as e:
    print(e)
try:
    @verify(CONTINUOUS)
    class Gap(IntEnum):
        A = 1
        B = 4
except ValueError as e:
    print(e)
try:
    @verify(UNIQUE)
    class Alias(Enum):
        A = 1
        B = 1
except ValueError as e:
    print(e)

Animal = Enum("Animal", "ANT BEE CAT")
print(list(Animal), Animal.BEE.value, Animal.__module__)
Pair = Enum("Pair", [("X", "x"), ("Y", "y")])
print(Pair("y"), IntEnum("Small", {"A": 5}).A + 1)

from enum import CONFORM, EJECT


class Conform(Flag, boundary=CONFORM):
    A = 1
    B = 2


class Eject(IntFlag, boundary=EJECT):
    A = 1
    B = 2


print(repr(Conform(7)), Eject(7), type(Eject(7)).__name__, repr(Eject(3)))


class Spelled(Enum):
    ONE = 1, "one", "uno"
    TWO = 2, "two"

    def __init__(self, number, *words):
        for word in words:
            self._add_value_alias_(word)
        self._add_alias_(words[0].upper() + "_WORD")


print(Spelled("uno"), Spelled("two"), Spelled.ONE_WORD is Spelled.ONE, Spelled["TWO_WORD"], list(Spelled))
try:
    Spelled.ONE._add_value_alias_("two")
except ValueError as e:
    print("ValueError", e)

from enum import global_enum


@global_enum
class Mark(Enum):
    TICK = 1
    CROSS = 2


@global_enum
class Bits(IntFlag):
    LOW = 1
    HIGH = 2


print(repr(Mark.TICK), str(CROSS), repr(LOW | HIGH), repr(Bits(5)), str(HIGH), TICK is Mark.TICK)
