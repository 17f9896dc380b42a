"""Base classes that run a WSGI application on behalf of a server: they
build the environ, check and send what start_response() is given, copy the
body out and turn a failing application into an error reply."""

# One handler object serves one request.  run() goes through three stages:
# the environ is built (setup_environ), the application is called, and its
# result is copied out (finish_response).  While the reply is being made,
# the handler holds
#   environ        the request's variables
#   status         the status line start_response() gave, or None
#   headers        a Headers over the list start_response() gave, or None
#   headers_sent   whether status and headers have gone out
#   bytes_sent     body bytes the application has handed over so far
#   result         the application's iterable
# close() puts all of them back to the values in _FRESH_REQUEST, which are
# also the class defaults.  A finished reply ends in close(); when any
# stage fails, run() closes just the result and hands the rest of the state
# to handle_error(), which may still send an error reply.
#
# The head (status and headers) goes out just before the first body bytes,
# or at the end for an empty body; when the size of the whole body is
# certain by then (an empty body, or a result of one block, which
# set_content_length() measures) it is sent as Content-Length.  Output goes through the _write() and _flush() hooks; the
# subclasses below bind them to file objects.  The class attributes a
# subclass may set sit next to the methods that read them.

import os
import sys
import time

from .headers import Headers
from .util import FileWrapper, guess_scheme, is_hop_by_hop

__all__ = ["BaseHandler", "SimpleHandler", "BaseCGIHandler", "CGIHandler",
           "IISCGIHandler", "read_environ"]

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def format_date_time(timestamp):
    """The HTTP date (IMF-fixdate, in GMT) of a POSIX timestamp."""
    t = time.gmtime(timestamp)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        _DAYS[t.tm_wday], t.tm_mday, _MONTHS[t.tm_mon - 1], t.tm_year,
        t.tm_hour, t.tm_min, t.tm_sec)


def read_environ():
    """os.environ as WSGI wants it: every value a str whose code points are
    the bytes of the original value (ISO-8859-1)."""
    fs_encoding = sys.getfilesystemencoding()
    converted = {}
    for name, value in os.environ.items():
        try:
            raw = value.encode(fs_encoding, "surrogateescape")
        except UnicodeEncodeError:
            raw = value.encode("utf-8", "surrogateescape")
        converted[name] = raw.decode("iso-8859-1")
    return converted


def _check_status(status):
    if type(status) is not str:
        raise AssertionError("Status must be of type str")
    if len(status) < 4 or not status[:3].isdigit() or not status[:3].isascii():
        raise AssertionError("Status must be at least 4 characters, "
                             "starting with a three-digit code")
    if status[3] != " ":
        raise AssertionError("Status message must have a space after the code")


