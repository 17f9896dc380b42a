# OrderedDict.move_to_end: the stored key object stays, and moves made by a
# key's __eq__ while a lookup compares it complete without stalling the lookup.
from collections import OrderedDict

# An equal key of another type moves the entry; the stored key is kept.
od = OrderedDict([(1, 'a'), (2, 'b'), (3, 'c')])
od.move_to_end(1.0)
od.move_to_end(3.0, last=False)
print(list(od), [type(k).__name__ for k in od])
od = OrderedDict([(True, 't'), (0, 'z')])
od.move_to_end(1)
print(list(od))


class Key:
    def __init__(self, name, tag):
        self.name, self.tag = name, tag
    def __hash__(self):
        return hash(self.name)
    def __eq__(self, other):
        return isinstance(other, Key) and self.name == other.name
    def __repr__(self):
        return self.name + self.tag

od = OrderedDict([(Key('a', '1'), 1), (Key('b', '1'), 2), (Key('c', '1'), 3)])
od.move_to_end(Key('a', '2'))
od.move_to_end(Key('c', '2'), last=False)
od.move_to_end(Key('b', '2'))
print(list(od.items()))

# A missing key is a KeyError, and the next move still works.
try:
    od.move_to_end(Key('z', '1'))
except KeyError as e:
    print('KeyError', e)
od.move_to_end(Key('c', '3'))
print(list(od))


# A stored key whose __eq__ moves an entry while a lookup compares it: a
# move changes only the order, so the lookup does not start over; it ends
# and finds the entry where the move left it.
class Mover:
    mode = None
    calls = 0
    def __init__(self, n):
        self.n = n
    def __hash__(self):
        return 7
    def __eq__(self, other):
        Mover.calls += 1
        if Mover.mode == 'other':
            od.move_to_end('x')
        elif Mover.mode == 'self':
            od.move_to_end(self)
        elif Mover.mode == 'front':
            od.move_to_end(self, last=False)
        elif Mover.mode == 'flip':
            od.move_to_end(self, last=Mover.calls % 2)
        return isinstance(other, Mover) and self.n == other.n
    def __repr__(self):
        return 'M%d' % self.n

for mode in ('other', 'self', 'front'):
    stored = Mover(0)
    od = OrderedDict([('x', 1), (stored, 0), ('y', 2)])
    Mover.mode = mode
    steps = [od[Mover(0)], list(od)]
    od.move_to_end(Mover(0), last=False)
    steps.append(list(od))
    steps += [Mover(0) in od, od.get(Mover(0)), Mover(1) in od, list(od)]
    steps += [od.pop(Mover(0)), list(od)]
    Mover.mode = None
    print(mode, steps)

# One comparison per lookup, while the moves fill the entry vector and it
# is compacted again and again.
stored = Mover(0)
od = OrderedDict([(stored, 0)] + [(c, i) for i, c in enumerate('abcd', 1)])
Mover.mode = 'flip'
Mover.calls = 0
found = sum(od[Mover(0)] == 0 for _ in range(50))
Mover.mode = None
print(found, Mover.calls, list(od), list(od)[0] is stored)


# Many moves both ways, with removed entries in between: the order, the
# lookups and the length stay right.
od = OrderedDict((i, str(i)) for i in range(20))
for i in range(0, 20, 3):
    del od[i]
for _ in range(30):
    od.move_to_end(next(iter(od)))
for _ in range(6):
    od.move_to_end(next(reversed(od)), last=False)
print(list(od))
print(len(od), all(od[k] == str(k) for k in od), sorted(od) == [k for k in range(20) if k % 3])
od.move_to_end(1, 0)
od.move_to_end(19, [])
od.move_to_end(2, 'yes')
print(list(od)[:3], list(od)[-1], od.popitem(), od.popitem(last=False))
try:
    od.move_to_end([])
except TypeError as e:
    print('TypeError', e)


class Sub(OrderedDict):
    pass

s = Sub(a=1, b=2, c=3)
s.move_to_end('a')
s.move_to_end('c', last=False)
print(s, s == OrderedDict(c=3, b=2, a=1), s == OrderedDict(a=1, b=2, c=3))
