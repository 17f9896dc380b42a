"""validator(): wrap a WSGI application so that both it and the server
calling it are checked against the WSGI protocol.

A breach of the protocol raises AssertionError; behaviour that is allowed
but doubtful gives a WSGIWarning through the warnings module."""

# The validator puts a watching object at every point where the two sides
# meet.  Each call of the checked application makes one _Request: it checks
# the environ on the way in and swaps wsgi.input and wsgi.errors for
# _InputGuard and _ErrorsGuard; its bound start_response() is what the
# application gets, and checks the status and headers before handing back
# a checking write(); and it is itself the iterable returned to the server,
# checking each block, that start_response() came first and that close()
# gets called.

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


# ---- the environ

_KNOWN_METHODS = frozenset(("CONNECT", "DELETE", "GET", "HEAD", "OPTIONS",
                            "PATCH", "POST", "PUT", "TRACE"))
_NEEDED_KEYS = ("REQUEST_METHOD", "SERVER_NAME", "SERVER_PORT", "wsgi.version",
                "wsgi.input", "wsgi.errors", "wsgi.multithread",
                "wsgi.multiprocess", "wsgi.run_once")
# Header variables a server must pass under their CGI names instead.
_MISNAMED = {"HTTP_CONTENT_TYPE": "CONTENT_TYPE",
             "HTTP_CONTENT_LENGTH": "CONTENT_LENGTH"}
_STREAM_METHODS = {"wsgi.input": ("read", "readline", "readlines", "__iter__"),
                   "wsgi.errors": ("write", "writelines", "flush")}


def _check_environ(environ):
    _require(type(environ) is dict,
             "The environ must be a dict (got %r)" % type(environ))
    missing = [key for key in _NEEDED_KEYS if key not in environ]
    _require(not missing, "The environ lacks the required key %r" % (missing or [None])[0])
    _check_cgi_part(environ)
    _check_wsgi_part(environ)
    _check_paths(environ)


def _check_cgi_part(environ):
    # Keys without a dot are CGI variables, whose values are all str;
    # dotted keys belong to wsgi or to server extensions and may hold
    # anything.
    for key, value in environ.items():
        if key in _MISNAMED:
            raise AssertionError("The environ must not hold %s; it is %s there"
                                 % (key, _MISNAMED[key]))
        if "." not in key:
            _require(type(value) is str,
                     "The environ value of %r must be a str (got %r)" % (key, type(value)))
    method = environ["REQUEST_METHOD"]
    if method not in _KNOWN_METHODS:
        _doubt("Unknown REQUEST_METHOD: %r" % method)
    if "QUERY_STRING" not in environ:
        _doubt("QUERY_STRING is not in the environ; applications expect it, "
               "even when it is empty")
    length = environ.get("CONTENT_LENGTH")
    _require(not length or length.isdigit(),
             "CONTENT_LENGTH is not a number: %r" % length)


def _check_wsgi_part(environ):
    version = environ["wsgi.version"]
    _require(type(version) is tuple,
             "wsgi.version must be a tuple (got %r)" % (version,))
    scheme = environ.get("wsgi.url_scheme")
    _require(scheme in ("http", "https"),
             "wsgi.url_scheme must be 'http' or 'https' (got %r)" % scheme)
    for key, names in _STREAM_METHODS.items():
        lacking = [name for name in names if not hasattr(environ[key], name)]
        _require(not lacking, "%s has no %s() method" % (key, (lacking or [""])[0]))


def _check_paths(environ):
    script = environ.get("SCRIPT_NAME") or ""
    path = environ.get("PATH_INFO") or ""
    _require(script or path,
             "One of SCRIPT_NAME and PATH_INFO must be set (PATH_INFO "
             "should be at least '/' when SCRIPT_NAME is empty)")
    for key, value in (("SCRIPT_NAME", script), ("PATH_INFO", path)):
        _require(value[:1] in ("", "/"),
                 "%s must be empty or start with '/' (got %r)" % (key, value))
    _require(script != "/", "SCRIPT_NAME must not be '/'; it is empty for the root")


# ---- what start_response() is given

# A status line: a code from 100 up, one space, a reason phrase.
_STATUS_LINE = re.compile(r"([1-9][0-9][0-9]) (.*)\Z", re.ASCII | re.DOTALL)
_HEADER_NAME = re.compile(r"[-0-9A-Za-z_!#$%&'*+.^`|~]*[0-9A-Za-z!#$%&'*+.^`|~]\Z")
_CONTROL_CHARS = re.compile(r"[\x00-\x1f\x7f]")


def _status_code(status):
    _require(type(status) is str, "Status must be a str (got %r)" % (status,))
    found = _STATUS_LINE.match(status)
    _require(found is not None,
             "Status must be a code of three digits from 100 up and a space, "
             "then the reason phrase (got %r)" % (status,))
    if not found[2]:
        _doubt("The status %r has no reason phrase" % status)
    return int(found[1])


