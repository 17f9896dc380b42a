"""validator(): wrap a WSGI application so that both it and the server
calling it are checked against the WSGI protocol.

A breach of the protocol raises AssertionError; behaviour that is allowed
but doubtful gives a WSGIWarning through the warnings module."""

# The wrapper puts a watching object at every point where the two sides
# meet: the environ is checked on the way in, wsgi.input and wsgi.errors
# are wrapped in _WatchedInput and _WatchedErrors, start_response is
# replaced by a closure that checks its arguments and hands back a
# _WatchedWrite, and the returned iterable is wrapped in _WatchedBody,
# which checks each block and that close() gets called.  The state shared
# by the closure and the body wrapper is one small _Exchange record.

import re
import sys
import warnings

__all__ = ["validator"]


class WSGIWarning(Warning):
    """Raised for WSGI usage that is doubtful but not forbidden."""


def _require(condition, message):
    if not condition:
        raise AssertionError(message)


def _doubt(message):
    warnings.warn(message, WSGIWarning, stacklevel=4)


_KNOWN_METHODS = frozenset(
    ("GET", "HEAD", "POST", "OPTIONS", "PATCH", "PUT", "DELETE", "TRACE", "CONNECT"))
_NEEDED_KEYS = ("REQUEST_METHOD", "SERVER_NAME", "SERVER_PORT", "wsgi.version",
                "wsgi.input", "wsgi.errors", "wsgi.multithread",
                "wsgi.multiprocess", "wsgi.run_once")
_HEADER_NAME = re.compile(r"[-0-9A-Za-z_!#$%&'*+.^`|~]+\Z")
_CONTROL_CHARS = re.compile(r"[\x00-\x1f\x7f]")


def _check_environ(environ):
    _require(type(environ) is dict,
             "The environ must be a dict (got %r)" % type(environ))
    for key in _NEEDED_KEYS:
        _require(key in environ, "The environ lacks the required key %r" % key)
    for key in ("HTTP_CONTENT_TYPE", "HTTP_CONTENT_LENGTH"):
        _require(key not in environ,
                 "The environ must not hold %s; it is %s there"
                 % (key, key[5:]))
    if "QUERY_STRING" not in environ:
        _doubt("QUERY_STRING is not in the environ; applications expect it, "
               "even when it is empty")
    for key, value in environ.items():
        if "." in key:
            continue             # extension keys may hold anything
        _require(type(value) is str,
                 "The environ value of %r must be a str (got %r)" % (key, type(value)))
    _require(type(environ["wsgi.version"]) is tuple,
             "wsgi.version must be a tuple (got %r)" % (environ["wsgi.version"],))
    _require(environ.get("wsgi.url_scheme") in ("http", "https"),
             "wsgi.url_scheme must be 'http' or 'https' (got %r)"
             % environ.get("wsgi.url_scheme"))
    for stream, methods in (("wsgi.input", ("read", "readline", "readlines", "__iter__")),
                            ("wsgi.errors", ("write", "writelines", "flush"))):
        for name in methods:
            _require(hasattr(environ[stream], name),
                     "%s has no %s() method" % (stream, name))
    if environ["REQUEST_METHOD"] not in _KNOWN_METHODS:
        _doubt("Unknown REQUEST_METHOD: %r" % environ["REQUEST_METHOD"])
    for key in ("SCRIPT_NAME", "PATH_INFO"):
        value = environ.get(key)
        _require(not value or value.startswith("/"),
                 "%s must be empty or start with '/' (got %r)" % (key, value))
    _require(environ.get("SCRIPT_NAME") != "/",
             "SCRIPT_NAME must not be '/'; it is empty for the root")
    length = environ.get("CONTENT_LENGTH")
    if length:
        _require(length.isdigit(), "CONTENT_LENGTH is not a number: %r" % length)
    _require(environ.get("SCRIPT_NAME") or environ.get("PATH_INFO"),
             "One of SCRIPT_NAME and PATH_INFO must be set (PATH_INFO "
             "should be at least '/' when SCRIPT_NAME is empty)")


def _check_status(status):
    _require(type(status) is str, "Status must be a str (got %r)" % (status,))
    code = status.split(None, 1)[0] if status.strip() else ""
    _require(len(code) == 3 and code.isdigit() and code.isascii(),
             "Status must start with a three-digit code (got %r)" % status)
    _require(int(code) >= 100, "Status code below 100: %r" % status)
    _require(len(status) > 3 and status[3] == " ",
             "Status code must be followed by a space (got %r)" % status)
    if len(status) < 5:
        _doubt("The status %r has no reason phrase" % status)
    return int(code)


