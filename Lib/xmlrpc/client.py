"""XML-RPC client: call procedures on a remote server over HTTP(S), and
convert Python values to and from XML-RPC documents.

    proxy = ServerProxy("http://localhost:8000/")
    print(proxy.add(2, 3))
"""

# Values go out through a Marshaller, which writes the XML text piece by
# piece into a list.  It picks a writer per type from its public `dispatch`
# table (type -> function(marshaller, value, write)); code outside this
# module adds its own types to that table, so the table and the way its
# writers are called stay as they are.  Ids of the arrays and structs
# being written are kept on a list so that a cycle is refused.
# DateTime and Binary write themselves through encode(out), out being a
# small _Sink whose write adds to the document being built.
#
# Values come back through an Unmarshaller fed by expat (ExpatParser).  It
# keeps a stack of the containers being filled: the list of parameters at
# the bottom, then a list per open array and a dict per open struct.  A
# typed element turns its text into a value through a table of readers and
# adds it to the innermost container (a struct stores it under the last
# <name> read).  A <value> that produced nothing holds bare text, which is
# a string.
#
# Transport speaks HTTP/1.1 through http.client.  send_request() opens
# (or reuses) the connection, sends the POST and returns the connection;
# one connection stays open between calls, under the host string it was
# made for, as long as each response was read to its end.  A connection
# that has already delivered a response and then fails with a
# ConnectionError is replaced by a new one for one more try.  Subclasses
# choose the connection class through _connect().  Debug output of the
# body comes from the debug level the response inherits from its
# connection.
#
# Attribute access on a ServerProxy gives _MethodView objects, each a path
# of names below a target.  Calling one builds a _PendingCall (dotted name
# and argument tuple) and submits it: the proxy's _Endpoint encodes and
# sends it, a MultiCall's queue keeps it for the batch.

import base64
import contextlib
import sys
import time
from datetime import datetime
from decimal import Decimal
import http.client
import operator
import urllib.parse
from xml.parsers import expat
from io import BytesIO

try:
    import gzip
except ImportError:
    gzip = None

__version__ = "%d.%d" % sys.version_info[:2]

__all__ = [
    "Error", "ProtocolError", "ResponseError", "Fault", "MAXINT", "MININT",
    "PARSE_ERROR", "NOT_WELLFORMED_ERROR", "UNSUPPORTED_ENCODING",
    "INVALID_ENCODING_CHAR", "SERVER_ERROR", "INVALID_XMLRPC",
    "METHOD_NOT_FOUND", "INVALID_METHOD_PARAMS", "INTERNAL_ERROR",
    "APPLICATION_ERROR", "SYSTEM_ERROR", "TRANSPORT_ERROR", "boolean", "DateTime", "Binary",
    "Marshaller", "Unmarshaller", "ExpatParser", "getparser", "dumps", "loads",
    "escape", "gzip_encode", "gzip_decode", "GzipDecodedResponse", "MultiCall",
    "MultiCallIterator", "Transport", "SafeTransport", "ServerProxy", "Server",
]

# The range of an XML-RPC <int> (a signed 32-bit number).
MAXINT = 2**31 - 1
MININT = -2**31

# Fault codes of the interoperability list of XML-RPC error codes, range
# by range as that list gives them: each range's general code, then its
# particular ones.
PARSE_ERROR = -32700
NOT_WELLFORMED_ERROR = -32700
UNSUPPORTED_ENCODING = -32701
INVALID_ENCODING_CHAR = -32702
SERVER_ERROR = -32600
INVALID_XMLRPC = -32600
METHOD_NOT_FOUND = -32601
INVALID_METHOD_PARAMS = -32602
INTERNAL_ERROR = -32603
APPLICATION_ERROR = -32500
SYSTEM_ERROR = -32400
TRANSPORT_ERROR = -32300


# The characters XML character data cannot hold as they are.
_MARKUP_CHARS = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;"})


def escape(s):
    """Escape &, < and > for XML character data."""
    return s.translate(_MARKUP_CHARS)


# ---- errors

class Error(Exception):
    """Base class of the errors of this module."""

    def __str__(self):
        return repr(self)


