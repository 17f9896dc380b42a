# The expat SAX reader: the locator, lexical and DTD events, namespaces
# with default and undeclared prefixes, the kinds of source parse() takes,
# the feed/close life of a document, a fatal error the handler lets pass,
# and the features and properties the reader knows.
import io
import os
import pathlib
import sys
import tempfile
import xml.sax
from xml.sax import handler, xmlreader


class Log(handler.ContentHandler, handler.LexicalHandler, handler.DTDHandler):
    def __init__(self):
        super().__init__()
        self.events = []
        self.locator = None

    def add(self, *event):
        self.events.append(event[0] if len(event) == 1 else event)

    def setDocumentLocator(self, locator):
        self.locator = locator

    def startDocument(self):
        self.add("doc")

    def endDocument(self):
        self.add("/doc")

    def startElement(self, name, attrs):
        if self.locator is None:
            self.add(name)
        else:
            self.add(name, self.locator.getLineNumber(), self.locator.getColumnNumber())

    def endElement(self, name):
        self.add("/" + name)

    def startElementNS(self, name, qname, attrs):
        self.add(name, qname, list(attrs.items()), attrs.getQNames())

    def endElementNS(self, name, qname):
        self.add("/", name)

    def startPrefixMapping(self, prefix, uri):
        self.add("map", prefix, uri)

    def endPrefixMapping(self, prefix):
        self.add("unmap", prefix)

    def characters(self, content):
        # A reader may split text anywhere; runs are joined here.
        if self.events and type(self.events[-1]) is list:
            self.events[-1][0] += content
        else:
            self.events.append([content])

    def skippedEntity(self, name):
        self.add("skipped", name)

    def comment(self, content):
        self.add("comment", content)

    def startDTD(self, name, public_id, system_id):
        self.add("dtd", name, public_id, system_id)

    def endDTD(self):
        self.add("/dtd")

    def startCDATA(self):
        self.add("cdata")

    def endCDATA(self):
        self.add("/cdata")

    def notationDecl(self, name, publicId, systemId):
        self.add("notation", name, publicId, systemId)

    def unparsedEntityDecl(self, name, publicId, systemId, ndata):
        self.add("unparsed", name, publicId, systemId, ndata)


def reader(namespaces=False):
    p = xml.sax.make_parser()
    p.setFeature(handler.feature_namespaces, namespaces)
    log = Log()
    p.setContentHandler(log)
    p.setDTDHandler(log)
    p.setProperty(handler.property_lexical_handler, log)
    return p, log


# Lexical and DTD events, and the locator's place at each start tag. The
# entity is not declared in the internal subset and the external one is
# not read, so it is skipped.
doc = ('<!DOCTYPE r PUBLIC "-//T//X" "r.dtd" [<!NOTATION gif SYSTEM "viewer">'
       '<!ENTITY pic SYSTEM "p.gif" NDATA gif>]>\n'
       '<r>\n  <s><!--note--><![CDATA[<raw>]]></s>&outside;</r>')
p, log = reader()
p.parse(io.StringIO(doc))
for event in log.events:
    print(event)
print(p.getLineNumber(), log.locator.getSystemId())

# Namespaces: a prefix, a default namespace, and a default undeclared
# again; element qnames are not given, attribute qnames are
p, log = reader(namespaces=True)
p.parse(io.BytesIO(b'<r xmlns:q="urn:q"><q:x q:a="1" b="2"/>'
                   b'<y xmlns="urn:d"><z xmlns=""/></y></r>'))
for event in log.events:
    print(event)

# Sources: a file name, a path object, a file: URL, binary and text file
# objects; the system id names the file, and file objects are closed
tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "doc.xml")
with open(path, "wb") as f:
    f.write("<a>é</a>".encode())
binary = open(path, "rb")
text = open(path, encoding="utf-8")
url = pathlib.Path(path).as_uri()
for source in (path, pathlib.Path(path), url, binary, text):
    log = Log()
    xml.sax.parse(source, log)
    sysid = log.locator.getSystemId()
    print(log.events, "url" if sysid == url else "path" if sysid == path else sysid)
print(binary.closed, text.closed)
try:
    xml.sax.parse(os.path.join(tmp, "missing.xml"), Log())
except ValueError as e:
    print("ValueError", str(e).replace(tmp, "TMP"))

