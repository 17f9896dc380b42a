"""The client side of HTTP/1.1 over plain sockets.

An HTTPConnection sends one request at a time (request(), or putrequest(),
putheader() and endheaders() step by step) and getresponse() returns an
HTTPResponse, a readable binary file over the answer's body that undoes
chunked transfer coding and stops at Content-Length.

Headers are kept in an HTTPMessage, an email.message.Message whose values
are stored as they arrived (folded lines joined by a space).
"""

import email.message
import io
import re
import socket
import sys
from collections.abc import Iterable

from http import HTTPStatus

__all__ = ["HTTPResponse", "HTTPConnection", "HTTPMessage", "parse_headers",
           "HTTPException", "NotConnected", "UnknownProtocol",
           "UnknownTransferEncoding", "UnimplementedFileMode",
           "IncompleteRead", "InvalidURL", "ImproperConnectionState",
           "CannotSendRequest", "CannotSendHeader", "ResponseNotReady",
           "BadStatusLine", "LineTooLong", "RemoteDisconnected", "error",
           "responses", "HTTP_PORT", "HTTPS_PORT"]

HTTP_PORT = 80
HTTPS_PORT = 443

# Every status as a module constant (NOT_FOUND, OK, ...) and the reason
# phrases by number.
globals().update(HTTPStatus.__members__)
__all__.extend(HTTPStatus.__members__)
responses = {status.value: status.phrase for status in HTTPStatus}

# Limits on what a peer can make this side read.
_LONGEST_LINE = 65536
_MOST_HEADERS = 100
# A body is read in pieces: the first at most this long, each later one at
# most as long as what has arrived so far.  The memory a read takes then
# follows the bytes the peer really sends, not the length it announces.
_FIRST_PIECE = 65536

# Connection states.
_IDLE = "Idle"
_STARTED = "Request-started"
_SENT = "Request-sent"

# Methods whose requests carry a body, so that an empty one is announced.
_BODY_METHODS = frozenset(("PATCH", "POST", "PUT"))

_header_name_ok = re.compile(rb"[^:\s][^:\r\n]*\Z").match
# A line break inside a value must be followed by a space or tab.
_header_value_bad = re.compile(rb"\n(?![ \t])|\r(?![ \t\n])").search
_url_bad_char = re.compile("[\x00-\x20\x7f]").search
_method_bad_char = re.compile("[\x00-\x1f]").search


# ---- errors ------------------------------------------------------------------

class HTTPException(Exception):
    """Base class of this module's errors."""


error = HTTPException


class NotConnected(HTTPException):
    pass


class InvalidURL(HTTPException):
    pass


class UnknownProtocol(HTTPException):
    def __init__(self, version):
        self.args = (version,)
        self.version = version


class UnknownTransferEncoding(HTTPException):
    pass


class UnimplementedFileMode(HTTPException):
    pass


class IncompleteRead(HTTPException):
    """The body ended early: partial is what was read, expected how many
    more bytes were due (None when unknown)."""

    def __init__(self, partial, expected=None):
        self.args = (partial,)
        self.partial = partial
        self.expected = expected

    def __repr__(self):
        if self.expected is not None:
            return "%s(%i bytes read, %i more expected)" % (
                self.__class__.__name__, len(self.partial), self.expected)
        return "%s(%i bytes read)" % (self.__class__.__name__, len(self.partial))

    __str__ = object.__str__


class ImproperConnectionState(HTTPException):
    pass


class CannotSendRequest(ImproperConnectionState):
    pass


class CannotSendHeader(ImproperConnectionState):
    pass


class ResponseNotReady(ImproperConnectionState):
    pass


class BadStatusLine(HTTPException):
    def __init__(self, line):
        if not line:
            line = repr(line)
        self.args = (line,)
        self.line = line


class LineTooLong(HTTPException):
    def __init__(self, line_type):
        HTTPException.__init__(
            self, "got more than %d bytes when reading %s" % (_LONGEST_LINE, line_type))


class RemoteDisconnected(ConnectionResetError, BadStatusLine):
    def __init__(self, *args, **kwargs):
        BadStatusLine.__init__(self, "")
        ConnectionResetError.__init__(self, *args, **kwargs)


# ---- headers -----------------------------------------------------------------

