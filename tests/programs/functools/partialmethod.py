# partialmethod looked up on the class and on an instance, over each kind of
# target: plain functions, staticmethods, partials, callables that do not
# bind, Placeholders left open, and abstract methods seen by ABCMeta.
import abc
from functools import partial, partialmethod, Placeholder


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = type(e).__name__
    print(r)


class Greeter:
    # Callable, but no __get__: the instance reaches it as an argument.
    def __call__(self, *a, **k):
        return ('greet', a, k)


class C:
    def m(self, a, b=0, *rest, **kw):
        return (a, b, rest, kw)

    one = partialmethod(m, 1)
    gap = partialmethod(m, Placeholder, 2, kw=1)
    st = partialmethod(staticmethod(lambda *a: a), 'x')
    call = partialmethod(Greeter(), 'y', k=1)
    part = partialmethod(partial(lambda *a: a, 'p'), 'q')
    size = partialmethod(len)

    def __len__(self):
        return 7


c = C()
print(c.one(), c.one(5, 6), c.gap(9), c.gap(9, kw=3))
print(C.one(c), C.gap(c, 3), c.one.__self__ is c)
print(C.st('z'), c.st('z'))
r = c.call('z')
print(r[1][0] is c, r[1][1:], r[2], C.call(5))
r = c.part('r')
print(r[0], r[1] is c, r[2:], C.part(1, 2), c.size())
# An open Placeholder is an error whichever way the method was reached; it
# is never passed on to the function.
show(c.gap)
show(C.gap, c)


class Base(abc.ABC):
    @abc.abstractmethod
    def run(self, x): ...

    go = partialmethod(run, 1)


class Half(Base):
    def run(self, x):
        return x


class Whole(Half):
    go = partialmethod(Half.run, 2)


print(sorted(Base.__abstractmethods__), sorted(Half.__abstractmethods__),
      sorted(Whole.__abstractmethods__), Whole().go())


# A cached function binds as a plain function does: to the instance when
# looked up on one, and takes the instance from the call when looked up on
# the class.
from functools import cache


class Memo:
    @cache
    def pair(self, a, b):
        return (type(self).__name__, a, b)

    first = partialmethod(pair, 1)


mm = Memo()
print(mm.first(2), Memo.first(mm, 3), mm.first.__self__ is mm)
