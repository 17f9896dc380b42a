# xml.dom.pulldom: the event stream of a document, expanding chosen
# elements, reading from files in small pieces, SAX2DOM, and minidom
# parsing through a SAX parser.
import io
import os
import tempfile
import xml.sax
from xml.dom import pulldom, minidom

doc = ('<?xml version="1.0"?><!--c--><shop xmlns:p="urn:p">'
       '<item price="10">a</item><p:item p:price="99"><name>b</name><?pi x?></p:item></shop>')

def brief(event, node):
    if event in (pulldom.START_ELEMENT, pulldom.END_ELEMENT):
        return event, node.tagName
    if event in (pulldom.START_DOCUMENT, pulldom.END_DOCUMENT):
        return event, node.nodeType == node.DOCUMENT_NODE
    if event == pulldom.PROCESSING_INSTRUCTION:
        return event, node.target, node.data
    return event, node.data

for event, node in pulldom.parseString(doc):
    print(*brief(event, node))

# Expanding an element reads its whole content into it; the stream goes on
# after it
stream = pulldom.parseString(doc)
for event, node in stream:
    if event == pulldom.START_ELEMENT and node.localName == "item":
        if node.getAttribute("price") == "" and node.getAttributeNS("urn:p", "price") == "99":
            stream.expandNode(node)
            print(node.toxml(), node.namespaceURI, node.prefix, len(node.childNodes))
        else:
            print(node.toxml(), node.childNodes.length, node.attributes["price"].value)
    elif event == pulldom.END_ELEMENT:
        print("end", node.tagName)
print(stream.getEvent(), next(stream, "done"))

# Start and end events carry the same node; a file is read bufsize at a time
class Counting(io.BytesIO):
    reads = 0
    def read(self, n=-1):
        Counting.reads += 1
        return super().read(n)
events = pulldom.parse(Counting(doc.encode()), bufsize=16)
starts = {}
for event, node in events:
    if event == pulldom.START_ELEMENT:
        starts[node.tagName] = node
    elif event == pulldom.END_ELEMENT:
        print(node.tagName, starts[node.tagName] is node)
print(Counting.reads > len(doc) // 16)

path = os.path.join(tempfile.mkdtemp(), "pd.xml")
with open(path, "w", encoding="utf-8") as f:
    f.write("<r>é<s/></r>")
print([brief(e, n) for e, n in pulldom.parse(path)])
print(pulldom.default_bufsize, pulldom.START_ELEMENT, pulldom.IGNORABLE_WHITESPACE)

# A malformed document raises from the iteration
try:
    for _ in pulldom.parseString("<a><b></a>"):
        pass
except xml.sax.SAXParseException as e:
    print("SAXParseException", e.getLineNumber(), e.getColumnNumber())

# SAX2DOM builds the whole tree as the events arrive
builder = pulldom.SAX2DOM()
parser = xml.sax.make_parser()
parser.setFeature(xml.sax.handler.feature_namespaces, 1)
parser.setContentHandler(builder)
parser.setProperty(xml.sax.handler.property_lexical_handler, builder)
parser.feed("<r a='1'><k>t</k><!--n--></r>")
parser.close()
print(builder.document.toxml(), issubclass(pulldom.SAX2DOM, xml.sax.handler.ContentHandler))

# minidom through a SAX parser, or with a buffer size
d = minidom.parseString("<a x='1'><b>t</b><!--k--><?p q?></a>", xml.sax.make_parser())
print(d.toxml(), d.documentElement.tagName, d.documentElement.getAttribute("x"))
d = minidom.parse(path, bufsize=4)
print(d.documentElement.toxml())
os.remove(path)
