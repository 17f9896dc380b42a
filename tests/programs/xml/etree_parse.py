# ElementTree's parsers: errors with code and position, several roots,
# truncated input, incremental parsing and custom targets.
import io
import xml.etree.ElementTree as ET

for doc in ["<a><b></a>", "<a>text", "<a/><b/>", "", "<a x='1' x='2'/>", "<a>\n\n <&/></a>"]:
    try:
        ET.fromstring(doc)
        print("parsed", repr(doc))
    except ET.ParseError as e:
        print(repr(doc), e.code, e.position, e)
print(issubclass(ET.ParseError, SyntaxError))

# Several roots through the pull parser: the error comes out of read_events
pp = ET.XMLPullParser(["start", "end"])
pp.feed("<a>")
pp.feed("</a><b/>")
try:
    for ev in pp.read_events():
        print(ev[0], ev[1].tag)
except ET.ParseError as e:
    print("pull", e.code, e.position)

# Events read between feeds, then a piece that fails part way: its events
# before the failure come first, the error once, and nothing after it.
pp = ET.XMLPullParser(["start", "end"])
pp.feed("<r><a/>")
print([(ev, el.tag) for ev, el in pp.read_events()])
pp.feed("<b></r>")
events = pp.read_events()
print(next(events)[0])
try:
    next(events)
except ET.ParseError as e:
    print("pull", e.code)
print(list(pp.read_events()))

# The pull parser, fed in pieces, with every event kind
pp = ET.XMLPullParser(events=("start", "end", "start-ns", "end-ns", "comment", "pi"))
for piece in ['<r xmlns:p="urn:p"><p:a>1', '</p:a><!--c-->', '<?t d?><b/></r>']:
    pp.feed(piece)
    for event, item in pp.read_events():
        if event in ("start", "end"):
            print(event, item.tag)
        elif event == "start-ns":
            print(event, item)
        elif event == "end-ns":
            print(event, item)
        else:
            print(event, item.text)
pp.close()

# iterparse over a file object, clearing as it goes
data = b"<log>" + b"".join(b'<e n="%d">v%d</e>' % (i, i) for i in range(5)) + b"</log>"
seen = []
it = ET.iterparse(io.BytesIO(data), events=("start", "end"))
for event, elem in it:
    if event == "end" and elem.tag == "e":
        seen.append((elem.get("n"), elem.text))
        elem.clear()
print(seen, it.root.tag, len(it.root))
try:
    for ev in ET.iterparse(io.BytesIO(b"<a><b></a>")):
        pass
except ET.ParseError as e:
    print("iterparse", e.code, e.position)
try:
    ET.XMLPullParser(["bogus"])
except ValueError as e:
    print("ValueError", e)

# A custom target sees the calls; close's value is what close returns
class Target:
    def __init__(self):
        self.calls = []
    def start(self, tag, attrib):
        self.calls.append(("start", tag, attrib))
    def end(self, tag):
        self.calls.append(("end", tag))
    def data(self, data):
        self.calls.append(("data", data))
    def comment(self, text):
        self.calls.append(("comment", text))
    def close(self):
        return self.calls

p = ET.XMLParser(target=Target())
p.feed("<a k='v'>x<!--c-->")
p.feed("y<b/></a>")
print(p.close())
print(ET.XMLParser().version.startswith("Expat 2."))

# TreeBuilder with comments and processing instructions kept
tb = ET.TreeBuilder(insert_comments=True, insert_pis=True)
p = ET.XMLParser(target=tb)
p.feed("<a><!--c--><?p q?>t</a>")
r = p.close()
print([(k.tag is ET.Comment, k.tag is ET.PI, k.text, k.tail) for k in r])
print(ET.tostring(r, encoding="unicode"))

# Hostile input: expansion is refused, external entities are not read (a
# reference to one is refused as undefined)
laughs = '<!DOCTYPE l [<!ENTITY a0 "ha">'
for i in range(1, 11):
    laughs += '<!ENTITY a%d "%s">' % (i, ("&a%d;" % (i - 1)) * 10)
laughs += "]><l>&a10;</l>"
try:
    ET.fromstring(laughs)
except ET.ParseError as e:
    print("laughs", e.code)
try:
    ET.fromstring('<!DOCTYPE x [<!ENTITY e SYSTEM "/etc/passwd">]><x>a&e;b</x>')
except ET.ParseError as e:
    print("external", e.code, e.position)
