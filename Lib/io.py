"""The io module: the stream classes of _io, their abstract base classes,
open() and the seek constants."""

# The concrete streams are _io's own classes, re-exported. The four abstract
# bases are ABCMeta subclasses of _io's native bases, so classes written in
# Python inherit the generic methods while isinstance() also accepts the
# native streams registered here; _adopt() gives each abstract base its
# native base's help text and registers the streams it stands for. Reader and
# Writer are structural: a class counts as one when the first class of its
# MRO to define read() (or write()) defines it as something other than None.

__all__ = ["BlockingIOError", "open", "open_code", "IOBase", "RawIOBase",
           "FileIO", "BytesIO", "StringIO", "BufferedIOBase",
           "BufferedReader", "BufferedWriter", "BufferedRWPair",
           "BufferedRandom", "TextIOBase", "TextIOWrapper",
           "UnsupportedOperation", "SEEK_SET", "SEEK_CUR", "SEEK_END",
           "DEFAULT_BUFFER_SIZE", "text_encoding", "IncrementalNewlineDecoder",
           "Reader", "Writer"]

import _io
import abc as _abc
from _io import (DEFAULT_BUFFER_SIZE, BlockingIOError, UnsupportedOperation,
                 open, open_code, FileIO, BytesIO, StringIO, BufferedReader,
                 BufferedWriter, BufferedRWPair, BufferedRandom,
                 IncrementalNewlineDecoder, text_encoding, TextIOWrapper)

# Values of seek()'s whence argument.
SEEK_SET = 0
SEEK_CUR = 1
SEEK_END = 2


class IOBase(_io._IOBase, metaclass=_abc.ABCMeta):
    pass


class RawIOBase(_io._RawIOBase, IOBase):
    pass


class BufferedIOBase(_io._BufferedIOBase, IOBase):
    pass


class TextIOBase(_io._TextIOBase, IOBase):
    pass


def _adopt(abstract, native, *streams):
    abstract.__doc__ = native.__doc__
    for stream in streams:
        abstract.register(stream)


_adopt(IOBase, _io._IOBase)
_adopt(RawIOBase, _io._RawIOBase, FileIO)
_adopt(BufferedIOBase, _io._BufferedIOBase, BytesIO, BufferedReader,
       BufferedWriter, BufferedRandom, BufferedRWPair)
_adopt(TextIOBase, _io._TextIOBase, StringIO, TextIOWrapper)
del _adopt


def _structural_hook(method):
    # A __subclasshook__ that accepts any class offering `method`; it only
    # judges for the class that declares it, so explicit subclasses of
    # Reader or Writer fall back to the ordinary ABC rules.
    def hook(cls, candidate):
        if hook_attr is not cls.__dict__.get("__subclasshook__"):
            return NotImplemented
        for klass in candidate.__mro__:
            found = klass.__dict__
            if method in found:
                return True if found[method] is not None else NotImplemented
        return NotImplemented
    hook_attr = classmethod(hook)
    return hook_attr


# Subscripting Reader or Writer (Reader[bytes]) gives a generic alias.
_generic = classmethod(type(list[int]))


class Reader(metaclass=_abc.ABCMeta):
    """Structural type of readers: any class with a read() method."""

    __slots__ = ()

    @_abc.abstractmethod
    def read(self, size=..., /):
        """Return data read from the stream: at most size items when size
        is given, else everything up to the end."""
        raise NotImplementedError

    __subclasshook__ = _structural_hook("read")
    __class_getitem__ = _generic


class Writer(metaclass=_abc.ABCMeta):
    """Structural type of writers: any class with a write() method."""

    __slots__ = ()

    @_abc.abstractmethod
    def write(self, data, /):
        """Write data to the stream and return how many items it took."""
        raise NotImplementedError

    __subclasshook__ = _structural_hook("write")
    __class_getitem__ = _generic


del _structural_hook, _generic
