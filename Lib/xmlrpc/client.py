"""XML-RPC client: call procedures on a remote server over HTTP(S), and
convert Python values to and from XML-RPC documents.

    proxy = ServerProxy("http://localhost:8000/")
    print(proxy.add(2, 3))
"""

# Values go out through a Marshaller, which writes the XML text piece by
# piece into a list.  It picks a writer per type from its public `dispatch`
# table (type -> function(marshaller, value, write)); ids of the arrays and
# structs being written are kept in a set so that a cycle is refused.
#
# Values come back through an Unmarshaller fed by expat (ExpatParser).  It
# keeps every finished value on one flat stack; an array or struct records
# where its members start on that stack (`_opened`), and its closing tag
# folds them into a list or dict.  A struct's member names are pushed like
# values, so its slice alternates name, value.  A <value> with no typed
# element inside becomes a string; `_value_starts` records the stack height
# at each <value> to tell.
#
# Transport speaks HTTP/1.1 through http.client and keeps one connection
# open between calls.  ServerProxy turns attribute access into _RemoteName
# objects whose call marshals the arguments and sends them.

import base64
import sys
import time
from datetime import datetime
from decimal import Decimal
import http.client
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
    "PARSE_ERROR", "SERVER_ERROR", "APPLICATION_ERROR", "SYSTEM_ERROR",
    "TRANSPORT_ERROR", "NOT_WELLFORMED_ERROR", "UNSUPPORTED_ENCODING",
    "INVALID_ENCODING_CHAR", "INVALID_XMLRPC", "METHOD_NOT_FOUND",
    "INVALID_METHOD_PARAMS", "INTERNAL_ERROR", "boolean", "DateTime", "Binary",
    "Marshaller", "Unmarshaller", "ExpatParser", "getparser", "dumps", "loads",
    "escape", "gzip_encode", "gzip_decode", "GzipDecodedResponse", "MultiCall",
    "MultiCallIterator", "Transport", "SafeTransport", "ServerProxy", "Server",
]

# The range of an XML-RPC <int> (a signed 32-bit number).
MAXINT = 2**31 - 1
MININT = -2**31

# Fault codes of the interoperability list of XML-RPC error codes.
PARSE_ERROR = -32700
SERVER_ERROR = -32600
APPLICATION_ERROR = -32500
SYSTEM_ERROR = -32400
TRANSPORT_ERROR = -32300
NOT_WELLFORMED_ERROR = -32700
UNSUPPORTED_ENCODING = -32701
INVALID_ENCODING_CHAR = -32702
INVALID_XMLRPC = -32600
METHOD_NOT_FOUND = -32601
INVALID_METHOD_PARAMS = -32602
INTERNAL_ERROR = -32603


def escape(s):
    """Escape &, < and > for XML character data."""
    if "&" in s:
        s = s.replace("&", "&amp;")
    if "<" in s:
        s = s.replace("<", "&lt;")
    if ">" in s:
        s = s.replace(">", "&gt;")
    return s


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


boolean = Boolean = bool


# ---- DateTime and Binary

_ISO_FORMAT = "%Y%m%dT%H:%M:%S"


def _iso_text(value):
    # The XML-RPC form (YYYYMMDDTHH:MM:SS) of a datetime, a time tuple or
    # a number of seconds since the epoch (0 meaning now).
    if isinstance(value, datetime):
        fields = (value.year, value.month, value.day,
                  value.hour, value.minute, value.second)
    else:
        if not isinstance(value, (tuple, time.struct_time)):
            if value == 0:
                value = time.time()
            value = time.localtime(value)
        fields = tuple(value)[:6]
    return "%04d%02d%02dT%02d:%02d:%02d" % fields


def _read_datetime(text):
    return datetime.strptime(text, _ISO_FORMAT)


