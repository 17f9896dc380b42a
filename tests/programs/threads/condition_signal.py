# A signal handler that raises while Condition.wait takes its lock back: the
# exception leaves wait() with the lock held again, so the `with` block
# releases a lock it owns and nothing else.
import _thread
import signal
import threading


class Interrupted(Exception):
    pass


def handler(signum, frame):
    raise Interrupted(signum)


signal.signal(signal.SIGUSR1, handler)


class TrackedLock:
    """A lock written in Python that records who holds it; when `trip` is
    set, its next acquire raises SIGUSR1 first, so the handler raises inside
    the acquire before the lock is taken."""

    def __init__(self):
        self._inner = _thread.allocate_lock()
        self.owner = None
        self.trip = False
        self.acquires = 0
        self.bad_releases = 0

    def acquire(self, blocking=True, timeout=-1):
        self.acquires += 1
        if self.trip:
            self.trip = False
            signal.raise_signal(signal.SIGUSR1)
        got = self._inner.acquire(blocking, timeout)
        if got:
            self.owner = threading.get_ident()
        return got

    def release(self):
        if self.owner != threading.get_ident():
            self.bad_releases += 1
            return
        self.owner = None
        self._inner.release()

    def _is_owned(self):
        return self.owner == threading.get_ident()

    __enter__ = acquire

    def __exit__(self, *exc):
        self.release()


# The handler raises inside the re-acquire itself: the acquire is asked
# again, and the handler's exception comes out once the lock is held.
lock = TrackedLock()
cond = threading.Condition(lock)
for timeout in (0, 0.001):
    lock.acquires = 0
    try:
        with cond:
            lock.trip = True
            try:
                cond.wait(timeout)
            finally:
                print("held after wait:", lock._is_owned())
    except Interrupted as e:
        print("Interrupted", e.args[0] == signal.SIGUSR1)
    print("acquires", lock.acquires, "bad releases", lock.bad_releases, "held", lock.owner is not None)

# A signal that arrives while the waiter sleeps: the waiter is woken by
# notify, takes the native lock back, and only then does the handler raise.
for name, make in (("Lock", threading.Lock), ("RLock", threading.RLock)):
    lk = make()
    held = getattr(lk, "_is_owned", lk.locked)
    cond = threading.Condition(lk)
    waiting = threading.Event()

    def notifier():
        waiting.wait()
        with cond:
            _thread.interrupt_main(signal.SIGUSR1)
            cond.notify()

    t = threading.Thread(target=notifier)
    t.start()
    try:
        with cond:
            waiting.set()
            try:
                cond.wait()
            finally:
                print(name, "held after wait:", held())
    except Interrupted:
        print(name, "Interrupted")
    t.join()
    # Released once, by the with block: the lock is free again.
    print(name, "free:", cond.acquire(False))
    cond.release()
