# partial objects and the Placeholder: calls, flattening, reprs, state and
# the construction errors.
from _functools import partial, Placeholder, _PlaceholderType


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


def f(*args, **kw):
    return args, kw


print(partial(f, 1)(2), partial(f, a=1)(a=2), partial(f, a=1)(b=2))
print(partial(f, 1, 2, z=0)(3, y=1))
print(partial(f, Placeholder, 2)(1), partial(f, Placeholder, 2, Placeholder, 4)(1, 3, 5))
show(partial(f, Placeholder, 2))
show(partial(f, Placeholder, Placeholder, 0), 1)
show(partial, f, 1, Placeholder)
show(partial, f, a=Placeholder)
show(partial)
show(partial, 1)
show(partial(int), 'x')

# Nested plain partials are flattened; the inner one is left unchanged.
inner = partial(f, Placeholder, 2)
outer = partial(inner, 1)
print(outer.func is f, outer.args, outer(3))
p1 = partial(f, a=1)
p2 = partial(p1, b=2, a=3)
print(p2.func is f, p2.keywords, p1.keywords)
print(partial(partial(f, Placeholder, Placeholder, 3), 1).args)
print(partial(partial(f, Placeholder, 1), Placeholder).args)
show(partial, partial(f, 1), Placeholder)

# Only plain partials without instance attributes are flattened.
class Sub(partial):
    pass


s = Sub(f, 1)
print(partial(s, 2).func is s, partial(s, 2)(3))
tagged = partial(f, 1)
tagged.note = 'kept'
print(partial(tagged, 2).func is tagged)


# A user object is never taken for a placeholder, whatever its class's name.
class _PlaceholderType:
    pass


fake = _PlaceholderType()
print(partial(f, fake)() == ((fake,), {}))

# The Placeholder singleton.
from _functools import _PlaceholderType as PT
print(PT() is Placeholder, PT._instance is Placeholder, repr(Placeholder), Placeholder.__reduce__())
show(PT, 1)
show(PT, x=1)
try:
    class Q(PT):
        pass
except TypeError:
    print('cannot subclass')
show(PT.__init_subclass__)
print(PT.__module__, partial.__module__, type(Placeholder).__name__)

# Reprs.
def g():
    pass


print(repr(partial(g, 1, k=2)) == f"functools.partial({g!r}, 1, k=2)")
print(repr(partial(f, Placeholder, 'x'))[-17:])
print(repr(Sub(len)) == f"{__name__}.Sub({len!r})")
r = partial(f)
r.__setstate__((f, (r,), {}, None))
print(repr(r) == f"functools.partial({f!r}, ...)")

# A partial stored in a class binds like a function.
class C:
    m = partial(f, 'first')


c = C()
print(c.m(1)[0] == ('first', c, 1), C.m(1), partial.__get__(C.m, None, C) is C.m)

# Properties, __reduce__ and __setstate__.
p = partial(f, 1, k=2)
print(p.func is f, p.args, p.keywords)
try:
    p.func = g
except AttributeError:
    print('read-only')
cls, args, state = p.__reduce__()
print(cls is partial, args == (f,), state == (f, (1,), {'k': 2}, None))
p.extra = 5
print(p.__reduce__()[2][3], p.__dict__)
p.__setstate__((g, (1,), None, None))
print(p.func is g, p.args, p.keywords, p.__dict__)
p.__setstate__((f, (), {'a': 1}, {'x': 2}))
print(p(), p.x)
class D(dict):
    pass
p.__setstate__((f, (7,), D(b=2), None))
print(type(p.keywords).__name__, p())
show(p.__setstate__, [f, (), {}, None])
show(p.__setstate__, (f, (), {}))
show(p.__setstate__, (1, (), {}, None))
show(p.__setstate__, (f, [], {}, None))
show(p.__setstate__, (f, (), [], None))
show(p.__setstate__, (f, (1, Placeholder), {}, None))
show(p.__setstate__, (f, (Placeholder, 1), {}, 5))
print(p.args, p(0))
p = partial(f)
p.keywords[1] = 2
show(p)
print(partial[int], partial(f).__dict__)

# A long chain of partials that are not flattened ends in RecursionError.
deep = len
for i in range(100000):
    deep = Sub(deep)
show(deep, [1])
