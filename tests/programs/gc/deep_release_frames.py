# Dropping chains a million links long (the f_back chain half a million:
# deeper recursion runs out of native stack first) of frames, tracebacks
# and exceptions releases every link without one native call per link. The
# far end of each chain goes last, so its weak reference shows that
# everything went.
import gc
import sys
import types
import weakref

gc.disable()
N = 1_000_000


class Bottom:
    pass


def frame_locals(n, x):
    # Each frame object keeps the locals of its finished call. The builder
    # keeps the chain in a list it empties, so that its own frame (every
    # link's f_back) does not hold the chain.
    def f(x):
        return sys._getframe()
    box = [x]
    for _ in range(n):
        box[0] = f(box[0])
    return box.pop()


def frame_backs(n, x):
    def r(k, x):
        if k == 0:
            return sys._getframe()
        return r(k - 1, x)
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(n + 1000)
    try:
        return r(n // 2, x)
    finally:
        sys.setrecursionlimit(old)


def tracebacks(n, x):
    def hold(x):
        return sys._getframe()
    box = [types.TracebackType(None, hold(x), 0, 1)]
    for _ in range(n):
        box[0] = types.TracebackType(box[0], FRAME, 0, 1)
    return box.pop()


def contexts(n, x):
    x = ValueError(x)
    for _ in range(n):
        e = ValueError()
        e.__context__ = x
        x = e
    return x


def causes(n, x):
    # MemoryError instances have a dropping path of their own.
    x = MemoryError(x)
    for _ in range(n):
        e = MemoryError()
        e.__cause__ = x
        x = e
    return x


FRAME = sys._getframe()
for build in (frame_locals, frame_backs, tracebacks, contexts, causes):
    bottom = Bottom()
    gone = weakref.ref(bottom)
    head = build(N, bottom)
    del bottom
    del head
    print(build.__name__, "OK" if gone() is None else "kept")
