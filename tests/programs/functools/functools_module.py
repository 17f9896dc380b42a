# The library module functools over _functools.
import functools
import _functools
from functools import (partial, partialmethod, Placeholder, wraps, update_wrapper,
                       total_ordering, cmp_to_key, lru_cache, cache, cached_property,
                       singledispatch, singledispatchmethod, reduce)


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


print(partial is _functools.partial, reduce is _functools.reduce, Placeholder is _functools.Placeholder)
print(functools.WRAPPER_ASSIGNMENTS, functools.WRAPPER_UPDATES)
print(sorted(set(functools.__all__) - set(dir(functools))))

# update_wrapper and wraps.
def original(a, b):
    "the doc"
    return a + b


original.extra = {'x': 1}


def deco(f):
    @wraps(f)
    def inner(*a):
        return ('wrapped', f(*a))
    return inner


w = deco(original)
print(w.__name__, w.__qualname__, w.__doc__, w.__module__, w.extra, w.__wrapped__ is original)
print(w(1, 2))


class NoName:
    def __call__(self):
        pass


def target():
    pass


target.__dict__['__wrapped__'] = 'stale'
r = update_wrapper(target, NoName(), assigned=('__name__', '__doc__'), updated=())
print(r is target, target.__name__, target.__doc__, type(target.__wrapped__).__name__)

# total_ordering from each root.
for root in ('__lt__', '__le__', '__gt__', '__ge__'):
    ns = {'__init__': lambda self, v: setattr(self, 'v', v),
          '__eq__': lambda self, o: self.v == o.v,
          root: {'__lt__': lambda s, o: s.v < o.v, '__le__': lambda s, o: s.v <= o.v,
                 '__gt__': lambda s, o: s.v > o.v, '__ge__': lambda s, o: s.v >= o.v}[root]}
    V = total_ordering(type('V', (), ns))
    a, b = V(1), V(2)
    print(root, [a < b, a <= b, a > b, a >= b, b < a, b <= a, b > a, b >= a, a <= V(1), a >= V(1),
                 a < V(1), a > V(1)])


@total_ordering
class P:
    def __init__(self, v): self.v = v
    def __lt__(self, o):
        return self.v < o.v if isinstance(o, P) else NotImplemented


print(P(1).__gt__(5), P.__le__.__name__)
show(lambda: P(1) >= 5)
show(total_ordering, type('Empty', (), {}))

# cmp_to_key.
key = cmp_to_key(lambda a, b: (a > b) - (a < b))
print(sorted([3, 1, 2], key=cmp_to_key(lambda a, b: b - a)), key(1) < key(2), key(2) == key(2))
show(hash, key(1))

# lru_cache and cache.
@lru_cache
def sq(x):
    return x * x


@lru_cache(maxsize=2, typed=True)
def ident(x):
    return x


for v in (2, 2, 3):
    sq(v)
ident(1), ident(1.0), ident(1)
print(sq.cache_info(), sq.cache_parameters(), ident.cache_info(), ident.cache_parameters())
info = sq.cache_info()
print(info.hits, info.misses, info.maxsize, info.currsize, type(info).__name__, isinstance(info, tuple))
print(lru_cache(maxsize=-3)(abs).cache_info(), sq.__name__, sq.__wrapped__(5))
show(lru_cache, 'big')
# The function itself may come first, with typed beside it; the parameters
# come back as a new dict each time, so changing one changes nothing.
typed_sq = lru_cache(lambda x: x, True)
typed_sq(1), typed_sq(1.0)
params = typed_sq.cache_parameters()
params['maxsize'] = 0
print(typed_sq.cache_info(), typed_sq.cache_parameters(), lru_cache(None)(abs).cache_parameters())


@cache
def fact(n):
    return n * fact(n - 1) if n else 1


print(fact(20), fact.cache_info(), fact.cache_parameters())

# cached_property.
class Data:
    runs = 0

    @cached_property
    def total(self):
        "sum once"
        Data.runs += 1
        return 42


d = Data()
print(d.total, d.total, Data.runs, d.__dict__, Data.total.__doc__, Data.total.attrname)
del d.total
print(d.total, Data.runs)


class Slots:
    __slots__ = ('a',)
    prop = cached_property(lambda self: 1)


show(lambda: Slots().prop)
cp = cached_property(lambda self: 1)
try:
    class Two:
        a = cp
        b = cp
