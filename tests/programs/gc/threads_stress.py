# Several threads build and drop cyclic structures, with collections
# requested from every thread in between (automatic ones too, with a low
# threshold); concurrent requests return at once while one pass runs.
import gc
import threading
from _weakref import ref

gc.collect()
gc.set_threshold(200)
finalized = []
callbacks = []
collect_calls = []


class Node:
    def __init__(self, parent):
        self.parent = parent
        self.children = []
        if parent is not None:
            parent.children.append(self)


class Finalized:
    def __del__(self):
        finalized.append(1)


def on_dead(r):
    callbacks.append(r() is None)


def tree(depth, fanout):
    root = Node(None)
    level = [root]
    for _ in range(depth):
        level = [Node(p) for p in level for _ in range(fanout)]
    return root, level


WORKERS = 6
ROUNDS = 200
weak = []
kept = []


def worker(k):
    mine = []
    for r in range(ROUNDS):
        root, leaves = tree(3, 3)
        f = Finalized()
        f.root = root
        root.owner = f
        mine.append(ref(root, on_dead))
        if r % 20 == 0:
            kept.append(root)
        del root, leaves, f
        if r % 7 == k % 7:
            collect_calls.append(gc.collect())
    weak.extend(mine)


threads = [threading.Thread(target=worker, args=(k,)) for k in range(WORKERS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
gc.collect()
gc.set_threshold(2000)

alive = sum(w() is not None for w in weak)
print("weak references:", len(weak), "alive:", alive, "kept:", len(kept))
print("callbacks:", len(callbacks) == len(weak) - alive, all(callbacks))
print("finalizers:", len(finalized) == len(weak) - alive)
print("collect calls:", len(collect_calls) > 0, min(collect_calls) >= 0)


def count(node):
    n = 1
    for c in node.children:
        if c.parent is not node:
            return -1
        n += count(c)
    return n


print("kept trees:", sorted({count(root) for root in kept}))
kept.clear()
gc.collect()
print("all gone:", sum(w() is not None for w in weak), len(finalized) == len(weak), len(callbacks) == len(weak))
