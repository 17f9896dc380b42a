# The SAX interfaces outside the reader: exceptions, make_parser's module
# list, the XMLReader and Locator defaults, the Attributes classes,
# XMLGenerator's output (namespaces, encodings, kinds of output) and
# XMLFilterBase between a reader and its handlers.
import codecs
import io
import os
import tempfile
import xml.sax
from xml.sax import handler, saxutils, xmlreader
from xml.sax.saxutils import XMLFilterBase, XMLGenerator

# Exceptions: message, wrapped exception, and the place of a parse error
cause = KeyError("k")
e = xml.sax.SAXException("bad thing", cause)
print(repr(e), str(e), e.getMessage(), e.getException() is cause, e.args)
print(xml.sax.SAXException("alone").getException())


class Here(xmlreader.Locator):
    def getLineNumber(self):
        return 4
    def getSystemId(self):
        return "doc.xml"


e = xml.sax.SAXParseException("broken", None, Here())
print(str(e), repr(e), e.getLineNumber(), e.getColumnNumber(), e.getPublicId())
e = xml.sax.SAXParseException("broken", None, type("L", (), {
    "getLineNumber": lambda s: None, "getColumnNumber": lambda s: None,
    "getSystemId": lambda s: None, "getPublicId": lambda s: None})())
print(e)
for cls in (xml.sax.SAXParseException, xml.sax.SAXNotRecognizedException,
            xml.sax.SAXNotSupportedException, xml.sax.SAXReaderNotAvailable):
    print(cls.__name__, [b.__name__ for b in cls.__mro__[1:-2]])

# make_parser: the caller's modules first, unusable ones passed over
print(type(xml.sax.make_parser(["no.such.reader", "xml.sax.expatreader"])).__name__)
saved = xml.sax.default_parser_list[:]
xml.sax.default_parser_list[:] = []
try:
    xml.sax.make_parser(iter(["no.such.reader"]))
except xml.sax.SAXReaderNotAvailable as e:
    print(repr(e), e.getException())
xml.sax.default_parser_list[:] = saved

# The XMLReader and IncrementalParser bases
r = xmlreader.XMLReader()
print([type(h).__name__ for h in (r.getContentHandler(), r.getDTDHandler(),
                                  r.getEntityResolver(), r.getErrorHandler())])
for call in (lambda: r.parse("x.xml"), lambda: r.setLocale("fr"),
             lambda: r.getFeature("urn:f"), lambda: r.setFeature("urn:f", 1),
             lambda: r.getProperty("urn:p"), lambda: r.setProperty("urn:p", 1),
             lambda: xmlreader.IncrementalParser().parse(io.StringIO("<a/>"))):
    try:
        call()
    except Exception as e:
        print(type(e).__name__, e)
loc = xmlreader.Locator()
print(loc.getColumnNumber(), loc.getLineNumber(), loc.getPublicId(), loc.getSystemId())
src = xmlreader.InputSource("id")
print(src.getSystemId(), src.getPublicId(), src.getEncoding(), src.getByteStream(),
      src.getCharacterStream())

# Attributes, plain and under namespaces
a = xmlreader.AttributesImpl({"x": "1", "y": "2"})
print(a.getLength(), len(a), a.getNames(), a.getQNames(), a.getType("x"), a.getValue("y"),
      a.getValueByQName("x"), a.getNameByQName("x"), a.getQNameByName("y"))
print(a["x"], "x" in a, "z" in a, a.keys(), a.items(), a.values(), a.get("z"), a.get("z", 0))
c = a.copy()
print(type(c).__name__, c.items())
ns = xmlreader.AttributesNSImpl({("urn:u", "x"): "1", (None, "y"): "2"},
                                {("urn:u", "x"): "u:x", (None, "y"): "y"})
print(ns.getValueByQName("u:x"), ns.getNameByQName("y"), ns.getQNameByName(("urn:u", "x")),
      ns.getQNames(), ns.getType(("urn:u", "x")), ns[("urn:u", "x")], ns.getNames())
print(type(ns.copy()).__name__, ns.copy().getQNames())
for call in (lambda: a.getValue("z"), lambda: a.getValueByQName("z"), lambda: a.getNameByQName("z"),
             lambda: a.getQNameByName("z"), lambda: ns.getValueByQName("x"),
             lambda: ns.getNameByQName("x"), lambda: ns.getQNameByName(("urn:u", "y"))):
    try:
        call()
    except KeyError as e:
        print("KeyError", e)

# XMLGenerator under namespaces: declarations go on the next start tag, a
# default namespace and its undeclaration, the xml prefix is known
out = io.StringIO()
g = XMLGenerator(out, "utf-8", short_empty_elements=True)
g.startDocument()
g.startPrefixMapping(None, "urn:d")
g.startPrefixMapping("q", "urn:q")
g.startElementNS(("urn:d", "r"), None, xmlreader.AttributesNSImpl(
    {("urn:q", "a"): "<1>", (None, "b"): "x\ty", ("http://www.w3.org/XML/1998/namespace", "lang"): "en"}, {}))
