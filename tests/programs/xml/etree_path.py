# find, findall, findtext and iterfind against the path language.
import xml.etree.ElementTree as ET

doc = ET.fromstring("""<shop>
 <shelf id="a" kind="food">
  <item name="apple" price="1">red</item>
  <item name="pear">green</item>
  <box><item name="plum">blue</item></box>
 </shelf>
 <shelf id="b">
  <item name="nail" price="2">iron</item>
  <label>tools</label>
 </shelf>
 <label>shop</label>
</shop>""")

def names(elems):
    return [e.get("name") or e.get("id") or e.tag for e in elems]

CASES = [
    "shelf", "*", ".", "shelf/item", "shelf/*", ".//item", "shelf//item",
    "*/item[@price]", ".//item[@price='2']", ".//item[@name!='apple']",
    "shelf[label]", "shelf[label='tools']", "shelf[label!='tools']",
    ".//item[.='green']", ".//item[.!='green']", "shelf/item[1]", "shelf/item[2]",
    "shelf/item[last()]", "shelf/item[last()-1]", ".//box/..", "shelf[@kind]/box/item",
    ".//item/../..", "nothing", "shelf/", "shelf[@id='b']/label",
]
for path in CASES:
    print(path, names(doc.findall(path)))

print(doc.find("shelf").get("id"), doc.find("missing"))
print(doc.findtext("label"), repr(doc.findtext("shelf")), doc.findtext("nope", "dflt"), doc.findtext("nope"))
print(names(doc.iterfind(".//item[@price]")))
tree = ET.ElementTree(doc)
print(names(tree.findall("shelf/item")), tree.findtext("shelf/item"))

# Namespaces: {uri}, {*}, prefixes from a mapping, the default namespace
ns = ET.fromstring('<r xmlns="urn:d" xmlns:p="urn:p"><p:x>1</p:x><y>2</y><p:y>3</p:y></r>')
m = {"p": "urn:p", "d": "urn:d"}
print([e.text for e in ns.findall("{urn:p}x")], [e.text for e in ns.findall("{*}y")])
print([e.text for e in ns.findall("p:y", m)], [e.text for e in ns.findall("d:y", m)])
print([e.text for e in ns.findall("y", {"": "urn:d"})], [e.text for e in ns.findall("{urn:p}*")])
print([e.text for e in ns.findall("y")], [e.text for e in ns.findall("{}*")])

for bad in ["/shelf", "shelf[", "shelf[0]", "q:item", "shelf/item[last()+1]"]:
    try:
        doc.findall(bad)
        print("accepted", bad)
    except SyntaxError as e:
        print("SyntaxError", bad)

# The error messages, for paths that reach the path compiler
for bad in ["/a", "a[0]", "a[-1]", "a[last()+1]", "a[last()-0]", "a[last()-x]", "a[foo()]",
            "a[@x=1]", "a[", "a/@x", ".//[@x]", "a///b", "a[@x='1' and @y]", "./a!b"]:
    try:
        doc.findall(bad)
        print("accepted", bad)
    except SyntaxError as e:
        print(bad, "->", e)
try:
    doc.findall("p:a", {"q": "urn:q"})
except SyntaxError as e:
    print(e)

# Predicates on the start element, parents given once, positions per tag,
# != on attributes only where the attribute exists
r = ET.fromstring("<r><a x='1'><b/></a><a><b/><c/><b y='2'/></a><c/></r>")
for path in ["[@x]", ".[c]", "a[@x]", ".//b/..", ".//b[1]", ".//b[last()]", "a/b[@y!='3']",
             "a/b[@y!='2']", "..", "*/..", "a//", "a[b][2]", "*[c='']"]:
    print(path, [e.tag for e in r.findall(path)])
print(r.find(".."), list(r.iterfind("")))

# Wildcards and the default namespace (for tags only, never attributes)
n = ET.fromstring('<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:k="1" k="2"/><b/><c xmlns=""><b/></c></r>')
n.append(ET.Comment("x"))
for path, m in [(".//{}b", None), (".//{*}b", None), (".//{urn:d}*", None), ("{*}*", None),
                (".//*", None), ("a[@k='2']", {"": "urn:p"}), ("p:a[@p:k='1']", {"p": "urn:p"}),
                ("b[1]", {"": "urn:d"}), ("b[last()]", {"": "urn:d"}), ("{}*", None),
                ("./{*}a", None), ("c/b", {"": "urn:d"}), ("{}c/{}b", {"": "urn:d"})]:
    print(path, [e.tag if isinstance(e.tag, str) else "comment" for e in n.findall(path, m)])

# iterfind is lazy: children removed while iterating are skipped
m = ET.fromstring("<m><k/><k/><k/><k/></m>")
for e in m.iterfind("k"):
    m.remove(e)
print(len(m))

# URIs with slashes and dots inside a longer path
h = ET.fromstring('<r xmlns:h="http://w.org/1999/x.y"><h:b><h:c/></h:b></r>')
print([e.tag for e in h.findall("./{http://w.org/1999/x.y}b/{http://w.org/1999/x.y}*/..")],
      [e.tag for e in h.findall(".//{http://w.org/1999/x.y}c")])

# Positions count only siblings of the same tag; out-of-range positions and
# offsets select nothing; text tests on the element itself and on children
s = ET.fromstring("<r><i>1</i><j>x</j><i>2</i><i>3</i><k><v>a</v><v>b</v></k></r>")
for path in ["i[2]", "i[3]", "i[4]", "i[last()-2]", "i[last()-3]", "*[last()]",
             "k[v='b']", "k[v!='a']", "k[v='c']", ".//v[.!='a']", "*[.='x']", "[.='1x23ab']"]:
    print(path, [(e.tag, e.text) for e in s.findall(path)])
for bad in ["i[.]", "i[]", "i[v=]", "i[@]"]:
    try:
        s.findall(bad)
        print("accepted", bad)
    except SyntaxError as e:
        print(bad, "->", e)

# A path ending in a separator: every child after "/", every descendant
# after "//"; "+1" in brackets is a tag test, not a position.
end = ET.fromstring("<r><a><b/><c><d/></c></a><a><e/></a></r>")
for p in ("a/", "a//", "a/c/", "a[+1]"):
    print(p, [e.tag for e in end.findall(p)])
