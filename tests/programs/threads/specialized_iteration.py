# Several threads run the same functions while their calls, loops and
# unpackings rewrite into specialised forms: a list resized by another
# thread during a list loop yields only whole items and ends; two threads
# sharing one range iterator see every value exactly once.
import threading

THREADS = 4
ROUNDS = 1500

shared = list(range(50))
stop = threading.Event()
bad = []

def resizer():
    k = 0
    while not stop.is_set():
        k += 1
        if k % 2:
            shared.extend(range(100, 120))
        else:
            del shared[50:]
        shared.append(k)
        shared.pop()

def walk(lst):
    n = 0
    for x in lst:
        if not isinstance(x, int):
            bad.append(x)
        a, b = (x, n)
        n += 1
    return n

def walker(results):
    for _ in range(ROUNDS):
        n = walk(shared)
        if n < 50:
            bad.append(("short", n))
    results.append(True)

results = []
r = threading.Thread(target=resizer)
r.start()
ws = [threading.Thread(target=walker, args=(results,)) for _ in range(THREADS)]
for w in ws:
    w.start()
for w in ws:
    w.join()
stop.set()
r.join()
print(len(results), bad)

# One range iterator shared by threads: each value comes out once.
it = iter(range(20000))
seen = [[] for _ in range(THREADS)]
def take(out):
    for x in it:
        out.append(x)
ts = [threading.Thread(target=take, args=(seen[t],)) for t in range(THREADS)]
for t in ts:
    t.start()
for t in ts:
    t.join()
every = sorted(x for part in seen for x in part)
print(every == list(range(20000)), all(part == sorted(part) for part in seen))

# One list iterator shared the same way.
items = list(range(5000))
it = iter(items)
seen = [[] for _ in range(THREADS)]
ts = [threading.Thread(target=take, args=(seen[t],)) for t in range(THREADS)]
for t in ts:
    t.start()
for t in ts:
    t.join()
print(sorted(x for part in seen for x in part) == items)
