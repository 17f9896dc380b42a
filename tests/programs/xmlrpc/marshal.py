# xmlrpc.client: dumps/loads of every type, the document forms, errors,
# DateTime, Binary and the helper classes.
import datetime
import decimal
import time
import xmlrpc.client as xc

# Round trips: value -> value read back (default options).
when = datetime.datetime(2024, 2, 29, 23, 59, 1)
round_trips = [
    0, -5, xc.MAXINT, xc.MININT, True, False, 1.5, -0.0, 1e300,
    "", "plain", "a<b & c>d", "caf\xe9 \u20ac \U0001f600", "  spaced\n",
    [], [1, "two", [3.0]], (4, 5), {}, {"a": 1, "b": [True, {"c": "d"}]},
]
for value in round_trips:
    params, name = xc.loads(xc.dumps((value,)))
    print(repr(value), "->", repr(params[0]), name)

# nil needs allow_none.
print(xc.loads(xc.dumps((None,), allow_none=True)))
try:
    xc.dumps((None,))
except TypeError as err:
    print("TypeError:", err)

# Dates: DateTime by default, datetime with use_datetime / use_builtin_types.
doc = xc.dumps((when, xc.DateTime(when)))
print(xc.loads(doc)[0][0] == when, type(xc.loads(doc)[0][0]).__name__,
      str(xc.loads(doc)[0][1]))
print(xc.loads(doc, use_datetime=True)[0], xc.loads(doc, use_builtin_types=True)[0][1])

# Binary: Binary by default, bytes with use_builtin_types; bytes and
# bytearray are sent as base64.
doc = xc.dumps((b"\x00\xffdata", bytearray(b"ba"), xc.Binary(b"bin")))
print([type(v).__name__ for v in xc.loads(doc)[0]], [v.data for v in xc.loads(doc)[0]])
print(xc.loads(doc, use_builtin_types=True)[0])

# Exact documents.
print(xc.dumps((1, "x"), "math.add"), end="")
print(xc.dumps(("ok",), methodresponse=True), end="")
print(xc.dumps((True, 2.5, None, b"hi"), allow_none=True), end="")
print(xc.dumps(([7], {"k": "v"})), end="")
print(xc.dumps((), "ping", encoding="iso-8859-1"), end="")
print(xc.dumps(xc.Fault(42, "it <broke>")), end="")
print(xc.dumps((when,)), end="")

# loads: method names, untyped values, extension types, faults.
call = ("<?xml version='1.0'?><methodCall><methodName>do.it</methodName><params>"
        "<param><value>bare text</value></param>"
        "<param><value></value></param>"
        "<param><value><i4>7</i4></value></param>"
        "<param><value><i8>9000000000</i8></value></param>"
        "<param><value><ex:i1 xmlns:ex='http://ws.apache.org/xmlrpc/namespaces/extensions'>-3</ex:i1></value></param>"
        "<param><value><biginteger>123456789012345678901234567890</biginteger></value></param>"
        "<param><value><float>0.25</float></value></param>"
        "<param><value><bigdecimal>1.10</bigdecimal></value></param>"
        "<param><value><ex:nil xmlns:ex='urn:x'/></value></param>"
        "<param><value><string>&#233;&lt;</string></value></param>"
        "<param><value><struct><member><name>m</name><value>v</value></member>"
        "</struct></value></param>"
        "</params></methodCall>")
params, name = xc.loads(call)
print(name, params)
print(type(params[7]) is decimal.Decimal)
print(xc.loads(b"<methodCall><methodName>noargs</methodName></methodCall>"))
print(xc.loads("<methodResponse><params><param><value><array><data></data></array>"
               "</value></param></params></methodResponse>"))
try:
    xc.loads(xc.dumps(xc.Fault(7, "seven")))
except xc.Fault as fault:
    print(fault.faultCode, repr(fault.faultString), repr(fault), str(fault))

bad_docs = [
    "<methodResponse><params><param><value><boolean>2</boolean></value></param>"
    "</params></methodResponse>",
    "<methodResponse></methodResponse>",
    "<methodResponse><params><param><value><int>x</int></value></param>"
    "</params></methodResponse>",
]
for text in bad_docs:
    try:
        xc.loads(text)
    except Exception as err:
        print(type(err).__name__)
try:
    xc.loads("<methodResponse><params>")
except Exception as err:
    print(type(err).__name__)

# Values dumps refuses.
class Plain:
    def __init__(self):
        self.x = 1
        self.y = "z"


class MyInt(int):
    pass


loop = [1]
loop.append(loop)
table = {}
table["self"] = table
refused = [(xc.MAXINT + 1,), (xc.MININT - 1,), ({1: "int key"},), ({1, 2},),
           (loop,), (table,), (MyInt(3),), (1j,)]
for params in refused:
    try:
        xc.dumps(params)
    except (TypeError, OverflowError) as err:
        print(type(err).__name__ + ":", err)
for bad in ([1], "text", None):
    try:
        xc.dumps(bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)
try:
    xc.dumps((1, 2), methodresponse=True)
except ValueError:
    print("ValueError for a response of two values")
# An object with a __dict__ goes as a struct of its attributes.
print(xc.loads(xc.dumps((Plain(),)))[0])

# The public type table takes writers of new types, called with the
# marshaller, the value and the write function, at any depth.