class HTTPMessage(email.message.Message):
    """The headers of a request or response: an email.message.Message
    (compat32) whose values are kept as they arrived, unfolded."""

    def getallmatchingheaders(self, name):
        """Every "Name: value" line whose name is *name*."""
        key = name.lower()
        return ["%s: %s" % (k, v) for k, v in self._fields if k.lower() == key]


def _read_line(fp, what):
    line = fp.readline(_LONGEST_LINE + 1)
    if len(line) > _LONGEST_LINE:
        raise LineTooLong(what)
    return line


def _header_lines(fp):
    """The raw header lines up to the blank line that ends them."""
    lines = []
    while True:
        line = _read_line(fp, "header line")
        if line in (b"\r\n", b"\n", b""):
            return lines
        lines.append(line)
        if len(lines) > _MOST_HEADERS:
            raise HTTPException("got more than %d headers" % _MOST_HEADERS)


def parse_headers(fp, *, message_class=HTTPMessage):
    """Read header lines from a binary file up to the blank line and return
    them as an HTTPMessage. Folded lines join the header before them."""
    msg = message_class()
    name = None
    value = ""
    for raw in _header_lines(fp):
        line = raw.decode("iso-8859-1").rstrip("\r\n")
        if line[:1] in (" ", "\t") and name is not None:
            value += " " + line.strip()
            continue
        if name is not None:
            msg[name] = value
        name, colon, value = line.partition(":")
        if not colon:
            name = None
            continue
        value = value.strip()
    if name is not None:
        msg[name] = value
    return msg


# ---- responses ---------------------------------------------------------------