class DateTime:
    """A date and time as XML-RPC sends it; made from seconds since the
    epoch, a time tuple, an ISO 8601 string or a datetime."""

    def __init__(self, value=0):
        self.value = value if isinstance(value, str) else _iso_text(value)

    def make_comparable(self, other):
        """The pair of values that comparing self with other compares."""
        if isinstance(other, DateTime):
            theirs = other.value
        elif isinstance(other, datetime):
            theirs = _iso_text(other)
        elif isinstance(other, str):
            theirs = other
        elif hasattr(other, "timetuple"):
            theirs = other.timetuple()
            return self.timetuple(), theirs
        else:
            return self.value, NotImplemented
        return self.value, theirs

    def _compare(self, other, test):
        mine, theirs = self.make_comparable(other)
        if theirs is NotImplemented:
            return NotImplemented
        return test(mine, theirs)

    def __lt__(self, other):
        return self._compare(other, lambda a, b: a < b)

    def __le__(self, other):
        return self._compare(other, lambda a, b: a <= b)

    def __gt__(self, other):
        return self._compare(other, lambda a, b: a > b)

    def __ge__(self, other):
        return self._compare(other, lambda a, b: a >= b)

    def __eq__(self, other):
        return self._compare(other, lambda a, b: a == b)

    __hash__ = None

    def timetuple(self):
        """The value as a time.struct_time."""
        return time.strptime(self.value, _ISO_FORMAT)

    def __str__(self):
        return self.value

    def __repr__(self):
        return "<%s %r at %#x>" % (type(self).__module__ + "." + type(self).__qualname__,
                                   self.value, id(self))

    def decode(self, data):
        """Take the value from the text of a dateTime.iso8601 element."""
        self.value = str(data).strip()

    def encode(self, out):
        """Write self as an XML-RPC <value> to out."""
        out.write("<value><dateTime.iso8601>%s</dateTime.iso8601></value>\n" % self.value)


class Binary:
    """Binary data, sent base64-encoded; the bytes are in .data."""

    def __init__(self, data=None):
        if data is None:
            data = b""
        elif isinstance(data, (bytes, bytearray)):
            data = bytes(data)
        else:
            raise TypeError("expected bytes or bytearray, not %s"
                            % type(data).__name__)
        self.data = data

    def __str__(self):
        return str(self.data, "latin-1")

    def __eq__(self, other):
        if isinstance(other, Binary):
            other = other.data
        return self.data == other

    __hash__ = None

    def decode(self, data):
        """Take the bytes from base64 text."""
        self.data = base64.decodebytes(data)

    def encode(self, out):
        """Write self as an XML-RPC <value> to out."""
        text = base64.encodebytes(self.data).decode("ascii")
        out.write("<value><base64>\n" + text + "</base64></value>\n")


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
    key = id(value)
    if key in m._writing:
        raise TypeError("cannot marshal recursive sequences")
    m._writing.add(key)
    write("<value><array><data>\n")
    for item in value:
        m._put(item, write)
    write("</data></array></value>\n")
    m._writing.discard(key)


def _put_struct(m, value, write):
    key = id(value)
    if key in m._writing:
        raise TypeError("cannot marshal recursive dictionaries")
    m._writing.add(key)
    write("<value><struct>\n")
    for name, item in value.items():
        if type(name) is not str:
            raise TypeError("dictionary key must be string")
        write("<member>\n<name>%s</name>\n" % escape(name))
        m._put(item, write)
        write("</member>\n")
    write("</struct></value>\n")
    m._writing.discard(key)


def _put_object(m, value, write):
    # DateTime, Binary and their kind write themselves.
    value.encode(m)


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
        self._writing = set()
        self.data = None

    # Objects with encode(out) call out.write.
    def write(self, text):
        self._out(text)

    def dumps(self, values):
        """The <params> (or, for a Fault, <fault>) text of values."""
        pieces = []
        write = pieces.append
        self._out = write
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
        self._out = None
        return "".join(pieces)

    def _put(self, value, write):
        writer = self.dispatch.get(type(value))
        if writer is None:
            kind = type(value)
            if not hasattr(value, "__dict__") or any(
                    base in self.dispatch for base in kind.__mro__[1:]):
                raise TypeError("cannot marshal %s objects" % kind)
            writer = _put_struct
            value = vars(value)
        writer(self, value, write)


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

def _read_boolean(text):
    if text == "0":
        return False
    if text == "1":
        return True
    raise TypeError("bad boolean value")


