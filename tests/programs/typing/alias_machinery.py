# How the aliases of library classes behave when called, checked, read and
# subscripted; Generic declarations and class bases; ParamSpec and
# Concatenate substitution; protocol class checks started by the library.
import collections
import collections.abc
import dataclasses
import functools
import typing
from typing import (Callable, Concatenate, Counter, DefaultDict, Deque, Dict, Generic, Iterable,
                    List, ParamSpec, Protocol, Sequence, Tuple, Type, TypeVar, runtime_checkable)

T = TypeVar("T")
P = ParamSpec("P")
Q = ParamSpec("Q")


def attempt(make):
    try:
        print(make())
    except (TypeError, AttributeError) as e:
        print(type(e).__name__ + ":", e)


# Calling an alias: the built-in classes refuse, the others make an
# instance, which keeps the subscripted alias when it can take attributes.
for make in (lambda: Tuple(), lambda: Type(int), lambda: Dict[str, int](),
             lambda: DefaultDict(list)["k"], lambda: Counter("aab"), lambda: Deque[int]([1])):
    attempt(make)


class Box(Generic[T]):
    pass


class Slotted(Generic[T]):
    __slots__ = ()


@dataclasses.dataclass(frozen=True)
class Frozen(Generic[T]):
    x: int = 0


print(Box[int]().__orig_class__, hasattr(Slotted[int](), "__orig_class__"), Frozen[str](1))

# Class checks: a bare alias stands for its class on either side, a
# subscripted one takes no part.
print(isinstance([], List), isinstance((), Sequence), isinstance(len, Callable),
      issubclass(List, Sequence), issubclass(Sequence, List), issubclass(collections.deque, Iterable))
for make in (lambda: issubclass(List[int], Sequence), lambda: issubclass(list, List[int]),
             lambda: isinstance([], List[int])):
    attempt(make)

# Attributes: ordinary names come from the class, dunder names never do.
print(Sequence.index is collections.abc.Sequence.index, List[int].__qualname__, Dict.__qualname__)
attempt(lambda: List[int].__len__)

# Argument counts and trailing defaults.
for make in (lambda: typing.Generator[int], lambda: typing.Coroutine[int],
             lambda: typing.ContextManager[int, int, int], lambda: typing.Generator[()],
             lambda: typing.Hashable[int], lambda: typing.AsyncGenerator[int, str, str]):
    attempt(make)

# Generic[...]: its checks, and class statements that use it.
D = TypeVar("D", default=int)
for make in (lambda: Generic[T, int], lambda: Generic[D, T], lambda: Protocol[T, T]):
    attempt(make)


class Tagged:
    def __init_subclass__(cls, /, tag=None, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.tag = tag


class Labelled(Generic[T], Tagged, tag="x"):
    pass


class Deferred(Generic[T, D]):
    pass


print(Labelled.tag, Labelled.__parameters__, Labelled.__bases__, Deferred[str])


class Mine(Generic[T]):
    pass


class FromMine(Mine[T], List[T]):
    pass


class ListFirst(List[T], Mine[T]):
    pass


print(FromMine.__bases__, ListFirst.__bases__, FromMine.__parameters__)

# ParamSpec: a lone ParamSpec parameter reads bare types as its list; a
# default fills a missing last argument.  A generic class keeps what it is
# given (Two[int, str]); too few arguments are refused.
PD = ParamSpec("PD", default=[int])


class One(Generic[P]):
    pass


class Two(Generic[T, P]):
    pass


class WithDefault(Generic[T, PD]):
    pass


print(One[int, str] == One[[int, str]], One[int], Two[int, [str]], Two[int, ...], WithDefault[str])
attempt(lambda: Two[int, str])
attempt(lambda: Two[int])

# Concatenate in Callable: a list of types lands in the flat parameter
# list, another Concatenate merges with the first.
C = Callable[Concatenate[int, P], T]
print(C[[str, bytes], None], C[Concatenate[str, Q], bool],
      C[Concatenate[str, Q], bool].__parameters__)


# A protocol that is not runtime checkable may still derive from an ABC:
# the ABC's own checks, which try each of its subclasses, and
# singledispatch answer without the errors a program's own check gets.
class Shaped(Iterable[T], Protocol):
    def shape(self): ...


@runtime_checkable
class HasSize(Protocol):
    size: int


class Sized3:
    size = 3


@functools.singledispatch
def kind(x):
    return "other"


@kind.register
def _(x: collections.abc.Iterable):
    return "iterable"


print(issubclass(int, collections.abc.Iterable), issubclass(list, Iterable), kind(3), kind([]),
      isinstance(Sized3(), HasSize), isinstance(3, HasSize))
for make in (lambda: issubclass(list, Shaped), lambda: isinstance([], Shaped),
             lambda: issubclass(Sized3, HasSize)):
    attempt(make)
