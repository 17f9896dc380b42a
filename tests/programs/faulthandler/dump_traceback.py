# dump_traceback to a real file: the current thread's stack newest first,
# the other threads first when all_threads is true, the 100-frame limit
# and the cut of long names.
import _thread
import faulthandler
import os, sys

path = "/tmp/dz_faulthandler_dump_%d" % os.getpid()
me = _thread.get_ident() & 0xFFFFFFFF
names = {me: "<main>"}

def show(f):
    # Thread ids vary from run to run: each is replaced by a name, and an
    # id the test does not know stays visible as "<unknown>".
    f.flush()
    with open(path) as r:
        text = r.read()
    for line in text.split("\n")[:-1]:
        at = line.find(" 0x")
        if at >= 0:
            ident = int(line[at + 3:at + 11], 16)
            line = line[:at] + " " + names.get(ident, "<unknown>") + line[at + 11:]
        print(line)
    print("--")
    f.seek(0)
    f.truncate()

def inner(f, all_threads):
    faulthandler.dump_traceback(f, all_threads)

def outer(f, all_threads):
    inner(f, all_threads)

with open(path, "w+") as f:
    outer(f, False)
    outer(f, True)
    faulthandler.dump_traceback(file=f.fileno(), all_threads=False)
    show(f)

    # Another thread waiting on a lock is shown before the current one,
    # followed by an empty line.
    go = _thread.allocate_lock()
    go.acquire()
    started = _thread.allocate_lock()
    started.acquire()
    done = _thread.allocate_lock()
    done.acquire()
    def worker():
        names[_thread.get_ident() & 0xFFFFFFFF] = "<worker>"
        started.release()
        go.acquire()
        done.release()
    wid = _thread.start_new_thread(worker, ())
    started.acquire(); [0 for _ in iter(lambda: getattr(sys._current_frames().get(wid), "f_lineno", 0) == worker.__code__.co_firstlineno + 3, True)]
    faulthandler.dump_traceback(f)
    go.release()
    done.acquire()
    show(f)

    # Exactly 100 frames: no "...". 150 frames: 100 lines, then "...".
    def deep(n):
        if n == 0:
            faulthandler.dump_traceback(f, all_threads=False)
        else:
            deep(n - 1)
    deep(98)
    with open(path) as r:
        lines = r.read().split("\n")
    print(len(lines), lines[-2])
    f.seek(0)
    f.truncate()
    deep(149)
    with open(path) as r:
        lines = r.read().split("\n")
    print(len(lines), lines[-3], lines[-2])
    f.seek(0)
    f.truncate()

    # Names over 500 bytes end with "...", cut before a character that
    # would not fit whole.
    def long_a():
        faulthandler.dump_traceback(f, False)
    long_a.__code__ = long_a.__code__.replace(co_name="a" * 600)
    long_a()
    def long_b():
        faulthandler.dump_traceback(f, False)
    long_b.__code__ = long_b.__code__.replace(co_name="b" * 499 + "\u00e9x")
    long_b()
    with open(path) as r:
        lines = r.read().split("\n")
    for line in lines:
        if " in a" in line or " in b" in line:
            name = line.split(" in ", 1)[1]
            print(len(name), name[:3], name[-5:])

os.unlink(path)
