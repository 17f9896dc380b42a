# XML files on disk: a large file through ParseFile (read in slices), the
# same file through ET.parse and ET.iterparse, and readers of other kinds.
import io
import os
import tempfile
from xml.parsers import expat
import xml.etree.ElementTree as ET

tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "big.xml")
N = 50000
with open(path, "wb") as f:
    f.write(b'<?xml version="1.0" encoding="utf-8"?>\n<log>\n')
    for i in range(N):
        f.write(b'  <entry id="%d" kind="%s">text \xc3\xa9 %d &amp; more</entry>\n' % (i, b"ab"[i % 2:i % 2 + 1], i))
    f.write(b"</log>\n")
print(os.path.getsize(path) > 3 * 65536)

counts = {"start": 0, "chars": 0}
last = []
p = expat.ParserCreate()
def start(name, attrs):
    counts["start"] += 1
def chars(data):
    counts["chars"] += len(data)
    if data.startswith("text"):
        last[:] = [data]
p.StartElementHandler = start
p.CharacterDataHandler = chars
with open(path, "rb") as f:
    print(p.ParseFile(f))
print(counts["start"], last, p.CurrentLineNumber)

tree = ET.parse(path)
root = tree.getroot()
print(root.tag, len(root), root[-1].get("id"), root[123].text)
print(len(root.findall("entry[@kind='b']")))

n = 0
for event, elem in ET.iterparse(path):
    if elem.tag == "entry":
        n += 1
        elem.clear()
print(n)

# A reader giving str is taken as UTF-8 text; anything else is refused
p = expat.ParserCreate()
got = []
p.CharacterDataHandler = got.append
print(p.ParseFile(io.StringIO("<a>é</a>")), got)
class Bad:
    def read(self, n):
        return 42
try:
    expat.ParserCreate().ParseFile(Bad())
except TypeError as e:
    print("TypeError")
try:
    expat.ParserCreate().ParseFile(object())
except TypeError as e:
    print("TypeError", e)
# An error in the middle of a large file carries the line expat reached
bad = os.path.join(tmp, "bad.xml")
with open(bad, "wb") as f:
    f.write(b"<r>\n" + b"<x/>\n" * 30000 + b"<y></x>\n</r>")
try:
    with open(bad, "rb") as f:
        expat.ParserCreate().ParseFile(f)
except expat.ExpatError as e:
    print(e.code, e.lineno, e.offset)
try:
    ET.parse(bad)
except ET.ParseError as e:
    print(e.code, e.position)

# Indices are signed 32-bit values: a subscript that does not fit is not an
# element index; an insert position that does not fit overflows
e = ET.Element("a")
for op in (lambda: e[2**40], lambda: e.insert(2**70, ET.Element("b")), lambda: e[-2**40]):
    try:
        op()
    except (TypeError, OverflowError) as err:
        print(type(err).__name__)
e.insert(2**31 - 1, ET.Element("end"))
print([c.tag for c in e])
os.remove(path)
os.remove(bad)
