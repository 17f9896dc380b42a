# Automatic collections: allocation alone triggers collections of
# generation 0 once the threshold is reached, and they reclaim cycles;
# a threshold of 0 or gc.disable() stops them while gc.collect() still works.
import gc
from _weakref import ref

print(gc.isenabled(), gc.get_threshold())


def collections0():
    return gc.get_stats()[0]["collections"]


class Node:
    pass


before = collections0()
keep = []
for i in range(20000):
    keep.append([i])
print("collections from allocation:", collections0() - before >= 5)

# Cycles made and dropped in a loop are reclaimed without gc.collect().
refs = []
for i in range(10000):
    n = Node()
    n.me = n
    refs.append(ref(n))
del n
print("reclaimed automatically:", sum(r() is None for r in refs) > 5000)

# Survivors of automatic collections move to generation 1.
print("promoted:", any(o is keep[0] for o in gc.get_objects(1)) or any(o is keep[0] for o in gc.get_objects(2)))

for stop in ("threshold 0", "disabled"):
    if stop == "threshold 0":
        gc.set_threshold(0)
    else:
        gc.set_threshold(2000)
        gc.disable()
    more = None
    gc.collect()
    before = collections0()
    more = [[i] for i in range(20000)]
    print(stop, collections0() - before, gc.get_count()[0] >= 20000)
    before = gc.get_stats()[2]["collections"]
    print(stop, "explicit:", gc.collect(), gc.get_stats()[2]["collections"] - before)
gc.enable()
