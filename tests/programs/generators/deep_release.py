# Dropping a chain of a million generator objects, each holding the next
# through its frame, releases the whole chain: the finaliser that closes each
# one releases its frame, which drops the next, and those drops are bounded
# in depth and queued beyond it instead of nesting once per link. The far
# end of each chain goes last, so its weak reference shows that everything
# went.
import gc
import sys
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    pass


def unstarted(n, x):
    def g(x):
        yield x
    for _ in range(n):
        x = g(x)
    return x


def started(n, x):
    # Each one suspended at its yield: closing it runs its frame.
    def g(x):
        yield
    for _ in range(n):
        x = g(x)
        next(x)
    return x


def async_unstarted(n, x):
    async def a(x):
        yield x
    for _ in range(n):
        x = a(x)
    return x


for build in (unstarted, started, async_unstarted):
    bottom = Bottom()
    gone = weakref.ref(bottom)
    head = build(N, bottom)
    del bottom
    del head
    print(build.__name__, "OK" if gone() is None else "kept")
