# minidom tree editing: moves, fragments, replacement and removal keep the
# parent and sibling links right; the hierarchy errors; normalize and the
# character-data methods; node lists; attributes through Element and
# NamedNodeMap.
import re
import xml.dom
from xml.dom import minidom

doc = minidom.parseString("<r><a/><b/><c/></r>")
r = doc.documentElement
a, b, c = r.childNodes


def shape(parent):
    # The children by name, checked against the links in both directions.
    names, node = [], parent.firstChild
    while node is not None:
        if node.parentNode is not parent:
            print("bad parent link", node.nodeName)
        names.append(node.nodeName)
        node = node.nextSibling
    back, node = [], parent.lastChild
    while node is not None:
        back.append(node.nodeName)
        node = node.previousSibling
    if back[::-1] != names or names != [n.nodeName for n in parent.childNodes]:
        print("links disagree", names, back)
    return " ".join(names)


print(r.insertBefore(c, a) is c, shape(r))
r.appendChild(a)
print(shape(r))
frag = doc.createDocumentFragment()
x, y = frag.appendChild(doc.createElement("x")), frag.appendChild(doc.createElement("y"))
print(r.insertBefore(frag, b) is frag, shape(r), frag.childNodes.length, frag.firstChild)
old = r.replaceChild(doc.createElement("z"), x)
print(old is x, shape(r), x.parentNode, x.previousSibling, x.nextSibling)
print(r.removeChild(c) is c, shape(r), c.parentNode)
b.appendChild(y)
print(shape(r), "|", shape(b), y.parentNode is b)
frag.appendChild(doc.createElement("p"))
frag.appendChild(doc.createElement("q"))
r.replaceChild(frag, a)
print(shape(r), a.parentNode)
print(r.insertBefore(doc.createElement("end"), None).previousSibling.nodeName, shape(r))

# Refused edits leave the tree as it was
t = doc.createTextNode("t")
refusals = [
    lambda: t.appendChild(doc.createElement("e")),
    lambda: t.insertBefore(doc.createElement("e"), None),
    lambda: doc.createComment("k").replaceChild(doc.createElement("e"), t),
    lambda: doc.createProcessingInstruction("pi", "d").removeChild(t),
    lambda: r.removeChild(doc.createElement("n")),
    lambda: r.insertBefore(doc.createElement("n"), doc.createElement("m")),
    lambda: r.replaceChild(doc.createElement("n"), doc.createElement("m")),
    lambda: doc.insertBefore(doc.createElement("second"), r),
]
for attempt in refusals:
    try:
        attempt()
    except xml.dom.DOMException as exc:
        print(type(exc).__name__, repr(str(exc)))
elem_repr = r"<DOM Element: %s at 0x[0-9a-f]+>"
for attempt, pattern in [
        (lambda: doc.appendChild(doc.createTextNode("x")),
         r"""<DOM Text node "'x'"> cannot be child of <xml\.dom\.minidom\.Document object at 0x[0-9a-f]+>"""),
        (lambda: r.appendChild(doc.createAttribute("k")),
         r"<xml\.dom\.minidom\.Attr object at 0x[0-9a-f]+> cannot be child of " + elem_repr % "r"),
        (lambda: b.appendChild(minidom.Document()), None),
        (lambda: r.appendChild(r), None),
        (lambda: y.appendChild(r), None)]:
    try:
        attempt()
    except xml.dom.HierarchyRequestErr as exc:
        print("HierarchyRequestErr", pattern is None or bool(re.fullmatch(pattern, str(exc))))
print(shape(r), "|", shape(b))

# The document element can be replaced, not doubled
new_root = doc.createElement("root2")
print(doc.replaceChild(new_root, r) is r, doc.documentElement is new_root)
doc.insertBefore(doc.createComment("top"), new_root)
print(doc.toxml())

# normalize
n = doc.createElement("n")
for data in ["a", "", "b"]:
    n.appendChild(doc.createTextNode(data))
m = n.appendChild(doc.createElement("m"))
for data in ["x", "", "y"]:
    m.appendChild(doc.createTextNode(data))
n.appendChild(doc.createCDATASection("c"))
n.appendChild(doc.createTextNode("d"))
n.appendChild(doc.createTextNode("e"))
n.normalize()
print([(k.nodeName, getattr(k, "data", None)) for k in n.childNodes], shape(n),
      [k.data for k in m.childNodes])