class ProtocolError(Error):
    """The HTTP exchange failed: the server answered with a status other
    than 200."""

    def __init__(self, url, errcode, errmsg, headers):
        Error.__init__(self)
        self.url = url
        self.errcode = errcode
        self.errmsg = errmsg
        self.headers = headers

    def __repr__(self):
        return "<%s for %s: %s %s>" % (type(self).__name__, self.url,
                                       self.errcode, self.errmsg)


class ResponseError(Error):
    """The response could not be read as an XML-RPC response."""


class Fault(Error):
    """An XML-RPC fault sent by the server: faultCode and faultString."""

    def __init__(self, faultCode, faultString, **extra):
        Error.__init__(self)
        self.faultCode = faultCode
        self.faultString = faultString

    def __repr__(self):
        return "<%s %s: %r>" % (type(self).__name__, self.faultCode, self.faultString)


# XML-RPC booleans are Python's own; both spellings stay importable.
boolean = bool
Boolean = bool


# ---- DateTime and Binary

_ISO_FORMAT = "%Y%m%dT%H:%M:%S"


def _iso_text(value):
    # YYYYMMDDTHH:MM:SS for a datetime, a time tuple (a struct_time is one),
    # or seconds since the epoch read as local time; a zero or missing
    # number of seconds stands for the current moment.
    match value:
        case datetime():
            fields = (value.year, value.month, value.day,
                      value.hour, value.minute, value.second)
        case tuple():
            fields = tuple(value)[:6]
        case _:
            fields = tuple(time.localtime(value) if value else time.localtime())[:6]
    return "%04d%02d%02dT%02d:%02d:%02d" % fields


def _read_datetime(text):
    return datetime.strptime(text, _ISO_FORMAT)


class DateTime:
    """A date and time as XML-RPC sends it; made from seconds since the
    epoch, a time tuple, an ISO 8601 string or a datetime."""

    def __init__(self, value=0):
        self.value = value if isinstance(value, str) else _iso_text(value)

    def __str__(self):
        return self.value

    def __repr__(self):
        return "<%s %r at %#x>" % (type(self).__module__ + "." + type(self).__qualname__,
                                   self.value, id(self))

    def encode(self, out):
        """Write self as an XML-RPC <value> to out."""
        out.write("<value><dateTime.iso8601>%s</dateTime.iso8601></value>\n" % self.value)

    def decode(self, data):
        """Take the value from the text of a dateTime.iso8601 element."""
        # Only XML whitespace can surround the element's text.
        self.value = str(data).strip(" \t\r\n")

    def timetuple(self):
        """The value as a time.struct_time."""
        return time.strptime(self.value, _ISO_FORMAT)

    def _compare(self, other, holds):
        # holds(mine, theirs) on self and other written alike: as ISO
        # texts, or as time tuples when other is some other object with a
        # timetuple().  NotImplemented when other is not date-like.
        match other:
            case DateTime():
                return holds(self.value, other.value)
            case str():
                return holds(self.value, other)
            case datetime():
                return holds(self.value, _iso_text(other))
        if hasattr(other, "timetuple"):
            return holds(self.timetuple(), other.timetuple())
        return NotImplemented

    def __eq__(self, other):
        return self._compare(other, operator.eq)

    def __lt__(self, other):
        return self._compare(other, operator.lt)

    def __le__(self, other):
        return self._compare(other, operator.le)

    def __gt__(self, other):
        return self._compare(other, operator.gt)

    def __ge__(self, other):
        return self._compare(other, operator.ge)

    __hash__ = None


class Binary:
    """Binary data, sent base64-encoded; the bytes are in .data."""

    def __init__(self, data=None):
        if data is not None and not isinstance(data, (bytes, bytearray)):
            raise TypeError("expected bytes or bytearray, not %s"
                            % type(data).__name__)
        self.data = bytes(data or b"")

    def encode(self, out):
        """Write self as an XML-RPC <value> to out."""
        _put_bytes(None, self.data, out.write)

    def decode(self, data):
        """Take the bytes from base64 text."""
        self.data = base64.decodebytes(data)

    def __str__(self):
        # One character per byte.
        return self.data.decode("latin-1")

    def __eq__(self, other):
        theirs = other.data if isinstance(other, Binary) else other
        return self.data == theirs

    __hash__ = None


# ---- writing XML-RPC

