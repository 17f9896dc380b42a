# minidom output: pretty-printing rules, the XML declaration, encodings,
# escaping, attribute order, document types, and what cannot be written.
import io
from xml.dom import minidom

doc = minidom.parseString('<r><a>one</a><b>x<c/>y</b><!--note--><?go now?>'
                          '<d><![CDATA[<raw>]]></d><f><!--only--></f><e/></r>')
print(doc.toprettyxml(indent="  "), end="")
b = doc.getElementsByTagName("b")[0]
print(doc.getElementsByTagName("a")[0].toprettyxml(indent="-", newl="|"))
print(b.toprettyxml("-", "|"))
print(repr(minidom.parseString("<a><b/></a>").toprettyxml()))
out = io.StringIO()
minidom.parseString("<p><q/><q/></p>").documentElement.writexml(out, "#", "+", "/")
print(out.getvalue())

# The declaration, encodings and the standalone flag
d = minidom.parseString("<a>é€</a>")
for encoding, standalone in [(None, None), (None, True), ("utf-8", None),
                             ("ascii", False), ("latin-1", True)]:
    print(repr(d.toxml(encoding, standalone)))
print(repr(d.toprettyxml(indent="", encoding="utf-8")))
print(repr(d.documentElement.toxml("ascii")))
out = io.StringIO()
d.writexml(out, encoding="x")
print(out.getvalue())

# Escaping, and attributes written in the order they were set
d = minidom.Document()
r = d.appendChild(d.createElement("r"))
r.setAttribute("q", 'a"b\'c<d>&e\tf\ng\rh')
r.appendChild(d.createTextNode('"q" \'s\' <t> & \t\n\r'))
print(repr(r.toxml()))
e = d.createElement("o")
for name in "zyx":
    e.setAttribute(name, name)
e.setAttribute("z", "Z")
e.removeAttribute("y")
e.setAttribute("y", "Y")
e.setAttributeNS("urn:n", "n:w", "W")
print(e.toxml())

# Document types
impl = minidom.getDOMImplementation()
for public, system in [(None, None), (None, "s.dtd"), ("-//P", "p.dtd")]:
    top = impl.createDocument(None, "top", impl.createDocumentType("top", public, system))
    print(top.toxml())
    print(top.toprettyxml(indent=" "), end="")

# Comments and CDATA sections that cannot be written
for node in (d.createComment("a--b"), d.createCDATASection("x]]>y")):
    try:
        node.toxml()
    except ValueError as exc:
        print("ValueError", exc)
print(d.createComment("a-b").toxml(), d.createCDATASection("]]").toxml())
