# A reference to an external entity is never followed: ElementTree refuses
# the document as one with an undefined entity, minidom keeps the reference
# unexpanded, pyexpat hands it to the default handler when there is no
# external-entity handler.
import xml.etree.ElementTree as ET
from xml.dom import minidom
from xml.parsers import expat

head = '<!DOCTYPE r [<!ENTITY ext SYSTEM "file:///etc/passwd"><!ENTITY i "in">]>'
docs = [head + "<r>&ext;</r>", head + "<r>a&ext;b</r>", head + "<r><s>&i;</s>&ext;</r>"]


def refuse(parse):
    try:
        r = parse()
    except ET.ParseError as e:
        print("ParseError", e.code, e.position, e)
    else:
        print("accepted", ET.tostring(r, encoding="unicode"))


class Target:
    def __init__(self):
        self.seen = []
    def start(self, tag, attrib):
        self.seen.append(tag)
    def end(self, tag):
        pass
    def data(self, text):
        self.seen.append(text)
    def close(self):
        return self.seen


for doc in docs:
    refuse(lambda: ET.fromstring(doc))
    refuse(lambda: ET.fromstring(doc.encode()))

# A target of the program's own sees the same refusal.
p = ET.XMLParser(target=Target())
try:
    p.feed(docs[1])
    p.close()
except ET.ParseError as e:
    print("target", e.code, e.position)

# The parser's entity table may supply the text; internal entities expand.
p = ET.XMLParser()
p.entity["ext"] = "local"
p.feed(docs[2])
print(ET.tostring(p.close(), encoding="unicode"))
p = ET.XMLParser(target=Target())
p.entity["ext"] = "local"
p.feed(docs[1])
print(p.close())
print(ET.tostring(ET.fromstring(head + "<r>&i;</r>"), encoding="unicode"))

# iterparse reports the refusal too.
import io
try:
    for event, elem in ET.iterparse(io.BytesIO(docs[0].encode())):
        print(event, elem.tag)
except ET.ParseError as e:
    print("iterparse", e.code, e.position)

# minidom: the reference stays, written back as it was.
for doc in docs:
    d = minidom.parseString(doc)
    root = d.documentElement
    print(root.toxml(), [n.nodeType for n in root.childNodes])
ref = minidom.parseString(docs[0]).documentElement.firstChild
print(ref.nodeType == ref.ENTITY_REFERENCE_NODE, ref.nodeName, ref.nodeValue, ref.hasChildNodes())
print(minidom.parseString(docs[1]).documentElement.cloneNode(True).toxml())

# pyexpat: without an external-entity handler the default handler gets the
# reference; with one, the handler is asked and the default handler is not.
for with_handler in (False, True):
    p = expat.ParserCreate()
    seen = []
    p.CharacterDataHandler = lambda t: seen.append(("text", t))
    p.DefaultHandlerExpand = lambda t: seen.append(("default", t)) if t.startswith("&") else None
    if with_handler:
        p.ExternalEntityRefHandler = lambda ctx, base, sysid, pubid: seen.append(("asked", ctx, sysid)) or 1
    p.Parse(docs[1], True)
    print(seen)
