# collections.abc: builtin classes against the ABCs, structural checks, mixin methods, abstractness.
import collections.abc as abc
from collections import deque, defaultdict, OrderedDict, Counter


def gen():
    yield 1


async def coro():
    pass


async def agen():
    yield 1


c = coro()
samples = {
    'list': [], 'tuple': (), 'str': '', 'bytes': b'', 'bytearray': bytearray(), 'dict': {}, 'set': set(),
    'frozenset': frozenset(), 'range': range(1), 'memoryview': memoryview(b''), 'deque': deque(),
    'defaultdict': defaultdict(), 'values': {}.values(),
    'iter': iter([]), 'gen': gen(), 'coro': c, 'agen': agen(), 'int': 1, 'func': len,
}
abcs = ['Hashable', 'Iterable', 'Iterator', 'Reversible', 'Generator', 'Sized', 'Container', 'Callable',
        'Collection', 'Sequence', 'MutableSequence', 'Set', 'MutableSet', 'Mapping', 'MutableMapping',
        'MappingView', 'KeysView', 'ItemsView', 'ValuesView', 'Awaitable', 'Coroutine', 'AsyncIterable',
        'AsyncIterator', 'AsyncGenerator', 'Buffer']
for name, obj in samples.items():
    print(f'{name:12}', ' '.join(a for a in abcs if isinstance(obj, getattr(abc, a))))
c.close()
views = ({}.keys(), {}.items())
print([[a for a in abcs[3:] if isinstance(v, getattr(abc, a))] for v in views])
print(abc.Sequence.__module__, abc.Mapping.__name__, sorted(abc.__all__)[:3])


# structural checks, and None opting out
class OnlyLen:
    def __len__(self):
        return 0


class NoHash:
    __hash__ = None


print(issubclass(OnlyLen, abc.Sized), issubclass(OnlyLen, abc.Collection), isinstance(NoHash(), abc.Hashable))


# abstract methods must be supplied
class Half(abc.Sequence):
    def __len__(self):
        return 3


try:
    Half()
except TypeError as e:
    print('TypeError', 'abstract' in str(e), '__getitem__' in str(e))


# mixins of Sequence and MutableSequence
class Seq(abc.MutableSequence):
    def __init__(self, *items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __setitem__(self, i, v):
        self.items[i] = v

    def __delitem__(self, i):
        del self.items[i]

    def insert(self, i, v):
        self.items.insert(i, v)


s = Seq(1, 2, 3, 2)
print(list(s), 2 in s, 9 in s, list(reversed(s)), s.index(2), s.index(2, 2), s.count(2))
try:
    s.index(9)
except ValueError:
    print('ValueError')
s.append(4)
s.extend([5, 6])
s += [7]
print(s.pop(), s.pop(0), s.items)
s.remove(2)
s.reverse()
print(s.items)
s.clear()
print(s.items, isinstance(s, abc.Sequence))


# mixins of Mapping and MutableMapping
class Map(abc.MutableMapping):
    def __init__(self):
        self.d = {}

    def __getitem__(self, k):
        return self.d[k]

    def __setitem__(self, k, v):
        self.d[k] = v

    def __delitem__(self, k):
        del self.d[k]

    def __iter__(self):
        return iter(self.d)

    def __len__(self):
        return len(self.d)


m = Map()
m.update({'a': 1}, b=2)
m.update([('c', 3)])
print(m.get('a'), m.get('z', 0), 'b' in m, sorted(m.keys()), sorted(m.items()), sorted(m.values()))
print(m == {'a': 1, 'b': 2, 'c': 3}, m.setdefault('d', 4), m.pop('d'), m.pop('d', 'gone'))
print(m.popitem(), len(m), isinstance(m.keys(), abc.Set), m.keys() & {'b', 'x'}, m.keys() | {'x'} == {'b', 'c', 'x'})
try:
    m.pop('nope')
except KeyError as e:
    print('KeyError', e)
m.clear()
print(len(m), type(m.keys()).__name__)


# mixins of Set
class FSet(abc.Set):
    def __init__(self, it=()):
        self.items = list(dict.fromkeys(it))

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x in self.items


a, b = FSet([1, 2, 3]), FSet([2, 3, 4])
print(sorted(a & b), sorted(a | b), sorted(a - b), sorted(a ^ b), a <= FSet([1, 2, 3, 4]), a < a, a == FSet([3, 2, 1]))
print(a.isdisjoint([5]), a.isdisjoint([1]), sorted([3, 9] - a), type(a & b).__name__, a._hash() == FSet([3, 1, 2])._hash())
print(deque.__mro__[-1].__name__, issubclass(deque, abc.Reversible), issubclass(OrderedDict, abc.MutableMapping),
      issubclass(Counter, abc.Mapping))
print(abc.Iterable[int], abc.Callable[[int], str] is not None)
