# What a pass leaves behind: survivors of young passes move to the next
# generation and the lists stay sound for later untracking (objects freed in
# any order after the pass), deep structures are marked and collected
# without native recursion, and a finalizer that resurrects one object keeps
# the whole unreachable part it reaches intact while the rest is freed.
import gc
from _weakref import ref

gc.disable()
gc.collect()


class Node:
    pass


def in_gen(obj):
    return [g for g in range(3) if any(o is obj for o in gc.get_objects(g))]


# Live objects interleaved with garbage cycles on generation 0.
live = []
for i in range(300):
    n = Node()
    n.i = i
    live.append(n)
    a, b = Node(), Node()
    a.b, b.a = b, a
del a, b, n
print("young pass:", gc.collect(0), gc.get_count()[0], in_gen(live[0]), in_gen(live[-1]), in_gen(live))
print("next pass:", gc.collect(1), in_gen(live[150]))
# Freed from the middle, the ends and in reverse: each unlink needs sound
# back links.
del live[100:200]
del live[0], live[-1]
while live:
    live.pop()
fresh = [Node() for _ in range(5)]
print("after frees:", gc.collect(1), all(in_gen(f) == [2] for f in fresh))


# A chain far deeper than any native stack, reachable, then unreachable
# with a cycle closing it.
def chain(n):
    head = Node()
    cur = head
    for _ in range(n):
        nxt = Node()
        cur.next = nxt
        cur = nxt
    cur.next = head
    return head, cur


head, tail = chain(200000)
print("deep reachable:", gc.collect(), tail.next is head)
w_tail = ref(tail)
del head, tail
print("deep freed:", gc.collect() >= 200001, w_tail())

# One finalizer resurrects its object; what the object reaches stays whole
# (its attributes are not cleared), the other cycle of the pass is freed.
saved = []


class Keeper:
    def __del__(self):
        saved.append(self)


k = Keeper()
k.ring = chain(1000)[0]
k.ring.owner = k
other = Node()
other.me = other
w_other = ref(other)
del k, other
print("partial:", gc.collect(), len(saved), w_other())
cur, steps = saved[0].ring.next, 1
while cur is not saved[0].ring:
    cur, steps = cur.next, steps + 1
print("ring intact:", steps, saved[0].ring.owner is saved[0])
del cur
saved.clear()
print("dropped:", gc.collect())
