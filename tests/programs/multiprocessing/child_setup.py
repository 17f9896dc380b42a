# What spawn and forkserver children take over from their parent (working
# directory, sys.path, authkey, the choice of start method), descriptors
# handed over in any order, SIGINT in children, and the context classes.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import os
import signal
import sys
import tempfile

MARK = "/no/such/dir/marker"


def report(out):
    try:
        mp.set_start_method("fork")
        settable = "settable"
    except RuntimeError:
        settable = "already set"
    out.put((mp.get_start_method(allow_none=True), settable,
             os.getcwd() == os.environ["MP_TEST_CWD"], MARK in sys.path,
             bytes(mp.current_process().authkey)))


def answer_each(ends):
    for n, end in enumerate(ends):
        end.send(n)


def interruptible(ready, out):
    try:
        ready.set()
        while True:
            signal.pause()
    except KeyboardInterrupt:
        out.put("interrupted")


class MySpawn(mp.context.SpawnContext):
    pass


if __name__ == "__main__":
    print([c().get_start_method() for c in (mp.context.ForkContext, MySpawn,
                                                  mp.context.ForkServerContext)],
          MySpawn().Process.__name__)

    where = tempfile.mkdtemp()
    os.chdir(where)
    os.environ["MP_TEST_CWD"] = os.getcwd()
    sys.path.append(MARK)
    mp.current_process().authkey = b"parent key"
    # No method chosen yet: the children have no choice either, and may
    # make one; once the parent has chosen, its children have that choice.
    for chosen in (None, "forkserver"):
        if chosen:
            mp.set_start_method(chosen)
        for method in ("spawn", "forkserver"):
            ctx = mp.get_context(method)
            out = ctx.Queue()
            p = ctx.Process(target=report, args=(out,))
            p.start()
            print(method, out.get())
            p.join()
    os.chdir("/")
    os.rmdir(where)

    for method in ("spawn", "forkserver"):
        ctx = mp.get_context(method)
        pairs = [ctx.Pipe() for _ in range(12)]
        theirs = [b for a, b in pairs][::-1]
        p = ctx.Process(target=answer_each, args=(theirs,))
        p.start()
        got = [a.recv() for a, b in pairs]
        p.join()
        print(method, got, p.exitcode)

        ready, out = ctx.Event(), ctx.Queue()
        p = ctx.Process(target=interruptible, args=(ready, out))
        p.start()
        ready.wait()
        os.kill(p.pid, signal.SIGINT)
        print(method, out.get())
        p.join()
        print(p.exitcode)