class BaseHandler:
    """Runs one application for one request; subclasses say where the
    request comes from and where the reply goes."""

    def run(self, application):
        """Serve the request with application."""
        try:
            try:
                self.setup_environ()
                self.result = application(self.environ, self.start_response)
                self.finish_response()
            except BaseException:
                # The result is of no further use whatever went wrong, so it
                # is closed here; status, headers and environ stay, as
                # handle_error() needs to know how far the reply got.
                _close_iterable(self.result)
                raise
        except ConnectionError:
            # The peer hung up: there is nobody to send an error reply to.
            self.close()
        except BaseException:
            try:
                self.handle_error()
            except BaseException:
                # The error reply failed as well: the handler is answered
                # before that second error goes on to the caller.
                self.close()
                raise

    # ---- the environ

    # The wsgi.* entries of every environ.  wsgi_file_wrapper is offered to
    # the application as wsgi.file_wrapper (None offers nothing), and a
    # result made with it may be sent by sendfile().
    wsgi_version = (1, 0)
    wsgi_run_once = False
    wsgi_multithread = True
    wsgi_multiprocess = True
    wsgi_file_wrapper = FileWrapper

    # The variables every environ starts from: the process environment as
    # it was when this module was imported.
    os_environ = read_environ()

    def setup_environ(self):
        """Build self.environ: os_environ, then the request's CGI variables
        (add_cgi_vars), then the wsgi.* keys."""
        self.environ = dict(self.os_environ)
        self.add_cgi_vars()
        self.environ.update(self._wsgi_keys())
        if self.origin_server and self.server_software:
            self.environ.setdefault("SERVER_SOFTWARE", self.server_software)

    def _wsgi_keys(self):
        keys = {
            "wsgi.version": self.wsgi_version,
            "wsgi.url_scheme": self.get_scheme(),
            "wsgi.input": self.get_stdin(),
            "wsgi.errors": self.get_stderr(),
            "wsgi.multithread": self.wsgi_multithread,
            "wsgi.multiprocess": self.wsgi_multiprocess,
            "wsgi.run_once": self.wsgi_run_once,
        }
        if self.wsgi_file_wrapper is not None:
            keys["wsgi.file_wrapper"] = self.wsgi_file_wrapper
        return keys

    def get_scheme(self):
        """The URL scheme of the request."""
        return guess_scheme(self.environ)

    # ---- what the application calls

    # start_response() keeps the application's header list in an instance
    # of this class, which is what self.headers is.
    headers_class = Headers

    def start_response(self, status, headers, exc_info=None):
        """The start_response callable given to the application."""
        if self.headers is not None:
            # A second call may only replace a reply that has not gone out,
            # and only with the exception that made the application change
            # its mind; once the head is out that exception is raised.
            if exc_info is None:
                raise AssertionError("Headers already set!")
            if self.headers_sent:
                raise exc_info[1].with_traceback(exc_info[2])
        _check_status(status)
        for name, value in headers:
            if type(name) is not str or type(value) is not str:
                raise AssertionError("Header names/values must be of type str")
            if is_hop_by_hop(name):
                raise AssertionError("Hop-by-hop header, '%s: %s', not allowed"
                                     % (name, value))
        self.status = status
        self.headers = self.headers_class(headers)
        return self.write

    def write(self, data):
        """Send a piece of the body (also the write() start_response returns)."""
        if type(data) is not bytes:
            raise AssertionError("write() argument must be a bytes instance")
        if self.status is None:
            raise AssertionError("write() before start_response()")
        # Counted before anything is written: a reply cut off by the client
        # is logged with the size the application gave.
        self.bytes_sent += len(data)
        if not self.headers_sent:
            self._send_head_before(data)
        self._write(data)
        self._flush()

    # ---- copying the result out

    def finish_response(self):
        """Send the application's result, then close the handler."""
        self._send_body()
        self.close()

    def _send_body(self):
        # A file result goes by sendfile() when this class can do that;
        # anything else, or a file sendfile() turned down, is iterated.
        if self.result_is_file() and self.sendfile():
            return
        for piece in self.result:
            self.write(piece)
        self.finish_content()

    def result_is_file(self):
        """Whether the result is a wsgi.file_wrapper object."""
        wrapper = self.wsgi_file_wrapper
        return wrapper is not None and isinstance(self.result, wrapper)

    def sendfile(self):
        """Send a file result by a faster route and return True, or return
        False to have it iterated.  This class has no such route."""
        return False

    def finish_content(self):
        """Make sure the headers went out, also for an empty body."""
        if self.headers_sent:
            return
        # Nothing was written, so the body is empty whatever the result was.
        self.headers.setdefault("Content-Length", "0")
        self.send_headers()

    def close(self):
        """Close the result and forget this request."""
        try:
            _close_iterable(self.result)
        finally:
            for name, value in _FRESH_REQUEST.items():
                setattr(self, name, value)

    # ---- status line and headers

    # An origin server starts the reply with an HTTP status line and adds
    # Date and (when server_software is set) Server headers; a gateway
    # (origin_server False) sends a CGI Status: header and leaves the rest
    # to the web server in front of it.
    origin_server = True
    http_version = "1.0"
    server_software = None

    # The size of the block the head is about to precede, while
    # send_headers() runs on behalf of write(); None at any other time.
    _leading_size = None

    def _send_head_before(self, block):
        self._leading_size = len(block)
        try:
            self.send_headers()
        finally:
            self._leading_size = None

    def _result_is_one_block(self):
        # A result of one block holds the whole body in that block.
        if not hasattr(type(self.result), "__len__"):
            return False
        try:
            return len(self.result) == 1
        except Exception:
            return False        # a length the result cannot tell

    def send_headers(self):
        """Send the status and headers, once.  An HTTP/0.9 client of an
        origin server gets neither."""
        self.cleanup_headers()
        # The reply counts as begun from the first attempt to write its
        # head, even when that write fails.
        try:
            if self._client_reads_head():
                self.send_preamble()
                self._write(bytes(self.headers))
        finally:
            self.headers_sent = True

    def _client_reads_head(self):
        return not self.origin_server or self.client_is_modern()

    def cleanup_headers(self):
        """Last changes to the headers before they are sent; calls
        set_content_length() when no Content-Length is set."""
        if "Content-Length" not in self.headers:
            self.set_content_length()

    def set_content_length(self):
        """Called when the head is about to go out without a Content-Length.
        When the result is a sequence of exactly one block and the head
        precedes that block, the block is the whole body and its size
        becomes the Content-Length."""
        if self._leading_size is not None and self._result_is_one_block():
            self.headers["Content-Length"] = str(self._leading_size)

    def send_preamble(self):
        """The status line and the Date and Server headers (for an origin
        server), or a CGI Status: header."""
        if not self.origin_server:
            self._write(("Status: %s\r\n" % self.status).encode("iso-8859-1"))
            return
        lines = ["HTTP/%s %s\r\n" % (self.http_version, self.status)]
        if "Date" not in self.headers:
            lines.append("Date: %s\r\n" % format_date_time(time.time()))
        if self.server_software and "Server" not in self.headers:
            lines.append("Server: %s\r\n" % self.server_software)
        self._write("".join(lines).encode("iso-8859-1"))

    def client_is_modern(self):
        """False for an HTTP/0.9 request, which gets no status or headers."""
        return self.environ["SERVER_PROTOCOL"].upper() not in _PRE_HEADER_PROTOCOLS

    # ---- errors

    # The reply error_output() gives when the application fails before any
    # of its own reply went out, and how much of the traceback is logged
    # (None: all of it).
    error_status = "500 Internal Server Error"
    error_headers = [("Content-Type", "text/plain")]
    error_body = b"A server error occurred.  Please contact the administrator."
    traceback_limit = None

    def handle_error(self):
        """Log the current exception, and answer with error_output() when
        nothing has been sent yet."""
        self.log_exception(sys.exc_info())
        if self.headers_sent:
            # Part of the reply is out; all that is left is to stop.
            self.close()
            return
        self.result = self.error_output(self.environ, self.start_response)
        self.finish_response()

    def log_exception(self, exc_info):
        """Write the traceback of exc_info to the error stream."""
        import traceback
        stream = self.get_stderr()
        traceback.print_exception(exc_info[0], exc_info[1], exc_info[2],
                                  limit=self.traceback_limit, file=stream)
        stream.flush()

    def error_output(self, environ, start_response):
        """A small WSGI application giving the error reply."""
        headers = list(self.error_headers)
        start_response(self.error_status, headers, sys.exc_info())
        return (self.error_body,)

    # ---- hooks a subclass supplies

    def _write(self, data):
        """Write bytes to the client."""
        raise NotImplementedError

    def _flush(self):
        """Push written bytes on to the client."""
        raise NotImplementedError

    def get_stdin(self):
        """The stream wsgi.input reads the request body from."""
        raise NotImplementedError

    def get_stderr(self):
        """The text stream for wsgi.errors."""
        raise NotImplementedError

    def add_cgi_vars(self):
        """Add the request's CGI variables to self.environ."""
        raise NotImplementedError