def _put_nil(m, value, write):
    if not m.allow_none:
        raise TypeError("cannot marshal None unless allow_none is enabled")
    write("<value><nil/></value>\n")


def _put_bool(m, value, write):
    write("<value><boolean>1</boolean></value>\n" if value
          else "<value><boolean>0</boolean></value>\n")


def _put_int(m, value, write):
    if value > MAXINT or value < MININT:
        raise OverflowError("int exceeds XML-RPC limits")
    write("<value><int>%d</int></value>\n" % value)


def _put_double(m, value, write):
    write("<value><double>%r</double></value>\n" % value)


def _put_string(m, value, write):
    write("<value><string>%s</string></value>\n" % escape(value))


def _put_bytes(m, value, write):
    text = base64.encodebytes(value).decode("ascii")
    write("<value><base64>\n" + text + "</base64></value>\n")


def _put_datetime(m, value, write):
    write("<value><dateTime.iso8601>%s</dateTime.iso8601></value>\n" % _iso_text(value))


def _put_array(m, value, write):
    with m._entered(value, "sequences"):
        write("<value><array><data>\n")
        for item in value:
            m._put(item, write)
        write("</data></array></value>\n")


def _put_struct(m, value, write):
    if not all(type(name) is str for name in value):
        raise TypeError("dictionary key must be string")
    with m._entered(value, "dictionaries"):
        write("<value><struct>\n")
        for name, item in value.items():
            write("<member>\n<name>%s</name>\n" % escape(name))
            m._put(item, write)
            write("</member>\n")
        write("</struct></value>\n")


class _Sink:
    # What the encode(out) method of a DateTime or Binary writes to: out.write
    # adds a piece of text to the document being built.
    __slots__ = ("write",)

    def __init__(self, write):
        self.write = write


def _put_object(m, value, write):
    # DateTime, Binary and their kind write themselves.
    value.encode(_Sink(write))


def _put_attributes(m, value, write):
    _put_struct(m, vars(value), write)


class Marshaller:
    """Writes Python values as XML-RPC text.

    `dispatch` maps a type to the function (marshaller, value, write) that
    writes its values; other types are refused unless their instances have
    a __dict__, which is then sent as a struct."""

    dispatch = {
        type(None): _put_nil, bool: _put_bool, int: _put_int,
        float: _put_double, str: _put_string, bytes: _put_bytes,
        bytearray: _put_bytes, tuple: _put_array, list: _put_array,
        dict: _put_struct, datetime: _put_datetime,
        DateTime: _put_object, Binary: _put_object,
    }

    def __init__(self, encoding=None, allow_none=False):
        self.encoding = encoding
        self.allow_none = allow_none
        # ids of the arrays and structs being written, outermost first.
        self._open = []

    def dumps(self, values):
        """The <params> (or, for a Fault, <fault>) text of values."""
        pieces = []
        write = pieces.append
        if isinstance(values, Fault):
            write("<fault>\n")
            self._put({"faultCode": values.faultCode,
                       "faultString": values.faultString}, write)
            write("</fault>\n")
        else:
            write("<params>\n")
            for value in values:
                write("<param>\n")
                self._put(value, write)
                write("</param>\n")
            write("</params>\n")
        return "".join(pieces)

    @contextlib.contextmanager
    def _entered(self, container, what):
        # A container met again inside itself cannot be written.
        if id(container) in self._open:
            raise TypeError("cannot marshal recursive %s" % what)
        self._open.append(id(container))
        try:
            yield
        finally:
            self._open.pop()

    def _put(self, value, write):
        writer = self.dispatch.get(type(value)) or self._writer_outside_table(value)
        writer(self, value, write)

    def _writer_outside_table(self, value):
        # Only an instance of a class of its own, one with a __dict__, can
        # be written without a table entry: as the struct of its
        # attributes.  A type derived from one in the table (a str or dict
        # subclass, say) has an entry for none of its own and is refused
        # rather than sent as its attributes alone.
        kind = type(value)
        if hasattr(value, "__dict__") and not any(
                issubclass(kind, known) for known in self.dispatch):
            return _put_attributes
        raise TypeError("cannot marshal %s objects" % kind)


