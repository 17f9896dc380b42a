"""HTTP/1.1 client side: connections that send requests, and the
responses read back from them.

HTTPConnection (and HTTPSConnection, when the ssl module is present)
writes requests; HTTPResponse is the file-like reply whose body is read
by read(), readinto(), read1(), peek() and readline().
"""

# Layout
# ------
# Constants and exceptions come first, then the header block reader
# (parse_headers and HTTPMessage), then the response, then the connection.
#
# Response.  After begin() has read the status line and the header block,
# the response owns exactly one body object, chosen by the framing the
# headers declare:
#     _EmptyBody    no body at all (HEAD, 1xx, 204, 304, a CONNECT that
#                   succeeded, Content-Length: 0)
#     _SizedBody    Content-Length bytes
#     _ChunkedBody  the chunked transfer coding
#     _EofBody      everything up to the end of the stream
# Each body object reads from the response's buffered socket file and
# offers the same calls: whole(), upto(n), into(view), quick(n),
# glance(n), line(limit), plus `done` (the end of the body has been met)
# and `remaining` (bytes still owed, when the framing tells).  The
# response only routes its I/O methods to the body, and lets go of the
# file the moment the body is done or fails, so that a finished response
# reports isclosed() and its connection may carry the next request.  No
# body object ever asks for more than _PIECE bytes from the file at once:
# a length announced by the server is a promise, not an allocation size.
#
# Connection.  Where a request/response exchange stands is kept in three
# fields: `_draft` is the list of head lines of the request being written
# (None when no request is open; `_draft_method` is its method), `_owed` the method of the request whose
# reply has not been taken yet (None when nothing is owed), and `_current`
# the last response handed out while its body may still be unread on the
# socket.  Request lines and header fields are checked before anything is
# written; the head goes out in one send, with a bytes body when it can.
# A request made while there is no socket opens one; a request after a
# response whose body failed or came short (it then reports will_close)
# drops the old socket first, as the stream is no longer in step.

import email.message
import io
import sys
import socket
from http import HTTPStatus

__all__ = ["HTTPResponse", "HTTPConnection",
           "HTTPException", "NotConnected", "UnknownProtocol",
           "UnknownTransferEncoding", "UnimplementedFileMode",
           "IncompleteRead", "InvalidURL", "ImproperConnectionState",
           "CannotSendRequest", "CannotSendHeader", "ResponseNotReady",
           "BadStatusLine", "LineTooLong", "RemoteDisconnected", "error",
           "responses"]

HTTP_PORT = 80
HTTPS_PORT = 443

# The status constants (OK, NOT_FOUND, ...) and their phrases.
for _name, _status in HTTPStatus.__members__.items():
    globals()[_name] = _status
del _name, _status
responses = {status.value: status.phrase for status in HTTPStatus}

# Limits on what a peer may make the client read: the longest line of a
# head (status line, header field, chunk size) and the number of header
# fields.  Some programs raise these two by assigning to them, so they are
# read afresh at every use.
_MAXLINE = 65536
_MAXHEADERS = 100

# The most bytes asked of the socket file in one call.
_PIECE = 1 << 18

# Request methods whose request has a body by their nature: without one,
# they still announce Content-Length: 0.
_METHODS_WITH_BODY = frozenset(("PATCH", "POST", "PUT"))

