# A loop calling a module-level function that reads a module global, run on
# one thread or split over N threads, in a program that binds new module
# globals after the loop's code has warmed up (as nearly every script does:
# a module-level `for t in threads:` is enough). The new keys move the
# globals dict's keys version under the global reads the warm-up specialised.
#   LATE_GLOBALS="THREADS ROUNDS" diduzad < bench/late_globals/run.py
# Prints the thread count, the wall time and the CPU time of the timed part.
import os
import threading
import time

SCALE = 7


def step(x):
    return (x * SCALE + 1) & 0xFFFF


def calls(n):
    acc = 0
    for i in range(n):
        acc += step(i)
    return acc


# Warm-up: the global reads in calls() and step() specialise here.
calls(2000)

# Bound after the warm-up: new keys in the module's globals.
threads, rounds = (int(a) for a in os.environ.get("LATE_GLOBALS", "4 4000000").split())
per = rounds // threads
results = []

t0 = time.perf_counter()
c0 = time.process_time()
if threads == 1:
    results.append(calls(per))
else:
    workers = [threading.Thread(target=lambda: results.append(calls(per))) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
wall = time.perf_counter() - t0
cpu = time.process_time() - c0
assert len(results) == threads and len(set(results)) == 1
print(f"threads {threads} rounds {rounds} wall {wall:.3f} cpu {cpu:.3f}")
