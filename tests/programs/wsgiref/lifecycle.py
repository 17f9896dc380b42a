# What a handler does with its state and the application's result when a
# request ends well, when the client goes away, and when even the error
# reply fails; and validator cases around start_response.
import io
import warnings
from wsgiref.handlers import SimpleHandler
from wsgiref.util import setup_testing_defaults
from wsgiref.validate import validator


class Body:
    """A result that counts its close() calls and can fail while iterated."""

    def __init__(self, blocks, fail=None):
        self.blocks, self.fail, self.closes = blocks, fail, 0

    def __iter__(self):
        yield from self.blocks
        if self.fail is not None:
            raise self.fail

    def close(self):
        self.closes += 1


def make(stdout, environ=None):
    env = dict(environ or {}, QUERY_STRING="")
    setup_testing_defaults(env)
    err = io.StringIO()
    handler = SimpleHandler(io.BytesIO(), stdout, err, env)
    handler.os_environ = {}
    return handler, err


def state(handler):
    return (handler.status, handler.headers, handler.environ, handler.result,
            handler.headers_sent, handler.bytes_sent)


def app_for(body, status="200 OK"):
    def app(environ, start_response):
        start_response(status, [("Content-Type", "text/plain")])
        return body
    return app


# A fresh handler and a finished one look alike.
handler, err = make(io.BytesIO())
print("fresh", state(handler))
body = Body([b"ab", b"cd"])
handler.run(app_for(body))
print("done", state(handler), body.closes, repr(err.getvalue()))

# The client hangs up: no error reply, nothing logged, the result closed.
for error in (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
    class Gone(io.BytesIO):
        def write(self, data, error=error):
            raise error("gone")
    handler, err = make(Gone())
    body = Body([b"x"])
    handler.run(app_for(body))
    print(error.__name__, state(handler), body.closes >= 1, repr(err.getvalue()))

# The result fails before anything is sent and the error reply fails too:
# run() raises the second error and the handler is left closed.
class NoErrorPage(SimpleHandler):
    def error_output(self, environ, start_response):
        raise RuntimeError("no error page")


env = {"QUERY_STRING": ""}
setup_testing_defaults(env)
handler = NoErrorPage(io.BytesIO(), io.BytesIO(), io.StringIO(), env)
handler.os_environ = {}
body = Body([], fail=ValueError("bad body"))
try:
    handler.run(app_for(body))
except RuntimeError as exc:
    print("raised", exc, state(handler), body.closes >= 1)

# validator: start_response may be called from inside a generator body;
# the status must have a code from 100 up and header names must not end
# in "-" or "_"; a missing reason phrase only warns.


def lazy(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    yield b"lazy"


out = io.BytesIO()
handler, err = make(out)
handler.run(validator(lazy))
print(out.getvalue().endswith(b"\r\n\r\nlazy"), repr(err.getvalue()))

for status, headers in (("099 Low", [("Content-Type", "text/plain")]),
                        ("200 OK", [("Content-Type", "text/plain"), ("X-Bad-", "v")]),
                        ("200 OK", [("Content-Type", "text/plain"), ("X_Bad_", "v")])):
    out = io.BytesIO()
    handler, err = make(out)
    handler.run(validator(app_for([b""], status) if len(headers) == 1 else
                          (lambda e, sr, h=headers: (sr("200 OK", h), [b""])[1])))
    print(status, headers[-1][0], out.getvalue().split(b"\r\n")[0],
          err.getvalue().splitlines()[-1].split(":")[0])

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    out = io.BytesIO()
    handler, err = make(out)
    handler.run(validator(app_for([b"x"], "200 ")))
print([w.category.__name__ for w in caught], out.getvalue().split(b"\r\n")[0])

# Sending fails after the headers went out: by the time handle_error() runs
# the result is already closed, while status and headers_sent still say how
# far the reply got; afterwards the handler is fresh again.
class Watching(SimpleHandler):
    origin_server = False

    def handle_error(self):
        print("handle_error sees", self.status, self.headers_sent,
              self.result.closes)
        super().handle_error()


out = io.BytesIO()
handler = Watching(io.BytesIO(), out, io.StringIO(), dict(env))
handler.os_environ = {}
body = Body([b"part"], fail=ValueError("half way"))
handler.run(app_for(body))
print(out.getvalue(), state(handler))

# A wsgi.file_wrapper result goes to sendfile(); a true answer means the
# file was sent and the blocks are not iterated, a false one falls back to
# iterating.  With wsgi_file_wrapper None the environ offers no wrapper.
from wsgiref.util import FileWrapper


class FileSender(SimpleHandler):
    origin_server = False
    accept = True

    def sendfile(self):
        if not self.accept:
            return False
        self.write(b"[sent] " + self.result.filelike.read())
        return True


def file_app(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    wrap = environ.get("wsgi.file_wrapper")
    source = io.BytesIO(b"abcdefghij")
    files.append(source)
    return wrap(source, 4) if wrap else [source.read()]


for accept, wrapper in ((True, FileWrapper), (False, FileWrapper), (True, None)):
    files = []
    out = io.BytesIO()
    handler = FileSender(io.BytesIO(), out, io.StringIO(), dict(env))
    handler.os_environ = {}
    handler.accept = accept
    handler.wsgi_file_wrapper = wrapper
    handler.run(file_app)
    print(accept, wrapper is not None, out.getvalue(), files[0].closed)

# An application that changes its mind before any output passes its
# exc_info triple to start_response() a second time; through validator the
# new status replaces the first one.
import sys


def recovering(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    try:
        raise ValueError("changed my mind")
    except ValueError:
        start_response("500 Oops", [("Content-Type", "text/plain")],
                       sys.exc_info())
    return [b"sorry"]


out = io.BytesIO()
handler, err = make(out)
handler.run(validator(recovering))
print(out.getvalue().split(b"\r\n")[0], out.getvalue().endswith(b"\r\n\r\nsorry"),
      repr(err.getvalue()))
