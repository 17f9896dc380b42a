# wsgiref.handlers over in-memory streams, and wsgiref.validate.validator.
import io
import sys
import warnings
from wsgiref.handlers import BaseCGIHandler, BaseHandler, SimpleHandler
from wsgiref.util import setup_testing_defaults
from wsgiref.validate import validator


def run(handler_class, app, environ=None, **options):
    env = {"SERVER_PROTOCOL": "HTTP/1.0"} if environ is None else environ
    env.setdefault("QUERY_STRING", "")
    setup_testing_defaults(env)
    out, err = io.BytesIO(), io.StringIO()
    handler = handler_class(io.BytesIO(b"body in"), out, err, env, **options)
    handler.os_environ = {}
    handler.run(app)
    return out.getvalue(), err.getvalue()


def hello(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    return [b"hello ", environ["wsgi.input"].read()]


class FixedDate(SimpleHandler):
    server_software = "TestServer/1"

    def send_preamble(self):
        self.headers.setdefault("Date", "Thu, 01 Jan 1970 00:00:00 GMT")
        super().send_preamble()


print(run(FixedDate, hello)[0])
print(run(BaseCGIHandler, hello)[0])
print(run(FixedDate, hello, {"SERVER_PROTOCOL": "HTTP/0.9"})[0])


def single(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    return [b"exactly one"]


print(run(BaseCGIHandler, single)[0])

# The environ a handler builds.
seen = {}


def record(environ, start_response):
    seen.update(environ)
    start_response("200 OK", [])
    return []


run(SimpleHandler, record, {"HTTPS": "on", "CUSTOM": "x"}, multithread=False,
    multiprocess=True)
print(seen["wsgi.url_scheme"], seen["wsgi.multithread"], seen["wsgi.multiprocess"],
      seen["wsgi.run_once"], seen["wsgi.version"], seen["CUSTOM"],
      seen["wsgi.file_wrapper"].__name__)

# Errors: before anything is sent the error reply goes out; the traceback
# goes to wsgi.errors (the handler's stderr).


def broken(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    raise KeyError("missing")


out, err = run(BaseCGIHandler, broken)
print(out)
print(err.splitlines()[0], err.splitlines()[-1])


def broken_late(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    yield b"partial"
    raise KeyError("late")


out, err = run(BaseCGIHandler, broken_late)
print(out, err.splitlines()[-1])

# start_response misuse, each reported as AssertionError and answered with 500.
misuses = [
    ("status not str", lambda sr: sr(b"200 OK", [])),
    ("short status", lambda sr: sr("200", [])),
    ("no space", lambda sr: sr("200-OK", [])),
    ("hop-by-hop", lambda sr: sr("200 OK", [("Connection", "close")])),
    ("twice", lambda sr: (sr("200 OK", []), sr("200 OK", []))),
    ("write str", lambda sr: sr("200 OK", [])("text")),
]
for label, misuse in misuses:
    def bad_app(environ, start_response, misuse=misuse):
        misuse(start_response)
        return []
    out, err = run(BaseCGIHandler, bad_app)
    print(label, out.split(b"\r\n")[0], err.strip().splitlines()[-1])

# A handler with the hooks left out.
try:
    BaseHandler().run(hello)
except NotImplementedError:
    print("NotImplementedError")

# validator: a good application passes and its body is closed.
closed = []


class Body:
    def __iter__(self):
        yield b"fine"

    def close(self):
        closed.append(True)


def good(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    return Body()


print(run(BaseCGIHandler, validator(good))[0], closed)


def bad_status(environ, start_response):
    start_response("200OK", [("Content-Type", "text/plain")])
    return [b""]


def no_content_type(environ, start_response):
    start_response("200 OK", [])
    return [b""]


def str_body(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    return [b"ok", "not bytes"]


def returns_bytes(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    return b"whole"


def closes_input(environ, start_response):
    environ["wsgi.input"].close()


def writes_bytes_to_errors(environ, start_response):
    environ["wsgi.errors"].write(b"oops")


def typed_204(environ, start_response):
    start_response("204 No Content", [("Content-Type", "text/plain")])
    return []


def status_header(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain"), ("Status", "200")])
    return []


def list_header(environ, start_response):
    start_response("200 OK", [["Content-Type", "text/plain"]])
    return []


def body_before_start(environ, start_response):
    yield b"early"


for app in (bad_status, no_content_type, str_body, returns_bytes, closes_input,
            writes_bytes_to_errors, typed_204, status_header, list_header,
            body_before_start):
    out, err = run(BaseCGIHandler, validator(app))
    print(app.__name__, out.split(b"\r\n")[0], err.strip().splitlines()[-1].split(":")[0])

# The environ itself is checked before the application runs.
checked = validator(hello)
bad_environs = [
    ("not a dict", []),
    ("no REQUEST_METHOD", {"SERVER_NAME": "x"}),
]
base = {}
setup_testing_defaults(base)
base["QUERY_STRING"] = ""
for key, value in (("HTTP_CONTENT_TYPE", "text/plain"), ("wsgi.url_scheme", "ftp"),
                   ("PATH_INFO", "relative"), ("SERVER_PORT", 80)):
    bad_environs.append((key, dict(base, **{key: value})))
for label, env in bad_environs:
    try:
        checked(env, lambda *a: None)
    except AssertionError:
        print("AssertionError", label)
for args in ((base,), (base, None, None)):
    try:
        checked(*args)
    except AssertionError:
        print("AssertionError", len(args), "arguments")

# Doubtful but allowed: a warning.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    env = dict(base, REQUEST_METHOD="BREW")
    del env["QUERY_STRING"]
    body = validator(hello)(env, lambda status, headers, exc_info=None: None)
    print(list(body))
    body.close()
print(sorted({w.category.__name__ for w in caught}), len(caught))

# CGIHandler and IISCGIHandler read the process environment and the
# standard streams.
import os
from wsgiref.handlers import CGIHandler, IISCGIHandler


def cgi_run(handler_class, app, variables, body=b""):
    saved = sys.stdin, sys.stdout, dict(os.environ)
    sys.stdin = io.TextIOWrapper(io.BytesIO(body))
    sys.stdout = io.TextIOWrapper(io.BytesIO())
    os.environ.update(variables)
    try:
        handler_class().run(app)
        sys.stdout.flush()
        return sys.stdout.buffer.getvalue()
    finally:
        sys.stdin, sys.stdout = saved[0], saved[1]
        os.environ.clear()
        os.environ.update(saved[2])


def cgi_app(environ, start_response):
    start_response("200 OK", [("Content-Type", "text/plain")])
    size = int(environ.get("CONTENT_LENGTH") or 0)
    return [("%s %s %s %s %s|" % (environ["REQUEST_METHOD"], environ["SCRIPT_NAME"],
                                  environ["PATH_INFO"], environ["wsgi.run_once"],
                                  environ["wsgi.multiprocess"])).encode(),
            environ["wsgi.input"].read(size)]


cgi_vars = {"REQUEST_METHOD": "POST", "SERVER_NAME": "h", "SERVER_PORT": "80",
            "SERVER_PROTOCOL": "HTTP/1.1", "SCRIPT_NAME": "/cgi/app",
            "PATH_INFO": "/cgi/app/rest", "CONTENT_LENGTH": "5"}
print(cgi_run(CGIHandler, cgi_app, cgi_vars, b"hello"))
print(cgi_run(IISCGIHandler, cgi_app, cgi_vars, b"12345"))
