# Several threads move keys of one OrderedDict to either end while others
# look values up: no key is lost or doubled and every value stays with its
# key.
import threading
from collections import OrderedDict

KEYS = 64
od = OrderedDict((k, -k) for k in range(KEYS))
bad = []

def mover(t):
    for i in range(3000):
        od.move_to_end((i * 7 + t * 13) % KEYS, last=(i + t) % 2)

def reader(t):
    for i in range(3000):
        k = (i * 5 + t) % KEYS
        if od[k] != -k:
            bad.append(k)

threads = [threading.Thread(target=mover, args=(t,)) for t in range(6)]
threads += [threading.Thread(target=reader, args=(t,)) for t in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(od), sorted(od) == list(range(KEYS)), len(list(od)), bad)
print(all(od[k] == -k for k in od))
