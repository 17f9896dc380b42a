# Dropping chains a million links long of cells, closures, bound methods,
# functools.partial objects and instances whose __del__ drops the next
# link releases every link without one native call per link (and runs
# every __del__ as usual). The far end of each chain goes last, so its weak
# reference shows that everything went.
import functools
import gc
import types
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    pass


def cells(n, x):
    for _ in range(n):
        x = types.CellType(x)
    return x


def closures(n, x):
    def make(y):
        return lambda: y
    for _ in range(n):
        x = make(x)
    return x


def bound_methods(n, x):
    def f(self):
        pass
    for _ in range(n):
        x = types.MethodType(f, x)
    return x


def partials(n, x):
    for _ in range(n):
        x = functools.partial(print, x)
    return x


finalised = 0


class Link:
    def __init__(self, nxt):
        self.nxt = nxt

    def __del__(self):
        global finalised
        finalised += 1
        del self.nxt


def finalizers(n, x):
    for _ in range(n):
        x = Link(x)
    return x


for build in (cells, closures, bound_methods, partials, finalizers):
    bottom = Bottom()
    gone = weakref.ref(bottom)
    head = build(N, bottom)
    del bottom
    del head
    print(build.__name__, "OK" if gone() is None else "kept")
print("finalised:", finalised == N)
