# Shared weak containers under several threads: objects are added, dropped
# (some in reference cycles, freed by collections) and the containers are
# walked all the while. Nothing raises, and in the end exactly the objects
# still held remain.
import _thread
import gc
import weakref


class Obj:
    def __init__(self, tag):
        self.tag = tag


N = 4
ROUNDS = 150
wset = weakref.WeakSet()
wvals = weakref.WeakValueDictionary()
wkeys = weakref.WeakKeyDictionary()
kept = [[] for _ in range(N)]
errors = []
left = [N]
count_lock = _thread.allocate_lock()
all_done = _thread.allocate_lock()
all_done.acquire()


def walk():
    for o in wset:
        o.tag
    for k, v in wvals.items():
        v.tag
    for k, v in wkeys.items():
        k.tag
    len(wset), len(wvals), len(wkeys)


def worker(t):
    try:
        for i in range(ROUNDS):
            o = Obj((t, i))
            if i % 3 == 0:
                o.cycle = o
            wset.add(o)
            wvals[(t, i)] = o
            wkeys[o] = i
            if i % 2 == 0:
                kept[t].append(o)
            if i % 10 == 5:
                # Replace the value of a key while the old value's reference
                # is still held: its death must not remove the new entry.
                fresh = Obj((t, i, "again"))
                kept[t].append(fresh)
                old_refs = wvals.valuerefs()
                wvals[(t, i)] = fresh
                del o
                old_refs = fresh = None
            else:
                del o
            if i % 25 == 0:
                gc.collect()
            walk()
    except BaseException as e:
        errors.append(repr(e))
    with count_lock:
        left[0] -= 1
        if left[0] == 0:
            all_done.release()


for t in range(N):
    _thread.start_new_thread(worker, (t,))
all_done.acquire()
gc.collect()
expected_vals = {}
for row in kept:
    for o in row:
        expected_vals[o.tag[:2]] = o
held = [o for row in kept for o in row if len(o.tag) == 2]
print(errors)
print(len(wset) == len(held), set(wset) == set(held))
print(len(wvals) == len(expected_vals), all(wvals[k] is v for k, v in expected_vals.items()))
print(len(wkeys) == len(held), all(wkeys[o] == o.tag[1] for o in held))
