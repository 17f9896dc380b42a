# Small objects (ints, floats, short strs, small tuples, plain instances)
# made on one thread and released in bulk on others, while the makers keep
# allocating: the freed memory is handed back to its maker's pages and
# reused, so values made afterwards must never share storage with live ones.
import threading
import queue

class Point:
    def __init__(self, x):
        self.x = x
        self.y = -x

def make_batch(seed, n):
    out = []
    for i in range(n):
        k = seed * 1000003 + i
        out.append((k + 1000, k * 0.5, str(k + 10**6), (k, k + 1), Point(k)))
    return out

def check(batch, seed):
    for i, (a, f, s, t, p) in enumerate(batch):
        k = seed * 1000003 + i
        if a != k + 1000 or f != k * 0.5 or s != str(k + 10**6) \
                or t != (k, k + 1) or p.x != k or p.y != -k:
            return False
    return True

ROUNDS = 40
N = 500
MAKERS = 3
q = queue.Queue()
bad = []

def maker(m):
    for r in range(ROUNDS):
        seed = m * ROUNDS + r
        q.put((seed, make_batch(seed, N)))
    q.put(None)

def releaser():
    done = 0
    while done < MAKERS:
        item = q.get()
        if item is None:
            done += 1
            continue
        seed, batch = item
        if not check(batch, seed):
            bad.append(seed)
        del batch, item   # the last references: released on this thread

threads = [threading.Thread(target=maker, args=(m,)) for m in range(MAKERS)]
rel = [threading.Thread(target=releaser) for _ in range(2)]
for t in threads + rel:
    t.start()
for t in threads:
    t.join()
q.put(None); q.put(None); q.put(None)
for t in rel:
    t.join()
print("corrupt batches:", bad)

# Objects whose maker thread has ended, released by the main thread, then
# made again by new threads.
keep = []
def short_lived(m):
    keep.append((m, make_batch(m, 2000)))
for round_ in range(3):
    ts = [threading.Thread(target=short_lived, args=(m,)) for m in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    print(round_, all(check(b, m) for m, b in keep))
    keep.clear()
