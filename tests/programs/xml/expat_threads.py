# Parsers on several threads: each thread's own parser works alone; a
# parser already parsing on one thread (or re-entered from its own handler)
# refuses a second Parse.
import threading
from xml.parsers import expat

results = {}
def work(k):
    p = expat.ParserCreate()
    n = [0]
    def start(name, attrs):
        n[0] += 1
    p.StartElementHandler = start
    doc = b"<r>" + b"<e/>" * 2000 + b"</r>"
    for i in range(0, len(doc), 97):
        p.Parse(doc[i:i + 97])
    p.Parse(b"", True)
    results[k] = n[0]
threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sorted(results.items()))

shared = expat.ParserCreate()
inside = threading.Event()
release = threading.Event()
def slow_start(name, attrs):
    inside.set()
    release.wait(10)
shared.StartElementHandler = slow_start
t = threading.Thread(target=shared.Parse, args=(b"<a/>", True))
t.start()
inside.wait(10)
try:
    shared.Parse(b"<b/>")
except RuntimeError as e:
    print("RuntimeError", e)
release.set()
t.join()

p = expat.ParserCreate()
def reenter(name, attrs):
    p.Parse(b"<x/>")
p.StartElementHandler = reenter
try:
    p.Parse(b"<a/>", True)
except RuntimeError as e:
    print("RuntimeError", e)
