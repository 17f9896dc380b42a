# A million never-awaited coroutines, each holding the next: dropping the
# first finalises them all, and each finaliser warns through the warnings
# module as usual (one line: every warning comes from the same place), never
# running out of recursion however long the chain.
import gc
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    pass


async def c(x):
    await x


def chain(n, x):
    for _ in range(n):
        x = c(x)
    return x


bottom = Bottom()
gone = weakref.ref(bottom)
head = chain(N, bottom)
del bottom
del head
print("coroutines", "OK" if gone() is None else "kept")
