# Writing trees: indent with any padding, declarations and encodings, file
# names, the html and text methods, QName, names without a tag, prefixes,
# and the errors of serialization.
import io
import os
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET

def show(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)

def u(e, **kw):
    return ET.tostring(e, encoding="unicode", **kw)

# indent: the padding need not be whitespace; the last child's tail steps
# back one level; text that is not whitespace stays; a tree is accepted
doc = "<a><b>keep</b><c> <d/> </c></a>"
for space, level in (("-", 0), ("-", 1), ("  ", 0)):
    e = ET.fromstring(doc)
    ET.indent(e, space=space, level=level)
    print(repr(u(e)))
t = ET.ElementTree(ET.fromstring("<m>text<n/>tail</m>"))
ET.indent(t)
print(repr(u(t.getroot())))
z = ET.Element("z")
ET.indent(z)
print(z.text, z.tail)
show(lambda: ET.indent(z, level=-1))

# Declarations and encodings
tree = ET.ElementTree(ET.fromstring("<a><b>é</b></a>"))
print(u(tree.getroot(), xml_declaration=True))
print(ET.tostring(tree.getroot(), encoding="UTF-8"), ET.tostring(tree.getroot(), encoding="ascii"))
print(ET.tostring(tree.getroot(), encoding="utf-16")[:8], ET.tostring(tree.getroot(), encoding="utf-16").count(b"\xff\xfe"))
print(ET.tostring(tree.getroot(), xml_declaration=False, encoding="latin-1"))
path = os.path.join(tempfile.mkdtemp(), "out.xml")
tree.write(path)
print(open(path, "rb").read())
tree.write(path, encoding="unicode", xml_declaration=True)
print(open(path, "rb").read())
class Sink:
    encoding = "cp1252"
    def __init__(self):
        self.parts = []
    def write(self, s):
        self.parts.append(s)
sink = Sink()
tree.write(sink, encoding="unicode", xml_declaration=True)
print("".join(sink.parts))
pieces = ET.tostringlist(tree.getroot())
print(all(isinstance(p, bytes) for p in pieces), b"".join(pieces) == ET.tostring(tree.getroot()))
buf = io.StringIO()
sys.stdout, saved = buf, sys.stdout
ET.dump(ET.fromstring("<d/>"))
tailed = ET.Element("d")
tailed.tail = "\n"
ET.dump(tailed)
sys.stdout = saved
print(repr(buf.getvalue()))

# Methods
h = ET.fromstring('<html><head><script>s</script><style>s</style></head>'
                  '<body x="&lt;&gt;&amp;&quot;"><p/><br/><hr/>t&amp;</body></html>')
h[0][0].text = "if (a < b && c) {}"
h[0][1].text = "p > q"
h[1].insert(0, ET.Comment("a<b"))
print(u(h, method="html"))
print(u(h[1], method="xml"))
txt = ET.fromstring("<a>1<b>2<!--no-->3</b>4</a>")
txt.tail = "T"
print(u(txt, method="text"), ET.tostring(txt, method="text"))
show(lambda: ET.tostring(txt, method="bogus"))
show(lambda: tree.write_c14n(io.BytesIO()))

# QName as tag, attribute name and value; a None tag leaves only content
q = ET.QName("urn:x", "y")
print(repr(q), q == "{urn:x}y", q == ET.QName("{urn:x}y"), q < "{urn:z}", hash(q) == hash("{urn:x}y"))
print(u(ET.Element(q, {ET.QName("urn:x", "a"): ET.QName("urn:w", "v")})))
bare = ET.Element(None)
bare.text = "a<"
ET.SubElement(bare, "k").tail = "&"
ET.SubElement(bare, "{urn:n}k")
print(u(bare))
print(u(ET.Comment()), u(ET.PI("x")), u(ET.PI("x", "y z")), u(ET.Comment("a<b")))

# Prefixes: well-known ones, registration replacing an earlier one, the
# xml prefix never declared
ET.register_namespace("pp", "urn:a")
ET.register_namespace("pp", "urn:b")
print(u(ET.Element("{urn:a}x")), u(ET.Element("{urn:b}x")))
print(u(ET.Element("{http://www.w3.org/XML/1998/namespace}x",
                   {"{http://www.w3.org/2001/XMLSchema-instance}t": "1"})))
print(u(ET.Element("{urn:a}x", {"{urn:b}k": "1", "{urn:c}k": "2"}), default_namespace="urn:a"))

# Errors
for f in (lambda: ET.tostring(ET.Element("a", x=1)),
          lambda: ET.tostring(ET.Element(5)),
          lambda: u(ET.fromstring('<a xmlns="urn:d"><b xmlns=""/></a>'), default_namespace="urn:d"),
          lambda: ET.ElementTree("x"),
          lambda: ET.ElementTree()._setroot(None)):
    show(f)

# Searching from the tree with a leading "/" warns and searches from the root
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    found = ET.ElementTree(ET.fromstring("<a><b>1</b><c><b>2</b></c></a>")).findall("//b")
print([b.text for b in found], w[0].category.__name__, w[0].filename == sys._getframe().f_code.co_filename)
print(str(w[0].message))
