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
    _require(not missing, "Every environ needs a %r entry; this one has none"
             % (missing or [None])[0])
    _check_cgi_part(environ)
    _check_wsgi_part(environ)
    _check_paths(environ)


def _check_cgi_part(environ):
    # Keys without a dot are CGI variables, whose values are all str;
    # dotted keys belong to wsgi or to server extensions and may hold
    # anything.
    for key, value in environ.items():
        if key in _MISNAMED:
            raise AssertionError("%s belongs in the environ as %s"
                                 % (key, _MISNAMED[key]))
        if "." not in key:
            _require(type(value) is str,
                     "%r is a CGI variable, so its value must be a str, not %s"
                     % (key, type(value).__name__))
    method = environ["REQUEST_METHOD"]
    if method not in _KNOWN_METHODS:
        _doubt("Unknown REQUEST_METHOD: %r" % method)
    if "QUERY_STRING" not in environ:
        _doubt("The environ has no QUERY_STRING; a server should pass it "
               "even for a URL without a query")
    length = environ.get("CONTENT_LENGTH")
    _require(not length or length.isdigit(),
             "CONTENT_LENGTH is not a number: %r" % length)


def _check_wsgi_part(environ):
    version = environ["wsgi.version"]
    _require(type(version) is tuple,
             "wsgi.version is %r; a tuple such as (1, 0) is expected" % (version,))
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
             "SCRIPT_NAME and PATH_INFO are both empty; a request for the "
             "root of the site has the PATH_INFO '/'")
    for key, value in (("SCRIPT_NAME", script), ("PATH_INFO", path)):
        _require(value[:1] in ("", "/"),
                 "%s must be empty or start with '/' (got %r)" % (key, value))
    _require(script != "/", "SCRIPT_NAME is '/'; an application mounted at "
             "the root has an empty SCRIPT_NAME")


# ---- what start_response() is given

# A status line: a code from 100 up, one space, a reason phrase.
_STATUS_LINE = re.compile(r"([1-9][0-9][0-9]) (.*)\Z", re.ASCII | re.DOTALL)
_HEADER_NAME = re.compile(r"[-0-9A-Za-z_!#$%&'*+.^`|~]*[0-9A-Za-z!#$%&'*+.^`|~]\Z")
_CONTROL_CHARS = re.compile(r"[\x00-\x1f\x7f]")


def _status_code(status):
    _require(type(status) is str,
             "The status given to start_response() is %r, not a str" % (status,))
    found = _STATUS_LINE.match(status)
    _require(found is not None,
             "The status %r does not start with a three-digit code from 100 "
             "to 999 and a space" % (status,))
    if not found[2]:
        _doubt("The status %r has no reason phrase" % status)
    return int(found[1])


def _check_headers(headers, code):
    _require(type(headers) is list,
             "start_response() was given the headers as a %s; a list of "
             "(name, value) tuples is expected" % type(headers).__name__)
    typed = False
    for pair in headers:
        _require(type(pair) is tuple and len(pair) == 2,
                 "The header %r is not a (name, value) tuple" % (pair,))
        name, value = pair
        _require(type(name) is str and type(value) is str,
                 "The header %r: its name and value must both be str" % (pair,))
        _require(_HEADER_NAME.match(name) is not None,
                 "The header name %r is not an HTTP token, or it ends in "
                 "'-' or '_'" % name)
        _require(_CONTROL_CHARS.search(value) is None,
                 "Header value %r holds a control character" % value)
        folded = name.lower()
        _require(folded != "status",
                 "The status goes to start_response(), not into a header")
        typed = typed or folded == "content-type"
    if code in (204, 304):
        _require(not typed, "Replies with status %d have no body; drop the "
                 "Content-Type header" % code)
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
        raise AssertionError("The application closed wsgi.input; that stream "
                             "is the server's to close")


class _ErrorsGuard:
    def __init__(self, stream):
        self._stream = stream

    def close(self):
        raise AssertionError("The application closed wsgi.errors; that stream "
                             "is the server's to close")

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
        status, headers, exc_info = (*args, None)[:3]
        _check_headers(headers, _status_code(status))
        _require(exc_info is None or type(exc_info) is tuple,
                 "The third argument of start_response() is %r; it should be "
                 "None or a sys.exc_info() tuple" % (exc_info,))
        self._started = True
        server_write = self._server_start(*args)

        def write(data):
            _require(type(data) is bytes, "write() needs bytes (got %r)" % type(data))
            server_write(data)
        return write

    def take_body(self, body):
        _require(body is not None and body is not False,
                 "The application returned %r instead of an iterable of bytes "
                 "(return [] for an empty body)" % (body,))
        _require(not isinstance(body, (str, bytes)),
                 "The application returned a %s object by itself; put it in a "
                 "list so that the server sends it as one block" % type(body).__name__)
        self._body = body
        self._blocks = iter(body)
        return self

    def __iter__(self):
        return self

    def __next__(self):
        _require(not self._closed,
                 "The server asked for another block after closing the body")
        block = next(self._blocks)
        _require(self._started,
                 "A block of the body came before the application called "
                 "start_response()")
        _require(type(block) is bytes,
                 "The body yielded an object of type %s; its blocks must be bytes" % type(block).__name__)
        return block

    def close(self):
        self._closed = True
        closer = getattr(self._body, "close", None)
        if closer is not None:
            closer()

    def __del__(self):
        # A body that was handed out must be closed by the server.
        _require(self._blocks is None or self._closed,
                 "The server dropped the body without calling its close()")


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
