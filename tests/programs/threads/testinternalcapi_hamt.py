# Threads sharing one hamt iterator get every item exactly once between
# them; other threads build new mappings from the same one meanwhile.
import threading
import _testinternalcapi as t

big = t.hamt()
for i in range(2000):
    big = big.set(i, i)
shared = big.values()
got = [[] for _ in range(4)]
sizes = []

def drain(out):
    for v in shared:
        out.append(v)

def grow():
    h = big
    for i in range(2000, 2200):
        h = h.set(i, i).delete(i - 2000)
    sizes.append(len(h))

ths = [threading.Thread(target=drain, args=(g,)) for g in got] + [threading.Thread(target=grow) for _ in range(2)]
for th in ths:
    th.start()
for th in ths:
    th.join()
print(sorted(sum(got, [])) == list(range(2000)), sizes, len(big))
