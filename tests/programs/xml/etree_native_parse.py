# The native TreeBuilder and XMLParser of _elementtree, the walk and search
# methods of Element, and the module's factories and state.
import io
import sys
import _elementtree as C
import pyexpat
import xml.etree.ElementTree as ET

E = ET.Element

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__, e)
    else:
        print("ok", r)

def show_type(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

# Walking and searching
a = ET.fromstring("<a>x<b>y<c/>w</b>z<d/>t<b/></a>")
print([e.tag for e in a.iter()], [e.tag for e in a.iter("b")], [e.tag for e in a.iter(tag="*")])
print(list(a.itertext()))
tailed = E("a"); tailed.text = "x"; tailed.tail = "t"
b = ET.SubElement(tailed, "b"); b.text = "y"; b.tail = "z"
ET.SubElement(tailed, "c").tail = "w"
tailed.append(ET.Comment("hidden"))
tailed[-1].tail = ""
print(list(tailed.itertext()))
print(a.find("b") is a[0], len(a.findall("b")), a.find("q"), a.findtext("q"), a.findtext("q", "dflt"),
      repr(a.findtext("d")), a.findtext("b"))
print([e.tag for e in a.findall(".//c")], [e.tag for e in a.iterfind("b")], a.find("b/c").tag,
      [e.tag for e in a.findall("{*}b")])
ns = ET.fromstring('<r xmlns:p="urn:x"><p:b/></r>')
print(ns.find("{urn:x}b").tag, ns.find("p:b", {"p": "urn:x"}).tag)
grow = E("g")
ET.SubElement(grow, "k")
seen = []
for e in grow.iter():
    seen.append(e.tag)
    if e.tag == "k":
        ET.SubElement(grow, "late")
    if len(seen) > 5:
        break
print(seen)
it = a.iter()
print(iter(it) is it, type(it).__name__, type(it).__module__)

# TreeBuilder driven by hand
tb = C.TreeBuilder()
tb.start("a", {}); tb.data("x"); tb.data("y"); tb.end("a")
root = tb.close()
print(root.tag, root.text)
tb = C.TreeBuilder()
tb.start("a", {}); tb.end("a")
try:
    tb.start("b", {})
except ET.ParseError as e:
    print("ParseError", e, e.code, e.position)
tb = C.TreeBuilder()
show(lambda: tb.end("a"))
print(tb.close())
tb.data("ignored")
tb.start("r", {}); tb.start("c", {}); tb.end("c"); tb.data("tail"); tb.end("r")
print(ET.tostring(tb.close()))
tb = C.TreeBuilder(insert_comments=True)
tb.start("r", {}); tb.comment("c"); tb.data("after"); tb.end("r")
print(ET.tostring(tb.close()))
plain = C.TreeBuilder.__new__(C.TreeBuilder)
print(plain.comment("c"), plain.pi("t", "d"), plain.pi("t"))
C._set_factories(None, None)
tb = C.TreeBuilder(insert_comments=True)
tb.start("r", {}); print(tb.comment("c")); tb.end("r")
print(len(tb.close()))
C._set_factories(ET.Comment, ET.PI)
show(lambda: C.TreeBuilder(insert_comments="yes"))
show(lambda: C.TreeBuilder().start("a", 1))
show_type(lambda: C.TreeBuilder(None, None))
tb = C.TreeBuilder(element_factory=lambda t, a: E(t, a) if t == "outer" else "str")
tb.start("outer", {})
show(lambda: tb.start("inner", {}))
calls = []
tb = C.TreeBuilder(element_factory=lambda t, a: calls.append((t, a)) or E(t))
tb.start("f", {"k": "v"}); tb.end("f")
print(calls)

# XMLParser with the default builder, and with targets of other classes
p = C.XMLParser()
p.feed("<r><c/></r>")
r = p.close()
print(r.tag, [k.tag for k in r], type(p.target).__name__, p.entity, p.version.startswith("Expat "))
print(p.version == "Expat %d.%d.%d" % pyexpat.version_info)
show(lambda: C.XMLParser(target=None).close())
show_type(lambda: C.XMLParser(None))
show(lambda: C.XMLParser(encoding=b"utf-8"))
bare = C.XMLParser.__new__(C.XMLParser)
print(bare.target, bare.entity)
show(lambda: bare.feed("<a/>"))
print(bare._expat_start("a", []))

class StartEnd:
    def __init__(self):
        self.log = []
    def start(self, tag, attrib):
        self.log.append(("start", tag, attrib))
    def end(self, tag):
        self.log.append(("end", tag))
t = StartEnd()
p = C.XMLParser(target=t)
p.feed('<r xmlns="urn:n" a="1"><!--c--><?pi x?>text<c/></r>')
print(p.close(), t.log)
p._expat_start("x", ("a", "1"))
p._expat_start("y", ["a", "1", "orphan"])
print(t.log[-2:])

class NsOnly(StartEnd):
    def start_ns(self, prefix, uri):
        self.log.append(("ns", prefix, uri))
t = NsOnly()
p = C.XMLParser(target=t)
p.feed('<p:r xmlns:p="urn:p"/>')
p._expat_end_ns("p")
print(t.log)

class Closing:
    def close(self):
        return "closed"
cp = C.XMLParser(target=Closing())
cp.feed("<a/>")
print(cp.close())

class Raising:
    def __init__(self, exc):
        self.exc = exc
    def start(self, tag, attrib):
        raise self.exc
err = pyexpat.error("broken")
err.code, err.lineno, err.offset = 5, 2, 3
for exc in (err, pyexpat.error("plain"), KeyError("k")):
    try:
        C.XMLParser(target=Raising(exc)).feed("<a/>")
    except ET.ParseError as e:
        print("ParseError", e, e.code, e.position)
    except KeyError as e:
        print("KeyError", e)

# Malformed, truncated and doubled documents
for doc in ("<a><b></a>", "<a>", "<a/><b/>", "", "<a>&undefined;</a>"):
    p = C.XMLParser()
    try:
        p.feed(doc)
        p.close()
    except ET.ParseError as e:
        print("ParseError", e.code, e.position)

# Event queues
q = []
p = C.XMLParser()
p._setevents(q, ["start", b"end"])
p.feed("<e/>")
p.close()
print([(ev, el.tag) for ev, el in q])
q = []
p = C.XMLParser()
p._setevents(q, None)
p.feed("<e><f/></e>")
p.close()
print([(ev, el.tag) for ev, el in q])
q = []
p = C.XMLParser()
p._setevents(q, ("end-ns", "comment", "pi", "start-ns"))
p.feed('<e xmlns:x="urn:x"><!--c--><?t d?></e>')
p.close()
print([(ev, el if isinstance(el, (tuple, type(None))) else el.text) for ev, el in q])
p = C.XMLParser()
p._setevents(q, ["end-ns"])
p._expat_end_ns("whatever")
print(q[-1])
for f in (lambda: C.XMLParser()._setevents([], ["bogus"]), lambda: C.XMLParser()._setevents([], [1]),
          lambda: C.XMLParser()._setevents([], 5),
          lambda: C.XMLParser(target=type("TB", (C.TreeBuilder,), {})())._setevents([], None)):
    show(f)
print([(ev, el.tag) for ev, el in ET.iterparse(io.BytesIO(b"<a><b/></a>"), ("start", "end"))])

# Whole files, and flush
class Reader:
    def __init__(self, chunks):
        self.chunks = list(chunks)
        self.sizes = []
    def read(self, n):
        self.sizes.append(n)
        return self.chunks.pop(0) if self.chunks else b""
rd = Reader([b"<a>", "<b/>", b"</a>"])
print(ET.tostring(C.XMLParser()._parse_whole(rd)), rd.sizes)
print(C.XMLParser(target=Closing())._parse_whole(Reader([b"<a/>"])))
show(lambda: C.XMLParser()._parse_whole(Reader([None])))
print(C.XMLParser().flush())

# Factories and the module state
old = C._set_factories(None, None)
print(old == (ET.Comment, ET.PI), C._set_factories(None, None))
show(lambda: C._set_factories(ET.Comment, 5))
print(C._set_factories(ET.Comment, ET.PI))
print(type(C._state).__name__, type(C._state).__module__, issubclass(ET.ParseError, SyntaxError))
show_type(lambda: type(C._state)())
saved = C._state
C._state = 1
show(lambda: C._set_factories(None, None))
show(lambda: C.TreeBuilder().start("a", {}) and C.TreeBuilder)
del C._state
show(lambda: C._set_factories(None, None))
C._state = saved
pe = ET.ParseError("m")
print(pe.lineno, pe.offset)
