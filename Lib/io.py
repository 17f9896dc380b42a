"""The io module: the stream classes of _io, their abstract base classes,
open() and the seek constants."""

__all__ = ["BlockingIOError", "open", "open_code", "IOBase", "RawIOBase",
           "FileIO", "BytesIO", "StringIO", "BufferedIOBase",
           "BufferedReader", "BufferedWriter", "BufferedRWPair",
           "BufferedRandom", "TextIOBase", "TextIOWrapper",
           "UnsupportedOperation", "SEEK_SET", "SEEK_CUR", "SEEK_END",
           "DEFAULT_BUFFER_SIZE", "text_encoding", "IncrementalNewlineDecoder",
           "Reader", "Writer"]

import _io
from _io import (DEFAULT_BUFFER_SIZE, BlockingIOError, UnsupportedOperation,
                 open, open_code, FileIO, BytesIO, StringIO, BufferedReader,
                 BufferedWriter, BufferedRWPair, BufferedRandom,
                 IncrementalNewlineDecoder, text_encoding, TextIOWrapper)

# Values of seek()'s whence argument.
SEEK_SET = 0
SEEK_CUR = 1
SEEK_END = 2

try:
    import abc as _abc
except ImportError:
    _abc = None


if _abc is not None:
    class IOBase(_io._IOBase, metaclass=_abc.ABCMeta):
        __doc__ = _io._IOBase.__doc__
else:
    class IOBase(_io._IOBase):
        __doc__ = _io._IOBase.__doc__


class RawIOBase(_io._RawIOBase, IOBase):
    __doc__ = _io._RawIOBase.__doc__


class BufferedIOBase(_io._BufferedIOBase, IOBase):
    __doc__ = _io._BufferedIOBase.__doc__


class TextIOBase(_io._TextIOBase, IOBase):
    __doc__ = _io._TextIOBase.__doc__


if _abc is not None:
    RawIOBase.register(FileIO)
    for _klass in (BytesIO, BufferedReader, BufferedWriter, BufferedRandom,
                   BufferedRWPair):
        BufferedIOBase.register(_klass)
    for _klass in (StringIO, TextIOWrapper):
        TextIOBase.register(_klass)
    del _klass

    def _has_methods(C, *methods):
        mro = C.__mro__
        for method in methods:
            for B in mro:
                if method in B.__dict__:
                    if B.__dict__[method] is None:
                        return NotImplemented
                    break
            else:
                return NotImplemented
        return True

    class Reader(metaclass=_abc.ABCMeta):
        """Protocol of simple readers: any class with a read() method."""

        __slots__ = ()

        @_abc.abstractmethod
        def read(self, size=..., /):
            """Read data from the input stream and return it; at most size
            items when size is given."""
            raise NotImplementedError

        @classmethod
        def __subclasshook__(cls, C):
            if cls is Reader:
                return _has_methods(C, "read")
            return NotImplemented

    class Writer(metaclass=_abc.ABCMeta):
        """Protocol of simple writers: any class with a write() method."""

        __slots__ = ()

        @_abc.abstractmethod
        def write(self, data, /):
            """Write data to the output stream and return the number of
            items written."""
            raise NotImplementedError

        @classmethod
        def __subclasshook__(cls, C):
            if cls is Writer:
                return _has_methods(C, "write")
            return NotImplemented
else:
    class Reader:
        """Protocol of simple readers: any class with a read() method."""
        __slots__ = ()

        def read(self, size=..., /):
            raise NotImplementedError

    class Writer:
        """Protocol of simple writers: any class with a write() method."""
        __slots__ = ()

        def write(self, data, /):
            raise NotImplementedError
