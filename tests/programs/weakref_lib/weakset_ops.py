# WeakSet as a set: algebra, operators, in-place forms, comparisons, copies,
# and the entries that vanish with their objects.
import copy
import operator
import weakref
from weakref import WeakSet


class Item:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


a, b, c, d = (Item(n) for n in "abcd")


def names(s):
    return "".join(sorted(x.name for x in s))


left, right = WeakSet([a, b, c]), WeakSet([b, c, d])

# Named methods and their operator spellings agree; the right side of a
# named method (and of | & - ^) may be any iterable.
table = [
    ("union", left.union([d]), left | right),
    ("intersection", left.intersection([b, c, d]), left & right),
    ("difference", left.difference([b, c, d]), left - right),
    ("symmetric_difference", left.symmetric_difference([b, c, d]), left ^ right),
]
for name, by_method, by_operator in table:
    print(name, names(by_method), names(by_operator), type(by_operator).__name__)
print(left.issubset([a, b, c, d]), left <= right, left >= WeakSet([a]),
      left.issuperset([a, b]), left.isdisjoint([d, 5]), left.isdisjoint([c]))
print(WeakSet([a]) < left, left < left, left > WeakSet([a]), left == WeakSet([c, b, a]), left != right)
try:
    left < [a, b, c, d]
except TypeError:
    print("TypeError for < with a list")

# In-place forms keep the object; with the set itself on the right too.
for op, inplace in (("|=", operator.ior), ("&=", operator.iand), ("-=", operator.isub), ("^=", operator.ixor)):
    s = WeakSet([a, b])
    result = inplace(s, WeakSet([b, c]))
    same = WeakSet([a, b])
    inplace(same, same)
    print(op, names(result), result is s, names(same))

# Updates from iterables of temporaries leave no dead entries behind.
s = WeakSet([a])
s.update(Item(str(i)) for i in range(3))
s.symmetric_difference_update(Item("t") for _ in range(2))
print(len(s), names(s))

# Errors and odd items.
print(5 in s, [] in s, a in s)
for action in (lambda: s.add(5), lambda: s.discard(5), lambda: WeakSet().pop(), lambda: hash(s)):
    try:
        action()
    except (TypeError, KeyError) as e:
        print(type(e).__name__, e)
try:
    s.remove(d)
except KeyError:
    print("KeyError for remove of a non-member")
s.discard(d)

# pop skips nothing alive and empties the set.
popped = WeakSet([a, b, c])
print(sorted(popped.pop().name for _ in range(3)), len(popped))

# Dying members leave at once; copies hold the same objects and no more.
e = Item("e")
s = WeakSet([a, e])
dup, shallow = s.copy(), copy.copy(s)
s.tag = "kept"
del e
print(len(s), names(s), len(dup), len(shallow))
print(copy.copy(s).tag, repr(WeakSet()), WeakSet[int])

# A WeakSet does not keep itself alive through its members' callbacks.
holder = WeakSet([a, b])
probe = weakref.ref(holder)
del holder
print(probe())

# Iterating while members die and are added works to the end.
pool = [Item(str(i)) for i in range(6)]
s = WeakSet(pool)
seen = 0
for x in s:
    seen += 1
    if seen == 1:
        del pool[:]
        s.add(a)
del x
print(seen, len(s), names(s))

# The four ordering comparisons take another WeakSet, a set or a frozenset
# (on either side), and nothing else.
ab = WeakSet([a, b])
table = [
    ("WeakSet < set", lambda: WeakSet([a]) < {a, b}),
    ("WeakSet < set with a member no WeakSet can hold", lambda: WeakSet([a]) < {a, 5}),
    ("WeakSet <= frozenset", lambda: ab <= frozenset([a, b])),
    ("WeakSet > set", lambda: ab > {a}),
    ("WeakSet >= set", lambda: WeakSet([a]) >= {a, b}),
    ("set > WeakSet", lambda: {a, b} > WeakSet([a])),
    ("frozenset <= WeakSet", lambda: frozenset([a]) <= ab),
    ("set < WeakSet", lambda: {a, b} < ab),
]
for name, compare in table:
    print(name, compare())
for op in (operator.lt, operator.le, operator.gt, operator.ge):
    try:
        op(ab, [a, b])
    except TypeError:
        print(op.__name__, "TypeError for a list")