def dumps(params, methodname=None, methodresponse=None, encoding=None,
          allow_none=False):
    """Convert a tuple of arguments, or a Fault, to an XML-RPC document.

    With methodname it is a request (<methodCall>); with methodresponse
    true, or for a Fault, a response (<methodResponse>) whose tuple must
    hold exactly one value; otherwise only the <params> part."""
    if isinstance(params, Fault):
        methodresponse = True
    elif not isinstance(params, tuple):
        raise TypeError("argument must be tuple or Fault instance")
    elif methodresponse and len(params) != 1:
        raise ValueError("response tuple must be a singleton")
    encoding = encoding or "utf-8"
    body = Marshaller(encoding, allow_none).dumps(params)
    if encoding == "utf-8":
        head = "<?xml version='1.0'?>\n"
    else:
        head = "<?xml version='1.0' encoding='%s'?>\n" % encoding
    if methodname is not None:
        if not isinstance(methodname, str):
            methodname = methodname.decode(encoding)
        return "".join((head, "<methodCall>\n<methodName>", escape(methodname),
                        "</methodName>\n", body, "</methodCall>\n"))
    if methodresponse:
        return "".join((head, "<methodResponse>\n", body, "</methodResponse>\n"))
    return body


# ---- reading XML-RPC

def _read_binary(raw):
    return Binary(base64.decodebytes(raw))


def _read_boolean(text):
    if text == "0":
        return False
    if text == "1":
        return True
    raise TypeError("bad boolean value")


# Element -> function turning its text into a value, for the types that do
# not depend on the Unmarshaller's options.
_SCALAR_READERS = {
    "string": str, "boolean": _read_boolean, "nil": lambda text: None,
    "double": float, "float": float, "bigdecimal": Decimal,
    "int": int, "i1": int, "i2": int, "i4": int, "i8": int, "biginteger": int,
}


class Unmarshaller:
    """Collects the values of an XML-RPC document from parser events.

    close() returns the tuple of parameters, or raises Fault for a fault
    response; getmethodname() gives the method name of a request."""

    def __init__(self, use_datetime=False, use_builtin_types=False):
        # Open containers, innermost last: lists for <params> and arrays,
        # dicts for structs.  The first one collects the parameters.
        self._nest = [[]]
        self._member_names = []   # name of the current member of each open struct
        self._value_filled = []   # per open <value>: has it produced a value yet
        self._text = []           # character data of the current element
        self._kind = None         # "params", "fault" or None
        self._methodname = None
        self._readers = dict(_SCALAR_READERS)
        if use_builtin_types:
            self._readers["base64"] = base64.decodebytes
        else:
            self._readers["base64"] = _read_binary
        when = _read_datetime if use_datetime or use_builtin_types else DateTime
        self._readers["dateTime.iso8601"] = self._readers["dateTime"] = when

    def close(self):
        complete = len(self._nest) == 1
        if complete and self._kind == "params":
            return tuple(self._nest[0])
        if complete and self._kind == "fault":
            raise Fault(**self._nest[0][0])
        raise ResponseError()

    def getmethodname(self):
        return self._methodname

    def _add(self, value):
        # Put a finished value into the innermost open container.
        home = self._nest[-1]
        if isinstance(home, dict):
            home[self._member_names[-1]] = value
        else:
            home.append(value)
        if self._value_filled:
            self._value_filled[-1] = True

    # Parser events.  Tags may carry a namespace prefix (as in ex:nil),
    # which is ignored.

    def start(self, tag, attrs):
        tag = tag.rpartition(":")[2]
        if tag == "value":
            self._value_filled.append(False)
        elif tag == "array":
            self._nest.append([])
        elif tag == "struct":
            self._nest.append({})
            self._member_names.append(None)
        self._text = []

    def data(self, text):
        self._text.append(text)

    def end(self, tag):
        tag = tag.rpartition(":")[2]
        text = "".join(self._text)
        self._text = []
        reader = self._readers.get(tag)
        if reader is not None:
            if tag == "base64":
                text = text.encode("ascii")
            self._add(reader(text))
        elif tag == "value":
            # A <value> holding bare text is a string.
            if not self._value_filled.pop():
                self._add(text)
        elif tag == "name":
            if self._member_names:
                self._member_names[-1] = text
        elif tag in ("array", "struct") and len(self._nest) > 1:
            if tag == "struct":
                self._member_names.pop()
            self._add(self._nest.pop())
        elif tag == "methodName":
            # A call without a <params> element has no arguments.
            self._methodname = text
            self._kind = self._kind or "params"
        elif tag in ("params", "fault"):
            self._kind = tag


