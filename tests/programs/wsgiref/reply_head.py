# When a handler can state the body's size as Content-Length, and what a
# repeated start_response() call does before and after the head went out.
import io
import sys
from wsgiref.handlers import BaseCGIHandler
from wsgiref.util import setup_testing_defaults


def serve(app, handler_class=BaseCGIHandler):
    env = {"QUERY_STRING": ""}
    setup_testing_defaults(env)
    out, err = io.BytesIO(), io.StringIO()
    handler = handler_class(io.BytesIO(), out, err, env)
    handler.os_environ = {}
    handler.run(app)
    head, _, body = out.getvalue().partition(b"\r\n\r\n")
    return head.decode("latin-1").split("\r\n"), body, err.getvalue()


class NoLength:
    """One block, but a length that cannot be told."""

    def __iter__(self):
        yield b"abc"

    def __len__(self):
        raise ValueError("unknown")


def gen():
    yield b"abc"


def returning(result, headers=()):
    def app(environ, start_response):
        start_response("200 OK", [("Content-Type", "text/plain")] + list(headers))
        return result
    return app


def write_then_return(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])(b"ab")
    return [b"cd"]


cases = [
    ("list of one", returning([b"abc"])),
    ("tuple of one", returning((b"hello",))),
    ("one empty block", returning([b""])),
    ("empty list", returning([])),
    ("two blocks", returning([b"ab", b"cd"])),
    ("generator", returning(gen())),
    ("length unknown", returning(NoLength())),
    ("own length kept", returning([b"abc"], [("content-length", "3")])),
    ("write() first", write_then_return),
]
for label, app in cases:
    head, body, err = serve(app)
    lengths = [line for line in head if line.lower().startswith("content-length")]
    print(label, lengths, body, repr(err))


# The hooks around the head: cleanup_headers() may add a header, and
# set_content_length() decides the length whenever the application gave none.
class Hooked(BaseCGIHandler):
    def cleanup_headers(self):
        super().cleanup_headers()
        self.headers["X-Cleaned"] = "yes"

    def set_content_length(self):
        self.headers["Content-Length"] = "from hook"


for app in (returning([b"abc"]), returning([b"ab", b"c"])):
    print(serve(app, Hooked)[0])


# start_response() called again with exc_info: before the head went out the
# new status replaces the old; after, the exception given is raised out of
# start_response() and the reply is only cut short.  Without exc_info a
# second call is an error.
def change_before(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    try:
        raise KeyError("before")
    except KeyError:
        start_response("503 Busy", [("Content-Type", "text/plain")], sys.exc_info())
    return [b"busy"]


def change_after(environ, start_response):
    write = start_response("200 OK", [("Content-Type", "text/plain")])
    write(b"half")
    try:
        raise KeyError("after")
    except KeyError:
        try:
            start_response("500 Late", [], sys.exc_info())
        except KeyError as exc:
            print("raised again:", exc, exc.__traceback__ is not None)
            raise
    return [b"never"]


def first_with_exc_info(environ, start_response):
    try:
        raise KeyError("first")
    except KeyError:
        start_response("500 Failed", [("Content-Type", "text/plain")], sys.exc_info())
    return [b"failed"]


def twice(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    start_response("200 OK", [("Content-Type", "text/plain")])
    return [b"x"]


for app in (change_before, change_after, first_with_exc_info, twice):
    head, body, err = serve(app)
    print(app.__name__, head[0], body, err.strip().splitlines()[-1:] if err else [])
