"""HTTP/1.1 client side: connections that send requests, and the
responses read back from them.

HTTPConnection (and HTTPSConnection, when the ssl module is present)
writes requests; HTTPResponse is the file-like reply whose body is read
by read(), readinto(), read1(), peek() and readline().
"""

# Layout
# ------
# Constants and exceptions come first, then the header block reader
# (_limited_line, _field_block, parse_headers and HTTPMessage), then the
# response, then the connection.
#
# Heads.  Every line a peer sends that is not body data goes through
# _limited_line(), which refuses a line longer than _MAXLINE; a block of
# header fields (a reply's head, the fields of an interim 1xx reply, a
# chunked body's trailer) is walked by the generator _field_block(), which
# stops at the empty line and refuses more than _MAXHEADERS fields.
#
# Response.  begin() drops interim 1xx replies (all but 101), reads the
# final status line and the header block, and then the response owns
# exactly one body object, chosen by the framing the headers declare:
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
# Connection.  Public settings (host, port, timeout, source_address,
# blocksize, sock) are plain attributes; host and port are parsed first,
# by _split_address(), which set_tunnel() uses too.  Where the
# request/response exchange stands lives in one _Exchange record: `head`
# (the lines of the request being written, with its `method`), `awaiting`
# (the method of the request sent whose reply is not taken yet) and
# `response` (the last response handed out, while its body may be unread);
# its describe() words the state for ImproperConnectionState.  close()
# simply starts a new record.  The socket belongs to the connection; a
# response reads from its own file on it.  getresponse() keeps the
# response in the record only when the reply leaves the stream usable,
# and closes the connection otherwise; before the next request,
# _settle() forgets a finished response, and drops the socket when that
# response's body failed or came short.  A send with no socket opens one
# (unless auto_open is false).  endheaders() hands over to
# _send_output(message_body, encode_chunked), the one place where the
# head (and a body held in memory, in the same write) and then any other
# body go out, so a subclass can act around it.  The framing field is
# chosen by _frame_body() from _known_length(): a known size is a
# Content-Length, anything else is chunked.  Host values and CONNECT
# targets are all written by _authority().  Names kept because other
# HTTP libraries use them: _tunnel_host, _tunnel_port, _tunnel_headers,
# _tunnel(), _http_vsn_str, auto_open, _send_output.

import email.message
import io
import sys
import socket
from http import HTTPStatus

# The public names, in the order programs see them listed.
__all__ = [
    "HTTPResponse", "HTTPConnection", "HTTPException", "NotConnected",
    "UnknownProtocol", "UnknownTransferEncoding", "UnimplementedFileMode",
    "IncompleteRead", "InvalidURL", "ImproperConnectionState",
    "CannotSendRequest", "CannotSendHeader", "ResponseNotReady", "BadStatusLine",
    "LineTooLong", "RemoteDisconnected", "error", "responses",
]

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
    """The server closed the connection where a status line was due.
    It is built as a ConnectionResetError (OSError comes first in its
    bases); as a BadStatusLine its line is empty, since none came."""

    line = ""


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


def _limited_line(fp, what):
    # One line of a head (status line, header field, chunk size line),
    # line break included.  A line that fills the whole allowance without
    # reaching its line break is refused: the peer is sending more than a
    # client should hold for one line.
    allowance = _MAXLINE
    line = fp.readline(allowance)
    if len(line) >= allowance and not line.endswith(b"\n"):
        raise LineTooLong(what)
    return line


def _field_block(fp, what="header line"):
    """Yield the lines of one block of header fields (a head or a chunked
    body's trailer) with their line breaks cut off, consuming the empty
    line that ends the block; the end of the stream ends it too."""
    allowed = _MAXHEADERS
    taken = 0
    while True:
        text = _limited_line(fp, what).rstrip(b"\r\n")
        if not text:
            return
        if taken == allowed:
            raise HTTPException("got more than %d headers" % allowed)
        taken += 1
        yield text


def parse_headers(fp, _class=HTTPMessage):
    """Read a header block from the binary file fp, up to the empty line
    that ends it, and return it as an HTTPMessage (or _class instance).

    Folded lines are joined with one space; a line without a colon is
    skipped."""
    fields = []
    for raw in _field_block(fp):
        text = raw.decode("iso-8859-1")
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


