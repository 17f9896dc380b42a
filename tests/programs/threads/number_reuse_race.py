# Threads update float and int locals in loops (the result goes into the
# local's own object while nothing else holds it) and hand those values to
# each other through shared lists. An object another thread took must never
# change under it: each reader compares the object it holds with a copy of
# the value it saw, after its own updates and the other threads' ones.
import threading

SLOTS = 8
ROUNDS = 2000
THREADS = 4
floats = [0.0] * SLOTS
ints = [1000] * SLOTS
results = {}
start = threading.Barrier(THREADS)

def worker(k):
    x = float(k)
    n = 1000 + k
    wrong = 0
    start.wait()
    for i in range(ROUNDS):
        x = x + 1.0
        n = n + 1
        j = (i + k) % SLOTS
        floats[j] = x
        ints[j] = n
        y = floats[(j + 3) % SLOTS]
        m = ints[(j + 5) % SLOTS]
        seen = y * 1.0
        seen_m = m + 0
        x = x * 1.0
        for _ in range(3):
            x = x + 0.5
            x = x - 0.5
            n = n + 2
            n = n - 2
        if y != seen or m != seen_m:
            wrong += 1
    results[k] = (x, n, wrong)

threads = [threading.Thread(target=worker, args=(k,)) for k in range(THREADS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for k in range(THREADS):
    print(k, results[k])
