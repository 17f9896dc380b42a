# Automatic collections alone reclaim cycles that outlived a young pass:
# a cyclic structure built over many allocations is promoted before it is
# dropped, and later automatic passes of the older generations free it.
import gc
from _weakref import ref


class Node:
    __slots__ = ("peer", "data", "__weakref__")


def build(n):
    first = prev = Node()
    for _ in range(n):
        node = Node()
        node.data = [node]
        node.peer = prev
        prev = node
    first.peer = prev
    first.data = None
    return first


gc.collect()
probe = ref(build(20000))
print("promoted before it was dropped:", gc.get_stats()[0]["collections"] > 0)
for _ in range(30):
    build(20000)
print("first structure reclaimed:", probe() is None)
stats = gc.get_stats()
print("older generations collected:", stats[1]["collections"] > 0 and stats[2]["collections"] > 0)
