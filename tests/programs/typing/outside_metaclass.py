# Libraries that extend typing find the protocol metaclass under
# typing._ProtocolMeta: they compare protocols' metaclasses with it and
# derive their own metaclass from it.
import typing


class Closer(typing.Protocol):
    def close(self): ...


print(type(Closer) is typing._ProtocolMeta)
print(isinstance(typing.Protocol, typing._ProtocolMeta))


class LoudMeta(typing._ProtocolMeta):
    def __repr__(cls):
        return "<protocol " + cls.__name__ + ">"


class Sized2(typing.Protocol, metaclass=LoudMeta):
    def size(self) -> int: ...


@typing.runtime_checkable
class Reader(typing.Protocol, metaclass=LoudMeta):
    def read(self): ...


class File:
    def read(self):
        return ""


print(repr(Sized2), repr(Reader))
print(isinstance(File(), Reader), isinstance(3, Reader))
print(typing.is_protocol(Sized2))