class SimpleHandler(BaseHandler):
    """A handler over given streams and CGI variables."""

    def __init__(self, stdin, stdout, stderr, environ,
                 multithread=True, multiprocess=False):
        self.stdin = stdin
        self.stdout = stdout
        self.stderr = stderr
        self._request_vars = environ
        self.wsgi_multithread = multithread
        self.wsgi_multiprocess = multiprocess

    def get_stdin(self):
        return self.stdin

    def get_stderr(self):
        return self.stderr

    def add_cgi_vars(self):
        self.environ.update(self._request_vars)

    def _write(self, data):
        # A raw stream may take only part of the data; keep going until all
        # of it is written.
        count = self.stdout.write(data)
        if count is None or count >= len(data):
            return
        rest = memoryview(data)[count:]
        while rest:
            count = self.stdout.write(rest)
            rest = rest[count:]

    def _flush(self):
        self.stdout.flush()


class BaseCGIHandler(SimpleHandler):
    """A handler speaking through a CGI gateway: it sends a Status: header
    rather than a status line.  Streams and variables are given explicitly."""

    origin_server = False

    def _take_process_environment(self, variables):
        # A CGI program serves a single request: the variables of this
        # process are that request's, so they are read now (not when the
        # module was imported) and make up the whole environ.
        super().__init__(sys.stdin.buffer, sys.stdout.buffer, sys.stderr,
                         {}, multithread=False, multiprocess=True)
        self.os_environ = variables


class CGIHandler(BaseCGIHandler):
    """Serve one request as a CGI program: sys.stdin, sys.stdout and
    sys.stderr, with the variables from the process environment."""

    wsgi_run_once = True

    def __init__(self):
        self._take_process_environment(read_environ())


class IISCGIHandler(BaseCGIHandler):
    """CGIHandler for Microsoft IIS, whose PATH_INFO wrongly starts with
    SCRIPT_NAME; the repeated part is removed."""

    wsgi_run_once = True

    def __init__(self):
        variables = read_environ()
        script = variables.get("SCRIPT_NAME", "")
        path = variables.get("PATH_INFO", "")
        if script and (path == script or path.startswith(script + "/")):
            variables["PATH_INFO"] = path[len(script):]
        self._take_process_environment(variables)


def _close_iterable(iterable):
    closer = getattr(iterable, "close", None)
    if closer is not None:
        closer()


# Protocols whose clients expect the body alone, with no status line.
_PRE_HEADER_PROTOCOLS = frozenset(("HTTP/0.9",))

# What a handler knows about its request before run() and after close().
_FRESH_REQUEST = {"environ": None, "status": None, "headers": None,
                  "headers_sent": False, "bytes_sent": 0, "result": None}
for _name, _value in _FRESH_REQUEST.items():
    setattr(BaseHandler, _name, _value)
del _name, _value
