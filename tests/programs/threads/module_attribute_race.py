# Threads read attributes of a module and call its functions through them
# (the cached module attribute form, the values borrowed from the module's
# dict) while another thread keeps replacing those functions with new ones,
# deleting and restoring a value, and adding names (which moves the dict's
# key set). Every read gives a value the module held; every call runs a
# function whole; every replaced function is freed once nothing runs it.
import gc
import threading
import types
import _weakref

WORKERS = 4
ROUNDS = 2000

mod = types.ModuleType("shared")

def make(tag):
    def job(n):
        total = 0
        for i in range(n):
            total += i
        return (tag, total)
    return job

mod.job = make(0)
mod.value = 0
stop = threading.Event()
bad = [None] * WORKERS
replaced = []

def worker(w):
    wrong = 0
    count = 0
    while not stop.is_set() or count < ROUNDS:
        count += 1
        n = count % 6
        try:
            tag, total = mod.job(n)
        except AttributeError:
            continue
        if not isinstance(tag, int) or total != n * (n - 1) // 2:
            wrong += 1
        v = getattr(mod, "value", None)
        if v is not None and not isinstance(v, int):
            wrong += 1
    bad[w] = wrong

def replacer():
    for i in range(1, ROUNDS + 1):
        replaced.append(_weakref.ref(mod.job))
        mod.job = make(i)
        mod.value = i
        if i % 7 == 0:
            del mod.job
            mod.job = make(-i)
        if i % 50 == 0:
            setattr(mod, "extra%d" % i, i)
        if i % 200 == 0:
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
print(mod.job(4), mod.value)
gc.collect()
print(sum(r() is not None for r in replaced))
