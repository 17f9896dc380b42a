# Protocol checks: members are looked up without running the object's code
# (as inspect.getattr_static does), None in place of a method blocks it,
# the library's structural ABCs may be bases, checks an ABC makes over its
# subclasses reach protocols quietly, and issubclass() refusals come from
# the protocol before the argument.
import functools
from collections.abc import Awaitable, Generator, Iterable, Sized
from typing import Protocol, runtime_checkable
import abc
import io
import typing


def attempt(make):
    try:
        print(make())
    except TypeError as e:
        print("TypeError:", e)


@runtime_checkable
class Closer(Protocol):
    def close(self): ...


@runtime_checkable
class Labelled(Protocol):
    label: str


class Dynamic:
    # Offers close only through __getattr__: not seen.
    def __getattr__(self, name):
        return lambda: None


class Loud:
    # A property that would fail if it were read.
    @property
    def close(self):
        raise RuntimeError("read")


class Holder:
    def __init__(self, close, label):
        self.close = close
        self.label = label


class Maker:
    @classmethod
    def close(cls):
        pass


print(isinstance(Dynamic(), Closer), isinstance(Loud(), Closer))
print(isinstance(Holder(print, "a"), Closer), isinstance(Holder(None, None), Closer),
      isinstance(Holder(None, None), Labelled))
print(isinstance(Maker, Closer), isinstance(Maker(), Closer), isinstance(int, Closer))

# Structural ABCs of the library (their own __subclasshook__ decides by
# shape) may stand under a protocol; a program's own such ABC may not.
class Gen(Generator, Protocol):
    pass


class Waits(Awaitable, Protocol):
    pass


print(sorted(typing.get_protocol_members(Gen)), sorted(typing.get_protocol_members(Waits)))


class Shaped(abc.ABC):
    @classmethod
    def __subclasshook__(cls, other):
        return hasattr(other, "shape") or NotImplemented


try:
    class Mine(Shaped, Protocol):
        pass
except TypeError as e:
    print("TypeError:", e)


# Protocols that may not be used with issubclass(), under ABCs: checks on
# the ABCs (which walk their subclasses) still answer.
class Items(Iterable, Protocol):
    pass


@runtime_checkable
class Counted(Sized, Protocol):
    count: int


class Bag(Items):
    def __iter__(self):
        return iter(())


print(isinstance(3, Iterable), issubclass(int, Iterable), isinstance(Bag(), Iterable),
      isinstance(3, Sized), issubclass(dict, Sized))
# isinstance against a protocol with data members runs its own issubclass.
print(isinstance([], Counted), isinstance(Holder(1, 2), Counted))

# The program's own checks are refused: first for the protocol, then for
# the argument.
attempt(lambda: issubclass(Bag, Items))
attempt(lambda: issubclass(3, Items))
attempt(lambda: issubclass(3, Counted))
attempt(lambda: isinstance(Bag(), Items))
attempt(lambda: issubclass(3, Closer))


def checked_by_a_function(cls):
    return issubclass(cls, Items)


attempt(lambda: checked_by_a_function(Bag))

# singledispatch over a runtime protocol dispatches by shape.
@functools.singledispatch
def describe(obj):
    return "other"


@describe.register
def _(obj: Closer):
    return "closer"


print(describe(io.StringIO()), describe(3), describe(Maker()))
