# What a Thread does with its work: the default run() calls the target,
# and a finished thread keeps neither the target nor its arguments alive,
# however the call ended. Timer: calls its function after the interval
# unless cancelled first.
import threading
import weakref

hooked = []
threading.excepthook = lambda a: hooked.append(a.exc_type.__name__)


class Arg:
    pass


class Job:
    # A target made afresh for each thread, so that only the thread holds it.
    def __init__(self, fails):
        self.fails = fails

    def __call__(self, a, k):
        seen.append((type(a).__name__, type(k).__name__))
        if self.fails:
            raise ValueError("job failed")


for fails in (False, True):
    seen = []
    target, a, k = Job(fails), Arg(), Arg()
    refs = [weakref.ref(target), weakref.ref(a), weakref.ref(k)]
    t = threading.Thread(target=target, args=(a,), kwargs={"k": k})
    del target, a, k
    t.start()
    t.join()
    print("fails" if fails else "returns", seen, "freed:", [r() is None for r in refs])
print("hook saw:", hooked)

# No target: run() does nothing.
t = threading.Thread()
t.start()
t.join()
print("no target:", t.is_alive())

# A subclass's run() may use the target and arguments itself.
class Twice(threading.Thread):
    def run(self):
        self._target(*self._args, **self._kwargs)
        super().run()


calls = []
t = Twice(target=lambda *a, **k: calls.append((a, k)), args=(1, 2), kwargs={"x": 3})
t.start()
t.join()
print("subclass:", calls)

# Timer: arguments stored as given, None standing for none.
noop = lambda *a, **k: None
t = threading.Timer(1, noop)
print("defaults:", t.args, type(t.args).__name__, t.kwargs, t.interval, t.function is noop,
      t.finished.is_set(), t.daemon)
t = threading.Timer(2.5, noop, (1,), {"a": 2})
print("given:", t.args, t.kwargs, t.interval)

fired = []
cases = [
    # label, interval, cancel before start, cancel after join
    ("fires", 0.01, False, False),
    ("no wait", -1, False, False),
    ("called off", 60, True, False),
    ("late cancel", 0, False, True),
]
for label, interval, cancel_first, cancel_after in cases:
    t = threading.Timer(interval, lambda *a, **k: fired.append((label, a, k)),
                        [label], {"n": interval})
    if cancel_first:
        t.cancel()
    t.start()
    t.join()
    if cancel_after:
        t.cancel()
    print(label, t.finished.is_set(), t.is_alive())
print(fired)