# Characters a header field name may hold (an RFC 9110 token).
_TOKEN_BYTES = frozenset(b"!#$%&'*+-.^_`|~0123456789"
                         b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
_HEX_BYTES = frozenset(b"0123456789abcdefABCDEF")


# ---- exceptions --------------------------------------------------------------

class HTTPException(Exception):
    """Base class of this module's errors."""


error = HTTPException


# Reading a reply's head.

class BadStatusLine(HTTPException):
    def __init__(self, line):
        super().__init__(line)
        self.line = line


class RemoteDisconnected(ConnectionResetError, BadStatusLine):
    """The server closed the connection where a status line was due."""

    def __init__(self, *args, **kwargs):
        ConnectionResetError.__init__(self, *args, **kwargs)
        self.line = ""


class UnknownProtocol(HTTPException):
    def __init__(self, version):
        super().__init__(version)
        self.version = version


class LineTooLong(HTTPException):
    def __init__(self, what):
        super().__init__("got more than %d bytes when reading %s" % (_MAXLINE, what))


# Reading a body.

class IncompleteRead(HTTPException):
    """The body ended before it was whole: `partial` holds what was read,
    `expected` how many more bytes were announced (or None)."""

    def __init__(self, partial, expected=None):
        super().__init__(partial)
        self.partial = partial
        self.expected = expected

    def __repr__(self):
        more = "" if self.expected is None else ", %i more expected" % self.expected
        return "%s(%i bytes read%s)" % (type(self).__name__, len(self.partial), more)

    def __str__(self):
        return repr(self)


class UnknownTransferEncoding(HTTPException):
    pass


# Calls out of order on a connection.

class ImproperConnectionState(HTTPException):
    pass


class CannotSendRequest(ImproperConnectionState):
    pass


class CannotSendHeader(ImproperConnectionState):
    pass


class ResponseNotReady(ImproperConnectionState):
    pass


# Setting a connection up.

class InvalidURL(HTTPException):
    pass


class NotConnected(HTTPException):
    pass


class UnimplementedFileMode(HTTPException):
    pass


# ---- the header block --------------------------------------------------------

class HTTPMessage(email.message.Message):
    """The header fields of a request or a response."""

    def getallmatchingheaders(self, name):
        """Every field called name (in any case), as 'Name: value' lines."""
        wanted = name.lower()
        return ["%s: %s" % (key, value) for key, value in self.items()
                if key.lower() == wanted]


def _bounded_line(fp, what):
    line = fp.readline(_MAXLINE + 1)
    if len(line) > _MAXLINE:
        raise LineTooLong(what)
    return line


def _head_lines(fp):
    # The raw lines of a header block, up to (and consuming) the empty
    # line that ends it, or the end of the stream.
    lines = []
    while True:
        line = _bounded_line(fp, "header line")
        if line in (b"\r\n", b"\n", b""):
            return lines
        lines.append(line)
        if len(lines) > _MAXHEADERS:
            raise HTTPException("got more than %d headers" % _MAXHEADERS)


def parse_headers(fp, _class=HTTPMessage):
    """Read a header block from the binary file fp, up to the empty line
    that ends it, and return it as an HTTPMessage (or _class instance).

    Folded lines are joined with one space; a line without a colon is
    skipped."""
    fields = []
    for raw in _head_lines(fp):
        text = raw.decode("iso-8859-1").rstrip("\r\n")
        if text[:1] in (" ", "\t"):
            if fields:
                name, value = fields[-1]
                fields[-1] = (name, (value + " " + text.strip(" \t")).strip(" \t"))
            continue
        name, colon, value = text.partition(":")
        name = name.rstrip(" \t")
        if colon and name:
            fields.append((name, value.strip(" \t")))
    message = _class()
    for name, value in fields:
        message[name] = value
    return message


# ---- response bodies ---------------------------------------------------------

def _gather(fp, count):
    """Read count bytes from fp in bounded pieces; return (bytes, short)
    where short is true when the stream ended first."""
    if count <= _PIECE:
        data = fp.read(count)
        return data, len(data) < count
    pieces = []
    while count > 0:
        piece = fp.read(min(count, _PIECE))
        if not piece:
            return b"".join(pieces), True
        pieces.append(piece)
        count -= len(piece)
    return b"".join(pieces), False


class _EmptyBody:
    done = True
    remaining = 0

    def whole(self):
        return b""

    def upto(self, n):
        return b""

    def into(self, view):
        return 0

    quick = glance = line = upto


class _SizedBody:
    """Content-Length framing: `remaining` counts down to zero."""

    def __init__(self, fp, length):
        self.fp = fp
        self.remaining = length
        self.done = length == 0

    def _took(self, count, wanted):
        self.remaining -= count
        if self.remaining == 0 or (count == 0 and wanted > 0):
            self.done = True

    def whole(self):
        data, short = _gather(self.fp, self.remaining)
        owed = self.remaining - len(data)
        self.remaining, self.done = owed, True
        if short:
            raise IncompleteRead(data, owed)
        return data

    def upto(self, n):
        wanted = min(n, self.remaining)
        data, short = _gather(self.fp, wanted)
        self._took(len(data), wanted)
        if short:
            self.done = True
        return data

    def into(self, view):
        wanted = min(len(view), self.remaining)
        count = self.fp.readinto(view[:wanted]) if wanted else 0
        self._took(count, wanted)
        return count

    def quick(self, n):
        wanted = self.remaining if n < 0 else min(n, self.remaining)
        data = self.fp.read1(min(wanted, _PIECE)) if wanted else b""
        self._took(len(data), wanted)
        return data

    def glance(self, n):
        return self.fp.peek(n)[:self.remaining] if self.remaining else b""

    def line(self, limit):
        cap = self.remaining if limit < 0 else min(limit, self.remaining)
        data = self.fp.readline(min(cap, sys.maxsize)) if cap else b""
        self._took(len(data), cap)
        return data


class _EofBody:
    """No framing: the body is whatever comes until the stream ends."""

    remaining = None

    def __init__(self, fp):
        self.fp = fp
        self.done = False

    def _took(self, data, wanted):
        if wanted and not data:
            self.done = True
        return data

    def whole(self):
        self.done = True
        return self.fp.read()

    def upto(self, n):
        data, short = _gather(self.fp, n)
        if short:
            self.done = True
        return data

    def into(self, view):
        count = self.fp.readinto(view)
        if count == 0 and len(view):
            self.done = True
        return count

    def quick(self, n):
        wanted = _PIECE if n < 0 else min(n, _PIECE)
        return self._took(self.fp.read1(wanted) if wanted else b"", wanted)

    def glance(self, n):
        return self.fp.peek(n)

    def line(self, limit):
        return self._took(self.fp.readline(limit), limit)


class _ChunkedBody:
    """The chunked transfer coding.  `left` is what remains of the chunk
    being read, None between chunks (the next size line is due)."""

    remaining = None

    def __init__(self, fp):
        self.fp = fp
        self.left = None
        self.done = False

    def _fail(self, pieces):
        self.done = True
        raise IncompleteRead(b"".join(pieces))

    def _enter(self, pieces):
        # Make sure a chunk with data is under way; False at the body's
        # end.  pieces is what the caller has gathered, for the error.
        if self.done:
            return False
        if self.left is not None:
            return True
        size_line = self.fp.readline(_MAXLINE + 1)
        if len(size_line) > _MAXLINE:
            self.done = True
            raise LineTooLong("chunk size")
        digits = size_line.split(b";", 1)[0].strip()
        try:
            size = int(digits, 16)
        except ValueError:
            size = -1
        if size < 0 or not set(digits) <= _HEX_BYTES:
            self._fail(pieces)
        if size == 0:
            self._skip_trailer()
            return False
        self.left = size
        return True

    def _skip_trailer(self):
        # Trailer fields are read and dropped, up to the empty line.
        self.done = True
        while _bounded_line(self.fp, "trailer line") not in (b"\r\n", b"\n", b""):
            pass

    def _advance(self, count, pieces):
        # count bytes of the current chunk were consumed; at its end,
        # its closing line break follows.
        self.left -= count
        if self.left == 0:
            self.left = None
            ending = self.fp.read(1)
            if ending == b"\r":
                ending = self.fp.read(1)
            if ending != b"\n":
                self._fail(pieces)

    def _collect(self, limit):
        # Whole chunks (limit None) or up to limit bytes.  A chunk cut
        # short by the end of the stream counts for nothing in the
        # IncompleteRead it raises.
        pieces = []
        got = 0
        while (limit is None or got < limit) and self._enter(pieces):
            want = self.left if limit is None else min(self.left, limit - got)
            data, short = _gather(self.fp, want)
            if short:
                self._fail(pieces)
            pieces.append(data)
            got += want
            self._advance(want, pieces)
        return b"".join(pieces)

    def whole(self):
        return self._collect(None)

    def upto(self, n):
        return self._collect(n)

    def into(self, view):
        data = self._collect(len(view))
        view[:len(data)] = data
        return len(data)

    def quick(self, n):
        if n == 0 or not self._enter([]):
            return b""
        wanted = self.left if n < 0 else min(n, self.left)
        data = self.fp.read1(min(wanted, _PIECE))
        if not data:
            self._fail([])
        self._advance(len(data), [data])
        return data

    def glance(self, n):
        if not self._enter([]):
            return b""
        return self.fp.peek(n)[:self.left]

    def line(self, limit):
        pieces = []
        got = 0
        while (limit < 0 or got < limit) and self._enter(pieces):
            cap = self.left if limit < 0 else min(self.left, limit - got)
            data = self.fp.readline(min(cap, sys.maxsize))
            if not data:
                self._fail(pieces)
            pieces.append(data)
            got += len(data)
            self._advance(len(data), pieces)
            if data.endswith(b"\n"):
                break
        return b"".join(pieces)


# ---- the response ------------------------------------------------------------

def _read_status(raw):
    """(version number, status code, reason) from a status line."""
    if not raw:
        raise RemoteDisconnected("Remote end closed connection without response")
    line = raw.decode("iso-8859-1")
    protocol, _, rest = line.rstrip("\r\n").partition(" ")
    code, _, reason = rest.partition(" ")
    if not protocol.startswith("HTTP/") or len(code) != 3 \
            or not (code.isascii() and code.isdigit()):
        raise BadStatusLine(line)
    if protocol == "HTTP/1.0":
        number = 10
    elif protocol.startswith("HTTP/1."):
        number = 11
    else:
        raise UnknownProtocol(protocol)
    return number, int(code), reason.strip()


class HTTPResponse(io.BufferedIOBase):
    """The reply to one request, read from sock.  begin() reads the status
    line and headers; the body is then read like a binary file."""

    def __init__(self, sock, debuglevel=0, method=None, url=None):
        self.fp = sock.makefile("rb")
        self.debuglevel = debuglevel
        self._method = method
        self.url = url
        self.headers = self.msg = None
        self.version = self.status = self.reason = None
        self.will_close = None
        self._body = None

    # -- the head

    def begin(self):
        """Read the status line and the header fields."""
        if self.headers is not None:
            return
        while True:
            raw = _bounded_line(self.fp, "status line")
            if self.debuglevel > 0:
                print("reply:", repr(raw.decode("iso-8859-1")))
            version, status, reason = _read_status(raw)
            if status != HTTPStatus.CONTINUE:
                break
            _head_lines(self.fp)          # an interim reply: its fields go
        self.version, self.status, self.reason = version, status, reason
        self.headers = self.msg = parse_headers(self.fp)
        if self.debuglevel > 0:
            for name, value in self.headers.items():
                print("header:", name + ":", value)
        self._body = self._framing()
        tokens = {word.strip().lower()
                  for value in self.headers.get_all("connection", ())
                  for word in value.split(",")}
        if "close" in tokens or isinstance(self._body, _EofBody):
            self.will_close = True
        else:
            self.will_close = version == 10 and "keep-alive" not in tokens
        if self._body.done:
            self._let_go()

    def _framing(self):
        method = (self._method or "").upper()
        status = self.status
        if (method == "HEAD" or status < 200 or status in (204, 304)
                or (method == "CONNECT" and 200 <= status < 300)):
            return _EmptyBody()
        # A transfer coding overrides any Content-Length; one that does not
        # end in chunked leaves only the end of the stream to go by.
        coding = self.headers.get("transfer-encoding")
        if coding is not None:
            if coding.rsplit(",", 1)[-1].strip().lower() == "chunked":
                return _ChunkedBody(self.fp)
            return _EofBody(self.fp)
        lengths = {value.strip() for value in self.headers.get_all("content-length", ())}
        if len(lengths) == 1:
            length = lengths.pop()
            if length.isascii() and length.isdigit():
                return _SizedBody(self.fp, int(length)) if int(length) else _EmptyBody()
        return _EofBody(self.fp)

    @property
    def length(self):
        """Body bytes still to come when the headers tell (None when not)."""
        return None if self._body is None else self._body.remaining

    @property
    def chunked(self):
        return isinstance(self._body, _ChunkedBody)

    @property
    def chunk_left(self):
        return self._body.left if isinstance(self._body, _ChunkedBody) else None

    @property
    def code(self):
        return self.status

    # -- the body

    def _let_go(self):
        fp, self.fp = self.fp, None
        if fp is not None:
            fp.close()

    def _use_body(self, call, *args):
        # Run one body read; the file goes as soon as the body is over,
        # or as soon as reading it failed.  A body that failed, or ended
        # before its announced length, leaves the stream unusable, and
        # will_close tells the connection so.
        if self._body is None:
            raise ResponseNotReady("the response head has not been read")
        try:
            result = call(*args)
        except BaseException:
            self.will_close = True
            self._let_go()
            raise
        if self._body.done:
            if self._body.remaining:
                self.will_close = True
            self._let_go()
        return result

    def read(self, amt=None):
        """Read the body, or at most amt bytes of it."""
        if self.fp is None:
            return b""
        if amt is None or amt < 0:
            return self._use_body(self._body.whole)
        return self._use_body(self._body.upto, amt)

    def readinto(self, b):
        if self.fp is None:
            return 0
        with memoryview(b) as view, view.cast("B") as flat:
            return self._use_body(self._body.into, flat)

    def read1(self, n=-1):
        if self.fp is None:
            return b""
        return self._use_body(self._body.quick, -1 if n is None else n)

    def peek(self, n=-1):
        if self.fp is None:
            return b""
        return self._use_body(self._body.glance, n)

    def readline(self, limit=-1):
        if self.fp is None:
            return b""
        return self._use_body(self._body.line, -1 if limit is None else limit)

    # -- file behaviour

    def readable(self):
        return True

    def close(self):
        try:
            super().close()
        finally:
            self._let_go()

    def isclosed(self):
        """True once the body has been read to its end or the response
        closed."""
        return self.fp is None

    def fileno(self):
        if self.fp is None:
            raise ValueError("the response has no open file")
        return self.fp.fileno()

    # -- headers and the urllib-style helpers

    def getheader(self, name, default=None):
        """The value of the field name, several joined with ', '."""
        if self.headers is None:
            raise ResponseNotReady("the response head has not been read")
        found = self.headers.get_all(name)
        if found:
            return ", ".join(found)
        if isinstance(default, str) or not hasattr(default, "__iter__"):
            return default
        return ", ".join(default)

    def getheaders(self):
        """The header fields as a list of (name, value) pairs."""
        if self.headers is None:
            raise ResponseNotReady("the response head has not been read")
        return list(self.headers.items())

    def info(self):
        return self.headers

    def geturl(self):
        return self.url

    def getcode(self):
        return self.status

    # Kept for code that reads a chunked body itself through fp.
    def _safe_read(self, amt):
        data, short = _gather(self.fp, amt)
        if short:
            raise IncompleteRead(data, amt - len(data))
        return data


# ---- the connection ----------------------------------------------------------

def _first_control(text):
    for char in text:
        if char <= " " or char == "\x7f":
            return char
    return None


def _split_address(text, port, default_port):
    """(host, port) from 'host', 'host:port', '[v6]' or '[v6]:port'."""
    if port is None:
        port = default_port
        if text.startswith("["):
            inner, bracket, rest = text[1:].partition("]")
            if bracket:
                text, tail = inner, rest
                if tail.startswith(":"):
                    port = _port_number(tail[1:], default_port)
        elif text.count(":") == 1:
            text, _, tail = text.partition(":")
            port = _port_number(tail, default_port)
    elif text.startswith("[") and text.endswith("]"):
        text = text[1:-1]
    return text, port


def _port_number(digits, default_port):
    if not digits:
        return default_port
    if not (digits.isascii() and digits.isdigit()):
        raise InvalidURL("nonnumeric port: '%s'" % digits)
    return int(digits)


def _wire_host(host, port, default_port):
    # A host as a Host field or CONNECT target writes it: IPv6 in
    # brackets, the port left out when it is the default (default_port
    # None keeps it always), names beyond ASCII in IDNA form.
    try:
        host.encode("ascii")
    except UnicodeEncodeError:
        host = host.encode("idna").decode("ascii")
    if ":" in host:
        host = "[%s]" % host
    return host if port == default_port else "%s:%d" % (host, port)


def _field_bytes(value):
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, int):
        return str(value).encode("ascii")
    return bytes(value)


