# A send that reaches the recursion limit part-way down a chain of a million
# generators suspended in yield from: the level that cannot be entered
# finishes with RecursionError, which unwinds the levels above it, and the
# levels below it are dropped and finalised still at the limit (their
# closes fail and are reported as unraisable on standard error, not
# compared here). Nothing recurses natively per level, and the whole chain
# goes.
import gc
import sys
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    pass


def leaf(b):
    yield "bottom"
    yield "again"


def g(x):
    yield from x


bottom = Bottom()
gone = weakref.ref(bottom)
head = leaf(bottom)
del bottom
for _ in range(N):
    head = g(head)
sys.setrecursionlimit(N + 1000)
print(head.send(None))


def down(n):
    if n == 0:
        return head.send(None)
    return down(n - 1)


sys.setrecursionlimit(200)
try:
    down(50)
except RecursionError:
    print("RecursionError")
sys.setrecursionlimit(1000)
print("head finished:", head.gi_frame is None)
print("chain released:", gone() is None)
del head
