# iterparse and XMLPullParser beyond the basics: the root attribute, the
# files iterparse opens and closes, errors at the end of the input, and
# the small parsing helpers (XMLID, fromstringlist, ElementTree.parse with
# a parser of one's own).
import builtins
import gc
import io
import os
import tempfile
import xml.etree.ElementTree as ET

def show(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)

folder = tempfile.mkdtemp()
good = os.path.join(folder, "good.xml")
bad = os.path.join(folder, "bad.xml")
with open(good, "w") as f:
    f.write("<r><a/><b/></r>")
with open(bad, "w") as f:
    f.write("<r><a></r>")

# root stays None while events are being taken
it = ET.iterparse(good, ("start", "end"))
print([(ev, el.tag, it.root) for ev, el in it], it.root.tag)

# A file iterparse opened is closed when the events run out, on an error,
# on close() and when the iterator is dropped early
real_open = builtins.open
opened = []
def watching_open(*args, **kwargs):
    f = real_open(*args, **kwargs)
    opened.append(f)
    return f
builtins.open = watching_open
try:
    it = ET.iterparse(good)
    next(it)
    print("reading", opened[-1].closed)
    it.close()
    print("close()", opened[-1].closed, list(it), it.root)
    list(ET.iterparse(good))
    print("exhausted", opened[-1].closed)
    it = ET.iterparse(bad)
    show(lambda: list(it))
    print("error", opened[-1].closed, list(it))
    it = ET.iterparse(good)
    next(it)
    del it
    gc.collect()
    print("dropped", opened[-1].closed)
finally:
    builtins.open = real_open

# A file object passed in is left open
src = io.BytesIO(b"<r/>")
list(ET.iterparse(src))
print("given", src.closed)
show(lambda: ET.iterparse(io.BytesIO(b"<r/>"), events=("nope",)))
try:
    ET.iterparse(os.path.join(folder, "missing.xml"))
except FileNotFoundError:
    print("FileNotFoundError")
show(lambda: list(ET.iterparse(io.BytesIO(b"<r><a/>"))))
print([(ev, el.tag) for ev, el in ET.iterparse(io.StringIO("<r><a/></r>" + " " * 40000))])

# A parser of one's own keeps comments, and reports them
p = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
it = ET.iterparse(io.StringIO("<r><!--c--></r>"), ("comment", "end"), parser=p)
print([(ev, el.text if el.tag is ET.Comment else el.tag) for ev, el in it], len(it.root))

# XMLPullParser: flush, the end of the stream, errors from close()
pp = ET.XMLPullParser()
pp.feed("")
pp.feed(b"<a><b>x</b>")
pp.flush()
print([(ev, el.tag) for ev, el in pp.read_events()])
pp.feed("</a>")
pp.close()
print([(ev, el.tag) for ev, el in pp.read_events()])
show(lambda: pp.feed("x"))
show(lambda: pp.flush())
pp = ET.XMLPullParser()
pp.feed("<a>")
show(lambda: pp.close())

# Helpers
root, ids = ET.XMLID('<r><a id="one"/><b id=""/><c id="two"><d id="one"/></c></r>')
print(root.tag, sorted((k, v.tag) for k, v in ids.items()))
print(ET.tostring(ET.fromstringlist(["<r>", b"<a/>", "</r>"])))

class Feeder:
    def __init__(self):
        self.sizes = []
    def feed(self, data):
        self.sizes.append(len(data))
    def close(self):
        return "closed"
feeder = Feeder()
tree = ET.ElementTree()
# The whole input reaches feed(), in non-empty pieces of any size.
print(tree.parse(io.BytesIO(b"x" * 70000), feeder), sum(feeder.sizes), min(feeder.sizes) > 0,
      tree.getroot())
print(ET.parse(good).getroot().tag, ET.ElementTree(file=io.BytesIO(b"<f/>")).getroot().tag)