def _chunk_size(line):
    # The size a chunk's first line announces (RFC 9112 7.1): hexadecimal
    # digits, then optionally extensions after ";", which are ignored.
    # -1 for a line of any other form.
    text = line.rstrip(b"\r\n")
    end = 0
    while end < len(text) and text[end] in _HEX_BYTES:
        end += 1
    rest = text[end:].lstrip(b" \t")
    if end == 0 or (rest and rest[:1] != b";"):
        return -1
    return int(text[:end], 16)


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
        try:
            size = _chunk_size(_limited_line(self.fp, "chunk size"))
        except LineTooLong:
            self.done = True
            raise
        if size < 0:
            self._fail(pieces)
        if size == 0:
            # The last chunk; trailer fields follow and are dropped.
            self.done = True
            for _ in _field_block(self.fp, "trailer line"):
                pass
            return False
        self.left = size
        return True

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
        # Whole chunks (limit None) or up to limit bytes.  When the stream
        # ends inside a chunk, IncompleteRead.partial carries the chunks
        # that arrived whole: the cut one the server never finished.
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

def _status_fields(raw):
    """(version number, status code, reason) from a status line."""
    if not raw:
        raise RemoteDisconnected("Remote end closed connection without response")
    line = raw.decode("iso-8859-1")
    protocol, _, rest = line.rstrip("\r\n").partition(" ")
    code, _, reason = rest.partition(" ")
    if not protocol.startswith("HTTP/") or len(code) != 3 \
            or not (code.isascii() and code.isdigit()):
        raise BadStatusLine(line)
    # RFC 9112 2.3: the version is "HTTP/" DIGIT "." DIGIT.  Only major
    # version 1 is spoken here; a later 1.x minor is read as 1.1, the
    # highest this client knows (RFC 9110 2.5).
    major, dot, minor = protocol[5:].partition(".")
    if major != "1" or not dot or len(minor) != 1 or minor not in "0123456789":
        raise UnknownProtocol(protocol)
    return (10 if minor == "0" else 11), int(code), reason.strip()


def _interim(status):
    # RFC 9110 15.2: 1xx replies are interim, and any number of them may
    # come ahead of the final reply, except 101: after it the stream
    # speaks another protocol, so it is the last HTTP/1.1 reply.
    return 100 <= status < 200 and status != 101


class HTTPResponse(io.BufferedIOBase):
    """The reply to one request, read from sock.  begin() reads the status
    line and headers; the body is then read like a binary file."""

    def __init__(self, sock, debuglevel=0, method=None, url=None):
        self.fp = sock.makefile("rb")
        self.debuglevel, self.url, self._method = debuglevel, url, method
        # What begin() fills in.  `msg` is the same header message as
        # `headers` until a caller (urllib does) puts something else there.
        self.version = self.status = self.reason = None
        self.headers = None
        self.msg = None
        self.will_close = None
        self._body = None

    # -- the head

    def begin(self):
        """Read the status line and the header fields."""
        version, status, reason = self._next_status()
        while _interim(status):
            for _ in _field_block(self.fp):
                pass
            version, status, reason = self._next_status()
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

    def _next_status(self):
        raw = _limited_line(self.fp, "status line")
        if self.debuglevel > 0:
            print("reply:", repr(raw.decode("iso-8859-1")))
        return _status_fields(raw)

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
        # The file goes first: whatever the base class does on closing,
        # the socket must not stay held.  Closed with part of its body
        # unread, the response leaves those bytes on the stream, which is
        # then of no use for another exchange.
        if self.fp is not None and (self._body is None or not self._body.done):
            self.will_close = True
        self._let_go()
        super().close()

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
        if isinstance(default, str):
            return default
        try:
            items = iter(default)
        except TypeError:
            return default
        return ", ".join(items)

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

def _refuse_controls(text, error, what):
    # Request lines and hosts must not carry control characters or
    # spaces: they would split or end the line they are written in.
    for char in text:
        if char <= " " or char == "\x7f":
            raise error("%s can't contain control characters. %r (found at least %r)"
                        % (what, text, char))