class HTTPResponse(io.BufferedIOBase):
    """The response to one request, read from the connection's socket."""

    def __init__(self, sock, debuglevel=0, method=None, url=None):
        self.fp = sock.makefile("rb")
        self.debuglevel = debuglevel
        self._request_method = method
        self.url = url
        self.headers = self.msg = None
        self.version = "UNKNOWN"
        self.status = "UNKNOWN"
        self.reason = "UNKNOWN"
        self.chunked = "UNKNOWN"
        self.length = "UNKNOWN"
        self.will_close = "UNKNOWN"
        # Bytes left in the chunk being read (chunked bodies).
        self._left_in_chunk = None

    def _status_line(self):
        raw = _read_line(self.fp, "status line")
        line = raw.decode("iso-8859-1")
        if not raw:
            raise RemoteDisconnected("Remote end closed connection without response")
        pieces = line.split(None, 2)
        if len(pieces) < 2:
            self._release_fp()
            raise BadStatusLine(line)
        version, code = pieces[0], pieces[1]
        reason = pieces[2] if len(pieces) > 2 else ""
        if not version.startswith("HTTP/"):
            self._release_fp()
            raise BadStatusLine(line)
        if not (len(code) == 3 and code.isdigit() and code.isascii()):
            raise BadStatusLine(line)
        status = int(code)
        if status < 100:
            raise BadStatusLine(line)
        return version, status, reason.strip()

    def begin(self):
        """Read the status line and headers (skipping "100 Continue"
        answers) and work out how the body is delimited."""
        if self.headers is not None:
            return
        while True:
            version, status, reason = self._status_line()
            if status != HTTPStatus.CONTINUE:
                break
            _header_lines(self.fp)
        self.code = self.status = status
        self.reason = reason
        if version in ("HTTP/1.0", "HTTP/0.9"):
            self.version = 10
        elif version.startswith("HTTP/1."):
            self.version = 11
        else:
            raise UnknownProtocol(version)
        self.headers = self.msg = parse_headers(self.fp)

        coding = self.headers.get("transfer-encoding")
        self.chunked = coding is not None and coding.lower() == "chunked"
        self.will_close = self._closes_after()
        self.length = None
        declared = self.headers.get("content-length")
        if declared is not None and not self.chunked:
            try:
                self.length = int(declared)
            except ValueError:
                self.length = None
            else:
                if self.length < 0:
                    self.length = None
        if (status in (HTTPStatus.NO_CONTENT, HTTPStatus.NOT_MODIFIED)
                or 100 <= status < 200 or self._request_method == "HEAD"):
            self.length = 0
        if not self.will_close and not self.chunked and self.length is None:
            # Only the end of the connection can mark the end of the body.
            self.will_close = True

    def _closes_after(self):
        connection = (self.headers.get("connection") or "").lower()
        if connection and "close" in connection:
            return True
        if self.version == 11:
            return False
        if "keep-alive" in connection or self.headers.get("keep-alive"):
            return False
        proxy = (self.headers.get("proxy-connection") or "").lower()
        return "keep-alive" not in proxy

    def _release_fp(self):
        fp, self.fp = self.fp, None
        if fp is not None:
            fp.close()

    def close(self):
        try:
            super().close()
        finally:
            self._release_fp()

    def flush(self):
        # At collection the file under fp may already be finalised.
        if self.fp is not None and not self.fp.closed:
            self.fp.flush()

    def readable(self):
        return True

    def isclosed(self):
        """Whether the body has been read to its end or the response
        closed."""
        return self.fp is None

    def fileno(self):
        return self.fp.fileno()

    def info(self):
        return self.headers

    def geturl(self):
        return self.url

    def getcode(self):
        return self.status

    def getheader(self, name, default=None):
        """The values of a header joined by ", ", or default."""
        if self.headers is None:
            raise ResponseNotReady()
        values = self.headers.get_all(name)
        if not values:
            return default
        return ", ".join(values)

    def getheaders(self):
        if self.headers is None:
            raise ResponseNotReady()
        return list(self.headers.items())

    # -- reading the body --

    def _up_to(self, n):
        # Up to n bytes from the connection, fewer only when it ends first.
        if n <= _FIRST_PIECE:
            return self.fp.read(n)
        pieces = []
        got = 0
        while got < n:
            piece = self.fp.read(min(n - got, max(got, _FIRST_PIECE)))
            if not piece:
                break
            pieces.append(piece)
            got += len(piece)
        return b"".join(pieces)

    def _exact(self, n):
        # n bytes from the connection, or IncompleteRead.
        data = self._up_to(n)
        if len(data) < n:
            raise IncompleteRead(data, n - len(data))
        return data

    def _next_chunk_size(self):
        # The size of the next chunk (0 at the end, trailers consumed).
        if self._left_in_chunk is not None and self._left_in_chunk == 0:
            self._exact(2)  # the CRLF after the previous chunk
        line = _read_line(self.fp, "chunk size")
        size_text = line.split(b";", 1)[0].strip()
        try:
            size = int(size_text, 16)
        except ValueError:
            self._release_fp()
            raise
        if size < 0:
            self._release_fp()
            raise ValueError("negative chunk size")
        if size == 0:
            _header_lines(self.fp)  # trailers, dropped
            self._release_fp()
        self._left_in_chunk = size
        return size

    def _chunked(self, amt):
        # Up to amt bytes (all when None) of a chunked body.
        pieces = []
        try:
            while amt is None or amt > 0:
                if self.fp is None:
                    break
                if not self._left_in_chunk:
                    if self._next_chunk_size() == 0:
                        break
                take = self._left_in_chunk if amt is None else min(amt, self._left_in_chunk)
                pieces.append(self._exact(take))
                self._left_in_chunk -= take
                if amt is not None:
                    amt -= take
        except (IncompleteRead, ValueError):
            raise IncompleteRead(b"".join(pieces)) from None
        return b"".join(pieces)

    def read(self, amt=None):
        """Read up to amt bytes of the body (all of it without amt)."""
        if self.fp is None:
            return b""
        if self._request_method == "HEAD" or self.length == 0:
            self._release_fp()
            return b""
        if self.chunked:
            return self._chunked(amt)
        if amt is not None and amt >= 0:
            if self.length is not None and amt > self.length:
                amt = self.length
            data = self._up_to(amt)
            if not data and amt:
                self._release_fp()
            elif self.length is not None:
                self.length -= len(data)
                if not self.length:
                    self._release_fp()
            return data
        if self.length is None:
            data = self.fp.read()
        else:
            try:
                data = self._exact(self.length)
            except IncompleteRead:
                self._release_fp()
                raise
            self.length = 0
        self._release_fp()
        return data

    def readinto(self, b):
        """Read body bytes into a writable buffer; returns the count."""
        with memoryview(b) as view:
            data = self.read(len(view))
            view[:len(data)] = data
            return len(data)

    def read1(self, n=-1):
        """Read at most n bytes with at most one read on the socket."""
        if self.fp is None or self._request_method == "HEAD":
            return b""
        if n == 0:
            return b""
        if self.chunked:
            if not self._left_in_chunk:
                try:
                    if self._next_chunk_size() == 0:
                        return b""
                except ValueError:
                    raise IncompleteRead(b"") from None
            # Without n, one piece at most: the chunk size is the peer's.
            limit = _FIRST_PIECE if n is None or n < 0 else n
            limit = min(limit, self._left_in_chunk)
            data = self.fp.read1(limit)
            self._left_in_chunk -= len(data)
            if not data:
                raise IncompleteRead(b"")
            return data
        if self.length is not None:
            # Without n, one piece at most: the length left is the peer's.
            if n is None or n < 0:
                n = min(self.length, _FIRST_PIECE)
            elif n > self.length:
                n = self.length
        data = self.fp.read1(n) if n is not None and n >= 0 else self.fp.read1()
        if not data and n:
            self._release_fp()
        elif self.length is not None:
            self.length -= len(data)
            if not self.length:
                self._release_fp()
        return data

    def peek(self, n=-1):
        """Body bytes available without reading past them."""
        if self.fp is None or self._request_method == "HEAD":
            return b""
        if self.chunked:
            if not self._left_in_chunk:
                if self._next_chunk_size() == 0:
                    return b""
            return self.fp.peek(n)[:self._left_in_chunk]
        data = self.fp.peek(n)
        if self.length is not None:
            data = data[:self.length]
        return data

    def readline(self, limit=-1):
        """One line of the body (up to limit bytes)."""
        if self.fp is None or self._request_method == "HEAD":
            return b""
        if self.chunked:
            return super().readline(limit)
        if self.length is not None and (limit < 0 or limit > self.length):
            # A line grows with the bytes that come; the bound only has to
            # fit the reader's size type.
            limit = min(self.length, sys.maxsize)
        line = self.fp.readline(limit)
        if not line and limit:
            self._release_fp()
        elif self.length is not None:
            self.length -= len(line)
            if not self.length:
                self._release_fp()
        return line


