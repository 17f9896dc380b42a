# minidom: new attributes and the ones an Attr node pushes out, document
# type names and copies, empty CDATA sections, how a text node is written,
# and which text node survives normalize().
from xml.dom import minidom

doc = minidom.Document()

# New attributes start empty and on no element; the local name is what
# follows the first colon.
for attr in (doc.createAttribute("a:b:c"), doc.createAttributeNS("urn:p", "p:x"),
             doc.createAttributeNS(None, "plain")):
    print(repr(attr.value), attr.name, attr.prefix, attr.localName, attr.namespaceURI,
          attr.ownerElement, attr.ownerDocument is doc, attr.firstChild.data == "")

# setAttributeNode: an Attr already on the element moves to the end; a new
# one pushes out both the attribute with its name and the one with its
# namespace and local name, and returns the one with its name.
el = doc.createElement("e")
el.setAttribute("a", "1")
el.setAttribute("b", "2")
print(el.setAttributeNode(el.getAttributeNode("a")), list(el.attributes.keys()))
el.setAttributeNS("urn:p", "p:x", "ns")
by_pair = el.getAttributeNode("p:x")
el.setAttribute("q:x", "plain")
newcomer = doc.createAttributeNS("urn:p", "q:x")
out = el.setAttributeNode(newcomer)
print(out.value, out.ownerElement, by_pair.ownerElement, list(el.attributes.keys()),
      el.getAttributeNodeNS("urn:p", "x") is newcomer, newcomer.ownerElement is el)

# Document types keep the local part of their name; one that belongs to a
# document is not copied on its own.
impl = minidom.getDOMImplementation()
free = impl.createDocumentType("svg:svg", "-//P", "s.dtd")
print(free.name, free.nodeName, minidom.DocumentType(None).name, minidom.DocumentType("").name)
copy = free.cloneNode(True)
print(copy.name, copy is free, copy.ownerDocument)
owner = impl.createDocument(None, "svg", free)
print(free.ownerDocument is owner, free.cloneNode(True), free.cloneNode(False))
parsed = minidom.parseString('<!DOCTYPE h:page SYSTEM "p.dtd"><h:page xmlns:h="urn:h"/>')
print(parsed.doctype.name, parsed.doctype.cloneNode(True), parsed.cloneNode(True).doctype.name)

# An empty CDATA section leaves no node, so the text around it is one node.
d = minidom.parseString("<a>x<![CDATA[]]>y<![CDATA[]]><![CDATA[c]]>z</a>")
print([(k.nodeName, k.data) for k in d.documentElement.childNodes])


# A text node escapes its layout strings like its data, in one write.
class Pieces(list):
    def write(self, text):
        self.append(text)


w = Pieces()
t = doc.createTextNode("a<b")
t.writexml(w, "&", "  ", ">\n")
t.writexml(w)
print(w)

# normalize() keeps the first non-empty node of each run of text nodes.
holder = doc.createElement("h")
empty, first, second = [holder.appendChild(doc.createTextNode(s)) for s in ("", "x", "y")]
holder.appendChild(doc.createComment("c"))
gone = [holder.appendChild(doc.createTextNode("")) for _ in range(2)]
holder.normalize()
print([k.nodeName for k in holder.childNodes], holder.firstChild is first, first.data,
      empty.parentNode, second.parentNode, second.nextSibling, gone[1].parentNode,
      first.nextSibling.nodeName, holder.lastChild.previousSibling is first,
      holder.lastChild.nextSibling)