def _bad_value(value):
    # NUL, or a line break that does not start a folded continuation.
    if b"\0" in value:
        return True
    at = 0
    while True:
        cr, lf = value.find(b"\r", at), value.find(b"\n", at)
        if cr < 0 and lf < 0:
            return False
        if cr >= 0 and (lf < 0 or cr < lf):
            if value[cr + 1:cr + 2] != b"\n":
                return True
            lf = cr + 1
        if value[lf + 1:lf + 2] not in (b" ", b"\t"):
            return True
        at = lf + 1


def _body_from_text(text):
    try:
        return text.encode("iso-8859-1")
    except UnicodeEncodeError as err:
        raise UnicodeEncodeError(
            err.encoding, err.object, err.start, err.end,
            "Body (%r) is not valid Latin-1. Use body.encode('utf-8') "
            "if you want to send it encoded in UTF-8." % err.object[err.start:err.end]) from None


_CHUNKED_FIELD = ("Transfer-Encoding", "chunked")


def _framing_field(method, body):
    # The header field that tells the server where the body ends, or
    # None when no body is sent: a length when one is known up front,
    # chunked coding for a file or an iterable.
    if body is None:
        return ("Content-Length", "0") if method.upper() in _METHODS_WITH_BODY else None
    if hasattr(body, "read"):
        return _CHUNKED_FIELD
    try:
        with memoryview(body) as view:
            return ("Content-Length", str(view.nbytes))
    except TypeError:
        return _CHUNKED_FIELD


