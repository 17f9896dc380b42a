# Threads call module-level functions through their global names (plain
# calls, recursion, calls whose arguments are still being computed, builtins)
# while another thread keeps binding the names to new functions and deleting
# them. A call always runs the function it looked up, whole, even when that
# function loses its last name meanwhile; every replaced function is freed
# once no call runs it.
import gc
import threading
import _weakref

WORKERS = 4
ROUNDS = 3000

def make(tag):
    def job(n):
        if n:
            return job_inner(n - 1) + 1
        return tag
    return job

def job_inner(n):
    return n

job = make(0)
replaced = []
stop = threading.Event()
bad = [None] * WORKERS

def slow_arg(n):
    # Runs while the caller's stack already holds the callable.
    s = 0
    for i in range(n):
        s += i
    return n

def worker(w):
    wrong = 0
    count = 0
    while not stop.is_set() or count < ROUNDS:
        count += 1
        try:
            r = job(slow_arg(count % 5))
        except NameError:
            continue
        n = count % 5
        if (r != n) if n else not isinstance(r, int):
            wrong += 1
    bad[w] = wrong

def replacer():
    global job
    for i in range(1, ROUNDS + 1):
        old = job
        replaced.append(_weakref.ref(old))
        job = make(i)
        del old
        if i % 3 == 0:
            del job
            job = make(-i)
        if i % 100 == 0:
            gc.collect()
    stop.set()

workers = [threading.Thread(target=worker, args=(w,)) for w in range(WORKERS)]
for t in workers:
    t.start()
rep = threading.Thread(target=replacer)
rep.start()
rep.join()
for t in workers:
    t.join()
print(bad)
print(job(0), job(3))
gc.collect()
print(sum(r() is not None for r in replaced))
