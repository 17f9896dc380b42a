# threading over _thread: threads and join, Condition, Event, semaphores,
# Barrier, Timer, local, excepthook and the main thread.
import threading

main = threading.current_thread()
print(main.name, main is threading.main_thread(), main.daemon, threading.active_count(), [t.name for t in threading.enumerate()])

out = []
lock = threading.Lock()


def work(n):
    with lock:
        out.append(n * n)


ts = [threading.Thread(target=work, args=(i,)) for i in range(6)]
print(ts[0].name.endswith(" (work)"), ts[0].ident, repr(ts[0]).endswith(", initial)>"), ts[0].is_alive())
for t in ts:
    t.start()
for t in ts:
    t.join()
print(sorted(out), any(t.is_alive() for t in ts), all(isinstance(t.ident, int) for t in ts), "stopped" in repr(ts[0]))
print(threading.Thread(name="named").name, threading.Thread(target=work, daemon=True).daemon)

# Condition with wait_for, then an Event set by the consumer.
cond = threading.Condition()
items = []
done = threading.Event()


def consumer():
    with cond:
        cond.wait_for(lambda: items)
        out.append(("got", items.pop()))
    done.set()


c = threading.Thread(target=consumer)
c.start()
with cond:
    items.append(42)
    cond.notify()
print(done.wait(10), out[-1], done.is_set())
c.join()
ev = threading.Event()
print(ev.wait(0.01), ev.is_set())
ev.set()
ev.clear()
print(ev.is_set())
with cond:
    print(cond.wait(0.01))
try:
    threading.Condition().notify()
except RuntimeError as e:
    print("RuntimeError", e)

s = threading.BoundedSemaphore(2)
print(s.acquire(), s.acquire(), s.acquire(blocking=False), s.acquire(timeout=0.01))
s.release(2)
try:
    s.release()
except ValueError as e:
    print("ValueError", e)
try:
    threading.Semaphore(-1)
except ValueError as e:
    print("ValueError", e)

b = threading.Barrier(3, action=lambda: out.append("action"))
res = []


def party():
    res.append(b.wait())


ps = [threading.Thread(target=party) for _ in range(3)]
for p in ps:
    p.start()
for p in ps:
    p.join()
print(sorted(res), b.broken, b.parties, b.n_waiting, out[-1])
b2 = threading.Barrier(2, timeout=0.02)
try:
    b2.wait()
except threading.BrokenBarrierError:
    print("broken", b2.broken)
b2.reset()
print(b2.broken)

fired = []
tm = threading.Timer(0.01, fired.append, ["x"])
tm.start()
tm.join()
tm2 = threading.Timer(60, fired.append, ["y"])
tm2.start()
tm2.cancel()
tm2.join()
print(fired)

loc = threading.local()
loc.x = 1
seen = []
t = threading.Thread(target=lambda: seen.append(hasattr(loc, "x")))
t.start()
t.join()
print(seen, loc.x)

# excepthook: a replacement receives the arguments; the default one writes
# the traceback to sys.stderr.
hooked = []
old = threading.excepthook
threading.excepthook = lambda a: hooked.append((a.exc_type.__name__, str(a.exc_value), a.thread.name))
t = threading.Thread(target=lambda: 1 / 0, name="bad")
t.start()
t.join()
print(hooked)
threading.excepthook = old


def fail():
    raise ValueError("boom")


import io
import sys
saved, sys.stderr = sys.stderr, io.StringIO()
t = threading.Thread(target=fail, name="bad2")
t.start()
t.join()
report, sys.stderr = sys.stderr.getvalue().splitlines(), saved
print(report[0], "|", report[1], "|", report[-1])

# A failing threading.excepthook: its own error goes to sys.excepthook, as
# it is when the thread ends; with sys.excepthook None, the error is written
# to the sys.stderr of the time the thread was made.
def broken_hook(args):
    raise KeyError("hook " + type(args.exc_value).__name__)


def report_of(stream_at_start):
    saved_err = sys.stderr
    sys.stderr = stream_at_start
    t = threading.Thread(target=fail)
    sys.stderr = saved_err
    t.start()
    t.join()


got = []
threading.excepthook = broken_hook
sys.excepthook = lambda tp, v, tb: got.append((tp.__name__, str(v), tb is not None))
report_of(io.StringIO())
sys.excepthook = None
made_with = io.StringIO()
report_of(made_with)
sys.excepthook = sys.__excepthook__
threading.excepthook = old
lines = made_with.getvalue().splitlines()
print(got, lines[0], "|", lines[-1], "|", any("boom" in line for line in lines))

for bad in [lambda: main.join(), lambda: ts[0].start(), lambda: threading.Thread().join()]:
    try:
        bad()
    except RuntimeError as e:
        print("RuntimeError", e)

# settrace/setprofile apply to threads started afterwards.
events = []


def tracer(frame, event, arg):
    if event == "call":
        events.append(("trace", frame.f_code.co_name))


def profiler(frame, event, arg):
    if event == "call":
        events.append(("profile", frame.f_code.co_name))


def traced_target():
    pass


threading.settrace(tracer)
threading.setprofile(profiler)
t = threading.Thread(target=traced_target)
t.start()
t.join()
print(threading.gettrace() is tracer, threading.getprofile() is profiler)
threading.settrace(None)
threading.setprofile(None)
print(("trace", "traced_target") in events, ("profile", "traced_target") in events)

rl = threading.RLock()
with rl:
    with rl:
        print("reentrant")

# Non-daemon threads still running are waited for at shutdown.
threading.Thread(target=lambda: (threading.Event().wait(0.05), print("late thread done"))).start()
threading._shutdown()
print("after shutdown")