def _check_headers(headers):
    _require(type(headers) is list, "Headers must be a list (got %r)" % type(headers))
    for pair in headers:
        _require(type(pair) is tuple and len(pair) == 2,
                 "Each header must be a (name, value) tuple (got %r)" % (pair,))
        name, value = pair
        _require(type(name) is str and type(value) is str,
                 "Header names and values must be str (got %r)" % (pair,))
        _require(name.lower() != "status",
                 "The status goes to start_response(), not into a header")
        _require(_HEADER_NAME.match(name) is not None,
                 "Bad header name %r" % name)
        _require(name[-1] not in "-_",
                 "Header names must not end in '-' or '_' (got %r)" % name)
        _require(_CONTROL_CHARS.search(value) is None,
                 "Header value %r holds a control character" % value)


def _check_content_type(code, headers):
    has_type = any(name.lower() == "content-type" for name, _ in headers)
    if code in (204, 304):
        _require(not has_type,
                 "A %d reply must not have a Content-Type header" % code)
    else:
        _require(has_type, "No Content-Type header found in headers (%r)" % headers)


class _Exchange:
    """What the start_response closure and the body wrapper both see."""

    def __init__(self):
        self.started = False     # start_response() has been called
        self.finished = False    # the body wrapper was closed


class _WatchedInput:
    def __init__(self, stream):
        self._stream = stream

    def read(self, *args):
        _require(len(args) <= 1, "wsgi.input.read() takes at most one argument")
        data = self._stream.read(*args)
        _require(type(data) is bytes, "wsgi.input.read() gave %r, not bytes" % type(data))
        return data

    def readline(self, *args):
        _require(len(args) <= 1, "wsgi.input.readline() takes at most one argument")
        data = self._stream.readline(*args)
        _require(type(data) is bytes,
                 "wsgi.input.readline() gave %r, not bytes" % type(data))
        return data

    def readlines(self, *args):
        _require(len(args) <= 1, "wsgi.input.readlines() takes at most one argument")
        lines = self._stream.readlines(*args)
        _require(type(lines) is list, "wsgi.input.readlines() must give a list")
        for line in lines:
            _require(type(line) is bytes, "wsgi.input.readlines() gave a non-bytes line")
        return lines

    def __iter__(self):
        while True:
            line = self.readline()
            if not line:
                return
            yield line

    def close(self):
        raise AssertionError("wsgi.input.close() must not be called")


class _WatchedErrors:
    def __init__(self, stream):
        self._stream = stream

    def write(self, text):
        _require(type(text) is str, "wsgi.errors.write() needs a str (got %r)" % type(text))
        self._stream.write(text)

    def flush(self):
        self._stream.flush()

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def close(self):
        raise AssertionError("wsgi.errors.close() must not be called")


class _WatchedWrite:
    def __init__(self, write):
        self._write = write

    def __call__(self, data):
        _require(type(data) is bytes, "write() needs bytes (got %r)" % type(data))
        self._write(data)


class _WatchedBody:
    def __init__(self, body, exchange):
        self._blocks = iter(body)
        self._body = body
        self._exchange = exchange

    def __iter__(self):
        return self

    def __next__(self):
        _require(not self._exchange.finished, "The body was iterated after close()")
        block = next(self._blocks)
        _require(type(block) is bytes,
                 "The body gave %r, not bytes" % type(block))
        _require(self._exchange.started,
                 "The body gave a block before start_response() was called")
        return block

    def close(self):
        self._exchange.finished = True
        closer = getattr(self._body, "close", None)
        if closer is not None:
            closer()

    def __del__(self):
        if not self._exchange.finished:
            raise AssertionError("The body iterable was never closed")


def validator(application):
    """Return a WSGI application that runs application and checks that both
    it and its server follow the protocol."""

    def checked_application(*args, **kwargs):
        _require(len(args) == 2, "Two arguments required")
        _require(not kwargs, "No keyword arguments allowed")
        environ, start_response = args
        _check_environ(environ)
        environ["wsgi.input"] = _WatchedInput(environ["wsgi.input"])
        environ["wsgi.errors"] = _WatchedErrors(environ["wsgi.errors"])
        exchange = _Exchange()

        def checked_start_response(*args, **kwargs):
            _require(len(args) in (2, 3), "start_response() takes 2 or 3 arguments "
                     "(got %d)" % len(args))
            _require(not kwargs, "start_response() takes no keyword arguments")
            status, headers = args[:2]
            exc_info = args[2] if len(args) == 3 else None
            code = _check_status(status)
            _check_headers(headers)
            _check_content_type(code, headers)
            _require(exc_info is None or type(exc_info) is tuple,
                     "exc_info must be None or a tuple (got %r)" % (exc_info,))
            exchange.started = True
            return _WatchedWrite(start_response(*args))

        body = application(environ, checked_start_response)
        _require(body is not None and body is not False,
                 "The application must return an iterable, if only an empty list")
        _require(not isinstance(body, (str, bytes)),
                 "The application returned %s; it must return an iterable of "
                 "bytes, such as a list holding one bytes block" % type(body).__name__)
        return _WatchedBody(body, exchange)

    return checked_application