def _split_address(text, port, default_port):
    """(host, port) from 'host', 'host:port', '[v6]' or '[v6]:port'.

    The brackets only delimit an IPv6 address (RFC 3986 3.2.2), so they
    are never part of the host returned.  A port given apart is used as
    it is; otherwise the text's own port, and an empty one after ':'
    stands for the default (RFC 3986 3.2.3)."""
    host, tail = text, ""
    if text.startswith("["):
        close = text.find("]")
        if close > 0:
            host, tail = text[1:close], text[close + 1:]
    elif port is None and text.count(":") == 1:
        cut = text.index(":")
        host, tail = text[:cut], text[cut:]
    _refuse_controls(host, InvalidURL, "URL")
    if port is not None:
        return host, port
    digits = tail[1:] if tail.startswith(":") else ""
    if not digits:
        return host, default_port
    if not (digits.isascii() and digits.isdigit()):
        raise InvalidURL("nonnumeric port: '%s'" % digits)
    return host, int(digits)


def _authority(host, port=None):
    """host (and port, unless None) as a Host field or a CONNECT target
    writes it: an IPv6 address in brackets (RFC 3986 3.2.2), a name
    beyond ASCII in its IDNA form."""
    if ":" in host:
        host = "[" + host + "]"
    elif not host.isascii():
        host = host.encode("idna").decode("ascii")
    return host if port is None else "%s:%d" % (host, port)


def _url_authority(url):
    # The authority of an absolute URL (scheme "://" authority ...), or
    # None for any other request target.
    scheme, sep, rest = url.partition("://")
    if not (sep and scheme[:1].isalpha() and scheme.isascii()
            and all(c.isalnum() or c in "+-." for c in scheme)):
        return None
    ends = [at for at in map(rest.find, "/?#") if at >= 0]
    authority = rest[:min(ends)] if ends else rest
    # Userinfo is never repeated in a Host field (RFC 9110 7.2).
    return authority.rpartition("@")[2] or None


def _field_bytes(value):
    # Header values: text in Latin-1, bytes-like objects as they are, and
    # numbers (typically a Content-Length the caller counted) in decimal.
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, int):
        return b"%d" % value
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


def _known_length(body):
    # The size in bytes of a body held in memory (any bytes-like object);
    # None for a file or an iterable, whose size only shows as it is read.
    try:
        with memoryview(body) as view:
            return view.nbytes
    except TypeError:
        return None


def _latin1(piece):
    return piece.encode("iso-8859-1") if isinstance(piece, str) else piece


# Methods whose requests carry content by their meaning (RFC 9110 8.6):
# sent without a body, they still say Content-Length: 0.
_CONTENT_METHODS = frozenset(("POST", "PUT", "PATCH"))


class _Exchange:
    """Where a connection's request/response exchange stands."""

    __slots__ = ("head", "method", "awaiting", "response")

    def __init__(self):
        self.head = None        # lines of the request being written
        self.method = None      # and its method
        self.awaiting = None    # method of the request sent, reply not taken
        self.response = None    # last response handed out, body maybe unread

    def describe(self):
        # In words, for ImproperConnectionState.
        if self.head is not None:
            return "a request is being written and has not been sent"
        if self.awaiting is not None:
            return "the reply to the request sent has not been taken"
        if self.response is not None and not self.response.isclosed():
            return "the previous response has not been read to its end"
        return "no request has been sent"


