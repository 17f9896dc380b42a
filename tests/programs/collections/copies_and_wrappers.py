# Copies and pickles of the collections classes keep their class, contents,
# order and attributes, and a copy shares no container of its own with the
# original; UserString gives back its own class for new text and str's own
# results otherwise; ChainMap iterates its mappings last to first; in-place
# Counter operators take any mapping of counts; an OrderedDict subclass sees
# every store through its own __setitem__.
import copy
import inspect
import pickle
from collections import (namedtuple, OrderedDict, Counter, ChainMap, UserDict, UserList,
                         UserString, deque, defaultdict)

Pair = namedtuple('Pair', 'left right', defaults=[None])


class Tagged(OrderedDict):
    pass


tagged = Tagged([('b', 2), ('a', 1)])
tagged.note = 'kept'
samples = [Pair(1, [2]), Pair(3), OrderedDict(b=1, a=2), tagged, Counter('abca'),
           ChainMap({'x': 1}, {'y': 2}), UserDict(k=[1]), UserList([1, [2]]), UserString('text'),
           deque([1, 2], maxlen=3), defaultdict(list, a=[1])]
for obj in samples:
    for label, twin in (('pickle', pickle.loads(pickle.dumps(obj))), ('copy', copy.copy(obj)),
                        ('deepcopy', copy.deepcopy(obj))):
        print(label, type(twin).__name__, twin, twin == obj, twin is not obj)
print(pickle.loads(pickle.dumps(tagged)).note, copy.copy(tagged).note, list(copy.deepcopy(tagged)))

# A shallow copy has containers of its own, holding the same items.
u = UserDict(k=[1])
c = copy.copy(u)
c['new'] = 0
print(u, c, c['k'] is u['k'], u.copy().data is not u.data)
ul = UserList([[1]])
c = copy.copy(ul)
c.append(2)
print(ul, c, c[0] is ul[0], type(ul.copy()).__name__)
cm = ChainMap({'x': 1}, {'y': 2})
c = copy.copy(cm)
c['z'] = 3
print(cm, c, c.maps[1] is cm.maps[1])

# namedtuple: the constructor's signature, and copy.replace.
p = Pair(1, 2)
print(inspect.signature(Pair), copy.replace(p, left=0), Pair._make([5, 6]) == (5, 6))

# UserString: which results are wrapped.
s = UserString('a-b')
for r in [s.upper(), s.replace(UserString('-'), '+'), s.center(5, UserString('*')), s.split('-'),
          s.partition('-'), s.join('xy'), s.format(), s.encode(), s.find(UserString('b')),
          s.count('-'), s[::-1], s + UserString('!'), s + 7, 'x' + s, 3 * s, UserString('%d%%') % 5]:
    print(type(r).__name__, repr(r))
print(UserString('b') in s, s == UserString('a-b'), s <= UserString('a'), sorted([s, 'A', 'z'])[1:])

# ChainMap reads its mappings last to first when iterating.
cm = ChainMap({'c': 1, 'a': 2}, {'b': 3, 'a': 4})
print(list(cm), dict(cm), len(cm), list(cm.items()))

# In-place Counter operators with a plain dict on the right.
c = Counter(a=1, b=2)
c += {'a': 2, 'c': -1}
print(c)
c -= {'b': 5, 'd': -2}
print(c)
c |= {'a': 1, 'e': 4}
print(c)
c &= {'a': 2, 'e': 9}
print(c)
r = Counter(a=1)
r['self'] = r
print(r)

# An OrderedDict subclass that moves each stored key to the end sees every
# store of the constructor, update and |= through its __setitem__.
class LastStored(OrderedDict):
    def __setitem__(self, key, value):
        super().__setitem__(key, value)
        self.move_to_end(key)


last = LastStored([('a', 1), ('b', 2), ('a', 3)])
print(list(last.items()))
last.update({'b': 4}, c=5)
last |= [('a', 6)]
print(last, type(last | {'b': 0}).__name__, list(last | {'b': 0}))

# Wrapper copies are made by calling the class on the wrapped object; copy.copy
# then carries the other instance attributes over as well.
class Noted(UserList):
    made = 0

    def __init__(self, items=None):
        Noted.made += 1
        super().__init__(items)


n = Noted([1])
n.note = 'n'
plain, full = n.copy(), copy.copy(n)
full.append(2)
print(Noted.made, type(plain).__name__, hasattr(plain, 'note'), full.note, n, full)
