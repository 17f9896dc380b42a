# collections.abc edge cases: a ParamSpec made by a type-parameter list
# before typing is imported, the set algebra checked against frozenset,
# in-place set operators fed the set itself, Mapping equality and clear(),
# Sequence iteration over a changing sequence, index() bounds against
# list.index and index() over a sequence emptied mid-scan, what abstract
# methods do through super(), throw() with an exception instance, and
# builtin iterator types recognised by shape.
import sys
from collections.abc import Callable


def params[**P](): pass


P = params.__type_params__[0]
print('typing' in sys.modules, Callable[P, int].__args__ == (P, int))

import operator
from collections import Counter
from collections.abc import (Set, MutableSet, Mapping, MutableMapping, Sequence, MutableSequence,
                             Iterator, Generator, Coroutine, AsyncGenerator, Sized, Hashable,
                             Container, Iterable, Reversible, Awaitable, KeysView, Buffer)


def attempt(action):
    try:
        return action()
    except Exception as e:
        return type(e).__name__


class Bag(Set):
    def __init__(self, items=()):
        self.items = list(dict.fromkeys(items))

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x in self.items


class Box(MutableSet):
    def __init__(self, items=()):
        self.items = set(items)

    def __iter__(self):
        return iter(list(self.items))

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x in self.items

    def add(self, x):
        self.items.add(x)

    def discard(self, x):
        self.items.discard(x)


# Every comparison and operator of the mixin agrees with frozenset's, for
# operands of equal and unequal size, nested, overlapping and disjoint.
shapes = [(), (1,), (1, 2), (2, 3), (1, 2, 3), (4, 5), (3, 2, 1)]
ops = [operator.le, operator.lt, operator.ge, operator.gt, operator.eq, operator.ne,
       operator.and_, operator.or_, operator.sub, operator.xor]
wrong = []
for a in shapes:
    for b in shapes:
        for op in ops:
            got, want = op(Bag(a), Bag(b)), op(frozenset(a), frozenset(b))
            if isinstance(got, Bag):
                got = frozenset(got)
            if got != want:
                wrong.append((a, b, op.__name__))
        # a plain iterable (here a list with a repeat) on either side
        for op in ops[6:]:
            if frozenset(op(Bag(a), list(b) * 2)) != op(frozenset(a), frozenset(b)) or \
                    frozenset(op(list(a) * 2, Bag(b))) != op(frozenset(a), frozenset(b)):
                wrong.append((a, b, op.__name__, 'list'))
print('set algebra mismatches:', wrong)
print(sorted(Bag([1, 2]) & iter([2, 3])), sorted(Bag([1, 2]) - (x for x in [1])),
      Bag([1]).isdisjoint(iter([2, 3])), attempt(lambda: Bag() < [1]), Bag() < frozenset({1}))

# In-place operators read their operand whole, so it may be the set itself;
# a repeated item in a list toggles once under ^=.
for op, want in [(operator.ior, {1, 2}), (operator.iand, {1, 2}), (operator.isub, set()),
                 (operator.ixor, set())]:
    b = Box([1, 2])
    print(op.__name__, op(b, b) is b, b.items == want)
b = Box([1, 2])
b ^= [3, 3, 1]
b &= (x for x in [2, 3, 9])
print(sorted(b.items), attempt(lambda: b.__iand__(5)), attempt(lambda: b.remove(7)), b.remove(2), sorted(b.items))


class Table(MutableMapping):
    def __init__(self, data=()):
        self.d = dict(data)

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


class Twins(Table):
    # deleting a key also deletes its partner
    def __delitem__(self, k):
        partner = self.d.pop(k)
        self.d.pop(partner, None)


nan = float('nan')
t = Table({'a': 1, 'b': nan})
# Counter answers 0 for a missing key: equality must not take that for a value
print(Table({'a': 0}) == Counter({'b': 0}), Table({'a': 0}) == Counter({'a': 0}), t == {'b': nan, 'a': 1},
      t == {'a': 1, 'b': float('nan')}, t == {'a': 1}, t == {'a': 1, 'c': nan}, Table() == {})
tw = Twins({'x': 'y', 'y': 'x', 'z': 'z'})
tw.clear()
print(tw.d, t.pop('zz', None), attempt(lambda: t.pop('zz')), t.setdefault('a', 5), t.setdefault('c'), sorted(t.d))
t.update((pair for pair in [('p', 1)]), **{'self': 2, 'other': 3})
print(sorted(t.d), attempt(lambda: t.update([1])), attempt(lambda: t.update(5)))


class Growing(Sequence):
    def __init__(self, items):
        self.items = list(items)

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


