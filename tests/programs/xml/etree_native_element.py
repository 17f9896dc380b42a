# The native Element of _elementtree: construction, attributes, text,
# copies, pickling state and the children as a sequence.
import copy
import gc
import pickle
import warnings
import weakref
import _elementtree as C
import xml.etree.ElementTree as ET

E = ET.Element
print(E is C.Element, ET.SubElement is C.SubElement, E.__module__, E.__name__)

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__, e)
    else:
        print("ok", r)

# Construction and its argument errors
for f in (lambda: E(), lambda: E("a", {}, {}), lambda: E("a", 1), lambda: E("a", attrib=1),
          lambda: E(tag="a")):
    show(f)
d = {"x": "1"}
e = E("a", d, x="2")
print(e.attrib, d)
print(E("a", {}, attrib={"k": 1}).attrib)
e = E("a")
print(e.keys(), e.items(), e.get("nope", "dflt"), e.attrib is e.attrib, e.attrib)
e.set("k", "v")
print(e.get("k"), e.get(key="k"), e.items())
show(lambda: setattr(e, "attrib", []))
show(lambda: delattr(e, "text"))
e.attrib = {}
print(e.attrib, e.keys())

# __init__ again keeps children and attributes, resets the texts
p = E("p", {"a": "1"})
p.text, p.tail = "t", "u"
p.append(E("c"))
p.__init__("q")
print(p.tag, p.attrib, p.text, p.tail, len(p))

# Truth value warns and tells whether there are children
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    print(bool(E("x")), bool(p))
    print(len(w), w[0].category.__name__, str(w[0].message)[:44])

r = E("a")
print(repr(r) == "<Element 'a' at %#x>" % id(r))

# makeelement and SubElement on a subclass make subclass instances
# without running __init__
class Sub(E):
    def __init__(self, *a, **k):
        print("init ran")
        super().__init__(*a, **k)
s = Sub("s")
m = s.makeelement("m", {"z": "1"})
c = C.SubElement(s, "c", {"y": "1"}, w="2")
print(type(m).__name__, m.attrib, type(c).__name__, c.attrib, s[-1] is c)
show(lambda: s.makeelement("m", []))
print(C.SubElement(r, "k").attrib is not None, C.SubElement(r, "k2", {}).keys())
print(C.SubElement(r, "k3", {}, attrib="v").attrib)
for f in (lambda: C.SubElement(), lambda: C.SubElement(r), lambda: C.SubElement(r, "a", {}, {}),
          lambda: C.SubElement(r, "a", attrib=[]), lambda: C.SubElement("r", "a")):
    show(f)
print(len(r))

# Copies
src = E("s", {"a": "1"})
src.text = "t"
kid = C.SubElement(src, "k")
sh = copy.copy(src)
dp = copy.deepcopy(src)
print(sh.attrib is src.attrib, sh[0] is kid, dp.attrib is src.attrib, dp.attrib, dp[0] is kid, dp[0].tag, dp.text)
twice = E("t")
twice.extend([kid, kid])
dc = copy.deepcopy(twice)
print(dc[0] is dc[1], dc[0] is kid)
loop = E("loop")
inner = C.SubElement(loop, "in")
inner.append(loop)
show(lambda: copy.deepcopy(loop) and None)
inner.remove(loop)

# Pickling state
st = E("f").__getstate__()
print(st)
h = E("h", {"a": "1"})
h.append(E("c"))
h.text = "x"
h.__setstate__({"tag": "h2"})
print(h.tag, h.attrib, len(h), h.text)
for bad in ({}, [], {"tag": "t", "_children": ()}, {"tag": "t", "_children": [1]},
            {"tag": "t", "attrib": 5}):
    show(lambda: h.__setstate__(bad))
tree = ET.fromstring('<r a="1">x<b>y</b>z</r>')
back = pickle.loads(pickle.dumps(tree))
print(ET.tostring(back))

# Children as a sequence
def kids(n):
    e = E("p")
    for i in range(n):
        e.append(E("c%d" % i))
    return e

def tags(e):
    return [c.tag for c in e]

p3 = kids(3)
print(p3[-1].tag, type(p3[0:2]).__name__, [c.tag for c in p3[::-1]], [c.tag for c in p3[5:9]])
for f in (lambda: p3[3], lambda: p3["a"], lambda: p3[::0], lambda: p3[2**40],
          lambda: p3.__setitem__(-4, E("z")), lambda: p3.__setitem__(0, "z"),
          lambda: p3.__delitem__(3)):
    show(f)
try:
    p3.insert(2**40, E("z"))
except OverflowError:
    print("OverflowError", len(p3))
p = kids(3); p[1:2] = [E("x"), E("y")]; print(tags(p))
p = kids(3); p[::2] = [E("x"), E("y")]; print(tags(p))
p = kids(3); show(lambda: p.__setitem__(slice(None, None, 2), [E("x")])); print(tags(p))
p = kids(3); show(lambda: p.__setitem__(slice(0, 1), [E("x"), "s"])); print(tags(p))
p = kids(5); del p[::-2]; print(tags(p))
p = kids(3); del p[-1]; p[0] = E("n"); print(tags(p))
p = kids(2); p.insert(-100, E("first")); p.insert(100, E("last")); print(tags(p))
p = kids(2); x = p[0]; p.append(x); p.remove(x); print(tags(p))
show(lambda: p.remove("c1"))
show(lambda: p.remove(E("c1")))
p = kids(2); p.extend(p); print(tags(p))
show(lambda: p.extend([E("ok"), 1]))
print(len(p), len(E("z")), list(E("z")), p[0] in p)
p.append(p)
print(p[-1] is p)
del p[-1]
p.clear()
print(len(p), p.attrib, p.text)

# An iterator held by its own element is collected with it
class Held(E):
    pass
h = Held("h")
C.SubElement(h, "k")
h.walk = h.iter()
next(h.walk)
ref = weakref.ref(h)
del h
gc.collect()
print(ref() is None)

# The walker class behind iter() and itertext() cannot be called.
walker = type(E("w").iter())
try:
    walker()
except TypeError as e:
    print(e)
print(walker.__name__, walker.__module__)
