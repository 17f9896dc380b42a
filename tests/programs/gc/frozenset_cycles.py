# A reference cycle that passes through a frozenset is reclaimed by
# gc.collect(): the object's weak reference dies and its __del__ runs,
# however the frozenset was made.
import gc
from _weakref import ref

gc.disable()
gc.collect()

finalized = []

class Node:
    def __init__(self, name):
        self.name = name
    def __del__(self):
        finalized.append(self.name)

class FS(frozenset):
    pass

cases = [
    ("literal constructor", lambda n: frozenset([n])),
    ("with other values", lambda n: frozenset([1, "a", n, (2, 3)])),
    ("through a tuple", lambda n: frozenset([(n, 1)])),
    ("nested frozenset", lambda n: frozenset([frozenset([n]), 5])),
    ("from a set", lambda n: frozenset({n, 2})),
    ("union result", lambda n: frozenset([1]) | frozenset([n])),
    ("difference result", lambda n: frozenset([n, 1]).difference([1])),
    ("intersection method", lambda n: frozenset([n, 1]).intersection({n})),
    ("subclass", lambda n: FS([n])),
]

for name, make in cases:
    n = Node(name)
    fs = make(n)
    n.fs = fs
    w = ref(n)
    tracked = gc.is_tracked(fs)
    del n, fs
    alive_before = w() is not None
    gc.collect()
    print(f"{name}: tracked {tracked}, alive before {alive_before}, "
          f"collected {w() is None}, finalized {finalized[-1:] == [name]}")

# A frozenset reachable from outside keeps what it holds.
n = Node("kept")
n.fs = frozenset([n])
keep = [n.fs]
w = ref(n)
del n
gc.collect()
print("reachable:", w() is not None, finalized.count("kept"))
keep.clear()
gc.collect()
print("released:", w() is None, finalized.count("kept"))