class ExpatParser:
    """Feeds XML text to a target (an Unmarshaller) through expat."""

    def __init__(self, target):
        self._expat = expat.ParserCreate()
        self._expat.buffer_text = True
        self._expat.CharacterDataHandler = target.data
        self._expat.StartElementHandler = target.start
        self._expat.EndElementHandler = target.end

    def feed(self, data):
        self._expat.Parse(data)

    def close(self):
        # The last Parse call reports a document left unfinished; the
        # handlers are let go either way.
        engine, self._expat = self._expat, None
        try:
            engine.Parse(b"", 1)
        finally:
            engine.StartElementHandler = None
            engine.EndElementHandler = None
            engine.CharacterDataHandler = None


def getparser(use_datetime=False, use_builtin_types=False):
    """A (parser, unmarshaller) pair: feed the parser, close it, then close
    the unmarshaller for the values."""
    target = Unmarshaller(use_datetime=use_datetime,
                          use_builtin_types=use_builtin_types)
    return ExpatParser(target), target


def loads(data, use_datetime=False, use_builtin_types=False):
    """Read an XML-RPC document: return (params, methodname), methodname
    being None for a response.  A fault response raises Fault."""
    parser, target = getparser(use_datetime=use_datetime,
                               use_builtin_types=use_builtin_types)
    parser.feed(data)
    parser.close()
    return target.close(), target.getmethodname()


# ---- gzip bodies

def gzip_encode(data):
    """Compress data with gzip."""
    if gzip is None:
        raise NotImplementedError
    return gzip.compress(data)


def gzip_decode(data, max_decode=20971520):
    """Decompress gzip data; refuse a result longer than max_decode bytes
    (a negative max_decode means no limit)."""
    if gzip is None:
        raise NotImplementedError
    limited = max_decode >= 0
    # One byte past the limit is enough to tell that it is exceeded.
    wanted = max_decode + 1 if limited else -1
    try:
        with gzip.GzipFile(fileobj=BytesIO(data)) as reader:
            plain = reader.read(wanted)
    except OSError:
        raise ValueError("invalid data") from None
    if limited and len(plain) > max_decode:
        raise ValueError("max gzipped payload length exceeded")
    return plain


if gzip is not None:
    class GzipDecodedResponse(gzip.GzipFile):
        """The decompressed body of a gzip-encoded response, inflated as
        it is read from the response."""

        def __init__(self, response):
            super().__init__(fileobj=response, mode="rb")
else:
    GzipDecodedResponse = None


# ---- calls through attribute access

class _PendingCall:
    # One call as attribute access spelled it: the dotted method name and
    # the tuple of its arguments.  A proxy encodes and sends it at once; a
    # MultiCall keeps it for the batch.

    __slots__ = ("method", "params")

    def __init__(self, method, params):
        self.method = method
        self.params = params

    def as_struct(self):
        # The member of a system.multicall argument describing this call.
        return {"methodName": self.method, "params": self.params}


class _MethodView:
    # What proxy.a.b evaluates to: the path ("a", "b") below a target that
    # accepts _PendingCall objects through its submit() method.  Further
    # attributes lengthen the path; calling the view submits a call.

    __slots__ = ("_target", "_path")

    def __init__(self, target, path):
        self._target = target
        self._path = path

    def __getattr__(self, attr):
        return _MethodView(self._target, self._path + (attr,))

    def __call__(self, *params):
        return self._target.submit(_PendingCall(".".join(self._path), params))


class _CallQueue(list):
    # The calls a MultiCall has collected, in order.

    def submit(self, call):
        self.append(call)


class MultiCall:
    """Collects calls to a server and sends them in one system.multicall
    request when called; the result is a MultiCallIterator."""

    def __init__(self, server):
        self._server = server
        self._pending = _CallQueue()

    def __repr__(self):
        return "<%s at %#x>" % (type(self).__name__, id(self))

    def __getattr__(self, name):
        return _MethodView(self._pending, (name,))

    def __call__(self):
        batch = [call.as_struct() for call in self._pending]
        return MultiCallIterator(self._server.system.multicall(batch))


