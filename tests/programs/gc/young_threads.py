# Containers made by several threads at once: made on one thread and freed
# on another, left by threads that have ended, collected while other threads
# allocate, counted and listed by gc.get_count / gc.get_objects, and carried
# through a fork made while threads allocate. Every object must stay findable
# by the collector exactly once: a lost or doubly linked object shows as a
# wrong answer, a warning on standard error, or a crash.
import gc, os, queue, sys, threading, warnings
from _weakref import ref

warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
EMULATED = bool(os.environ.get("DZ_EMULATOR"))
N = 300 if EMULATED else 2000
WORKERS = 4


class Node:
    pass


def run_threads(target, count=WORKERS, args=()):
    ts = [threading.Thread(target=target, args=(k,) + args) for k in range(count)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


# 1. Made on one thread, freed on another: producers hand lists, dicts and
# instances through a queue to consumers that drop them.
q = queue.Queue()
weak = []
weak_lock = threading.Lock()


def produce(k):
    mine = []
    for i in range(N):
        n = Node()
        n.payload = [k, i, {"i": i}]
        mine.append(ref(n))
        q.put(n)
    with weak_lock:
        weak.extend(mine)


def consume(k):
    while True:
        item = q.get()
        if item is None:
            return
        assert item.payload[2]["i"] == item.payload[1]
        del item


consumers = [threading.Thread(target=consume, args=(k,)) for k in range(WORKERS)]
for t in consumers:
    t.start()
run_threads(produce)
for t in consumers:
    q.put(None)
for t in consumers:
    t.join()
print("cross-thread frees:", len(weak) == WORKERS * N, all(r() is None for r in weak))

# 2. Threads that end while their young objects live on: the objects stay
# tracked and listed, can be freed from the main thread, and cycles they
# made are collected after the threads are gone.
kept = []
cycles = []
kept_lock = threading.Lock()


def leave_objects(k):
    mine = [[k, i] for i in range(N)]
    loops = []
    for i in range(N // 10):
        a = Node()
        a.me = a
        loops.append(ref(a))
        del a
    with kept_lock:
        kept.extend(mine)
        cycles.extend(loops)


run_threads(leave_objects)
print("left by ended threads:", len(kept) == WORKERS * N, all(gc.is_tracked(o) for o in kept))
ids = {id(o) for o in gc.get_objects()}
print("listed after the threads ended:", all(id(o) in ids for o in kept))
del ids
gc.collect()
print("their cycles collected:", all(r() is None for r in cycles))
print("kept intact:", all(o == [o[0], o[1]] for o in kept) and len({tuple(o) for o in kept}) == WORKERS * N)
del kept[:]

# 3. gc.collect() from the main thread while the workers allocate, keep some
# objects and drop cycles.
stop = threading.Event()
started = threading.Barrier(WORKERS + 1)
results = [None] * WORKERS
loop_refs = [[] for _ in range(WORKERS)]


def churn(k):
    mine = []
    started.wait()
    i = 0
    while not stop.is_set() or i < 200:
        mine.append({"k": k, "i": i, "l": [i]})
        a = Node()
        b = Node()
        a.other = b
        b.other = a
        if i % 50 == 0:
            loop_refs[k].append(ref(a))
        del a, b
        if len(mine) > 500:
            del mine[:250]
        i += 1
    results[k] = all(d["l"] == [d["i"]] and d["k"] == k for d in mine)


ts = [threading.Thread(target=churn, args=(k,)) for k in range(WORKERS)]
for t in ts:
    t.start()
started.wait()
passes = 0
for _ in range(5 if EMULATED else 20):
    gc.collect()
    gc.collect(0)
    passes += 1
stop.set()
for t in ts:
    t.join()
gc.collect()
print("collect while allocating:", passes == (5 if EMULATED else 20), results, all(r() is None for lr in loop_refs for r in lr))

# 4. gc.get_count() and gc.get_objects(0) see what threads have just made
# (collection disabled, so no pass moves them meanwhile).
gc.disable()
gc.collect()
before = gc.get_count()[0]
made = [None] * WORKERS
ready = threading.Barrier(WORKERS + 1)
done = threading.Event()


def make_and_wait(k):
    made[k] = [[k, i] for i in range(N)]
    ready.wait()
    done.wait()


ts = [threading.Thread(target=make_and_wait, args=(k,)) for k in range(WORKERS)]
for t in ts:
    t.start()
ready.wait()
after = gc.get_count()[0]
young = {id(o) for o in gc.get_objects(0)}
print("counted:", after - before >= WORKERS * N)
print("listed in generation 0:", all(id(o) in young for m in made for o in m))
done.set()
for t in ts:
    t.join()
del young
del made
print("count fell back:", gc.get_count()[0] - before < WORKERS * N)
gc.enable()

# 5. fork while threads allocate: the child keeps every object the threads
# made, tracked once, and its collector works.
stop = threading.Event()
started = threading.Barrier(WORKERS + 1)
shared = [[] for _ in range(WORKERS)]


def grow(k):
    started.wait()
    i = 0
    while not stop.is_set():
        shared[k].append([k, i])
        a = Node()
        a.me = a
        del a
        if len(shared[k]) > 2000:
            del shared[k][:1000]
        i += 1


ts = [threading.Thread(target=grow, args=(k,)) for k in range(WORKERS)]
for t in ts:
    t.start()
started.wait()
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(r)
    lists = [list(s) for s in shared]
    ok_tracked = all(gc.is_tracked(o) for s in lists for o in s)
    ids = {id(o) for o in gc.get_objects()}
    ok_listed = all(id(o) in ids for s in lists for o in s)
    del ids
    a = Node()
    a.me = a
    wa = ref(a)
    del a
    gc.collect()
    collected = wa() is None
    for s in shared:
        del s[:]
    del lists
    gc.collect()
    fresh = [[i] for i in range(100)]
    msg = f"{ok_tracked} {ok_listed} {collected} {gc.is_tracked(fresh[0])}"
    os.write(w, msg.encode())
    os._exit(0)
os.close(w)
stop.set()
for t in ts:
    t.join()
data = b""
while True:
    chunk = os.read(r, 100)
    if not chunk:
        break
    data += chunk
os.close(r)
_, status = os.waitpid(pid, 0)
print("forked child:", data.decode(), os.waitstatus_to_exitcode(status))
gc.collect()
print("parent after fork:", all(o == [k, o[1]] for k, s in enumerate(shared) for o in s))