# Text and character data
t = doc.createTextNode("hello world")
p = doc.createElement("p")
p.appendChild(t)
p.appendChild(doc.createElement("br"))
rest = t.splitText(5)
print(repr(t.data), repr(rest.data), shape(p), rest.previousSibling is t, t.wholeText)
cm = doc.createComment("abcdef")
print(cm.substringData(1, 3), cm.length, cm.nodeValue)
cm.appendData("gh")
cm.insertData(0, "_")
cm.deleteData(1, 2)
cm.replaceData(0, 1, "[")
print(cm.data, cm.substringData(5, 10))
for attempt in (lambda: t.splitText(6), lambda: t.splitText(-1),
                lambda: cm.substringData(-1, 1), lambda: cm.insertData(99, "x"),
                lambda: cm.deleteData(0, -1)):
    try:
        attempt()
    except xml.dom.IndexSizeErr:
        print("IndexSizeErr", end=" ")
print()
cm.nodeValue = "z"
p.nodeValue = "ignored"
print(cm.data, p.nodeValue, t.nodeValue)
print(repr(t), repr(doc.createTextNode("0123456789AB")), repr(cm), repr(doc.createCDATASection("c")))
print(bool(re.fullmatch(elem_repr % "p", repr(p))))

# Node lists
kids = new_root.childNodes
print(type(kids).__name__, kids.length, kids.item(0), kids.item(-1))
p.appendChild(doc.createElement("i"))
kids = p.childNodes
print(kids.length, kids.item(2).nodeName, kids.item(3).nodeName, kids.item(4), kids.item(-1))
try:
    kids.length = 1
except xml.dom.NoModificationAllowedErr as exc:
    print(exc)
empty = t.childNodes
print(type(empty).__name__, empty.length, empty.item(0), list(empty), type(empty + [1]).__name__,
      t.hasChildNodes(), p.hasChildNodes(), t.firstChild, t.lastChild)

# Attributes through the element and through NamedNodeMap
el = doc.createElement("el")
el.setAttribute("a", "1")
el.setAttributeNS("urn:x", "x:b", "2")
amap = el.attributes
print(amap.length, len(amap), list(amap.keys()), amap.items(), amap.itemsNS(), amap.keysNS())
print(amap["a"].value, amap[("urn:x", "b")].name, amap.item(1).localName, amap.item(2),
      amap.get("zz", "dflt"), "a" in amap, ("urn:x", "b") in amap, "b" in amap)
print(amap.getNamedItem("x:b").prefix, amap.getNamedItemNS("urn:x", "b").namespaceURI,
      amap.getNamedItem("no"), amap == el.attributes)
try:
    amap["no"]
except KeyError as exc:
    print("KeyError", exc)
amap["c"] = "3"
extra = doc.createAttribute("d")
extra.value = "4"
amap["ignored"] = extra
del amap["a"]
print(el.toxml(), el.hasAttribute("a"), repr(el.getAttribute("a")), el.hasAttributes(),
      doc.createElement("bare").hasAttributes())
removed = amap.removeNamedItem("c")
print(removed.name, removed.ownerElement, el.toxml())
for attempt in (lambda: amap.__setitem__("e", 5),
                lambda: amap.setNamedItem(doc.createElement("q")),
                lambda: amap.removeNamedItem("no"),
                lambda: amap.removeNamedItemNS("urn:x", "zz"),
                lambda: el.removeAttribute("no"),
                lambda: el.removeAttributeNS("urn:x", "zz"),
                lambda: el.removeAttributeNode(doc.createAttribute("d"))):
    try:
        attempt()
    except (TypeError, xml.dom.DOMException) as exc:
        print(type(exc).__name__, end=" ")
print()
node = el.getAttributeNode("d")
print(node.ownerElement is el, node.nodeValue, node.firstChild.data, node.childNodes.length,
      node.specified, node.parentNode, node.nodeName, node.localName, node.prefix)
node.value = "44"
print(node.firstChild.data, el.getAttribute("d"))
try:
    doc.createElement("o").setAttributeNode(node)
except xml.dom.InuseAttributeErr as exc:
    print(exc)
replacement = doc.createAttribute("d")
replacement.value = "5"
displaced = el.setAttributeNode(replacement)
print(displaced is node, displaced.ownerElement, el.getAttribute("d"), el.setAttributeNode(replacement))
print(el.getAttributeNS("urn:x", "b"), repr(el.getAttributeNS("urn:x", "c")),
      el.hasAttributeNS("urn:x", "b"), el.getAttributeNodeNS("urn:x", "b").value)
el.removeAttributeNS("urn:x", "b")
print(el.toxml(), el.removeAttributeNode(replacement) is replacement, el.toxml())