class MultiCallIterator:
    """The results of a multicall: each is a value, or raises its Fault."""

    def __init__(self, results):
        self.results = results

    def __getitem__(self, i):
        # A call that succeeded answers a one-element list, a failed one
        # a fault struct.
        match self.results[i]:
            case [value]:
                return value
            case {"faultCode": code, "faultString": message}:
                raise Fault(code, message)
        raise ValueError("unexpected type in multicall result")


# ---- transports

# Response bodies are handed to the parser in pieces of at most this size.
_FEED_SIZE = 1 << 14


class Transport:
    """Sends XML-RPC requests over HTTP and reads the responses."""

    user_agent = "Python-xmlrpc/%s" % __version__
    accept_gzip_encoding = True
    # Bodies longer than this are sent gzip-compressed; None: never.
    encode_threshold = None

    def __init__(self, use_datetime=False, use_builtin_types=False, *, headers=()):
        self._reader_options = {"use_datetime": use_datetime,
                                "use_builtin_types": use_builtin_types}
        self._user_headers = list(headers)
        # At most one open connection, under the host string it was made
        # for, and how many responses it has delivered whole.
        self._links = {}
        self._delivered = 0

    # ---- connections

    def get_host_info(self, host):
        """Split 'user:password@host' into (host, extra headers); the
        credentials become a Basic Authorization header."""
        credentials, at, address = host.rpartition("@")
        if not at:
            return host, []
        token = base64.b64encode(urllib.parse.unquote_to_bytes(credentials))
        return address, [("Authorization", "Basic " + token.decode("ascii"))]

    def _connect(self, address):
        # A new, unopened connection to address.
        return http.client.HTTPConnection(address)

    def make_connection(self, host):
        """The connection to host, reused while it stays open."""
        link = self._links.get(host)
        if link is None:
            self.close()
            link = self._links[host] = self._connect(self.get_host_info(host)[0])
        return link

    def close(self):
        """Close the kept connection, if any."""
        for link in self._links.values():
            link.close()
        self._links.clear()
        self._delivered = 0

    # ---- one call

    def request(self, host, handler, request_body, verbose=False):
        """Send one request; return the tuple of values of the response."""
        while True:
            # A connection that has already carried a call may have been
            # closed by the server while it sat idle; that shows as a
            # ConnectionError and is worth one more try on a new
            # connection (single_request has dropped the old one, so the
            # second pass starts from a fresh one and does not come back).
            seasoned = host in self._links and self._delivered > 0
            try:
                return self.single_request(host, handler, request_body, verbose)
            except ConnectionError:
                if not seasoned:
                    raise

    def single_request(self, host, handler, request_body, verbose=False):
        """Send one request without retrying."""
        # The connection carries the next call only when this one ended in
        # a complete answer (values, a fault or an error page) read to its
        # end; anything else may have left part of a response unread.
        reusable = False
        try:
            connection = self.send_request(host, handler, request_body, verbose)
            response = connection.getresponse()
            if response.status != 200:
                response.read()
                reusable = response.isclosed()
                raise ProtocolError(host + handler, response.status, response.reason,
                                    dict(response.getheaders()))
            try:
                values = self.parse_response(response)
            except Fault:
                reusable = response.isclosed()
                raise
            reusable = response.isclosed()
            return values
        finally:
            if reusable:
                self._delivered += 1
            else:
                self.close()

    def send_request(self, host, handler, request_body, debug):
        """Open (or reuse) the connection to host, send a POST of
        request_body to handler on it, and return the connection."""
        connection = self.make_connection(host)
        if debug:
            connection.set_debuglevel(1)
        offer_gzip = self.accept_gzip_encoding and gzip is not None
        connection.putrequest("POST", handler, skip_accept_encoding=offer_gzip)
        headers = self.get_host_info(host)[1] + self._user_headers
        headers.append(("Content-Type", "text/xml"))
        headers.append(("User-Agent", self.user_agent))
        if offer_gzip:
            headers.append(("Accept-Encoding", "gzip"))
        self.send_headers(connection, headers)
        self.send_content(connection, request_body)
        return connection

    def send_headers(self, connection, headers):
        for name, value in headers:
            connection.putheader(name, value)

    def send_content(self, connection, request_body):
        """Send the body (compressed when long enough) and end the request."""
        limit = self.encode_threshold
        squeeze = limit is not None and gzip is not None and len(request_body) > limit
        body = gzip_encode(request_body) if squeeze else request_body
        if squeeze:
            connection.putheader("Content-Encoding", "gzip")
        connection.putheader("Content-Length", str(len(body)))
        connection.endheaders(body)

    # ---- reading the answer

    def getparser(self):
        return getparser(**self._reader_options)

    def parse_response(self, response):
        """Read the response body and return its values.  With a debug
        level set on the response, each piece read is printed first."""
        parser, unmarshaller = self.getparser()
        packed = (response.getheader("Content-Encoding") or "").lower() == "gzip"
        source = GzipDecodedResponse(response) if packed else response
        echo = getattr(response, "debuglevel", 0) > 0
        try:
            for piece in iter(lambda: source.read(_FEED_SIZE), b""):
                if echo:
                    print("body:", repr(piece))
                parser.feed(piece)
        finally:
            if packed:
                source.close()
        parser.close()
        return unmarshaller.close()