class Unmarshaller:
    """Collects the values of an XML-RPC document from parser events.

    close() returns the tuple of parameters, or raises Fault for a fault
    response; getmethodname() gives the method name of a request."""

    def __init__(self, use_datetime=False, use_builtin_types=False):
        self._items = []          # finished values (and struct member names)
        self._opened = []         # stack heights where open arrays/structs start
        self._value_starts = []   # stack heights at each open <value>
        self._text = []           # character data of the current element
        self._kind = None         # "params", "fault" or None
        self._methodname = None
        self._bytes = bytes if use_builtin_types else self._binary
        self._moment = (_read_datetime if use_datetime or use_builtin_types
                        else DateTime)

    @staticmethod
    def _binary(raw):
        value = Binary()
        value.data = raw
        return value

    def close(self):
        if self._kind is None or self._opened:
            raise ResponseError()
        if self._kind == "fault":
            raise Fault(**self._items[0])
        return tuple(self._items)

    def getmethodname(self):
        return self._methodname

    # Parser events.

    def start(self, tag, attrs):
        # Tags may carry a namespace prefix (Apache's ex:nil and others).
        tag = tag.rpartition(":")[2]
        if tag in ("array", "struct"):
            self._opened.append(len(self._items))
        elif tag == "value":
            self._value_starts.append(len(self._items))
        self._text = []

    def data(self, text):
        self._text.append(text)

    def end(self, tag):
        tag = tag.rpartition(":")[2]
        finish = self._closers.get(tag)
        if finish is not None:
            finish(self, "".join(self._text))
        self._text = []

    # What each closing tag does with the text it enclosed.

    def _close_value(self, text):
        if self._value_starts.pop() == len(self._items):
            self._items.append(text)       # untyped: a string

    def _close_array(self, text):
        start = self._opened.pop()
        self._items[start:] = [self._items[start:]]

    def _close_struct(self, text):
        start = self._opened.pop()
        flat = self._items[start:]
        self._items[start:] = [dict(zip(flat[::2], flat[1::2]))]

    def _close_int(self, text):
        self._items.append(int(text))

    def _close_double(self, text):
        self._items.append(float(text))

    def _close_decimal(self, text):
        self._items.append(Decimal(text))

    def _close_boolean(self, text):
        self._items.append(_read_boolean(text))

    def _close_string(self, text):
        self._items.append(text)

    def _close_nil(self, text):
        self._items.append(None)

    def _close_base64(self, text):
        self._items.append(self._bytes(base64.decodebytes(text.encode("ascii"))))

    def _close_datetime(self, text):
        self._items.append(self._moment(text))

    def _close_method_name(self, text):
        # A call without a <params> element has no arguments.
        self._methodname = text
        self._kind = self._kind or "params"

    def _close_params(self, text):
        self._kind = "params"

    def _close_fault(self, text):
        self._kind = "fault"

    _closers = {
        "value": _close_value, "array": _close_array, "struct": _close_struct,
        "name": _close_string, "string": _close_string,
        "int": _close_int, "i1": _close_int, "i2": _close_int, "i4": _close_int,
        "i8": _close_int, "biginteger": _close_int,
        "double": _close_double, "float": _close_double,
        "bigdecimal": _close_decimal, "boolean": _close_boolean,
        "nil": _close_nil, "base64": _close_base64,
        "dateTime.iso8601": _close_datetime, "dateTime": _close_datetime,
        "methodName": _close_method_name, "params": _close_params,
        "fault": _close_fault,
    }


class ExpatParser:
    """Feeds XML text to a target (an Unmarshaller) through expat."""

    def __init__(self, target):
        self._parser = parser = expat.ParserCreate(None, None)
        self._target = target
        parser.buffer_text = True
        parser.StartElementHandler = target.start
        parser.EndElementHandler = target.end
        parser.CharacterDataHandler = target.data

    def feed(self, data):
        self._parser.Parse(data, False)

    def close(self):
        parser, self._parser = self._parser, None
        try:
            parser.Parse(b"", True)
        finally:
            parser.StartElementHandler = parser.EndElementHandler = None
            parser.CharacterDataHandler = None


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
    with gzip.GzipFile(mode="rb", fileobj=BytesIO(data)) as stream:
        try:
            if max_decode < 0:
                result = stream.read()
            else:
                result = stream.read(max_decode + 1)
        except OSError:
            raise ValueError("invalid data")
    if max_decode >= 0 and len(result) > max_decode:
        raise ValueError("max gzipped payload length exceeded")
    return result