# An InputSource's ids reach the locator and a SAXParseException. The
# document declares its own encoding: the InputSource's names it but does
# not override what the document says.
source = xmlreader.InputSource("sys-id")
source.setPublicId("pub-id")
source.setEncoding("iso-8859-1")
source.setByteStream(io.BytesIO('<?xml version="1.0" encoding="iso-8859-1"?><a>é\n<b></a>'.encode("iso-8859-1")))
try:
    xml.sax.parse(source, Log())
except xml.sax.SAXParseException as e:
    print(e, "|", e.getSystemId(), e.getPublicId(), e.getLineNumber(), e.getColumnNumber())
bad = os.path.join(tmp, "bad.xml")
with open(bad, "w") as f:
    f.write("<a>\n<b></a>")
try:
    xml.sax.parse(bad, Log())
except xml.sax.SAXParseException as e:
    print(str(e).replace(tmp, "TMP"), e.getSystemId() == bad)

# feed and close: the document starts with the first piece, features are
# fixed while it lasts, close ends it once; reset starts afresh
def brief(events):
    return [e[0] if type(e) is tuple else e for e in events]


p, log = reader()
p.close()
print(log.events)
p.feed("<a>one ")
try:
    p.setFeature(handler.feature_namespaces, True)
except xml.sax.SAXNotSupportedException as e:
    print("SAXNotSupportedException", e)
p.feed(b"two</a>")
p.close()
p.close()
print(brief(log.events))
p.reset()
p.feed("<b/>")
p.close()
print(brief(log.events[-3:]))

# A parse that fails ends the document: features can be set again
try:
    p.parse(io.StringIO("<a><b></a>"))
except xml.sax.SAXParseException as e:
    print(e)
p.setFeature(handler.feature_namespaces, True)
print(p.getFeature(handler.feature_namespaces))


# An error handler that returns from fatalError hears of the error once;
# the rest of the input is dropped and the document still ends
class Lenient(handler.ErrorHandler):
    def fatalError(self, exception):
        log.add("fatal", exception.getMessage())


log = Log()
xml.sax.parseString(b"<a><b></a><c/>", log, Lenient())
print(log.events)

# Features: what the reader reports, and what it refuses to turn on
p = xml.sax.make_parser()
print([p.getFeature(name) for name in handler.all_features])
for name in handler.all_features[1:] + ["urn:other"]:
    try:
        p.setFeature(name, True)
        print("on:", name.rsplit("/", 1)[-1], p.getFeature(name))
    except xml.sax.SAXNotSupportedException as e:
        print("not supported:", e)
    except xml.sax.SAXNotRecognizedException as e:
        print("not recognized:", e)
p.setFeature(handler.feature_validation, False)

# With string interning on, names are the interned strings
names = []
class Names(handler.ContentHandler):
    def startElement(self, name, attrs):
        names.append(name)
        names.extend(attrs.getNames())
p.setContentHandler(Names())
p.parse(io.StringIO("<" + "".join(["ro", "ot"]) + " " + "".join(["ke", "y"]) + "='v'/>"))
print(names, [n is sys.intern(n) for n in names])

# Properties
p = xml.sax.make_parser()
print(p.getProperty(handler.property_lexical_handler))
for name in handler.all_properties[1:] + ["urn:other"]:
    for call in (lambda: p.getProperty(name), lambda: p.setProperty(name, None)):
        try:
            call()
        except xml.sax.SAXException as e:
            print(type(e).__name__, e)

# The lexical handler is looked up as each event comes: set or removed in
# the middle of a document it applies from then on, and with none set the
# doctype, comments and CDATA sections pass unreported
p = xml.sax.make_parser()
log = Log()
p.setContentHandler(log)
p.feed("<!DOCTYPE r><r><!--before--><![CDATA[a]]>")
p.setProperty(handler.property_lexical_handler, log)
p.feed("<!--during--><![CDATA[b]]>")
p.setProperty(handler.property_lexical_handler, None)
p.feed("<!--after--><![CDATA[c]]></r>")
p.close()
print(log.events)


# Every stream of the source is closed after parsing, even when closing an
# earlier one fails; that failure is raised
class Stubborn(io.StringIO):
    def close(self):
        super().close()
        raise OSError("stuck")


source = xmlreader.InputSource()
chars, raw = Stubborn("<a/>"), io.BytesIO(b"<b/>")
source.setCharacterStream(chars)
source.setByteStream(raw)
try:
    xml.sax.parse(source, Log())
except OSError as e:
    print("OSError", e, chars.closed, raw.closed)
