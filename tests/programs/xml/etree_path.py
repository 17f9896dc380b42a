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
