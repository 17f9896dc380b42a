# minidom reading: what the parser keeps (declaration, prolog, document
# type with entities and notations, namespaces, CDATA, entity text), the
# input forms, IDs declared in the DTD or set later, copies and imports
# with user-data handlers, and the documents DOMImplementation makes.
import io
import os
import pathlib
import tempfile
import xml.dom
from xml.dom import minidom

src = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n'
       '<!-- before -->\n'
       '<!DOCTYPE catalog [\n'
       '  <!ATTLIST item code ID #IMPLIED>\n'
       '  <!ENTITY co "Acme Co">\n'
       '  <!NOTATION png SYSTEM "image/png">\n'
       ']>\n'
       '<catalog xmlns="urn:c" xmlns:m="urn:m">\n'
       '  <item code="i1" m:price="3">tea<![CDATA[<b>]]><![CDATA[</b>]]></item>\n'
       '  <m:item code="i2" id="x">&co; &#65;</m:item>\n'
       '</catalog>\n'
       '<?after all?>\n')
doc = minidom.parseString(src)
print(doc.version, doc.encoding, doc.standalone, [n.nodeType for n in doc.childNodes])
print(repr(doc.firstChild.data), doc.lastChild.target, doc.lastChild.data)
dt = doc.doctype
print(dt.name, dt.publicId, dt.systemId, dt.nodeName, dt is doc.childNodes[1], dt.ownerDocument is doc)
ents, nots = dt.entities, dt.notations
co = ents.item(0)
print(ents.length, len(ents), co.nodeName, co.nodeType, co.firstChild.data, co.systemId,
      ents["co"] is co, ents.getNamedItem("zz"), ents.item(5))
print(nots.length, nots["png"].systemId, nots["png"].publicId, nots.item(0).nodeType)
for attempt in (lambda: ents.removeNamedItem("co"), lambda: nots.setNamedItem(co)):
    try:
        attempt()
    except xml.dom.NoModificationAllowedErr:
        print("NoModificationAllowedErr")
try:
    nots["nope"]
except KeyError:
    print("KeyError")

root = doc.documentElement
item, mitem = root.getElementsByTagNameNS("*", "item")
print(root.tagName, root.namespaceURI, root.prefix, root.localName, [n.nodeType for n in root.childNodes])
for name in root.attributes.keys():
    a = root.attributes[name]
    print(name, a.value, a.namespaceURI, a.prefix, a.localName)
print(item.namespaceURI, mitem.namespaceURI, mitem.prefix, mitem.localName, mitem.tagName)
price = item.getAttributeNode("m:price")
print(price.namespaceURI, price.prefix, price.localName, item.getAttributeNode("code").namespaceURI)
print([(k.nodeName, k.data) for k in item.childNodes], [(k.nodeName, k.data) for k in mitem.childNodes])
print(root.toxml())
print(len(doc.getElementsByTagName("*")), len(root.getElementsByTagName("*")),
      len(doc.getElementsByTagName("item")), len(doc.getElementsByTagName("m:item")),
      len(doc.getElementsByTagNameNS("urn:m", "*")), len(doc.getElementsByTagNameNS("urn:c", "item")),
      len(doc.getElementsByTagNameNS("*", "*")))

# IDs: declared in the DTD for <item code>, or set on an element later
print(doc.getElementById("i1") is item, doc.getElementById("i2"), doc.getElementById("x"),
      item.getAttributeNode("code").isId, mitem.getAttributeNode("code").isId)
mitem.setIdAttribute("id")
item.setIdAttributeNS("urn:m", "price")
print(doc.getElementById("x") is mitem, doc.getElementById("3") is item, price.isId)
for attempt in (lambda: item.setIdAttribute("missing"),
                lambda: item.setIdAttributeNode(mitem.getAttributeNode("id"))):
    try:
        attempt()
    except xml.dom.NotFoundErr:
        print("NotFoundErr")

# The same document from every kind of input
path = os.path.join(tempfile.mkdtemp(), "catalog.xml")
with open(path, "w", encoding="utf-8") as f:
    f.write(src)
with open(path, "rb") as fb, open(path, encoding="utf-8") as ft:
    forms = [minidom.parseString(src.encode()), minidom.parse(path),
             minidom.parse(pathlib.Path(path)), minidom.parse(fb), minidom.parse(ft),
             minidom.parse(io.BytesIO(src.encode()))]
print([d.documentElement.toxml() == root.toxml() for d in forms])
os.remove(path)
latin = minidom.parseString('<?xml version="1.0" encoding="iso-8859-1"?><a>\xe9</a>'.encode("latin-1"))
print(latin.encoding, latin.documentElement.firstChild.data)

# Copies, imports and user data
class Log:
    def __init__(self):
        self.seen = []

    def handle(self, operation, key, data, src, dst):
        self.seen.append((operation, key, data, src is item, dst.nodeName))


log = Log()
print(item.setUserData("k", "v", log), item.setUserData("k", "w", log),
      item.getUserData("k"), item.getUserData("none"))
deep, shallow = item.cloneNode(True), item.cloneNode(False)
print(deep.toxml() == item.toxml(), deep.parentNode, deep.ownerDocument is doc,
      deep.getAttributeNode("code") is item.getAttributeNode("code"),
      deep.getAttributeNode("code").ownerElement is deep, shallow.toxml())
other = minidom.Document()
imported = other.importNode(item, True)
print(imported.ownerDocument is other, imported.toxml() == item.toxml(),
      imported.getAttributeNode("code").ownerDocument is other,
      imported.firstChild.ownerDocument is other, imported.parentNode)
print(log.seen)
for node in (doc, dt):
    try:
        other.importNode(node, True)
    except xml.dom.NotSupportedErr:
        print("NotSupportedErr")
print(doc.cloneNode(False))
twin = doc.cloneNode(True)
print(twin.documentElement.toxml() == root.toxml(), twin.doctype is dt, twin.doctype.name,
      twin.doctype.entities.length, twin.getElementById("i1").tagName,
      twin.version, twin.encoding, twin.standalone, twin.documentElement.ownerDocument is twin)

# unlink, also through the with statement
with minidom.parseString("<a><b>t</b></a>") as tmp:
    b = tmp.documentElement.firstChild
    print(tmp.documentElement.tagName)
print(b.parentNode, b.childNodes.length, tmp.documentElement)

# Documents made by the implementation
impl = minidom.getDOMImplementation()
empty = impl.createDocument(None, None, None)
print(empty.documentElement, empty.childNodes.length, empty.doctype, empty.toxml())
q = impl.createDocument("urn:q", "q:root", None)
print(q.documentElement.prefix, q.documentElement.namespaceURI, q.documentElement.localName, q.toxml())
print(impl.createDocument(xml.dom.XML_NAMESPACE, "xml:a", None).documentElement.tagName)
used = impl.createDocumentType("t", None, None)
impl.createDocument(None, "t", used)
for args in [(None, "t", used), (None, None, impl.createDocumentType("t", None, None)),
             (None, "", None), ("urn:q", "xml:a", None), (None, "p:a", None)]:
    try:
        impl.createDocument(*args)
    except xml.dom.DOMException as exc:
        print(type(exc).__name__, end=" ")
print()