class HTTPConnection:
    """One connection to an HTTP server, carrying one request at a time."""

    default_port = HTTP_PORT
    response_class = HTTPResponse
    debuglevel = 0
    # The protocol named in request lines.
    _http_vsn_str = "HTTP/1.1"

    def __init__(self, host, port=None, timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                 source_address=None, blocksize=8192):
        self.timeout = timeout
        self.source_address = source_address
        self.blocksize = blocksize
        self.sock = None
        self._draft = None
        self._draft_method = None
        self._owed = None
        self._current = None
        self._tunnel_host = self._tunnel_port = None
        self._tunnel_headers = {}
        self._proxy_reply = None
        self.host, self.port = _split_address(host, port, self.default_port)
        found = _first_control(self.host)
        if found is not None:
            raise InvalidURL("URL can't contain control characters. %r (found at least %r)"
                             % (self.host, found))

    def set_debuglevel(self, level):
        self.debuglevel = level

    def set_tunnel(self, host, port=None, headers=None):
        """Reach host:port through this connection's server used as a
        proxy, by a CONNECT request sent when the connection opens."""
        if self.sock is not None:
            raise RuntimeError("cannot set up a tunnel on a connection that is already open")
        self._tunnel_host, self._tunnel_port = _split_address(host, port, self.default_port)
        self._tunnel_headers = dict(headers) if headers else {}

    def get_proxy_response_headers(self):
        """The header fields of the proxy's reply to CONNECT, or None."""
        return self._proxy_reply

    # -- opening and closing

    def connect(self):
        """Open the socket to the server (and the tunnel, if one is set)."""
        sys.audit("http.client.connect", self, self.host, self.port)
        self.sock = socket.create_connection((self.host, self.port), self.timeout,
                                             self.source_address)
        try:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        if self._tunnel_host:
            self._tunnel()

    def _tunnel(self):
        # CONNECT names the far end in authority form; HTTP/1.1 wants a
        # Host field too, written here unless the caller gave one.
        target = _wire_host(self._tunnel_host, self._tunnel_port, None)
        lines = ["CONNECT %s %s" % (target, self._http_vsn_str)]
        if not any(name.lower() == "host" for name in self._tunnel_headers):
            lines.append("Host: %s" % target)
        lines += ["%s: %s" % field for field in self._tunnel_headers.items()]
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        reply = HTTPResponse(self.sock, self.debuglevel, method="CONNECT")
        try:
            reply.begin()
        except BaseException:
            reply.close()
            self.close()
            raise
        self._proxy_reply = reply.headers
        if not 200 <= reply.status < 300:
            reply.close()
            self.close()
            raise OSError("Tunnel connection failed: %d %s" % (reply.status, reply.reason))
        reply.close()

    def close(self):
        """Close the socket, and any response still reading from it."""
        sock, self.sock = self.sock, None
        current, self._current = self._current, None
        self._draft = self._owed = None
        try:
            if sock is not None:
                sock.close()
        finally:
            if current is not None:
                current.close()

    # -- writing a request

    def _where(self):
        # Says where the exchange stands, for ImproperConnectionState.
        if self._draft is not None:
            return "a request is being written and has not been sent"
        if self._owed is not None:
            return "the reply to the request sent has not been taken"
        if self._current is not None and not self._current.isclosed():
            return "the previous response has not been read to its end"
        return "no request has been sent"

    def send(self, data):
        """Send data to the server: bytes, a readable file or an iterable
        of bytes."""
        if self.sock is None:
            self.connect()
        if self.debuglevel > 0:
            print("send:", repr(data))
        for piece in self._byte_runs(data):
            sys.audit("http.client.send", self, piece)
            self.sock.sendall(piece)

    def _byte_runs(self, data):
        # data as the byte strings to write, encoding text as Latin-1.
        if isinstance(data, (bytes, bytearray, memoryview)):
            yield data
            return
        if hasattr(data, "read"):
            while piece := data.read(self.blocksize):
                yield piece.encode("iso-8859-1") if isinstance(piece, str) else piece
            return
        if isinstance(data, str):
            yield data.encode("iso-8859-1")
            return
        try:
            memoryview(data).release()
        except TypeError:
            pass
        else:
            yield data
            return
        try:
            items = iter(data)
        except TypeError:
            raise TypeError("cannot send a %s: give bytes, a readable file or an "
                            "iterable of bytes" % type(data).__name__) from None
        for piece in items:
            yield piece.encode("iso-8859-1") if isinstance(piece, str) else piece

    def putrequest(self, method, url, skip_host=False, skip_accept_encoding=False):
        """Begin a request: the request line, then Host and
        Accept-Encoding unless skipped."""
        if self._current is not None and self._current.isclosed():
            if self._current.will_close:
                self.close()        # the next send opens a new socket
            self._current = None
        if self._draft is not None or self._owed is not None:
            raise CannotSendRequest(self._where())
        found = _first_control(method)
        if found is not None:
            raise ValueError("method can't contain control characters. %r (found at least %r)"
                             % (method, found))
        url = url or "/"
        found = _first_control(url)
        if found is not None:
            raise InvalidURL("URL can't contain control characters. %r (found at least %r)"
                             % (url, found))
        line = "%s %s %s" % (method, url, self._http_vsn_str)
        self._draft = [line.encode("ascii")]
        self._draft_method = method
        if not skip_host:
            self.putheader("Host", self._host_field(url))
        if not skip_accept_encoding:
            self.putheader("Accept-Encoding", "identity")

    def _host_field(self, url):
        # An absolute URL names its own server; otherwise the server is
        # the tunnel's far end or this connection's.
        scheme, sep, rest = url.partition("://")
        if sep and scheme.isalpha():
            authority = rest
            for stop in "/?#":
                authority = authority.partition(stop)[0]
            if authority:
                try:
                    authority.encode("ascii")
                except UnicodeEncodeError:
                    authority = authority.encode("idna").decode("ascii")
                return authority
        if self._tunnel_host:
            return _wire_host(self._tunnel_host, self._tunnel_port, self.default_port)
        return _wire_host(self.host, self.port, self.default_port)

    def putheader(self, header, *values):
        """Add a header field to the request being written."""
        if self._draft is None:
            raise CannotSendHeader()
        name = header.encode("ascii") if isinstance(header, str) else bytes(header)
        if not name or not set(name) <= _TOKEN_BYTES:
            raise ValueError("Invalid header name %r" % (name,))
        encoded = [_field_bytes(value) for value in values]
        for value in encoded:
            if _bad_value(value):
                raise ValueError("Invalid header value %r" % (value,))
        self._draft.append(name + b": " + b"\r\n\t".join(encoded))

    def endheaders(self, message_body=None, *, encode_chunked=False):
        """Send the request head, then message_body if given."""
        if self._draft is None:
            raise CannotSendHeader()
        head = b"\r\n".join(self._draft) + b"\r\n\r\n"
        self._draft = None
        self._owed = self._draft_method
        if message_body is not None and not encode_chunked:
            try:
                with memoryview(message_body) as view:
                    head = b"".join((head, view))
                message_body = None
            except TypeError:
                pass
        self.send(head)
        if message_body is None:
            return
        if not encode_chunked:
            self.send(message_body)
            return
        for piece in self._byte_runs(message_body):
            if piece:
                self.send(b"%x\r\n" % len(piece) + bytes(piece) + b"\r\n")
        self.send(b"0\r\n\r\n")

    def request(self, method, url, body=None, headers={}, *, encode_chunked=False):
        """Send a whole request: method, url, header fields and body."""
        if isinstance(body, str):
            body = _body_from_text(body)
        given = {name.lower() for name in headers}
        self.putrequest(method, url, skip_host="host" in given,
                        skip_accept_encoding="accept-encoding" in given)
        if "transfer-encoding" in given or "content-length" in given:
            # The caller frames the body; encode_chunked only counts
            # along with a Transfer-Encoding of the caller's.
            encode_chunked = encode_chunked and "transfer-encoding" in given
        else:
            field = _framing_field(method, body)
            if field is not None:
                self.putheader(*field)
            encode_chunked = field == _CHUNKED_FIELD
        for name, value in headers.items():
            self.putheader(name, value)
        self.endheaders(body, encode_chunked=encode_chunked)

    # -- reading the reply

    def getresponse(self):
        """The response to the request sent last; its head is read."""
        if self._current is not None:
            if not self._current.isclosed():
                raise ResponseNotReady(self._where())
            self._current = None
        if self._owed is None or self._draft is not None:
            raise ResponseNotReady(self._where())
        response = self.response_class(self.sock, self.debuglevel, method=self._owed)
        try:
            response.begin()
        except BaseException:
            self.close()
            raise
        self._owed = None
        if response.will_close:
            self.close()
        else:
            self._current = response
        return response


try:
    import ssl
except ImportError:
    pass
else:
    class HTTPSConnection(HTTPConnection):
        """HTTPConnection over TLS.  Without a context, the server's
        certificate and host name are checked against the system's CAs."""

        default_port = HTTPS_PORT

        def __init__(self, host, port=None, *, timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                     source_address=None, context=None, blocksize=8192):
            super().__init__(host, port, timeout, source_address, blocksize=blocksize)
            if context is None:
                context = ssl.create_default_context()
                context.set_alpn_protocols(["http/1.1"])
                if hasattr(context, "post_handshake_auth"):
                    context.post_handshake_auth = True
            self._tls = context

        def connect(self):
            super().connect()
            name = self._tunnel_host or self.host
            self.sock = self._tls.wrap_socket(self.sock, server_hostname=name)

    __all__.append("HTTPSConnection")
