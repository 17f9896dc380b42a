"""Typing protocols and aliases for WSGI servers and applications, for
static checking; nothing here is needed at run time."""

import typing
from collections import abc

__all__ = ["WSGIEnvironment", "InputStream", "ErrorStream", "StartResponse",
           "FileWrapper", "WSGIApplication"]

# The request's variables: CGI names map to str, wsgi.* names to anything.
WSGIEnvironment = dict[str, typing.Any]


class InputStream(typing.Protocol):
    """The wsgi.input stream, read for the request body."""

    def __iter__(self) -> abc.Iterator[bytes]: ...
    def read(self, size: int = ..., /) -> bytes: ...
    def readline(self, size: int = ..., /) -> bytes: ...
    def readlines(self, hint: int = ..., /) -> list[bytes]: ...


class ErrorStream(typing.Protocol):
    """The wsgi.errors stream, a text stream for the server's log."""

    def write(self, text: str, /) -> typing.Any: ...
    def writelines(self, lines: list[str], /) -> typing.Any: ...
    def flush(self) -> typing.Any: ...


class StartResponse(typing.Protocol):
    """The start_response() callable a server passes to an application;
    the optional third argument is a sys.exc_info() triple."""

    def __call__(self, status: str, headers: list[tuple[str, str]],
                 exc_info: typing.Optional[tuple] = ..., /
                 ) -> abc.Callable[[bytes], typing.Any]: ...


class FileWrapper(typing.Protocol):
    """The wsgi.file_wrapper callable: it turns a file into an iterable of
    blocks.  Any object will do as the file so long as its read(n) returns
    up to n bytes, and b"" at the end."""

    def __call__(self, file: typing.Any, block_size: int = ..., /
                 ) -> abc.Iterable[bytes]: ...


WSGIApplication = abc.Callable[[WSGIEnvironment, StartResponse], abc.Iterable[bytes]]
