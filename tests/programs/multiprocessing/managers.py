# multiprocessing.managers: SyncManager's shared types used from children,
# custom registrations, a server run in a child with get_server() and
# reached with connect(), and SharedMemoryManager.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import queue
import threading
from multiprocessing.managers import BaseManager, ListProxy, SyncManager, SharedMemoryManager
from multiprocessing.shared_memory import SharedMemory


def worker(d, l, ns, q, lock, value, arr, event, cond, sem):
    with lock:
        d[mp.current_process().name] = len(l)
        l.append(mp.current_process().name)
        ns.count += 1
        value.value += 10
        arr[0] += 1
    q.put("done")
    with cond:
        cond.wait_for(event.is_set)
    sem.release()


class Tally:
    def __init__(self, start=0):
        self.total = start

    def add(self, n):
        self.total += n
        return self.total

    def parts(self):
        return [self.total, -self.total]

    def _private(self):
        return "hidden"


class TallyManager(BaseManager):
    pass


TallyManager.register("Tally", Tally)
TallyManager.register("OnlyAdd", Tally, exposed=["add"])
TallyManager.register("Pieces", Tally, method_to_typeid={"parts": "list"})
TallyManager.register("list", list, ListProxy)


def serve(address, key, ready):
    manager = TallyManager(address=address, authkey=key)
    server = manager.get_server()
    ready.send(server.address)
    server.serve_forever()


def use_remote(address, key, out):
    manager = TallyManager(address=address, authkey=key)
    manager.connect()
    out.put(manager.Tally(100).add(1))


if __name__ == "__main__":
    for method in ("fork", "spawn"):
        ctx = mp.get_context(method)
        with SyncManager(ctx=ctx) as m:
            d, l, ns = m.dict(seed=0), m.list(), m.Namespace(count=0)
            q, lock, value = m.Queue(), m.Lock(), m.Value("i", 1)
            arr, event, cond, sem = m.Array("i", [0, 5]), m.Event(), m.Condition(), m.Semaphore(0)
            kids = [ctx.Process(target=worker, name="w%d" % i,
                                args=(d, l, ns, q, lock, value, arr, event, cond, sem))
                    for i in range(3)]
            for k in kids:
                k.start()
            print(method, [q.get() for _ in kids])
            with cond:
                event.set()
                cond.notify_all()
            for _ in kids:
                sem.acquire()
            for k in kids:
                k.join()
            print(sorted(l), len(d), d["seed"], sorted(d.keys())[:2], ns.count,
                  value.value, arr[:], event.is_set(), [k.exitcode for k in kids])
            print(ns, type(d).__name__, type(l).__name__, type(q).__name__)

    with mp.Manager() as m:
        print(type(m).__name__)
        d = m.dict()
        d.update(a=1, b=2)
        d["c"] = 3
        print(sorted(d.items()), d.get("z", "none"), "a" in d, len(d), sorted(d))
        print(d.pop("a"), d.setdefault("b", 9), sorted(d.copy().items()))
        l = m.list(range(5))
        l += [5]
        l.extend([6])
        print(l[1:3], l[-1], len(l), 3 in l, l.index(4), list(l), str(l))
        l.reverse()
        l.reverse()
        l.sort(reverse=True)
        print(l[:])
        # Nested shared objects: a proxy stored in a shared list stays a proxy.
        inner = m.list()
        l.append(inner)
        inner.append("hello")
        print(l[-1], repr(inner).startswith("<ListProxy object, typeid 'list' at "))
        print(l._getvalue()[:3])
        try:
            d["missing"]
        except KeyError as exc:
            print("KeyError", exc)
        q = m.Queue(1)
        q.put("x")
        try:
            q.put("y", timeout=0)
        except queue.Full:
            print("Full")
        print(q.get(), q.qsize(), q.empty())
        b = m.Barrier(1)
        print(b.wait(), b.parties, b.n_waiting, b.broken)
        rl = m.RLock()
        with rl:
            with rl:
                print("re-entered", rl.acquire(timeout=0))
            rl.release()
        bs = m.BoundedSemaphore(1)
        try:
            bs.release()
        except ValueError:
            print("ValueError from a bounded release")
        ev = m.Event()
        print(ev.wait(0), ev.is_set())
        v = m.Value("d", 1.5)
        v.value *= 2
        print(v.value, v.get())
    try:
        d["after"] = 1
    except Exception:
        print("the proxy fails once the manager shut down")

    # -- custom types --------------------------------------------------------------------
    with TallyManager() as tm:
        t = tm.Tally(5)
        print(t.add(2), t.add(3), type(t).__name__)
        try:
            t._private()
        except AttributeError:
            print("no _private on the proxy")
        try:
            t._callmethod("_private")
        except AttributeError as exc:
            print("AttributeError", "not in exposed" in str(exc))
        only = tm.OnlyAdd()
        print(only.add(4), hasattr(only, "parts"))
        pieces = tm.Pieces(6).parts()
        print(type(pieces).__name__, pieces[:], str(pieces))
        try:
            t._callmethod("add", ("x",))
        except TypeError:
            print("TypeError from the referent")
    try:
        tm.start()
    except mp.ProcessError as exc:
        print("ProcessError", exc)

    # A server in a child, made with get_server(), reached with connect().
    ctx = mp.get_context("fork")
    key = b"tally key"
    ready_r, ready_w = ctx.Pipe(duplex=False)
    server = ctx.Process(target=serve, args=(("127.0.0.1", 0), key, ready_w), daemon=True)
    server.start()
    address = ready_r.recv()
    out = ctx.Queue()
    p = ctx.Process(target=use_remote, args=(address, key, out))
    p.start()
    p.join()
    print("remote", out.get())
    stranger = TallyManager(address=address, authkey=b"other key")
    try:
        stranger.connect()
    except mp.AuthenticationError:
        print("AuthenticationError for the wrong key")
    server.terminate()
    server.join()

    # -- SharedMemoryManager -----------------------------------------------------------------
    with SharedMemoryManager() as smm:
        block = smm.SharedMemory(32)
        items = smm.ShareableList(["a", 1])
        block.buf[0] = 7
        seen = SharedMemory(block.name)
        print(block.size >= 32, seen.buf[0], list(items))
        seen.close()
        names = (block.name, items.shm.name)
        block.close()
        items.shm.close()
    for name in names:
        try:
            SharedMemory(name)
        except FileNotFoundError:
            print("unlinked at shutdown")
