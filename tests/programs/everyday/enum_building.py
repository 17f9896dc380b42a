# Enumerations: what auto() sees as previous values, which classes in a body
# stay classes, how a failed lookup chains its errors, and the functional API
# going through the metaclass like a class statement.
import enum
import pickle
import types
import builtins
from enum import Enum, Flag, auto


# auto(): last_values has one entry per earlier member; a tuple member with
# auto() parts counts as its latest generated part; `C = D = auto()` makes D
# an alias of C.
class Twice(Enum):
    A = auto(), auto()
    B = auto()
    C = D = auto()
    E = auto(), "e"


class Seen(Enum):
    def _generate_next_value_(name, start, count, last_values):
        return count, list(last_values)

    A = 7
    B = auto(), "x"
    C = auto()


print([(m.name, m.value) for m in Twice], Twice.D is Twice.C, list(Twice.__members__))
print([m.value for m in Seen])


class Bits(Flag):
    NONE = 0
    A = auto()
    HIGH = 8
    B = auto()


print([(m.name, m.value) for m in Bits.__members__.values()])
try:
    class Wrong(Flag):
        A = "x"
        B = auto()
except TypeError as e:
    print("TypeError", e)


# A class statement in the body stays a class, also inside a function; a class
# merely assigned there is a member even if its qualified name ends alike.
class Outer:
    class Color:
        class Inner:
            pass


class Color(Enum):
    BORROWED = Outer.Color.Inner

    class Inner:
        pass


def local_enum():
    class Local(Enum):
        A = 1

        class Helper:
            pass

    return Local


Local = local_enum()
print(list(Color.__members__), Color.Inner.__qualname__, list(Local), Local.Helper.__name__)


# Lookup failures: a wrong answer from _missing_ chains onto the "not a
# valid" error; a strict flag's own refusal stands alone.
class Odd(Enum):
    A = 1

    @classmethod
    def _missing_(cls, value):
        return 5


class Strict(Flag):
    A = 1


for thunk in (lambda: Odd(2), lambda: Strict(4)):
    try:
        thunk()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, repr(e.__context__))


# Functional API: a custom metaclass's __init__ runs for the new class, start
# applies to names without values and to bare auto(), duplicate names are
# refused, and members of an enum made where no module is known refuse to be
# pickled.
class Tagging(enum.EnumType):
    def __init__(cls, *args, **kwds):
        super().__init__(*args, **kwds)
        cls.made_as = cls.__name__


class Tagged(Enum, metaclass=Tagging):
    pass


Mixed = Enum("Mixed", ["A", ("B", 10), "C", ("D", auto())], start=5)
print(Tagged("Fresh", "X").made_as, [m.value for m in Mixed])
print(repr(Flag("Soft", {"A": 1, "C": 4}, boundary=enum.CONFORM)(7)))
try:
    Enum("Dup", "A B A")
except TypeError as e:
    print("TypeError", e)


def make():
    return Enum("Homeless", "A B")


Homeless = types.FunctionType(make.__code__, {"Enum": Enum, "__builtins__": builtins})()
try:
    pickle.dumps(Homeless.B)
except TypeError as e:
    print("TypeError", e)
print(pickle.loads(pickle.dumps(Mixed.C)) is Mixed.C)
