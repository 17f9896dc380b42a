# Native elements shared between threads: concurrent appends all land,
# walks and reads running beside writers see whole children, and parsers on
# several threads each build their own tree.
import threading
import xml.etree.ElementTree as ET

parent = ET.Element("p")
N, T = 500, 4
def add(k):
    for i in range(N):
        child = ET.SubElement(parent, "c", k=str(k))
        child.text = str(i)
        parent.append(ET.Element("d"))
def walk(stop, seen):
    while not stop.is_set():
        for e in parent.iter():
            if e.tag not in ("p", "c", "d"):
                seen.append(e.tag)
        list(parent.itertext())
        parent[:]
stop = threading.Event()
bad = []
walkers = [threading.Thread(target=walk, args=(stop, bad)) for _ in range(2)]
writers = [threading.Thread(target=add, args=(k,)) for k in range(T)]
for t in walkers + writers:
    t.start()
for t in writers:
    t.join()
stop.set()
for t in walkers:
    t.join()
print(len(parent), len(parent.findall("c")), bad)
print(sorted({c.get("k") for c in parent.findall("c")}), sum(1 for c in parent.iter("c") if c.text.isdigit()))

# Removing and inserting from several threads keeps the count exact
items = [ET.SubElement(parent, "r") for _ in range(400)]
def churn(part):
    for e in part:
        parent.remove(e)
        parent.insert(0, e)
        parent.remove(e)
threads = [threading.Thread(target=churn, args=(items[k::4],)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(parent), len(parent.findall("r")))

results = {}
def parse(k):
    doc = "<r>" + "".join("<e n='%d'>%d</e>" % (i, i) for i in range(300)) + "</r>"
    events = []
    for ev, el in ET.iterparse(__import__("io").StringIO(doc), ("start", "end")):
        events.append(ev)
    root = ET.fromstring(doc)
    results[k] = (len(root), root[-1].text, len(events))
threads = [threading.Thread(target=parse, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sorted(results.values()))