class SafeTransport(Transport):
    """A Transport over HTTPS, with an optional ssl.SSLContext."""

    def __init__(self, use_datetime=False, use_builtin_types=False, *,
                 headers=(), context=None):
        super().__init__(use_datetime=use_datetime,
                         use_builtin_types=use_builtin_types, headers=headers)
        self.context = context

    def _connect(self, address):
        opener = getattr(http.client, "HTTPSConnection", None)
        if opener is None:
            raise NotImplementedError(
                "your version of http.client doesn't support HTTPS")
        return opener(address, context=self.context)


# ---- the proxy

class _Endpoint:
    # What a ServerProxy talks to, and how it encodes its calls.

    def __init__(self, host, handler, transport, encoding, verbose, allow_none):
        self.host = host
        self.handler = handler
        self.transport = transport
        self.encoding = encoding
        self.verbose = verbose
        self.allow_none = allow_none

    def submit(self, call):
        text = dumps(call.params, call.method, encoding=self.encoding,
                     allow_none=self.allow_none)
        # Characters the encoding lacks go as character references.
        answer = self.transport.request(
            self.host, self.handler,
            text.encode(self.encoding, "xmlcharrefreplace"), verbose=self.verbose)
        if len(answer) == 1:
            (answer,) = answer
        return answer

    def close(self):
        self.transport.close()


class ServerProxy:
    """A connection to an XML-RPC server: proxy.name(args) calls the remote
    method name.  Use proxy('close')() to close the transport and
    proxy('transport') to reach it."""

    def __init__(self, uri, transport=None, encoding=None, verbose=False,
                 allow_none=False, use_datetime=False, use_builtin_types=False,
                 *, headers=(), context=None):
        parts = urllib.parse.urlsplit(uri)
        if parts.scheme not in ("http", "https"):
            raise OSError("unsupported XML-RPC protocol")
        handler = parts.path or "/RPC2"
        if parts.query:
            handler += "?" + parts.query
        if transport is None:
            options = {"use_datetime": use_datetime,
                       "use_builtin_types": use_builtin_types, "headers": headers}
            if parts.scheme == "https":
                transport = SafeTransport(context=context, **options)
            else:
                transport = Transport(**options)
        self._rpc_endpoint = _Endpoint(parts.netloc, handler, transport,
                                       encoding or "utf-8", verbose, allow_none)

    def __repr__(self):
        where = self._rpc_endpoint
        return "<%s for %s%s>" % (type(self).__name__, where.host, where.handler)

    def __getattr__(self, name):
        if name == "_rpc_endpoint":
            raise AttributeError(name)
        return _MethodView(self._rpc_endpoint, (name,))

    def __call__(self, attr):
        """proxy('close') is the function closing the transport;
        proxy('transport') is the transport."""
        if attr == "close":
            return self._rpc_endpoint.close
        if attr == "transport":
            return self._rpc_endpoint.transport
        raise AttributeError("Attribute %r not found" % (attr,))

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self._rpc_endpoint.close()


Server = ServerProxy
