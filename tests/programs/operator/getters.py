# attrgetter, itemgetter and methodcaller: fetching, reprs, __reduce__ and
# the construction and call errors.
import _operator as op
from _operator import attrgetter, itemgetter, methodcaller


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


class N:
    pass


o = N()
o.a = N()
o.a.b = N()
o.a.b.c = 'deep'
o.x = 1
o.y = 2
setattr(o.a, '', 'empty name')

print(attrgetter('a.b.c')(o), attrgetter('x', 'y')(o), attrgetter('x')(o))
print(attrgetter('x', 'a.b.c')(o), attrgetter('a.')(o))
show(attrgetter('a.b.missing'), o)
show(attrgetter('x', 'nope'), o)
show(attrgetter, 1)
show(attrgetter, 'a', 2)
show(attrgetter)
show(attrgetter, 'a', default=1)

print(itemgetter(0)('ab'), itemgetter(0, 1)('ab'), itemgetter('k')({'k': 3}))
print(itemgetter(slice(1, None))('abc'), itemgetter(-1, 0)([1, 2, 3]))
show(itemgetter(5), 'ab')
show(itemgetter('k', 'z'), {'k': 1})
show(itemgetter)
show(itemgetter, 0, x=1)

print(methodcaller('upper')('x'), methodcaller('split', ',', maxsplit=1)('a,b,c'))
print(methodcaller('get', 'k', 'dflt')({}))
show(methodcaller, 5)
show(methodcaller)
show(methodcaller('nope'), 'x')


class Counter:
    def __init__(self): self.calls = []
    def f(self, *a, **k):
        self.calls.append((a, k))
        return len(self.calls)


c = Counter()
mc = methodcaller('f', 1, k=2)
print(mc(c), mc(c), c.calls)

# Calls take exactly one positional argument.
for g in (attrgetter('x'), itemgetter(0), methodcaller('f')):
    show(g)
    show(g, o, o)
    show(g, o, k=1)

# Reprs name the operator module; a getter holding itself shows "...".
print(repr(attrgetter('a', 'b.c')), repr(itemgetter(0, 'k')))
print(repr(methodcaller('f', 1, 'two', k=2, z=None)), repr(methodcaller('g')))
lst = []
ig = itemgetter(lst)
lst.append(ig)
print(repr(ig))


class BadRepr:
    def __repr__(self): raise ValueError('no repr')


show(repr, itemgetter(BadRepr()))

# __reduce__ rebuilds the object; methodcaller keywords go into a partial.
print(attrgetter('a', 'b.c').__reduce__() == (attrgetter, ('a', 'b.c')))
print(itemgetter(1, 2).__reduce__() == (itemgetter, (1, 2)))
print(methodcaller('f', 1).__reduce__() == (methodcaller, ('f', 1)))
fn, args = methodcaller('f', 1, k=2).__reduce__()
print(type(fn).__name__, fn.func is methodcaller, fn.args, fn.keywords, args)
rebuilt = fn(*args)
print(repr(rebuilt), rebuilt(c))
show(attrgetter.__reduce__, itemgetter(0))

# Classes: published by _operator, not subclassable, with a signature.
print(attrgetter.__module__, attrgetter.__name__, itemgetter.__qualname__)
print(attrgetter('x').__text_signature__, methodcaller.__doc__.splitlines()[0])
try:
    class Sub(attrgetter):
        pass
except TypeError as e:
    print('TypeError')
print(attrgetter('x') == attrgetter('x'), hash(ig) == hash(ig))

# copy rebuilds each getter from its __reduce__.
import copy

for g in (attrgetter('a', 'b.c'), itemgetter(1, 2), methodcaller('f', 1, k=2)):
    c = copy.copy(g)
    print(type(c).__name__, c is g, repr(c) == repr(g))