# ---- connections -------------------------------------------------------------

def _latin1_body(data, what="body"):
    try:
        return data.encode("iso-8859-1")
    except UnicodeEncodeError as err:
        raise UnicodeEncodeError(
            err.encoding, err.object, err.start, err.end,
            "%s (%.20r) is not valid Latin-1. Use %s.encode('utf-8') "
            "if you want to send it encoded in UTF-8."
            % (what.title(), data[err.start:err.end], what)) from None


def _body_length(body, method):
    """The Content-Length a body implies, or None when it must be sent
    chunked (files and iterables)."""
    if body is None:
        return 0 if method.upper() in _BODY_METHODS else None
    if hasattr(body, "read"):
        return None
    try:
        with memoryview(body) as view:
            return view.nbytes
    except TypeError:
        pass
    if isinstance(body, str):
        return len(body)
    return None


class HTTPConnection:
    """One connection to an HTTP server; opened on the first request."""

    _version_number = 11
    _version_text = "HTTP/1.1"
    response_class = HTTPResponse
    default_port = HTTP_PORT
    auto_open = 1
    debuglevel = 0

    def __init__(self, host, port=None, timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                 source_address=None, blocksize=8192):
        self.timeout = timeout
        self.source_address = source_address
        self.blocksize = blocksize
        self.sock = None
        self._pending = []
        self._response = None
        self._state = _IDLE
        self._request_method = None
        self._via_host = None
        self._via_port = None
        self._via_headers = {}
        self._proxy_answer_headers = None
        self.host, self.port = self._host_and_port(host, port)
        self._refuse_control_chars(self.host)

    def _host_and_port(self, host, port):
        if port is None:
            colon = host.rfind(":")
            bracket = host.rfind("]")
            if colon > bracket:
                digits = host[colon + 1:]
                if digits == "":
                    port = self.default_port
                else:
                    try:
                        port = int(digits)
                    except ValueError:
                        raise InvalidURL("nonnumeric port: '%s'" % digits) from None
                host = host[:colon]
            else:
                port = self.default_port
        if host[:1] == "[" and host[-1:] == "]":
            host = host[1:-1]
        return host, port

    @staticmethod
    def _refuse_control_chars(host):
        found = _url_bad_char(host)
        if found:
            raise InvalidURL(f"URL can't contain control characters. {host!r} "
                             f"(found at least {found.group()!r})")

    def set_debuglevel(self, level):
        self.debuglevel = level

    def set_tunnel(self, host, port=None, headers=None):
        """Connect through the HTTP proxy given to the constructor to host
        (a CONNECT request is sent when connecting)."""
        if self.sock:
            raise RuntimeError("Can't set up tunnel for established connection")
        self._via_host, self._via_port = self._host_and_port(host, port)
        self._via_headers = dict(headers) if headers else {}
        if not any(k.lower() == "host" for k in self._via_headers):
            self._via_headers["Host"] = self._host_header_value(
                self._via_host, self._via_port)

    def _host_header_value(self, host, port):
        try:
            text = host.encode("ascii").decode("ascii")
        except UnicodeEncodeError:
            text = host.encode("idna").decode("ascii")
        if ":" in text:
            text = "[" + text + "]"
        if port == self.default_port:
            return text
        return "%s:%d" % (text, port)

    def get_proxy_response_headers(self):
        return self._proxy_answer_headers

    def _open_tunnel(self):
        host = self._via_host
        if ":" in host:
            host = "[" + host + "]"
        lines = ["CONNECT %s:%d HTTP/1.0" % (host, self._via_port)]
        for name, value in self._via_headers.items():
            lines.append("%s: %s" % (name, value))
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        answer = self.response_class(self.sock, method="CONNECT")
        version, status, reason = answer._status_line()
        self._proxy_answer_headers = parse_headers(answer.fp)
        if status != HTTPStatus.OK:
            self.close()
            raise OSError("Tunnel connection failed: %d %s" % (status, reason.strip()))

    def connect(self):
        """Open the socket to the server (or the proxy)."""
        self.sock = socket.create_connection((self.host, self.port), self.timeout,
                                              self.source_address)
        try:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        if self._via_host:
            self._open_tunnel()

    def close(self):
        """Close the connection; a response being read keeps its data."""
        self._state = _IDLE
        try:
            sock, self.sock = self.sock, None
            if sock:
                sock.close()
        finally:
            response, self._response = self._response, None
            if response:
                response.close()

    def send(self, data):
        """Send bytes, a bytes-like object, a binary file or an iterable of
        bytes-like objects to the server."""
        if self.sock is None:
            if self.auto_open:
                self.connect()
            else:
                raise NotConnected()
        if self.debuglevel > 0:
            print("send:", repr(data))
        if hasattr(data, "read"):
            text_mode = isinstance(data, io.TextIOBase) or "b" not in getattr(data, "mode", "b")
            while True:
                block = data.read(self.blocksize)
                if not block:
                    break
                if text_mode:
                    block = block.encode("iso-8859-1")
                self.sock.sendall(block)
            return
        try:
            self.sock.sendall(data)
        except TypeError:
            if isinstance(data, Iterable):
                for piece in data:
                    self.sock.sendall(piece)
            else:
                raise TypeError("data should be a bytes-like object or an "
                                "iterable, got %r" % type(data)) from None

    def _body_pieces(self, body):
        # A body as a sequence of bytes-like pieces.
        if hasattr(body, "read"):
            text_mode = isinstance(body, io.TextIOBase) or "b" not in getattr(body, "mode", "b")
            while True:
                block = body.read(self.blocksize)
                if not block:
                    return
                yield block.encode("iso-8859-1") if text_mode else block
        if isinstance(body, str):
            yield _latin1_body(body)
            return
        try:
            memoryview(body)
        except TypeError:
            for piece in body:
                yield piece.encode("iso-8859-1") if isinstance(piece, str) else piece
            return
        yield body

    def putrequest(self, method, url, skip_host=False, skip_accept_encoding=False):
        """Start a request: the request line, then Host and
        Accept-Encoding unless skipped."""
        if self._response and self._response.isclosed():
            self._response = None
        if self._state != _IDLE or self._response:
            raise CannotSendRequest(self._state)
        found = _method_bad_char(method)
        if found:
            raise ValueError(f"method can't contain control characters. {method!r} "
                             f"(found at least {found.group()!r})")
        url = url or "/"
        found = _url_bad_char(url)
        if found:
            raise InvalidURL(f"URL can't contain control characters. {url!r} "
                             f"(found at least {found.group()!r})")
        self._request_method = method
        self._state = _STARTED
        self._pending = []
        request = "%s %s %s" % (method, url, self._version_text)
        self._pending.append(request.encode("ascii"))
        if self._version_number != 11:
            return
        if not skip_host:
            netloc = ""
            if url.startswith("http"):
                netloc = url.partition("//")[2].partition("/")[0]
            if netloc:
                try:
                    host_value = netloc.encode("ascii").decode("ascii")
                except UnicodeEncodeError:
                    host_value = netloc.encode("idna").decode("ascii")
                self.putheader("Host", host_value)
            elif self._via_host:
                self.putheader("Host", self._host_header_value(self._via_host, self._via_port))
            else:
                self.putheader("Host", self._host_header_value(self.host, self.port))
        if not skip_accept_encoding:
            self.putheader("Accept-Encoding", "identity")

    def putheader(self, header, *values):
        """Add a header; several values become folded continuation lines."""
        if self._state != _STARTED:
            raise CannotSendHeader()
        name = header.encode("ascii") if hasattr(header, "encode") else bytes(header)
        if not _header_name_ok(name):
            raise ValueError("Invalid header name %r" % (name,))
        parts = []
        for value in values:
            if hasattr(value, "encode"):
                value = value.encode("latin-1")
            elif isinstance(value, int):
                value = str(value).encode("ascii")
            else:
                value = bytes(value)
            if _header_value_bad(value):
                raise ValueError("Invalid header value %r" % (value,))
            parts.append(value)
        self._pending.append(name + b": " + b"\r\n\t".join(parts))

    def endheaders(self, message_body=None, *, encode_chunked=False):
        """Send the request head, then the body when one is given."""
        if self._state != _STARTED:
            raise CannotSendHeader()
        self._state = _SENT
        head = b"\r\n".join(self._pending + [b"", b""])
        self._pending = []
        self.send(head)
        if message_body is None:
            return
        for piece in self._body_pieces(message_body):
            if not encode_chunked:
                self.send(piece)
                continue
            size = memoryview(piece).nbytes
            if not size:
                continue
            self.send(b"%X\r\n" % size + bytes(piece) + b"\r\n")
        if encode_chunked:
            self.send(b"0\r\n\r\n")

    def request(self, method, url, body=None, headers={}, *, encode_chunked=False):
        """Send a whole request: Content-Length or chunked coding is added
        unless the headers say how the body is delimited."""
        names = {name.lower() for name in headers}
        self.putrequest(method, url, skip_host="host" in names,
                        skip_accept_encoding="accept-encoding" in names)
        if "content-length" not in names:
            if "transfer-encoding" not in names:
                encode_chunked = False
                length = _body_length(body, method)
                if length is None:
                    if body is not None:
                        encode_chunked = True
                        self.putheader("Transfer-Encoding", "chunked")
                else:
                    self.putheader("Content-Length", str(length))
        else:
            encode_chunked = False
        for name, value in headers.items():
            self.putheader(name, value)
        if isinstance(body, str):
            body = _latin1_body(body)
        self.endheaders(body, encode_chunked=encode_chunked)

    def getresponse(self):
        """The response to the request sent; the connection stays usable
        for the next request unless the server closes it."""
        if self._response and self._response.isclosed():
            self._response = None
        if self._state != _SENT or self._response:
            raise ResponseNotReady(self._state)
        response = self.response_class(self.sock, self.debuglevel, method=self._request_method)
        try:
            try:
                response.begin()
            except ConnectionError:
                self.close()
                raise
            self._state = _IDLE
            if response.will_close:
                self.close()
            else:
                self._response = response
            return response
        except BaseException:
            response.close()
            raise


try:
    import ssl
except ImportError:
    ssl = None

if ssl is not None:
    class HTTPSConnection(HTTPConnection):
        """An HTTPConnection over TLS. Without a context, one from
        ssl.create_default_context() verifies the server's certificate and
        host name and offers HTTP/1.1 by ALPN."""

        default_port = HTTPS_PORT

        def __init__(self, host, port=None, *, timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                     source_address=None, context=None, blocksize=8192):
            super().__init__(host, port, timeout, source_address, blocksize=blocksize)
            if context is None:
                context = ssl.create_default_context()
                context.set_alpn_protocols(["http/1.1"])
            self._tls_context = context

        def connect(self):
            # Through a tunnel, TLS runs end to end with the target host.
            super().connect()
            name = self._via_host or self.host
            self.sock = self._tls_context.wrap_socket(self.sock, server_hostname=name)

    __all__.append("HTTPSConnection")