def walk(change):
    g = Growing([1, 2, 3])
    seen = []
    for x in g:
        seen.append(x)
        if x == 1:
            change(g.items)
    return seen


# iteration follows the sequence as it grows or shrinks, ending at IndexError
print(walk(lambda items: items.append(4)), walk(lambda items: items.clear()), 4 in Growing([4]), list(reversed(Growing("ab"))))

data = [5, 6, 5, 7, 5]
s = Growing(data)
bounds = [(), (1,), (-2,), (-99,), (9,), (0, 3), (1, -1), (3, 99), (2, 2), (-3, -1)]
print('index mismatches:', [(v, b) for v in (5, 7, 8) for b in bounds
                            if attempt(lambda: s.index(v, *b)) != attempt(lambda: data.index(v, *b))],
      s.index(7, None, None), s.index(5, 1, None))


# an item whose == empties the sequence: index() runs out early, a miss
class Emptier:
    def __eq__(self, other):
        shrinking.items.clear()
        return False


shrinking = Growing([Emptier(), 1, 2])
print("index on a shrinking sequence:", attempt(lambda: shrinking.index(2)))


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


c = Cells([1, nan, 2, 1])
c.remove(nan)                 # found by identity
c.remove(1)                   # the first one only
c.extend(iter([7, 8]))
print(c.items, attempt(lambda: c.remove(nan)))
c.clear()
print(c.items)


# Through super(), an abstract method raises: the protocol's own exception
# where an empty or finished object would raise one, NotImplementedError
# where it would return a value.
calls = [
    (Sized.__len__, ()), (Hashable.__hash__, ()), (Container.__contains__, (1,)),
    (Iterable.__iter__, ()), (Reversible.__reversed__, ()), (Callable.__call__, ()),
    (Awaitable.__await__, ()), (Iterator.__next__, ()), (Generator.send, (1,)),
    (Mapping.__getitem__, ('k',)), (MutableMapping.__setitem__, ('k', 1)),
    (MutableMapping.__delitem__, ('k',)), (MutableSet.add, (1,)), (MutableSet.discard, (1,)),
    (Sequence.__getitem__, (0,)), (MutableSequence.__setitem__, (0, 1)),
    (MutableSequence.__delitem__, (0,)), (MutableSequence.insert, (0, 1)),
]
for method, args in calls:
    print(method.__qualname__, attempt(lambda: method(object(), *args)))


# throw() left to the mixin raises what it is given: a class, a class with a
# value, or an instance.
class Passes(Generator):
    def send(self, value):
        return value

    def throw(self, *args):
        return super().throw(*args)


class PassesCo(Coroutine):
    def send(self, value):
        return value

    def throw(self, *args):
        return super().throw(*args)

    def __await__(self):
        return iter(())


def thrown(gen, *args):
    try:
        gen.throw(*args)
    except BaseException as e:
        return f'{type(e).__name__}{e.args}'


err = KeyError('inst')
for gen in (Passes(), PassesCo()):
    print(thrown(gen, ValueError), thrown(gen, ValueError, 'v'), thrown(gen, err), thrown(gen, err, 'x'),
          thrown(gen, 3), gen.close())
try:
    Passes().throw(err)
except KeyError as e:
    print(e is err)


class PassesAsync(AsyncGenerator):
    async def asend(self, value):
        return await super().asend(value)

    async def athrow(self, *args):
        return await super().athrow(*args)


def run(awaitable):
    try:
        awaitable.send(None)
    except BaseException as e:
        return type(e).__name__, e.args


print(run(PassesAsync().athrow(err)), run(PassesAsync().asend(1)), run(PassesAsync().aclose()))


# builtin iterators, generators and coroutines are recognised by their methods
async def coro():
    pass


def gen():
    yield


async def agen():
    yield


d = {1: 2}
co = coro()
iterators = [iter(range(1 << 70)), iter(range(2)), zip(), map(len, []), enumerate([]), reversed(d),
             reversed(d.items()), reversed(d.values()), iter(d.values()), iter(set()), iter(b''),
             iter(bytearray()), iter(''), reversed([]), iter(lambda: 1, 1), gen()]
print([type(i).__name__ for i in iterators if not isinstance(i, Iterator)],
      isinstance(gen(), Generator), isinstance(co, Coroutine), isinstance(agen(), AsyncGenerator),
      isinstance(iter([]), Generator), isinstance(d.keys(), KeysView), issubclass(memoryview, Sequence),
      issubclass(range, Sequence), [issubclass(k, Buffer) for k in (bytes, bytearray, memoryview, str)])
co.close()
