# One share of the lock-contention benchmark: LOCK_ARGS="workers items every".
# `workers` threads split `items` between them; each item does a little
# arithmetic of its own and, on every `every`-th item, adds one to a count
# that all threads share, under one threading.Lock taken with `with`.
import os
import threading

workers, items, every = (int(w) for w in os.environ["LOCK_ARGS"].split())
lock = threading.Lock()
shared = [0]


def share(n):
    acc = 0
    for i in range(n):
        acc += i % 7
        if i % every == 0:
            with lock:
                shared[0] += 1
    return acc


per = items // workers
if workers == 1:
    share(per)
else:
    threads = [threading.Thread(target=share, args=(per,)) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
expected = workers * ((per + every - 1) // every)
if shared[0] != expected:
    raise SystemExit(f"count {shared[0]}, expected {expected}")
