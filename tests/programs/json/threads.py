# Encoding and decoding from several threads at once, one shared document.
import json, threading

doc = {'k%d' % i: [i, str(i), {'n': None, 'f': i / 4}] for i in range(50)}
text = json.dumps(doc, sort_keys=True)
bad = []

def work():
    for _ in range(40):
        if json.dumps(doc, sort_keys=True) != text or json.loads(text) != doc:
            bad.append(1)

threads = [threading.Thread(target=work) for _ in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(bad), text[:text.index('"k10"')])