class Celsius:
    def __init__(self, degrees):
        self.degrees = degrees


class CelsiusMarshaller(xc.Marshaller):
    dispatch = dict(xc.Marshaller.dispatch)
    dispatch[Celsius] = lambda m, value, write: write(
        "<value><double>%r</double></value>" % value.degrees)


text = CelsiusMarshaller().dumps((Celsius(21.5), [Celsius(-3.0), 1]))
print(xc.loads("<methodResponse>%s</methodResponse>" % text))
print(xc.loads(xc.dumps((Celsius(4.0),)))[0])

# DateTime construction and comparison.
epoch_tuple = (2001, 9, 9, 1, 46, 40, 6, 252, 0)
print(xc.DateTime("20010909T01:46:40").value, xc.DateTime(when).value,
      xc.DateTime(epoch_tuple).value,
      xc.DateTime(time.struct_time(epoch_tuple)).value)
print(xc.DateTime(1000000000).value == time.strftime("%Y%m%dT%H:%M:%S",
                                                    time.localtime(1000000000)))
a, b = xc.DateTime("20200101T00:00:00"), xc.DateTime("20200102T00:00:00")
print(a < b, a <= b, a > b, a >= b, a == xc.DateTime(a.value), a != b)
print(a == datetime.datetime(2020, 1, 1), a == "20200101T00:00:00",
      b > datetime.datetime(2020, 1, 1))
# Reflected: a str or datetime on the left hands the comparison over.
print("20200102T00:00:00" > a, datetime.datetime(2020, 1, 2) >= b,
      a != "20200101T00:00:00")
print(tuple(a.timetuple())[:6], str(a), repr(a).startswith("<xmlrpc.client.DateTime '20200101T00:00:00' at 0x"))
d = xc.DateTime()
d.decode(" 19991231T23:59:59 \n")
print(d.value)

# Binary.
blob = xc.Binary(b"\x00\x01\xff")
print(blob.data, blob == b"\x00\x01\xff", blob == xc.Binary(b"\x00\x01\xff"),
      str(xc.Binary(b"caf\xe9")), xc.Binary().data, xc.Binary(bytearray(b"x")).data)
try:
    xc.Binary("text")
except TypeError as err:
    print("TypeError:", err)
blob.decode(b"aGVsbG8=")
print(blob.data)

# Errors and constants.
err = xc.ProtocolError("host/RPC2", 404, "Not Found", {"X": "y"})
print(repr(err), str(err), err.url, err.errcode, err.errmsg, err.headers)
print(issubclass(xc.Fault, xc.Error), issubclass(xc.ResponseError, xc.Error),
      xc.boolean is bool, xc.MAXINT, xc.MININT)
print(xc.PARSE_ERROR, xc.SERVER_ERROR, xc.APPLICATION_ERROR, xc.SYSTEM_ERROR,
      xc.TRANSPORT_ERROR, xc.NOT_WELLFORMED_ERROR, xc.UNSUPPORTED_ENCODING,
      xc.INVALID_ENCODING_CHAR, xc.INVALID_XMLRPC, xc.METHOD_NOT_FOUND,
      xc.INVALID_METHOD_PARAMS, xc.INTERNAL_ERROR)
print(xc.escape("<a & b>"))

# gzip helpers.
packed = xc.gzip_encode(b"x" * 1000)
print(len(packed) < 1000, xc.gzip_decode(packed) == b"x" * 1000)
for call in (lambda: xc.gzip_decode(packed, max_decode=10),
             lambda: xc.gzip_decode(b"not gzip")):
    try:
        call()
    except ValueError as err:
        print("ValueError:", err)

# MultiCallIterator.
results = xc.MultiCallIterator([[1], {"faultCode": 3, "faultString": "no"}, "odd"])
print(results[0])
for index in (1, 2):
    try:
        results[index]
    except (xc.Fault, ValueError) as err:
        print(type(err).__name__, err)

# ServerProxy: the URL and its parts.
print(repr(xc.ServerProxy("http://example.org")), repr(xc.ServerProxy("https://h:1/p?q")))
try:
    xc.ServerProxy("ftp://example.org/")
except OSError as err:
    print("OSError:", err)
proxy = xc.ServerProxy("http://example.org/")
print(type(proxy("transport")).__name__, xc.Server is xc.ServerProxy,
      type(xc.ServerProxy("https://example.org/")("transport")).__name__)
try:
    proxy("other")
except AttributeError as err:
    print("AttributeError:", err)

# Other date-like objects are compared through time tuples; other types
# cannot be ordered against a DateTime.
jan1 = xc.DateTime("20200101T00:00:00")
print(jan1 == datetime.date(2020, 1, 1), jan1 < datetime.date(2020, 1, 2), jan1 == 5)
try:
    jan1 < 5
except TypeError:
    print("TypeError")
# Zero seconds, like no value at all, stand for the current moment.
for moment in (0, None):
    before = time.strftime("%Y%m%dT%H:%M:%S")
    made = xc.DateTime(moment).value
    print(before <= made <= time.strftime("%Y%m%dT%H:%M:%S"))
# A negative max_decode lifts the limit.
print(xc.gzip_decode(xc.gzip_encode(b"y" * 100), max_decode=-1) == b"y" * 100)