def _check_headers(headers, code):
    _require(type(headers) is list, "Headers must be a list (got %r)" % type(headers))
    typed = False
    for pair in headers:
        _require(type(pair) is tuple and len(pair) == 2,
                 "Each header must be a (name, value) tuple (got %r)" % (pair,))
        name, value = pair
        _require(type(name) is str and type(value) is str,
                 "Header names and values must be str (got %r)" % (pair,))
        _require(_HEADER_NAME.match(name) is not None,
                 "Bad header name %r (header names must not end in "
                 "'-' or '_')" % name)
        _require(_CONTROL_CHARS.search(value) is None,
                 "Header value %r holds a control character" % value)
        folded = name.lower()
        _require(folded != "status",
                 "The status goes to start_response(), not into a header")
        typed = typed or folded == "content-type"
    if code in (204, 304):
        _require(not typed, "A %d reply must not have a Content-Type header" % code)
    else:
        _require(typed, "No Content-Type header found in headers (%r)" % headers)


# ---- the streams

class _InputGuard:
    def __init__(self, stream):
        self._stream = stream

    def _call(self, method, args):
        _require(len(args) <= 1,
                 "wsgi.input.%s() takes at most one argument" % method)
        return getattr(self._stream, method)(*args)

    def read(self, *args):
        data = self._call("read", args)
        _require(type(data) is bytes, "wsgi.input.read() gave %r, not bytes" % type(data))
        return data

    def readline(self, *args):
        data = self._call("readline", args)
        _require(type(data) is bytes,
                 "wsgi.input.readline() gave %r, not bytes" % type(data))
        return data

    def readlines(self, *args):
        lines = self._call("readlines", args)
        _require(type(lines) is list, "wsgi.input.readlines() must give a list")
        _require(all(type(line) is bytes for line in lines),
                 "wsgi.input.readlines() gave a non-bytes line")
        return lines

    def __iter__(self):
        return iter(self.readline, b"")

    def close(self):
        raise AssertionError("wsgi.input.close() must not be called")


class _ErrorsGuard:
    def __init__(self, stream):
        self._stream = stream

    def close(self):
        raise AssertionError("wsgi.errors.close() must not be called")

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def write(self, text):
        _require(type(text) is str, "wsgi.errors.write() needs a str (got %r)" % type(text))
        self._stream.write(text)

    def flush(self):
        self._stream.flush()


# ---- one request

class _Request:
    """One call of the checked application; also the body iterable the
    server receives."""

    def __init__(self, environ, server_start):
        environ["wsgi.input"] = _InputGuard(environ["wsgi.input"])
        environ["wsgi.errors"] = _ErrorsGuard(environ["wsgi.errors"])
        self._server_start = server_start
        self._started = False
        self._closed = False
        self._body = None
        self._blocks = None

    def start_response(self, *args, **kwargs):
        _require(not kwargs, "start_response() takes no keyword arguments")
        _require(2 <= len(args) <= 3, "start_response() takes 2 or 3 arguments "
                 "(got %d)" % len(args))
        status, headers, *rest = args
        _check_headers(headers, _status_code(status))
        _require(not rest or rest[0] is None or type(rest[0]) is tuple,
                 "exc_info must be None or a tuple (got %r)" % (rest or [None])[0])
        self._started = True
        server_write = self._server_start(*args)

        def write(data):
            _require(type(data) is bytes, "write() needs bytes (got %r)" % type(data))
            server_write(data)
        return write

    def take_body(self, body):
        _require(body is not None and body is not False,
                 "The application must return an iterable, if only an empty list")
        _require(not isinstance(body, (str, bytes)),
                 "The application returned %s; it must return an iterable of "
                 "bytes, such as a list holding one bytes block" % type(body).__name__)
        self._body = body
        self._blocks = iter(body)
        return self

    def __iter__(self):
        return self

    def __next__(self):
        _require(not self._closed, "The body was iterated after close()")
        block = next(self._blocks)
        _require(self._started,
                 "The body gave a block before start_response() was called")
        _require(type(block) is bytes, "The body gave %r, not bytes" % type(block))
        return block

    def close(self):
        self._closed = True
        closer = getattr(self._body, "close", None)
        if closer is not None:
            closer()

    def __del__(self):
        # A body that was handed out must be closed by the server.
        _require(self._blocks is None or self._closed,
                 "The body iterable was never closed")


def validator(application):
    """Return a WSGI application that runs application and checks that both
    it and its server follow the protocol."""

    def checked_application(*args, **kwargs):
        _require(len(args) == 2, "Two arguments required")
        _require(not kwargs, "No keyword arguments allowed")
        environ, server_start = args
        _check_environ(environ)
        request = _Request(environ, server_start)
        return request.take_body(application(environ, request.start_response))

    return checked_application
