# get_type_hints and evaluate_forward_ref: strings inside generic
# arguments, a class attribute named like a module-level class, the special
# forms a class body may use, type parameters, the FORWARDREF and STRING
# formats and the errors; then the small decorators and functions (no_type_check
# on a class, the overload registry, dataclass_transform, final,
# assert_never) and NewType.
import pickle
import sys
from annotationlib import ForwardRef, Format
from datetime import date
from typing import (Annotated, Callable, ClassVar, Final, List, NewType, assert_never, clear_overloads,
                    dataclass_transform, evaluate_forward_ref, final, get_overloads, get_type_hints,
                    no_type_check, overload, reveal_type)


def attempt(make):
    try:
        print(make())
    except (TypeError, NameError, AssertionError) as e:
        print(type(e).__name__ + ":", e)


class Record:
    date: "date" = None            # the module's date, not the attribute
    items: "list['int']"
    call: "Callable[['int'], 'str']"
    count: ClassVar[int] = 0
    limit: Final = 3
    maybe: "int | None"


print(get_type_hints(Record))


def fn(x: "List['Record']", y: "Annotated[int, 'm']" = 0) -> None:
    pass


print(get_type_hints(fn), get_type_hints(fn, include_extras=True)["y"])


def generic[U](a: "U", b: "list[U]"):
    pass


print(get_type_hints(generic))


class Outer:
    inner: "Inner"
    class Inner:
        pass


print(get_type_hints(Outer))


def missing(x: "Missing", y: int):
    pass


def number(x: "3"):
    pass


def pair(x: "(int, str)"):
    pass


attempt(lambda: get_type_hints(missing))
print(get_type_hints(missing, format=Format.FORWARDREF), get_type_hints(missing, format=Format.STRING))
attempt(lambda: get_type_hints(number))
attempt(lambda: get_type_hints(pair))
attempt(lambda: get_type_hints(3))
print(evaluate_forward_ref(ForwardRef("List['int']"), globals=globals()),
      evaluate_forward_ref(ForwardRef("Nope"), format=Format.FORWARDREF), evaluate_forward_ref(ForwardRef("x y"), format=Format.STRING))
attempt(lambda: evaluate_forward_ref(ForwardRef("Nope")))


# no_type_check on a class marks what its body defines, nested classes too.
@no_type_check
class Loose:
    def m(self, a: "junk") -> "more junk":
        pass
    @classmethod
    def c(cls, a: "junk"):
        pass
    class Nested:
        def n(self, a: "junk"):
            pass
    borrowed = fn


print(Loose.__no_type_check__, Loose.m.__no_type_check__, Loose.c.__func__.__no_type_check__,
      Loose.Nested.n.__no_type_check__, get_type_hints(Loose.m), hasattr(fn, "__no_type_check__"))


# The overload registry, keyed by qualified name.
class Shapes:
    @overload
    def area(self, r: int) -> int: ...
    @overload
    def area(self, r: str) -> str: ...
    def area(self, r):
        return r


print(len(get_overloads(Shapes.area)), Shapes().area(2), get_overloads(fn))


# Overloads of a classmethod are found through it and through the class;
# running the same definitions again records them once.
for _ in range(2):
    class Maker:
        @overload
        @classmethod
        def make(cls, x: int) -> int: ...
        @overload
        @classmethod
        def make(cls, x: str) -> str: ...
        @classmethod
        def make(cls, x):
            return x


print(len(get_overloads(Maker.make)), Maker.make("m"), [type(f).__name__ for f in get_overloads(Maker.__dict__["make"])])
try:
    @overload
    def lone(x: int) -> int: ...
    lone(1)
except NotImplementedError as e:
    print("NotImplementedError:", e)
clear_overloads()
print(get_overloads(Shapes.area))


@dataclass_transform(kw_only_default=True, field_specifiers=(int,), extra=1)
def model(cls):
    return cls


@final
def closed():
    pass


print(model.__dataclass_transform__, closed.__final__, final(3))
attempt(lambda: assert_never(None))
attempt(lambda: assert_never("x" * 120))
print(reveal_type(5) + 1)
sys.stderr.flush()

# NewType: a dotted name keeps its last part as __name__; pickled by name.
UserId = NewType("UserId", int)
Dotted = NewType("Outer.Name", str)
print(Dotted.__name__, Dotted.__qualname__, repr(Dotted), pickle.loads(pickle.dumps(UserId)) is UserId,
      isinstance(UserId, NewType), UserId(7), UserId | None)
import builtins
import collections.abc
import functools
import types
from typing import Concatenate, ParamSpec, get_args, get_origin

# A NewType among the bases, the first of several too, is refused by name;
# NewType itself may still be subclassed.
for bases in ((int, UserId), (UserId, Dotted)):
    try:
        types.new_class("Account", bases)
    except TypeError as e:
        print("TypeError:", e)
print(issubclass(type("Kind", (NewType,), {}), NewType))

# A wrapper's hints are read in the module of the function it wraps.
elsewhere = types.ModuleType("elsewhere")
builtins.exec("class Token: pass\ndef made(t: 'Token') -> 'list[Token]': pass", vars(elsewhere))


@functools.wraps(elsewhere.made)
def wrapper(*args):
    return elsewhere.made(*args)


print(get_type_hints(wrapper))

# A hint needing no evaluation comes back as the same object; strings inside
# library generics are evaluated in place, keeping each one's shape.
Plain = list[int]


def kept(a: Plain, b: "collections.abc.Callable[['int'], 'str']", c: "tuple[*tuple['int', ...]]",
         d: "collections.abc.Callable[..., 'Record']"):
    pass


hints = get_type_hints(kept)
print(hints["a"] is Plain, hints["b"], hints["c"], hints["d"])
print(get_args(hints["b"]), get_args(hints["c"]), get_args(hints["d"]))
P = ParamSpec("P")
for tp in (List, Callable[P, int], collections.abc.Callable[[], str], Callable[Concatenate[int, P], int], P.kwargs):
    print(get_origin(tp), get_args(tp))
