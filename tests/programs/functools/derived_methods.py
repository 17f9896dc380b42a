# The helpers that make methods for a class: total_ordering with several or
# inherited comparisons, cmp_to_key's keys, the first argument of lru_cache,
# singledispatchmethod as looked up, and cached_property's storage.
import abc
from functools import (total_ordering, cmp_to_key, lru_cache, cached_property,
                       singledispatchmethod)


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


# -- total_ordering ---------------------------------------------------------

OPS = ('__lt__', '__le__', '__gt__', '__ge__')
TRUTH = {'__lt__': lambda a, b: a < b, '__le__': lambda a, b: a <= b,
         '__gt__': lambda a, b: a > b, '__ge__': lambda a, b: a >= b}


def table(V):
    # Every operator over the pairs (1, 2), (2, 1) and (1, 1).
    return [getattr(V(a), op)(V(b)) for op in OPS for a, b in ((1, 2), (2, 1), (1, 1))]


expected = [TRUTH[op](a, b) for op in OPS for a, b in ((1, 2), (2, 1), (1, 1))]

# Any two defined operators give the right other two; the defined ones are
# left as they are.
for pair in (('__lt__', '__gt__'), ('__le__', '__ge__'), ('__lt__', '__ge__'),
             ('__le__', '__gt__'), ('__gt__', '__ge__'), ('__lt__', '__le__')):
    ns = {'__init__': lambda self, v: setattr(self, 'v', v),
          '__eq__': lambda self, o: self.v == o.v}
    for op in pair:
        ns[op] = (lambda t: lambda s, o: t(s.v, o.v))(TRUTH[op])
    V = total_ordering(type('V', (), dict(ns)))
    print(pair, table(V) == expected, all(V.__dict__[op] is ns[op] for op in pair))


# An operator inherited from a base counts as defined; object's do not.
class Base:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return self.v == o.v
    def __gt__(self, o): return self.v > o.v


@total_ordering
class Child(Base):
    pass


print(table(Child) == expected, '__gt__' in Child.__dict__, Child.__lt__.__name__)


# A missing operator whose opposite is defined is that one's plain negation,
# with no call to == or != (which fail here), whichever other operator is
# defined beside it.
def no_eq(self, o):
    raise AssertionError('== called')


for pair in (('__lt__', '__le__'), ('__gt__', '__ge__'), ('__lt__', '__gt__'),
             ('__le__', '__ge__')):
    ns = {'__init__': lambda self, v: setattr(self, 'v', v), '__eq__': no_eq,
          '__ne__': no_eq, '__hash__': None}
    for op in pair:
        ns[op] = (lambda t: lambda s, o: t(s.v, o.v))(TRUTH[op])
    print(pair, table(total_ordering(type('NoEq', (), ns))) == expected)


# -- cmp_to_key -------------------------------------------------------------

calls = []


def by_value(a, b):
    calls.append((a, b))
    return a - b


key = cmp_to_key(by_value)
for a, b in ((1, 2), (2, 1), (2, 2)):
    ka, kb = key(a), key(b)
    print((a, b), [ka < kb, ka <= kb, ka == kb, ka != kb, ka > kb, ka >= kb])
print(len(calls), key(7).obj, sorted(['ccc', 'a', 'bb'], key=cmp_to_key(lambda x, y: len(x) - len(y))))
# Only keys compare with keys: ordering against anything else is a
# TypeError, equality is plain False.
show(lambda: key(1) < 1)
print(key(1) == 1, key(1) != 1)


# A key function kept in a class is not bound to instances.
class Sorter:
    key = cmp_to_key(lambda a, b: b - a)


print(sorted([1, 3, 2], key=Sorter().key), sorted([1, 3, 2], key=Sorter.key))

# -- lru_cache's first argument ---------------------------------------------


def ident(x):
    return x


# None, an int (below zero taken as zero), or the function itself.
for first in (None, 0, -4, 3, True):
    print(repr(first), lru_cache(first)(ident).cache_parameters())
print(lru_cache(ident).cache_parameters(), lru_cache(ident).__wrapped__ is ident)
for first in ('3', 2.5, [1]):
    show(lru_cache, first)

# typed counts by its truth, and reads back as given, in either form.
for f in (lru_cache(ident, 1), lru_cache(maxsize=None, typed=1)(ident), lru_cache(ident, typed=0)):
    f(1), f(1.0)
    print(f.cache_parameters(), f.cache_info().currsize)

# -- singledispatchmethod, looked up ----------------------------------------


class Shape:
    @singledispatchmethod
    def area(self, arg):
        "area of arg"
        return ('object', type(self).__name__)

    area.register(int, lambda self, arg: ('int', type(self).__name__))

    @singledispatchmethod
    @classmethod
    def make(cls, arg):
        return ('object', cls.__name__)

    @make.register
    @classmethod
    def _(cls, arg: str):
        return ('str', cls.__name__)

    @singledispatchmethod
    @staticmethod
    def plain(arg):
        return 'object'

    @plain.register
    @staticmethod
    def _(arg: bytes):
        return 'bytes'


class Square(Shape):
    pass


Shape.__dict__['area'].func.note = 'kept'
s, q = Shape(), Square()
print(s.area(1), q.area(1), q.area(1.5), Square.make('x'), q.make(2), Shape.plain(b''), q.plain(1))
m = q.area
print(m.__name__, m.__qualname__, m.__doc__, m.__module__, m.note,
      m.__wrapped__ is Shape.__dict__['area'].func)
# Registering through a looked-up method reaches every lookup.
m.register(float, lambda self, arg: 'float')
print(s.area(2.5), Square().area(2.5))
show(q.area)


class Abstract(abc.ABC):
    @singledispatchmethod
    @abc.abstractmethod
    def run(self, arg):
        pass


print(sorted(Abstract.__abstractmethods__), Abstract.run.__isabstractmethod__)

# -- cached_property's storage ----------------------------------------------

runs = []


class Lazy:
    @cached_property
    def value(self):
        runs.append(1)
        if len(runs) == 1:
            raise ValueError('first run fails')
        return len(runs)


class SlottedWithDict:
    __slots__ = ('__dict__',)
    value = cached_property(lambda self: 'slotted')


lazy = Lazy()
show(lambda: lazy.value)
print(lazy.value, lazy.value, len(runs), lazy.__dict__)
print(SlottedWithDict().value, Lazy.__dict__['value'].attrname)


class Meta(type):
    @cached_property
    def label(cls):
        return cls.__name__


class WithMeta(metaclass=Meta):
    pass


show(lambda: WithMeta.label)
