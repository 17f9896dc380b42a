# minidom: parsing, navigation, editing and serialization round trips.
import io
import os
import tempfile
from xml.dom import minidom, Node
import xml.dom

doc = minidom.parseString(b'<?xml version="1.0"?><lib a="1"><book id="b1">Dune</book>'
                          b'<!--c--><book id="b2"><title>Emma</title></book><?pi x?></lib>')
root = doc.documentElement
print(root.tagName, root.nodeType == Node.ELEMENT_NODE, doc.nodeType, doc.nodeName)
print([n.nodeType for n in root.childNodes], root.childNodes.length)
books = doc.getElementsByTagName("book")
print(len(books), [b.getAttribute("id") for b in books], books[0].firstChild.data)
print(root.firstChild.nextSibling.data, root.lastChild.target, root.lastChild.data)
print(books[1].previousSibling.nodeName, books[0].parentNode is root)
print(repr(root.getAttribute("missing")), root.hasAttribute("a"), root.attributes["a"].value)
print(doc.toxml())

# Editing
new = doc.createElement("book")
new.setAttribute("id", "b0")
new.appendChild(doc.createTextNode("A & <B>"))
root.insertBefore(new, books[0])
root.removeChild(root.childNodes[2])  # the comment
root.replaceChild(doc.createComment("was pi"), root.lastChild)
books[0].setAttribute("lang", 'e"n')
books[1].removeAttribute("id")
print(root.toxml())
try:
    root.removeChild(doc.createElement("x"))
except xml.dom.NotFoundErr:
    print("NotFoundErr")
try:
    doc.appendChild(doc.createElement("second"))
except xml.dom.HierarchyRequestErr as e:
    print("HierarchyRequestErr", e)
try:
    doc.createTextNode("t").appendChild(doc.createElement("x"))
except xml.dom.HierarchyRequestErr:
    print("text has no children")

# Pretty printing
d = minidom.parseString("<a><b>t</b><c><d/></c><e></e></a>")
print(d.toprettyxml(indent="  "))
print(d.documentElement.toprettyxml(indent="", newl=""))
print(d.toxml(encoding="utf-8"))

# Namespaces, CDATA, whitespace text kept
n = minidom.parseString('<p:a xmlns:p="urn:p" p:k="v">x <![CDATA[<y>]]> z</p:a>')
a = n.documentElement
print(a.tagName, a.namespaceURI, a.prefix, a.localName, a.getAttributeNS("urn:p", "k"))
print([(c.nodeName, c.data) for c in a.childNodes])
print(a.toxml())
print(sorted(a.attributes.keys()))

# A document built from nothing, written to a file and read back
impl = minidom.getDOMImplementation()
d = impl.createDocument(None, "root", None)
r = d.documentElement
for i in range(3):
    item = d.createElement("item")
    item.setAttribute("n", str(i))
    item.appendChild(d.createTextNode("v%d" % i))
    r.appendChild(item)
path = os.path.join(tempfile.mkdtemp(), "doc.xml")
with open(path, "w", encoding="utf-8") as f:
    d.writexml(f, encoding="utf-8")
back = minidom.parse(path)
print(back.toxml() == d.toxml(), [e.firstChild.data for e in back.getElementsByTagName("item")])
print(minidom.parse(io.BytesIO(b"<x>1</x>")).documentElement.firstChild.data)
clone = r.cloneNode(True)
print(clone.toxml() == r.toxml(), clone.parentNode, r.cloneNode(False).toxml())
os.remove(path)

# Malformed documents raise ExpatError
from xml.parsers.expat import ExpatError
try:
    minidom.parseString("<a><b></a>")
except ExpatError as e:
    print("ExpatError", e.lineno, e.offset)
