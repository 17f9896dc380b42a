# With _elementtree unavailable, xml.etree.ElementTree defines its element,
# tree builder and parser in Python; they behave as documented.
import copy
import io
import pickle
import sys
import warnings

sys.modules["_elementtree"] = None
for name in [m for m in sys.modules if m.startswith("xml.etree")]:
    del sys.modules[name]
import xml.etree.ElementTree as ET

def show(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)

print(ET.Element.__module__, issubclass(ET.ParseError, SyntaxError))

# Parsing: text, tails, namespaces; comments and PIs dropped by default
r = ET.fromstring('<r xmlns:p="urn:p" a="1">t<p:b k="v">x</p:b>tail<!--c--><?pi d?><c/>end</r>')
print(r.tag, r.attrib, r.text, [(k.tag, k.text, k.tail) for k in r], list(r.itertext()))
print(ET.tostring(r, encoding="unicode"))
print([e.tag for e in r.iter()], [e.tag for e in r.iter("c")], r.findall(".//{*}b")[0].get("k"),
      r.findtext("{urn:p}b"), r.find("c") is r[-1])

# TreeBuilder keeping comments and PIs, fed through XMLParser
tb = ET.TreeBuilder(insert_comments=True, insert_pis=True)
p = ET.XMLParser(target=tb)
p.feed("<a>1<!--c-->2<?t x?>3</a>")
a = p.close()
print(a.text, [(k.tag is ET.Comment, k.tag is ET.PI, k.text, k.tail) for k in a], list(a.itertext()))
print(p.version.startswith("Expat "))

# Errors carry the expat code and position
for doc in ["<a><b></a>", "<a>", "<a/><b/>", "<a>&u;</a>"]:
    try:
        ET.fromstring(doc)
    except ET.ParseError as e:
        print(e.code, e.position)

# Events through the pull parser and iterparse
pp = ET.XMLPullParser(["start", "end", "start-ns", "end-ns", "comment", "pi"])
pp.feed('<r xmlns:x="urn:x"><x:a/><!--c--><?p q?></r><b/>')
try:
    for ev, item in pp.read_events():
        if ev in ("start", "end"):
            item = item.tag
        elif ev in ("comment", "pi"):
            item = item.text
        print(ev, item)
except ET.ParseError as e:
    print("error", e.code)
show(lambda: ET.XMLPullParser(["bad"]))
print([(ev, el.tag) for ev, el in ET.iterparse(io.BytesIO(b"<a><b/></a>"), ("start", "end"))])

# The element as a container
e = ET.Element("e", {"x": "1"}, y="2")
ET.SubElement(e, "k").text = "t"
e.append(ET.Element("j"))
e.insert(0, ET.Element("i"))
e.extend([ET.Element("z")])
print([k.tag for k in e], e.keys(), e.items(), e.get("y"), e.get("q", "-"), len(e))
show(lambda: e.append("s"))
show(lambda: ET.Element("a", 5))
show(lambda: e.remove(ET.Element("q")))
e[1:3] = [ET.Element("s")]
del e[0]
print([k.tag for k in e], e[-1].tag, [k.tag for k in e[:1]])
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    print(bool(e), bool(ET.Element("x")), w[0].category.__name__)
d, s = copy.deepcopy(e), copy.copy(e)
print(d[0] is e[0], s[0] is e[0], d.attrib == e.attrib, d.attrib is e.attrib)
back = pickle.loads(pickle.dumps(r))
print(ET.tostring(back) == ET.tostring(r), sorted(ET.Element("s").__getstate__()))
e.clear()
print(len(e), e.attrib, e.text)

# Whole files, and canonical output through the Python parser
print(ET.tostring(ET.parse(io.BytesIO(b"<a>" + b"x" * 70000 + b"</a>")).getroot())[:8])
print(ET.canonicalize('<r b="2" a="1"><e/></r>'))

# TreeBuilder driven by hand: data before the root is dropped, text around
# a comment that is not kept joins up, a kept one takes the text after it
# as its tail; end() takes the tag on trust; a second root, an end without
# a start and close() before any element behave as the native builder does
tb = ET.TreeBuilder(insert_comments=True)
tb.data("lost")
tb.start("a", {})
tb.data("x")
tb.comment("c")
tb.data("y")
tb.pi("p", "q")
tb.data("z")
kid = tb.start("b", {"k": "v"})
print(tb.end("not-b") is kid)
tb.end("a")
a = tb.close()
print(repr(a.text), [(k.tag is ET.Comment, k.text, k.tail) for k in a], a[1].attrib)
show(lambda: tb.start("again", {}))
show(lambda: tb.end("a"))
print(ET.TreeBuilder().close())

# Qualified names reach the tree in {uri}local form, attributes in order,
# a space in a namespace URI is kept, a "}" is refused by the parser
q = ET.fromstring('<p:r xmlns:p="urn:a b" p:z="1" y="2" xml:lang="en"><p:s/></p:r>')
print(q.tag, q.attrib, q[0].tag)
try:
    ET.fromstring('<p:r xmlns:p="urn:a}b"/>')
except ET.ParseError:
    print("refused")