g.startPrefixMapping(None, None)
g.startElementNS((None, "plain"), None, xmlreader.AttributesNSImpl({}, {}))
g.endElementNS((None, "plain"), None)
g.endPrefixMapping(None)
g.startElementNS(("urn:q", "k"), None, xmlreader.AttributesNSImpl({}, {}))
g.characters("a&b")
g.endElementNS(("urn:q", "k"), None)
g.endElementNS(("urn:d", "r"), None)
g.endPrefixMapping("q")
g.endPrefixMapping(None)
g.endDocument()
print(out.getvalue())
try:
    g.startElementNS(("urn:unbound", "x"), None, xmlreader.AttributesNSImpl({}, {}))
except KeyError as e:
    print("KeyError", e)

# XMLGenerator output kinds: a binary stream gets the encoding (a BOM only
# once, character references for what it cannot hold); an object with only
# a write method is given bytes too; bytes content is decoded
b = io.BytesIO()
g = XMLGenerator(b, "utf-16")
g.startDocument()
g.startElement("a", {})
g.characters("é")
g.endElement("a")
g.endDocument()
print(b.getvalue().count(codecs.BOM_UTF16), b.getvalue().decode("utf-16"))


class Sink:
    def __init__(self):
        self.parts = []
    def write(self, data):
        self.parts.append(data)


s = Sink()
g = XMLGenerator(s)
g.startElement("a", {"k": "it's \"q\""})
g.characters(b"caf\xe9 \xa4")
g.ignorableWhitespace("\n ")
g.processingInstruction("go", "now")
g.characters("€")
g.endElement("a")
print(b"".join(s.parts))


# XMLFilterBase: events and requests pass through; a subclass changes some
class Shout(XMLFilterBase):
    def startElement(self, name, attrs):
        super().startElement(name.upper(), attrs)
    def endElement(self, name):
        super().endElement(name.upper())
    def characters(self, content):
        super().characters(content.upper())


out = io.StringIO()
f = Shout(xml.sax.make_parser())
f.setContentHandler(XMLGenerator(out))
f.setFeature(handler.feature_string_interning, True)
print(f.getFeature(handler.feature_string_interning), type(f.getParent()).__name__)
f.parse(io.StringIO("<a k='v'>hi<?p d?><b/></a>"))
print(out.getvalue())
try:
    f.setFeature("urn:nothing", True)
except xml.sax.SAXNotRecognizedException as e:
    print(e)


class Errors(handler.ErrorHandler):
    def fatalError(self, exception):
        print("fatal:", exception.getMessage())


f = XMLFilterBase()
f.setParent(xml.sax.make_parser())
f.setErrorHandler(Errors())
f.parse(io.StringIO("<a>"))
print(f.resolveEntity("pub", "sys"))

# XMLGenerator writes str to standard output by default, and to a codecs
# writer, which does its own encoding
g = XMLGenerator()
g.startElement("d", {})
g.characters("é")
g.endElement("d")
print()
b = io.BytesIO()
g = XMLGenerator(codecs.getwriter("utf-8")(b), "iso-8859-1")
g.characters("é")
print(b.getvalue())
print(saxutils.escape("&lt;<&>"), saxutils.escape("a&b", {"&amp;": "+"}))

# prepare_input_source: the stream a file object fills and the system id it
# gives; a system id found beside the base document, or else taken as a URL
# relative to it; an InputSource with a stream is returned as it is
tmp = tempfile.mkdtemp()
named = tempfile.NamedTemporaryFile("w+", dir=tmp, suffix=".xml")
by_fd = open(os.open(named.name, os.O_RDONLY), "rb")
for label, stream in (("StringIO", io.StringIO("<a/>")), ("BytesIO", io.BytesIO(b"<a/>")),
                      ("codecs reader", codecs.getreader("utf-8")(io.BytesIO(b"<a/>"))),
                      ("named text file", named), ("file from fd", by_fd)):
    s = saxutils.prepare_input_source(stream)
    kind = ("text" if s.getCharacterStream() is stream else
            "bytes" if s.getByteStream() is stream else "neither")
    sysid = s.getSystemId()
    print(label, kind, sysid if sysid is None else sysid == stream.name)
by_fd.close()
named.close()
with open(os.path.join(tmp, "part.xml"), "w") as f:
    f.write("<p/>")
main = os.path.join(tmp, "main.xml")
s = saxutils.prepare_input_source("part.xml", main)
print(s.getSystemId() == os.path.join(tmp, "part.xml"), s.getByteStream().read())
s.getByteStream().close()
try:
    saxutils.prepare_input_source("nothere.xml", main)
except ValueError as e:
    print("ValueError", str(e).replace(tmp, "TMP"))
src = xmlreader.InputSource("given")
src.setByteStream(io.BytesIO(b""))
print(saxutils.prepare_input_source(src, main) is src, src.getSystemId())
