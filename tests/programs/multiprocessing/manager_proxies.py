# multiprocessing.managers: the behaviour of the standard proxy types beyond
# plain calls, MakeProxyType, register() checks, and a reply that cannot be
# pickled.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import pickle
from multiprocessing.managers import BaseManager, MakeProxyType, RemoteError, SyncManager


class Pair:
    def __init__(self, a, b):
        self.a, self.b = a, b

    def first(self):
        return self.a

    def maker(self):
        return lambda: None


PairProxy = MakeProxyType("PairProxy", ("first", "maker"))


class PairManager(BaseManager):
    pass


PairManager.register("Pair", Pair, PairProxy)


def bump(shared, out):
    shared.append(len(shared))
    out.put(list(shared))


if __name__ == "__main__":
    with SyncManager() as m:
        # Barrier attributes read from the server.
        b = m.Barrier(2)
        print(b.parties, b.n_waiting, b.broken)
        b.abort()
        print(b.broken)
        b.reset()
        print(b.broken)

        # Condition.wait_for: the predicate's own value, or its last value
        # when the time runs out.
        cond = m.Condition()
        with cond:
            print(cond.wait_for(lambda: 5), cond.wait_for(lambda: 0, timeout=0.01))

        # Locks and events through their proxies.
        lock = m.Lock()
        with lock:
            print("held", lock.acquire(False))
        print(lock.acquire(timeout=0), lock.release())
        ev = m.Event()
        print(ev.wait(timeout=0))
        ev.set()
        print(ev.wait(0), ev.is_set())

        # Dict iteration and the merge operators.
        d = m.dict([("x", 1), ("y", 2)])
        d["z"] = 3
        print(list(d), list(reversed(d)), d | {"w": 4})
        same = d
        d |= {"x": 10}
        print(d is same, type(d).__name__, d["x"], sorted(d.values()))

        # List operators that keep the proxy, and list methods.
        l = m.list([1, 2])
        same = l
        l *= 2
        l += (9,)
        print(l is same, l[:], list(reversed(l)), l.copy(), l + [0], 3 * l[:1])
        l.clear()
        print(len(l), l[:])

        # Value and Array.
        v = m.Value("i", 3)
        v.value += 1
        print(v.value, str(v))
        arr = m.Array("d", [0.5, 1.5])
        arr[1] = 2.5
        print(len(arr), arr[:], list(arr[0:1]))

        # An auto proxy pickled for a child, and used there.
        shared = m.list()
        q = m.Queue()
        ctx = mp.get_context("spawn")
        p = ctx.Process(target=bump, args=(shared, q))
        p.start()
        print(q.get(), shared[:])
        p.join()

        # Outside a child's start, a pickled proxy carries no key: it uses
        # the key of the process that loads it, here the same.
        copy = pickle.loads(pickle.dumps(q))
        copy.put(5)
        print(type(copy).__name__, q.get())

    # MakeProxyType gives one class for the same name and names.
    print(MakeProxyType("PairProxy", ["first", "maker"]) is PairProxy, PairProxy._exposed_)
    with PairManager() as pm:
        pair = pm.Pair(7, 8)
        print(type(pair).__name__, pair.first())
        try:
            pair.maker()
        except RemoteError:
            print("RemoteError for a reply that cannot be pickled")
        print(pair.first())

    # method_to_typeid maps method names (str) to typeids (str); a bad table
    # fails register() and leaves nothing registered.
    for table in ({"first": 1}, {1: "list"}):
        try:
            PairManager.register("Broken", Pair, method_to_typeid=table)
        except TypeError:
            print("TypeError for", table, hasattr(PairManager, "Broken"))

    idle = PairManager()
    try:
        idle.Pair(1, 2)
    except mp.ProcessError:
        print("ProcessError before start")
