# Value, Array, RawValue, RawArray (multiprocessing.sharedctypes) and
# Barrier, shared with children of each start method.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import threading
from multiprocessing import sharedctypes


def add_many(counter, total, lock_free, n):
    for _ in range(n):
        with counter.get_lock():
            counter.value += 1
    for i in range(len(total)):
        total[i] += i
    lock_free.value += 0.5      # one child at a time: the parent joins in between


def write_text(text):
    text.value = b"child"


def meet(barrier, out, rounds):
    for _ in range(rounds):
        out.put(barrier.wait())


def wait_on_broken(barrier, out):
    try:
        barrier.wait()
        out.put("passed")
    except threading.BrokenBarrierError:
        out.put("broken")


if __name__ == "__main__":
    # -- in one process: types, wrapping, slicing, errors ----------------------------------
    v = mp.Value("i", 5)
    print(v, v.value, type(v).__name__, v.get_obj(), type(v.get_lock()).__name__)
    v.value = 2**31
    print(v.value)
    b = mp.RawValue("B", 255)
    b.value += 2
    print(b.value, b)
    print(mp.Value("d").value, mp.Value("c", b"x").value, mp.Value("u", "é").value)
    raw = mp.Value("h", 1, lock=False)
    print(type(raw) is type(mp.RawValue("h")), hasattr(raw, "get_lock"))
    lock = mp.Lock()
    print(mp.Value("q", lock=lock).get_lock() is lock)
    for bad in (lambda: mp.Value("i", lock="yes"), lambda: mp.Value("z"),
                lambda: setattr(mp.Value("i"), "value", 1.5)):
        try:
            bad()
        except (AttributeError, TypeError) as exc:
            print(type(exc).__name__)

    a = mp.Array("i", [3, 1, 4, 1, 5])
    print(len(a), a[0], a[-1], a[1:4], a[::2], list(a))
    a[1:3] = [7, 8]
    a[-1] = -5
    print(a[:])
    try:
        a[0:2] = [1, 2, 3]
    except ValueError as exc:
        print("ValueError", exc)
    try:
        a[5]
    except IndexError:
        print("IndexError")
    z = mp.RawArray("d", 3)
    print(z[:], len(mp.Array("b", 0)))
    text = mp.Array("c", b"hello")
    print(text.value, text.raw, text[1], text[1:3])
    text.value = b"hi"
    print(text.value, text.raw)
    try:
        text.value = b"toolong"
    except ValueError as exc:
        print("ValueError", exc)
    w = mp.Array("u", "abc")
    print(w[:], w[2])
    with a:
        a[0] = 100
    print(a[0], repr(v))
    c = sharedctypes.copy(a.get_obj())
    c[0] = 0
    print(a[0], c[0], type(sharedctypes.synchronized(c)).__name__)

    # -- across processes -----------------------------------------------------------------
    for method in ("fork", "spawn", "forkserver"):
        ctx = mp.get_context(method)
        counter = ctx.Value("l", 0)
        total = ctx.Array("i", 4)
        lock_free = ctx.RawValue("d", 0.0)
        kids = [ctx.Process(target=add_many, args=(counter, total, lock_free, 50))
                for _ in range(3)]
        for k in kids:
            k.start()
            k.join()
        text = ctx.Array("c", 8)
        p = ctx.Process(target=write_text, args=(text,))
        p.start()
        p.join()
        print(method, counter.value, total[:], lock_free.value, text.value)

    # -- Barrier ---------------------------------------------------------------------------
    for method in ("fork", "spawn"):
        ctx = mp.get_context(method)
        out = ctx.Queue()
        barrier = ctx.Barrier(3)
        print(method, barrier.parties, barrier.n_waiting, barrier.broken)
        kids = [ctx.Process(target=meet, args=(barrier, out, 2)) for _ in range(2)]
        for k in kids:
            k.start()
        mine = [barrier.wait(), barrier.wait()]
        for k in kids:
            k.join()
        got = sorted(mine + [out.get() for _ in range(4)])
        print("indexes", got)

    ctx = mp.get_context("fork")
    out = ctx.Queue()
    calls = ctx.Value("i", 0)

    def count_call():
        calls.value += 1

    barrier = ctx.Barrier(2, action=count_call)
    p = ctx.Process(target=meet, args=(barrier, out, 3))
    p.start()
    for _ in range(3):
        barrier.wait()
    p.join()
    print("action ran", calls.value)

    # A wait that times out breaks the barrier for everyone, until reset().
    out = ctx.Queue()
    barrier = ctx.Barrier(2)
    try:
        barrier.wait(timeout=0)
    except threading.BrokenBarrierError:
        print("timed out:", barrier.broken, barrier.n_waiting)
    p = ctx.Process(target=wait_on_broken, args=(barrier, out))
    p.start()
    p.join()
    print(out.get())
    barrier.reset()
    print("after reset:", barrier.broken)
    barrier.abort()
    print("after abort:", barrier.broken)
    try:
        ctx.Barrier(0)
    except ValueError:
        print("ValueError")