if gzip is not None:
    class GzipDecodedResponse(gzip.GzipFile):
        """A file reading the gzip-compressed body of a response."""

        def __init__(self, response):
            self._raw = BytesIO(response.read())
            gzip.GzipFile.__init__(self, mode="rb", fileobj=self._raw)

        def close(self):
            try:
                gzip.GzipFile.close(self)
            finally:
                self._raw.close()
else:
    GzipDecodedResponse = None


# ---- multicall

class _Recorder:
    """A method name of a MultiCall: calling it records the call."""

    def __init__(self, calls, name):
        self._calls = calls
        self._name = name

    def __getattr__(self, name):
        return _Recorder(self._calls, self._name + "." + name)

    def __call__(self, *args):
        self._calls.append((self._name, args))


class MultiCallIterator:
    """The results of a multicall: each is a value, or raises its Fault."""

    def __init__(self, results):
        self.results = results

    def __getitem__(self, i):
        entry = self.results[i]
        if type(entry) is dict:
            raise Fault(entry["faultCode"], entry["faultString"])
        if type(entry) is list:
            return entry[0]
        raise ValueError("unexpected type in multicall result")


class MultiCall:
    """Collects calls to a server and sends them in one system.multicall
    request when called; the result is a MultiCallIterator."""

    def __init__(self, server):
        self.__server = server
        self.__calls = []

    def __repr__(self):
        return "<%s at %#x>" % (type(self).__name__, id(self))

    def __getattr__(self, name):
        return _Recorder(self.__calls, name)

    def __call__(self):
        batch = [{"methodName": name, "params": args} for name, args in self.__calls]
        return MultiCallIterator(self.__server.system.multicall(batch))


# ---- transports

# Errors meaning a kept-open connection was closed by the server; the
# request is then tried once more on a new connection.
_STALE_CONNECTION = (ConnectionResetError, ConnectionAbortedError, BrokenPipeError)


class Transport:
    """Sends XML-RPC requests over HTTP and reads the responses."""

    user_agent = "Python-xmlrpc/%s" % __version__
    accept_gzip_encoding = True
    # Bodies at least this long are sent gzip-compressed; None: never.
    encode_threshold = None

    def __init__(self, use_datetime=False, use_builtin_types=False, *, headers=()):
        self._use_datetime = use_datetime
        self._use_builtin_types = use_builtin_types
        self._extra = list(headers)
        # (host, connection, Authorization headers) kept between calls
        self._open = None
        self.verbose = False

    def request(self, host, handler, request_body, verbose=False):
        """Send one request; return the tuple of values of the response."""
        try:
            return self.single_request(host, handler, request_body, verbose)
        except _STALE_CONNECTION:
            self.close()
        return self.single_request(host, handler, request_body, verbose)

    def single_request(self, host, handler, request_body, verbose=False):
        """Send one request without retrying."""
        connection = self.make_connection(host)
        try:
            self.send_request(connection, handler, request_body, verbose)
            response = connection.getresponse()
            if response.status == 200:
                self.verbose = verbose
                return self.parse_response(response)
        except Fault:
            raise
        except Exception:
            self.close()
            raise
        # Read the error page so that the connection can carry the next call.
        response.read()
        raise ProtocolError(host + handler, response.status, response.reason,
                            dict(response.getheaders()))

    def getparser(self):
        return getparser(use_datetime=self._use_datetime,
                         use_builtin_types=self._use_builtin_types)

    def get_host_info(self, host):
        """Split 'user:password@host' into (host, extra headers, x509); the
        credentials become a Basic Authorization header."""
        x509 = {}
        if isinstance(host, tuple):
            host, x509 = host
        credentials, at, bare = host.rpartition("@")
        if not at:
            return host, [], x509
        token = base64.b64encode(urllib.parse.unquote_to_bytes(credentials))
        return bare, [("Authorization", "Basic " + token.decode("ascii"))], x509

    def make_connection(self, host):
        """The connection to host, reused while it stays open."""
        if self._open is not None and self._open[0] == host:
            return self._open[1]
        self.close()
        address, auth, _ = self.get_host_info(host)
        connection = http.client.HTTPConnection(address)
        self._open = (host, connection, auth)
        return connection

    def close(self):
        """Close the kept connection, if any."""
        kept, self._open = self._open, None
        if kept is not None:
            kept[1].close()

    def send_request(self, connection, handler, request_body, debug):
        """Send the request line and headers of a POST to handler."""
        if debug:
            connection.set_debuglevel(1)
        headers = self._extra + (self._open[2] if self._open else [])
        if self.accept_gzip_encoding and gzip is not None:
            connection.putrequest("POST", handler, skip_accept_encoding=True)
            headers.append(("Accept-Encoding", "gzip"))
        else:
            connection.putrequest("POST", handler)
        headers.append(("Content-Type", "text/xml"))
        headers.append(("User-Agent", self.user_agent))
        self.send_headers(connection, headers)
        self.send_content(connection, request_body)

    def send_headers(self, connection, headers):
        for name, value in headers:
            connection.putheader(name, value)

    def send_content(self, connection, request_body):
        """Send the body (compressed when long enough) and end the request."""
        if (self.encode_threshold is not None and gzip is not None
                and len(request_body) > self.encode_threshold):
            connection.putheader("Content-Encoding", "gzip")
            request_body = gzip_encode(request_body)
        connection.putheader("Content-Length", str(len(request_body)))
        connection.endheaders(request_body)

    def parse_response(self, response):
        """Read the response body and return its values."""
        if response.getheader("Content-Encoding", "") == "gzip":
            stream = GzipDecodedResponse(response)
        else:
            stream = response
        parser, target = self.getparser()
        while True:
            block = stream.read(1024)
            if not block:
                break
            if self.verbose:
                print("body:", repr(block))
            parser.feed(block)
        if stream is not response:
            stream.close()
        parser.close()
        return target.close()


