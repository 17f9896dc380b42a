# Dropping chains a million links long of iterator adaptors (map, zip,
# filter, enumerate, itertools.chain and itertools.islice), each wrapping
# the next, releases every link without one native call per link. The far
# end of each chain goes last, so its weak reference shows that everything
# went.
import gc
import itertools
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    def __iter__(self):
        return self

    def __next__(self):
        raise StopIteration


def chain_of(wrap):
    def build(n, x):
        for _ in range(n):
            x = wrap(x)
        return x
    return build


adaptors = [
    ("map", lambda x: map(None, x)),
    ("zip", lambda x: zip(x)),
    ("filter", lambda x: filter(None, x)),
    ("enumerate", lambda x: enumerate(x)),
    ("chain", lambda x: itertools.chain(x)),
    ("islice", lambda x: itertools.islice(x, 1)),
]
for name, wrap in adaptors:
    bottom = Bottom()
    gone = weakref.ref(bottom)
    head = chain_of(wrap)(N, bottom)
    del bottom
    del head
    print(name, "OK" if gone() is None else "kept")
