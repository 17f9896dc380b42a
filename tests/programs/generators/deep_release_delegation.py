# Chains of a million generators suspended in yield from, and of coroutines
# suspended in await, each level holding the next: dropping the outermost
# closes every level, the innermost first, each one getting GeneratorExit
# (its finally block runs) without one native call per level, and then
# releases the whole chain.
import gc
import sys
import weakref

gc.disable()
N = 1_000_000
closed = []


class Bottom:
    def __await__(self):
        try:
            yield "bottom"
        finally:
            closed.append("bottom")


def leaf(b):
    try:
        yield "bottom"
    finally:
        closed.append("bottom")


def yield_from(n, b):
    def g(x):
        try:
            yield from x
        finally:
            closed.append(None)
    x = leaf(b)
    for _ in range(n):
        x = g(x)
    return x


def awaits(n, b):
    async def c(x):
        try:
            await x
        finally:
            closed.append(None)
    x = b
    for _ in range(n):
        x = c(x)
    return x


# Running a chain down to its far end takes one recursion level per link.
sys.setrecursionlimit(N + 1000)
for build in (yield_from, awaits):
    bottom = Bottom()
    gone = weakref.ref(bottom)
    head = build(N, bottom)
    print(head.send(None))
    del bottom
    closed.clear()
    del head
    print(build.__name__, "OK" if gone() is None else "kept", len(closed) == N + 1, closed[0])
