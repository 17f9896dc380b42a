"""Typing protocols and aliases for WSGI servers and applications, for
static checking; nothing here is needed at run time."""

from collections.abc import Callable, Iterable, Iterator
from types import TracebackType
from typing import Any, Protocol

__all__ = ["StartResponse", "WSGIEnvironment", "WSGIApplication",
           "InputStream", "ErrorStream", "FileWrapper"]

# What sys.exc_info() gives, or None (the optional third argument of
# start_response).
_ExcInfoOrNone = (tuple[type[BaseException], BaseException, TracebackType]
                  | tuple[None, None, None] | None)


class StartResponse(Protocol):
    """The start_response() callable a server passes to an application."""

    def __call__(self, status: str, headers: list[tuple[str, str]],
                 exc_info: _ExcInfoOrNone = ..., /) -> Callable[[bytes], object]:
        ...


WSGIEnvironment = dict[str, Any]
WSGIApplication = Callable[[WSGIEnvironment, StartResponse], Iterable[bytes]]


class InputStream(Protocol):
    """The wsgi.input stream."""

    def read(self, size: int = ..., /) -> bytes: ...
    def readline(self, size: int = ..., /) -> bytes: ...
    def readlines(self, hint: int = ..., /) -> list[bytes]: ...
    def __iter__(self) -> Iterator[bytes]: ...


class ErrorStream(Protocol):
    """The wsgi.errors stream."""

    def flush(self) -> object: ...
    def write(self, s: str, /) -> object: ...
    def writelines(self, seq: list[str], /) -> object: ...


class _BlockReader(Protocol):
    def read(self, size: int, /) -> bytes: ...


class FileWrapper(Protocol):
    """The wsgi.file_wrapper callable."""

    def __call__(self, file: _BlockReader, block_size: int = ..., /) -> Iterable[bytes]:
        ...
