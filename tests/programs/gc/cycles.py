# Cycles are reclaimed by gc.collect(), which returns the number of objects
# it freed; what is reachable from outside survives. Deep structures are
# collected without native recursion.
import gc
from _weakref import ref

gc.disable()
gc.collect()


class Node:
    def __init__(self, name):
        self.name = name
        self.other = None


# Two instances pointing at each other: 2 (their dicts are not counted).
a, b = Node("a"), Node("b")
a.other, b.other = b, a
wa, wb = ref(a), ref(b)
del a, b
print("pair alive:", wa() is not None, wb() is not None)
print("pair collected:", gc.collect())
print("pair after:", wa(), wb())

# Containers holding themselves.
l = []
l.append(l)
del l
print("list:", gc.collect())
d = {}
d["self"] = d
del d
print("dict:", gc.collect())
t_holder = []
t = (t_holder,)
t_holder.append(t)
del t, t_holder
print("tuple and list:", gc.collect())

# A cycle reachable from a live object survives, and so does everything it
# reaches; it goes once the outside reference is dropped.
keep = Node("keep")
keep.other = Node("inner")
keep.other.other = keep
w_inner = ref(keep.other)
print("reachable:", gc.collect(), w_inner() is not None)
holder = [keep]
del keep
print("still held:", gc.collect(), w_inner() is not None)
holder.clear()
print("released:", gc.collect(), w_inner())

# A ring of many instances.
N = 100000
head = Node(0)
cur = head
for i in range(1, N):
    nxt = Node(i)
    cur.other = nxt
    cur = nxt
cur.other = head
w_head, w_tail = ref(head), ref(cur)
del head, cur, nxt
print("ring:", gc.collect() == N, w_head(), w_tail())

# A chain of a million nested lists closing on its root: marking and
# clearing it must not recurse natively.
root = []
cur = root
for i in range(1000000):
    nxt = []
    cur.append(nxt)
    cur = nxt
cur.append(root)
del root, cur, nxt
print("deep chain:", gc.collect())

# The same depth reachable from outside is marked, not collected.
root = []
cur = root
for i in range(1000000):
    nxt = [i]
    cur.append(nxt)
    cur = nxt
del cur, nxt
print("deep reachable:", gc.collect())
depth = 0
cur = root[0]
while len(cur) == 2:
    cur = cur[1]
    depth += 1
print("intact:", depth, cur)
# Taken apart link by link: this program tests the collector, not the
# release of a million nested lists by counting.
cur = root[0]
while len(cur) == 2:
    cur = cur.pop()
del root, cur
print("dropped:", gc.collect())

# Nothing is left over: a second collection finds nothing.
print("again:", gc.collect())