class SafeTransport(Transport):
    """A Transport over HTTPS, with an optional ssl.SSLContext."""

    def __init__(self, use_datetime=False, use_builtin_types=False, *,
                 headers=(), context=None):
        super().__init__(use_datetime=use_datetime,
                         use_builtin_types=use_builtin_types, headers=headers)
        self.context = context

    def make_connection(self, host):
        if self._open is not None and self._open[0] == host:
            return self._open[1]
        if not hasattr(http.client, "HTTPSConnection"):
            raise NotImplementedError(
                "your version of http.client doesn't support HTTPS")
        self.close()
        address, auth, x509 = self.get_host_info(host)
        connection = http.client.HTTPSConnection(address, None,
                                                 context=self.context, **x509)
        self._open = (host, connection, auth)
        return connection


# ---- the proxy

class _RemoteName:
    """A remote method name; attributes extend the dotted name, calling it
    sends the request."""

    def __init__(self, send, name):
        self.__send = send
        self.__name = name

    def __getattr__(self, name):
        return _RemoteName(self.__send, "%s.%s" % (self.__name, name))

    def __call__(self, *args):
        return self.__send(self.__name, args)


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
        self.__host = parts.netloc
        self.__handler = urllib.parse.urlunsplit(("", "", *parts[2:])) or "/RPC2"
        if transport is None:
            if parts.scheme == "https":
                transport = SafeTransport(use_datetime=use_datetime,
                                          use_builtin_types=use_builtin_types,
                                          headers=headers, context=context)
            else:
                transport = Transport(use_datetime=use_datetime,
                                      use_builtin_types=use_builtin_types,
                                      headers=headers)
        self.__transport = transport
        self.__encoding = encoding or "utf-8"
        self.__verbose = verbose
        self.__allow_none = allow_none

    def __send(self, name, args):
        body = dumps(args, name, encoding=self.__encoding,
                     allow_none=self.__allow_none)
        body = body.encode(self.__encoding, "xmlcharrefreplace")
        values = self.__transport.request(self.__host, self.__handler, body,
                                          verbose=self.__verbose)
        return values[0] if len(values) == 1 else values

    def __close(self):
        self.__transport.close()

    def __repr__(self):
        return "<%s for %s%s>" % (type(self).__name__, self.__host, self.__handler)

    def __getattr__(self, name):
        return _RemoteName(self.__send, name)

    def __call__(self, attr):
        """proxy('close') is the function closing the transport;
        proxy('transport') is the transport."""
        if attr == "close":
            return self.__close
        if attr == "transport":
            return self.__transport
        raise AttributeError("Attribute %r not found" % (attr,))

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.__close()


Server = ServerProxy