except Exception as e:
    print(type(e).__name__, e)
show(lambda: cached_property(len).__get__(d, Data))

# singledispatch.
@singledispatch
def kind(x):
    return 'object'


@kind.register
def _(x: int):
    return 'int'


@kind.register(list)
@kind.register(tuple)
def _(x):
    return 'sequence'


@kind.register
def _(x: str | bytes):
    return 'text'


class MyList(list):
    pass


print(kind(1), kind(True), kind([]), kind(MyList()), kind(()), kind('s'), kind(b'b'), kind(1.5))
print(kind.dispatch(bool).__name__, kind.registry[object] is kind.__wrapped__, len(kind.registry))
show(kind)
show(kind.register, 5, lambda x: x)


def plain(x):
    pass


try:
    kind.register(plain)
except TypeError as e:
    print(str(e).replace(repr(plain), "<plain>"))

# singledispatchmethod.
class Shape:
    @singledispatchmethod
    def area(self, arg):
        return 'generic'

    @area.register
    def _(self, arg: int):
        return ('int', type(self).__name__)

    @singledispatchmethod
    @classmethod
    def make(cls, arg):
        return ('default', cls.__name__)

    @make.register(str)
    @classmethod
    def _(cls, arg):
        return ('str', cls.__name__)


s = Shape()
print(s.area(1), s.area('x'), Shape.make(1), Shape.make('a'), Shape.area.__name__)

# partialmethod.
class Cell:
    def __init__(self): self.state = None
    def set_state(self, state, extra=None):
        self.state = (state, extra)
        return self.state
    on = partialmethod(set_state, True)
    off = partialmethod(set_state, False, extra='x')
    first = partialmethod(set_state, Placeholder, 'second')

    @classmethod
    def cm(cls, *a):
        return (cls.__name__,) + a
    pcm = partialmethod(cm, 1)


c = Cell()
print(c.on(), c.off(), c.first('one'), Cell.on(c), Cell.pcm(2), c.pcm())
print(repr(Cell.__dict__['off']).startswith('functools.partialmethod(<function Cell.set_state'))
print(repr(Cell.__dict__['off']).endswith(', False, extra=\'x\')'))
show(partialmethod, 5)
show(partialmethod, Cell.set_state, 1, Placeholder)
nested = partialmethod(partialmethod(Cell.set_state, Placeholder, 'b'), 'a')
print(nested.func is Cell.set_state, nested.args)


# A class that is a subclass only by its metaclass's __subclasscheck__ is
# dispatched to when it is more specific than the match along the MRO.
class Meta(type):
    def __subclasscheck__(cls, sub):
        return sub is float


class FloatLike(metaclass=Meta):
    pass


kind.register(FloatLike, lambda x: 'float-like')
print(kind(1.5), kind(2), kind(None))

# Registering a virtual subclass with an abstract base class drops the
# dispatch results cached before.
import _abc


class ABCMeta(type):
    def __new__(mcls, name, bases, ns, **kw):
        cls = super().__new__(mcls, name, bases, ns, **kw)
        _abc._abc_init(cls)
        return cls

    def register(cls, sub):
        return _abc._abc_register(cls, sub)

    def __subclasscheck__(cls, sub):
        return _abc._abc_subclasscheck(cls, sub)


class Container(metaclass=ABCMeta):
    pass


class Box:
    pass


holds = singledispatch(lambda x: 'default')
holds.register(Container, lambda x: 'container')
print(holds(Box()), holds.dispatch(Box)(0))
Container.register(Box)
print(holds(Box()))

# A cached function shows the wrapped function's doc and names, pickles by
# its qualified name, and binds as a method.
@lru_cache
def documented(x):
    "doc of documented"
    return x


class A:
    @cache
    def m(self, x):
        return (self, x)


a = A()
print(documented.__doc__, documented.__qualname__, documented.__reduce__(), type(documented).__doc__[:6])
print(a.m(1)[0] is a, a.m(1)[1], A.m.cache_info().misses)

# copy: a cached function is its own copy; a partial is rebuilt through
# __reduce__ and __setstate__, instance attributes included.
import copy

print(copy.copy(documented) is documented, copy.deepcopy(documented) is documented)
p = partial(divmod, 7)
p.tag = [1]
q = copy.deepcopy(p)
print(q is p, type(q).__name__, q.func is divmod, q.args, q(2), q.tag, q.tag is p.tag)
