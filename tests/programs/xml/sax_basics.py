# SAX over the expat reader: event order, namespaces, errors through the
# error handler, XMLGenerator round trips and the saxutils helpers.
import io
import xml.sax
from xml.sax import handler, saxutils


class Recorder(handler.ContentHandler):
    def __init__(self):
        super().__init__()
        self.events = []
    def startDocument(self):
        self.events.append("doc")
    def endDocument(self):
        self.events.append("/doc")
    def startElement(self, name, attrs):
        self.events.append(("start", name, sorted(attrs.items())))
    def endElement(self, name):
        self.events.append(("end", name))
    def startElementNS(self, name, qname, attrs):
        self.events.append(("startNS", name, list(attrs.items()), attrs.getQNames()))
    def endElementNS(self, name, qname):
        self.events.append(("endNS", name))
    def startPrefixMapping(self, prefix, uri):
        self.events.append(("map", prefix, uri))
    def characters(self, content):
        self.events.append(("chars", content))
    def processingInstruction(self, target, data):
        self.events.append(("pi", target, data))


r = Recorder()
xml.sax.parseString(b'<a x="1">t &amp; u<?p d?><b/></a>', r)
print(r.events)
r = Recorder()
xml.sax.parseString('<a>é</a>', r)
print(r.events)

r = Recorder()
p = xml.sax.make_parser()
p.setFeature(handler.feature_namespaces, True)
p.setContentHandler(r)
p.parse(io.BytesIO(b'<p:a xmlns:p="urn:p" p:k="v" plain="w"><b/></p:a>'))
print(r.events)

# Errors: SAXParseException with the place, through the error handler
try:
    xml.sax.parseString(b"<a><b></a>", handler.ContentHandler())
except xml.sax.SAXParseException as e:
    print(e.getLineNumber(), e.getColumnNumber(), e.getMessage(), e)

class Collect(handler.ErrorHandler):
    def fatalError(self, exc):
        print("fatal:", exc.getMessage())
xml.sax.parseString(b"<a>", handler.ContentHandler(), Collect())

# External entities stay off and cannot be turned on
p = xml.sax.make_parser()
print(p.getFeature(handler.feature_external_ges))
try:
    p.setFeature(handler.feature_external_ges, True)
except xml.sax.SAXNotSupportedException:
    print("not supported")
try:
    p.getFeature("urn:nothing")
except xml.sax.SAXNotRecognizedException as e:
    print("not recognized:", e)

# XMLGenerator writes the events back out
out = io.StringIO()
xml.sax.parseString(b'<a k="q&quot;">x<b/>&lt;y</a>', saxutils.XMLGenerator(out, "utf-8"))
print(out.getvalue())
out = io.StringIO()
xml.sax.parseString(b'<a><b></b></a>', saxutils.XMLGenerator(out, "utf-8", short_empty_elements=True))
print(out.getvalue())
bout = io.BytesIO()
xml.sax.parseString('<a>é€</a>'.encode(), saxutils.XMLGenerator(bout, "ascii"))
print(bout.getvalue())

print(saxutils.escape("a < b & c > d"), saxutils.escape("ab", {"a": "[A]"}))
print(saxutils.unescape("&lt;&amp;lt;&gt;"), saxutils.unescape("[A]", {"[A]": "a"}))
print(saxutils.quoteattr("plain"), saxutils.quoteattr('say "hi"'),
      saxutils.quoteattr("it's \"x\""), saxutils.quoteattr("a\nb\tc"))
