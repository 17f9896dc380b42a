# More of the collections.abc mixins: hashable and mutable sets, the views of
# a user mapping, Mapping equality and reversed(), update's argument kinds,
# Sequence.index bounds, generator-like close(), pattern matching and slots.
from collections.abc import (Set, MutableSet, Hashable, Mapping, MutableMapping, Sequence,
                             MutableSequence, Iterator, Generator, Coroutine, Sized, Buffer)


class Bag(Set, Hashable):
    def __init__(self, items=()):
        self.items = list(dict.fromkeys(items))

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x in self.items

    __hash__ = Set._hash


class Box(MutableSet):
    __slots__ = ('items',)

    def __init__(self, items=()):
        self.items = set(items)

    def __iter__(self):
        return iter(sorted(self.items))

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x in self.items

    def add(self, x):
        self.items.add(x)

    def discard(self, x):
        self.items.discard(x)


def attempt(action):
    try:
        return action()
    except Exception as e:
        return type(e).__name__ + (f': {e}' if str(e) else '')


# a hashable Set: equal sets (frozensets included) hash alike
table = {Bag([1, 2, 3]): 'bag', frozenset({'x'}): 'frozen'}
print(table[Bag([3, 2, 1])], table[Bag(['x'])], hash(Bag()) == hash(Bag([])), Bag([1, 2]) == frozenset({2, 1}))
print(sorted(Bag([1, 2]) | [3]), sorted([3] | Bag([1, 2])), sorted(Bag([1, 2]) ^ [2, 3]), sorted({1, 5} & Bag([1, 2])))
print(Bag([1]) == [1], Bag([1]) != [1], Bag([1, 2]) > Bag([1]), Bag([1]) >= Bag([1, 2]), Bag([1]) <= frozenset({1}))
print(attempt(lambda: Bag([1]) <= [1]), '|', attempt(lambda: Bag([1]) & 5))

# MutableSet's mixins over add and discard
b = Box([1, 2, 3])
b |= [4]
b -= [1, 9]
b &= {2, 3, 4, 5}
b ^= [4, 6]
print(b.items == {2, 3, 6}, attempt(lambda: b.remove(9)), b.pop(), sorted(b.items), not hasattr(b, '__dict__'))
b ^= b
print(b.items, attempt(b.pop))
b = Box([1, 2])
b -= b
print(b.items, attempt(b.clear))


class Table(MutableMapping):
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

    def __repr__(self):
        return '<Table>'


class Pairs:
    # not a Mapping, but has keys() and item access
    def keys(self):
        return ['p', 'q']

    def __getitem__(self, k):
        return k * 2


t = Table()
t.update(Pairs())
t.update([('r', 1)], other=2)
t.update(a=0)
print(t.d, repr(t.keys()), repr(t.items()), repr(t.values()))
print(('p', 'pp') in t.items(), ('p', 'x') in t.items(), ('zz', 1) in t.items(), 'qq' in t.values(), 3 in t.values())
print(t == dict(t.d), t == list(t.d.items()), t != {}, attempt(lambda: reversed(t)), t.setdefault('s'), t['s'])
print(list(t.items())[:2], sorted(t.keys() - {'p', 'q'}), type(t.keys() | []).__name__)
t.clear()
print(attempt(t.popitem), isinstance(type.__dict__, Mapping), isinstance(type.__dict__, MutableMapping))


class Letters(Sequence):
    def __init__(self, text):
        self.text = text

    def __getitem__(self, i):
        return self.text[i]

    def __len__(self):
        return len(self.text)


s = Letters('abcabc')
nan = float('nan')
print(s.index('c', -4), s.index('a', 1, -1), attempt(lambda: s.index('c', 3, 5)), s.index('b', -100),
      s.count('a'), ''.join(reversed(s)), nan in Letters([nan]), Letters([nan]).count(nan))


class Cells(MutableSequence):
    def __init__(self, items):
        self.items = list(items)

    def __getitem__(self, i):
        return self.items[i]

    def __setitem__(self, i, v):
        self.items[i] = v

    def __delitem__(self, i):
        del self.items[i]

    def __len__(self):
        return len(self.items)

    def insert(self, i, v):
        self.items.insert(i, v)


c = Cells([1, 2, 3])
c += c
c.extend(c)
print(c.items, attempt(lambda: c.remove(7)))
c.reverse()
c.remove(2)
print(c.pop(1), c.items)


# patterns: Sequence and Mapping subclasses match as sequences and mappings
def shape(obj):
    match obj:
        case [first, *rest]:
            return f'sequence {first!r} +{len(rest)}'
        case {'a': value}:
            return f'mapping a={value!r}'
        case _:
            return 'other'


t['a'] = 1
print(shape(Letters('xyz')), shape(t), shape(Box([1])), shape(Cells([])))


# Iterator gives __iter__; Generator and Coroutine give close() over throw()
class Countdown(Iterator):
    def __init__(self, n):
        self.n = n

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Echo(Generator):
    def __init__(self, stubborn):
        self.stubborn = stubborn
        self.log = []

    def send(self, value):
        self.log.append(value)
        return len(self.log)

    def throw(self, typ, val=None, tb=None):
        self.log.append(typ.__name__)
        if self.stubborn:
            return 'kept going'
        raise typ


class Co(Coroutine):
    def send(self, value):
        return value

    def throw(self, typ, val=None, tb=None):
        return 'kept going'

    def __await__(self):
        return iter(())


print(list(Countdown(3)), next(Echo(False)))
e = Echo(False)
e.close()
print(e.log, attempt(Echo(True).close), attempt(Co().close))
print([attempt(lambda: k[int]).split(':')[0] for k in (Hashable, Sized, Buffer)], Mapping[str, int], Iterator[int])
