# Building, parsing and serializing trees with xml.etree.ElementTree.
import copy
import io
import xml.etree.ElementTree as ET

# Building by hand
root = ET.Element("root", {"a": "1"}, b="2")
c1 = ET.SubElement(root, "child", name="one")
c1.text = "x < y & z"
c1.tail = "\n"
c2 = ET.SubElement(root, "child", name='two "quoted"\n')
ET.SubElement(c2, "leaf")
root.append(ET.Comment(" note "))
root.append(ET.PI("target", "data"))
print(ET.tostring(root, encoding="unicode"))
print(ET.tostring(root, encoding="unicode", short_empty_elements=False)[-60:])
print(len(root), root[0] is c1, root[2].tag is ET.Comment, root[-1].tag is ET.PI, ET.PI is ET.ProcessingInstruction)
print(ET.tostring(ET.Element("e", t="é€")))
print(ET.tostring(ET.Element("e"), encoding="utf-8", xml_declaration=True))
print(ET.tostring(ET.Element("e"), encoding="iso-8859-1"))
print(ET.tostring(root, method="text", encoding="unicode"))
print(ET.tostring(ET.fromstring("<p>a<br/>b<img src='x'/></p>"), method="html", encoding="unicode"))

# Parsing: text and tail, attributes in order, entities
doc = '<a x="1" y="2">t1<b>t2</b>t3<c/><!-- gone --><?gone too?>t4</a>'
e = ET.fromstring(doc)
print(e.tag, e.attrib, repr(e.text), [(k.tag, k.text, k.tail) for k in e])
print(list(e.keys()), list(e.items()), e.get("x"), e.get("z", "dflt"))
print(ET.tostring(e, encoding="unicode"))
print(list(e.itertext()))
print([x.tag for x in e.iter()], [x.tag for x in e.iter("b")])

# Namespaces: {uri}local names in, generated prefixes out
ns = ET.fromstring('<r xmlns="urn:d" xmlns:p="urn:p"><p:x p:k="v"/><y/></r>')
print([x.tag for x in ns.iter()], ns[0].attrib)
print(ET.tostring(ns, encoding="unicode"))
ET.register_namespace("pp", "urn:p")
print(ET.tostring(ns, encoding="unicode", default_namespace="urn:d"))
try:
    ET.register_namespace("ns3", "urn:z")
except ValueError as err:
    print("ValueError", err)
q = ET.QName("urn:q", "name")
print(q.text, q == "{urn:q}name", ET.tostring(ET.Element(q), encoding="unicode"))

# Mutation
e = ET.Element("m")
kids = [ET.Element("k%d" % i) for i in range(4)]
e.extend(kids)
e.insert(1, ET.Element("ins"))
e.remove(kids[2])
del e[0]
e[0:1] = [ET.Element("s1"), ET.Element("s2")]
print([k.tag for k in e])
for bad in (lambda: e.append("text"), lambda: e.insert(0, 5), lambda: e.remove(ET.Element("k9"))):
    try:
        bad()
    except (TypeError, ValueError) as err:
        print(type(err).__name__, err)
e.clear()
print(len(e), e.attrib, e.text)

# Copies and pickled state
orig = ET.fromstring('<o a="1"><i>t</i></o>')
shallow = copy.copy(orig)
deep = copy.deepcopy(orig)
print(shallow[0] is orig[0], deep[0] is orig[0], ET.tostring(deep, encoding="unicode"))
state = orig.__getstate__()
fresh = ET.Element.__new__(ET.Element)
fresh.__setstate__(state)
print(fresh.tag, fresh.attrib, fresh[0].text)

# indent
t = ET.fromstring("<a><b><c>x</c></b><d/></a>")
ET.indent(t)
print(ET.tostring(t, encoding="unicode"))
ET.indent(t, space="\t")
print(repr(ET.tostring(t, encoding="unicode")))

# ElementTree on files and file objects
tree = ET.ElementTree(ET.fromstring("<doc><item n='1'>é</item></doc>"))
buf = io.BytesIO()
tree.write(buf, encoding="utf-8", xml_declaration=True)
print(buf.getvalue())
buf = io.BytesIO()
tree.write(buf)
print(buf.getvalue())
again = ET.parse(io.BytesIO(b"<doc><item>1</item><item>2</item></doc>"))
print(again.getroot().tag, [i.text for i in again.iter("item")], again.findtext("item"))
sbuf = io.StringIO()
tree.write(sbuf, encoding="unicode")
print(sbuf.getvalue())
