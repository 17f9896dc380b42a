# Protocol classes: members (methods, data and annotations, through
# protocol bases), isinstance and issubclass by shape, a member set to None,
# concrete subclasses and their __init__, the bases a protocol may name,
# generic protocols, and the Supports* protocols and IO classes.
import typing
from collections.abc import Iterable, Sized
from typing import IO, BinaryIO, Protocol, SupportsAbs, SupportsRound, TextIO, TypeVar, runtime_checkable

T = TypeVar("T")


def attempt(make):
    try:
        print(make())
    except TypeError as e:
        print("TypeError:", e)


@runtime_checkable
class HasLen(Protocol):
    def __len__(self): ...


@runtime_checkable
class Resource(HasLen, Protocol):
    name: str
    def close(self): ...


class File:
    name = "f"
    def close(self):
        pass
    def __len__(self):
        return 1


class LenGone(list):
    __len__ = None


print(sorted(typing.get_protocol_members(Resource)), typing.is_protocol(Resource), typing.is_protocol(File),
      typing.is_protocol(Protocol))
print(isinstance(File(), Resource), isinstance([], Resource), isinstance([], HasLen), isinstance(LenGone(), HasLen))
print(issubclass(list, HasLen), issubclass(int, HasLen), issubclass(LenGone, HasLen))
attempt(lambda: issubclass(File, Resource))
attempt(lambda: issubclass(3, HasLen))
attempt(lambda: typing.get_protocol_members(File))


# A concrete subclass is instantiated; its own __init__ runs, and without
# one the next in the MRO does.
class Sized3(HasLen):
    def __init__(self, n):
        self.n = n
    def __len__(self):
        return self.n


class Empty(HasLen):
    def __len__(self):
        return 0


print(len(Sized3(3)), len(Empty()), typing.is_protocol(Sized3))
attempt(lambda: HasLen())
attempt(lambda: Resource())
attempt(lambda: runtime_checkable(Empty))


# A protocol with an __init__ (its own or a base protocol's) may be instantiated.
class Named(Protocol):
    def __init__(self, name):
        self.name = name


class Labelled(Named, Protocol):
    label: str


print(Named("n").name, Labelled("l").name)


# Bases: other protocols and the library's structural ABCs are allowed.
class Items(Iterable, Protocol):
    pass


class SizedShape(Sized, Protocol):
    pass


print(typing.is_protocol(Items), sorted(typing.get_protocol_members(Items)))
# Checks on an ABC walk its subclasses, this protocol among them: no error.
print(isinstance(3, Sized), issubclass(list, Sized), isinstance(3, HasLen))
try:
    class Wrong(Protocol, list):
        pass
except TypeError as e:
    print("TypeError:", e)


# Generic protocols.
class Getter[V](Protocol):
    def get(self) -> V: ...


class Putter(Protocol[T]):
    def put(self, item: T) -> None: ...


print(Getter.__parameters__, Getter[int], Putter.__parameters__, Putter[str], Putter.__orig_bases__)

# The Supports* protocols and the IO classes.
print(isinstance(-2, SupportsAbs), isinstance("x", SupportsAbs), isinstance(2.5, SupportsRound),
      isinstance(3, typing.SupportsIndex), isinstance(3.0, typing.SupportsIndex), isinstance(b"", typing.SupportsBytes),
      isinstance(1j, typing.SupportsComplex), isinstance("1", typing.SupportsFloat))
print(SupportsAbs[int], SupportsRound.__parameters__, IO.__parameters__, TextIO.__orig_bases__, BinaryIO.__mro__[1:])
print(IO.read.__isabstractmethod__, TextIO.encoding.__isabstractmethod__, isinstance(TextIO.buffer, property))

# Members an allowed ABC base brings in; what a body binds only for the
# class machinery is no member; an ABC outside the allowed few is refused;
# a member that cannot be read from the class stops @runtime_checkable.
import contextlib
import io
import os
from collections.abc import Sequence


class ReadPath(io.Reader, os.PathLike, Protocol):
    pass


class Managed(contextlib.AbstractContextManager, Protocol):
    pass


class Shaped(Protocol):
    __slots__ = ()
    __match_args__ = ("size",)
    size: int
    def __init__(self): ...
    def __class_getitem__(cls, item): ...
    def __call__(self): ...


for proto in (ReadPath, Managed, Shaped):
    print(proto.__name__, sorted(typing.get_protocol_members(proto)))
try:
    class Listing(Sequence, Protocol):
        pass
except TypeError as e:
    print("TypeError:", e)


class Refuses:
    def __get__(self, obj, owner):
        raise LookupError("no value")


class Guarded(Protocol):
    value = Refuses()


try:
    runtime_checkable(Guarded)
except TypeError as e:
    print("TypeError:", e, "from", repr(e.__cause__))