class HTTPConnection:
    """One connection to an HTTP server, carrying one request at a time."""

    default_port = HTTP_PORT
    response_class = HTTPResponse
    debuglevel = 0
    # A send without a socket opens one.  Code that sets up the socket
    # itself may set this false: such a send raises NotConnected.
    auto_open = 1
    # The protocol named in request lines.
    _http_vsn_str = "HTTP/1.1"

    def __init__(self, host, port=None, timeout=socket._GLOBAL_DEFAULT_TIMEOUT,
                 source_address=None, blocksize=8192):
        self.host, self.port = _split_address(host, port, self.default_port)
        self.timeout, self.source_address = timeout, source_address
        self.blocksize = blocksize
        self.sock = None
        self._exchange = _Exchange()
        # Set by set_tunnel(); other HTTP libraries read these names too.
        self._tunnel_host = self._tunnel_port = None
        self._tunnel_headers = {}
        self._proxy_reply = None

    def set_debuglevel(self, level):
        self.debuglevel = level

    def set_tunnel(self, host, port=None, headers=None):
        """Reach host:port through this connection's server used as a
        proxy, by a CONNECT request sent when the connection opens."""
        if self.sock is not None:
            raise RuntimeError("cannot set up a tunnel on a connection that is already open")
        self._tunnel_host, self._tunnel_port = _split_address(host, port, self.default_port)
        self._tunnel_headers = dict(headers or ())

    def get_proxy_response_headers(self):
        """The header fields of the proxy's reply to CONNECT, or None."""
        return self._proxy_reply

    # -- opening and closing

    def connect(self):
        """Open the socket to the server (and the tunnel, if one is set)."""
        self.sock = self._open_stream()
        if self._tunnel_host:
            self._tunnel()

    def _open_stream(self):
        sys.audit("http.client.connect", self, self.host, self.port)
        sock = socket.create_connection((self.host, self.port), self.timeout,
                                        self.source_address)
        return sock

    def _tunnel(self):
        # CONNECT names the far end in authority form, port included
        # (RFC 9110 9.3.6); HTTP/1.1 wants a Host field too, written here
        # unless the caller gave one.
        target = _authority(self._tunnel_host, self._tunnel_port)
        lines = ["CONNECT %s %s" % (target, self._http_vsn_str)]
        if "host" not in {name.lower() for name in self._tunnel_headers}:
            lines.append("Host: " + target)
        lines.extend("%s: %s" % field for field in self._tunnel_headers.items())
        lines += ["", ""]
        self.send("\r\n".join(lines).encode("latin-1"))
        # A 2xx reply to CONNECT has no body, and after any other the
        # socket is dropped, so the reply is closed once its head is read.
        reply = HTTPResponse(self.sock, self.debuglevel, method="CONNECT")
        try:
            reply.begin()
        finally:
            reply.close()
            if reply.status is None or not 200 <= reply.status < 300:
                self.close()
        self._proxy_reply = reply.headers
        if not 200 <= reply.status < 300:
            raise OSError("Tunnel connection failed: %d %s" % (reply.status, reply.reason))

    def close(self):
        """Close the connection: its socket, and a response still reading
        from it.  The next request opens a new socket."""
        held = (self._exchange.response, self.sock)
        self._exchange = _Exchange()
        self.sock = None
        for thing in held:
            if thing is not None:
                thing.close()

    def _settle(self):
        # A response handed out earlier stops holding the connection once
        # its body is over.  When its body failed or came short, the
        # stream is out of step: unless a sent request is still waiting
        # on it, the socket goes and the next send opens a new one.
        exchange = self._exchange
        done = exchange.response
        if done is None or not done.isclosed():
            return
        exchange.response = None
        if done.will_close and exchange.awaiting is None:
            self.close()

    # -- writing a request

    def send(self, data):
        """Send data to the server: bytes, a readable file or an iterable
        of bytes."""
        if self.sock is None:
            if not self.auto_open:
                raise NotConnected()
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
        elif hasattr(data, "read"):
            piece = data.read(self.blocksize)
            while piece:
                yield _latin1(piece)
                piece = data.read(self.blocksize)
        elif isinstance(data, str):
            yield _latin1(data)
        elif _known_length(data) is not None:
            yield data
        else:
            try:
                items = iter(data)
            except TypeError:
                raise TypeError("cannot send a %s: give bytes, a readable file or an "
                                "iterable of bytes" % type(data).__name__) from None
            for piece in items:
                yield _latin1(piece)

    def putrequest(self, method, url, skip_host=False, skip_accept_encoding=False):
        """Begin a request: the request line, then Host and
        Accept-Encoding unless skipped."""
        self._settle()
        exchange = self._exchange
        if exchange.head is not None or exchange.awaiting is not None:
            raise CannotSendRequest(exchange.describe())
        _refuse_controls(method, ValueError, "method")
        # An empty path goes out as "/" (RFC 9112 3.2.1).
        target = url or "/"
        _refuse_controls(target, InvalidURL, "URL")
        exchange.head = [b"%s %s %s" % (method.encode("ascii"), target.encode("ascii"),
                                        self._http_vsn_str.encode("ascii"))]
        exchange.method = method
        if not skip_host:
            self.putheader("Host", self._host_value(target))
        if not skip_accept_encoding:
            self.putheader("Accept-Encoding", "identity")

    def _host_value(self, target):
        # Host names the target's host and port (RFC 9110 7.2).  An
        # absolute URL (a request to a proxy) carries its own; otherwise
        # the target is the tunnel's far end, or this connection's server,
        # and its port is left out when it is the scheme's default.
        given = _url_authority(target)
        if given is not None:
            return _authority(*_split_address(given, None, None))
        if self._tunnel_host:
            host, port = self._tunnel_host, self._tunnel_port
        else:
            host, port = self.host, self.port
        return _authority(host, None if port == self.default_port else port)

    def putheader(self, header, *values):
        """Add a header field to the request being written."""
        lines = self._exchange.head
        if lines is None:
            raise CannotSendHeader()
        name = header.encode("ascii") if isinstance(header, str) else bytes(header)
        if not name or not set(name) <= _TOKEN_BYTES:
            raise ValueError("Invalid header name %r" % (name,))
        encoded = [_field_bytes(value) for value in values]
        for value in encoded:
            if _bad_value(value):
                raise ValueError("Invalid header value %r" % (value,))
        lines.append(name + b": " + b"\r\n\t".join(encoded))

    def endheaders(self, message_body=None, *, encode_chunked=False):
        """Send the request head, then message_body if given."""
        if self._exchange.head is None:
            raise CannotSendHeader()
        self._send_output(message_body, encode_chunked)

    def _send_output(self, message_body=None, encode_chunked=False):
        # Everything endheaders() writes goes through here, so that a
        # subclass can act around it: the head drafted by putrequest() and
        # putheader(), then the body, chunk-encoded when asked.  From here
        # on the request counts as sent and its reply is owed.
        exchange = self._exchange
        head = b"\r\n".join(exchange.head) + b"\r\n\r\n"
        exchange.head, exchange.awaiting = None, exchange.method
        body = message_body
        if body is not None and not encode_chunked and _known_length(body) is not None:
            # A body held in memory rides in the same write as the head.
            with memoryview(body) as view:
                head = b"".join((head, view))
            body = None
        self.send(head)
        if body is None:
            return
        if not encode_chunked:
            self.send(body)
            return
        for piece in self._byte_runs(body):
            if piece:
                self.send(b"".join((b"%x\r\n" % len(piece), piece, b"\r\n")))
        self.send(b"0\r\n\r\n")

    def request(self, method, url, body=None, headers={}, *, encode_chunked=False):
        """Send a whole request: method, url, header fields and body."""
        if isinstance(body, str):
            body = _body_from_text(body)
        given = {name.lower() for name in headers}
        self.putrequest(method, url, skip_host="host" in given,
                        skip_accept_encoding="accept-encoding" in given)
        if "content-length" in given or "transfer-encoding" in given:
            # The caller frames the body; encode_chunked counts only along
            # with a Transfer-Encoding of the caller's.
            chunked = encode_chunked and "transfer-encoding" in given
        else:
            chunked = self._frame_body(method, body)
        for name, value in headers.items():
            self.putheader(name, value)
        self.endheaders(body, encode_chunked=chunked)

    def _frame_body(self, method, body):
        # Writes the field that tells the server where the body ends, when
        # the caller wrote none, and says whether to chunk-encode the body.
        # A size known now is a Content-Length; a file or an iterable is
        # sent in chunks; no body at all needs no field, except with the
        # methods whose requests carry content by nature.
        if body is not None:
            size = _known_length(body)
        elif method.upper() in _CONTENT_METHODS:
            size = 0
        else:
            return False
        if size is None:
            self.putheader("Transfer-Encoding", "chunked")
            return True
        self.putheader("Content-Length", str(size))
        return False

    # -- reading the reply

    def getresponse(self):
        """The response to the request sent last; its head is read."""
        self._settle()
        exchange = self._exchange
        if exchange.awaiting is None or exchange.head is not None \
                or exchange.response is not None:
            raise ResponseNotReady(exchange.describe())
        response = self.response_class(self.sock, self.debuglevel, method=exchange.awaiting)
        exchange.awaiting = None
        # The connection keeps its stream for the next exchange only when
        # this head was read and the reply does not end the stream; the
        # response keeps its own file on the socket either way.
        try:
            response.begin()
        except BaseException:
            # Nobody gets a response whose head could not be read: its
            # file goes with the connection's stream.
            response.close()
            self.close()
            raise
        if response.will_close:
            self.close()
        else:
            exchange.response = response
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
