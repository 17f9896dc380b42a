# The spawn and forkserver start methods: children are fresh interpreters
# that rebuild __main__ as __mp_main__, and get their Process object (with
# the queues, locks and connections it holds) pickled.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import os
from multiprocessing import connection
import pickle
import signal
import sys

RUN_MARK = []
KEY = b"k" * 32


def identity(out):
    me = mp.current_process()
    out.put((__name__, me.name, me.pid == os.getpid(), mp.parent_process().name,
             mp.parent_process().pid == out_parent_pid(), bytes(me.authkey) == KEY,
             sys.modules["__main__"] is sys.modules["__mp_main__"], RUN_MARK))


def out_parent_pid():
    return int(os.environ["MP_TEST_PARENT"])


def exit_with(code):
    sys.exit(code)


def add_under_lock(q, lock, event, conn, n):
    with lock:
        q.put(n * n)
    conn.send(("pipe", n))
    event.wait()


def wait_forever(ready):
    ready.set()
    mp.Event().wait()


class Echo(mp.Process):
    def __init__(self, conn, word):
        super().__init__(name="echo")
        self.conn = conn
        self.word = word

    def run(self):
        self.conn.send(self.word * 2)


def grandchild(q):
    q.put(("grandchild", __name__, mp.parent_process().name))


def parent_of_one(q, method):
    p = mp.get_context(method).Process(target=grandchild, args=(q,), name="inner")
    p.start()
    p.join()


def square(x):
    return x * x


def consume(jq, sq, cond, box):
    while True:
        item = jq.get()
        jq.task_done()
        if item is None:
            break
        sq.put(item * 2)
    with cond:
        box.value = 1
        cond.notify_all()


if __name__ == "__main__":
    RUN_MARK.append("guarded code ran")
    print("run as", __name__)
    mp.current_process().authkey = KEY
    os.environ["MP_TEST_PARENT"] = str(os.getpid())

    # -- contexts ------------------------------------------------------------------------
    print(mp.get_all_start_methods())
    print(mp.get_start_method(allow_none=True))
    for name in ("spawn", "forkserver", "fork"):
        ctx = mp.get_context(name)
        print(name, ctx.get_start_method(), ctx.Process.__name__,
              ctx is mp.get_context(name))
    try:
        mp.get_context("threads")
    except ValueError as exc:
        print("ValueError", exc)

    for method in ("spawn", "forkserver"):
        print("--", method)
        ctx = mp.get_context(method)

        # Functions of __main__ are found in the re-run main module.
        q = ctx.Queue()
        p = ctx.Process(target=identity, args=(q,), name="who")
        p.start()
        print(q.get())
        print(connection.wait([p.sentinel]) == [p.sentinel])
        p.join()
        # The sentinel stays ready once the process has ended.
        print(connection.wait([p.sentinel], 0) == [p.sentinel],
              p.exitcode, p.is_alive(), repr(p).startswith("<%sProcess name='who'" % (
            "Spawn" if method == "spawn" else "ForkServer")))

        # Exit codes: sys.exit's argument, and minus the signal that ended it.
        codes = []
        for arg in (0, 3, None):
            p = ctx.Process(target=exit_with, args=(arg,))
            p.start()
            p.join()
            codes.append(p.exitcode)
        ready = ctx.Event()
        p = ctx.Process(target=wait_forever, args=(ready,))
        p.start()
        ready.wait()
        p.terminate()
        p.join()
        codes.append(p.exitcode == -signal.SIGTERM)
        print("exit codes", codes)

        # Several children sharing a queue, a lock, an event and a pipe.
        lock, event = ctx.Lock(), ctx.Event()
        reader, writer = ctx.Pipe(duplex=False)
        kids = [ctx.Process(target=add_under_lock, args=(q, lock, event, writer, n))
                for n in range(4)]
        for k in kids:
            k.start()
        squares = sorted(q.get() for _ in kids)
        notes = sorted(reader.recv() for _ in kids)
        event.set()
        for k in kids:
            k.join()
        print(squares, notes, [k.exitcode for k in kids])

        # A Process subclass of __main__, and a child that starts its own.
        a, b = ctx.Pipe()
        e = Echo(b, "ab")
        e._fixed_method = None
        p = ctx.Process(target=Echo.run, args=(e,))
        p.start()
        print(a.recv())
        p.join()
        p = ctx.Process(target=parent_of_one, args=(q, method), name="outer")
        p.start()
        print(q.get())
        p.join()

        with ctx.Pool(2) as pool:
            print(pool.map(square, range(5)))

        # JoinableQueue, SimpleQueue, Condition and a raw Value.
        jq, sq, cond, box = ctx.JoinableQueue(), ctx.SimpleQueue(), ctx.Condition(), ctx.RawValue("i")
        p = ctx.Process(target=consume, args=(jq, sq, cond, box))
        p.start()
        for i in range(3):
            jq.put(i)
        jq.put(None)
        jq.join()
        with cond:
            cond.wait_for(lambda: box.value == 1)
        print([sq.get() for _ in range(3)], box.value)
        p.join()

    # -- what cannot travel ----------------------------------------------------------------
    print("--", "refusals")
    ctx = mp.get_context("spawn")
    for obj in (ctx.Lock(), ctx.Queue(), ctx.Event(), ctx.Value("i", 1)):
        try:
            pickle.dumps(obj)
        except RuntimeError as exc:
            print("RuntimeError", exc)
    try:
        pickle.dumps(mp.current_process().authkey)
    except TypeError as exc:
        print("TypeError", exc)
    fork_lock = mp.get_context("fork").Lock()
    p = ctx.Process(target=print, args=(fork_lock,))
    try:
        p.start()
    except RuntimeError:
        print("a fork lock cannot go to a spawned child")

    mp.set_start_method("spawn")
    try:
        mp.set_start_method("forkserver")
    except RuntimeError as exc:
        print("RuntimeError", exc)
    print(mp.get_start_method(), type(mp.Process()).__name__)
    p = mp.Process(target=identity, args=(q,))
    p.start()
    print(q.get()[0])
    p.join()
