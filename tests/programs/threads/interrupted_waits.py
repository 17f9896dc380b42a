# A signal ends a wait of the main thread for another thread: a lock, an
# event, a condition, a queue, a join, a semaphore or a barrier. A handler
# that raises makes the wait raise its exception (with the object left as it
# was: nobody else's lock taken, no permit or item swallowed, the barrier not
# counting the waiter); a handler that returns lets the wait go on to its
# normal end; a timed wait keeps its deadline however many signals arrive.
# The signal reaches the main thread whichever thread the system gives it to:
# "thread" raises it on the helper thread itself, "process" sends it to the
# process. The helper sends it again and again, while the main thread sleeps
# in the system (so inside the wait), until the main thread says it is done,
# so no timing matters; should a wait never be interrupted, the helper gives
# up after a few seconds and frees the wait, which then prints a wrong
# outcome instead of hanging.
import _queue
import os
import queue
import signal
import threading


class Interrupted(Exception):
    pass


armed = False


def raising(signum, frame):
    # Raises once per arming: signals still on their way after the wait
    # ended are ignored.
    global armed
    if armed:
        armed = False
        raise Interrupted(signum)


ran = 0


def counting(signum, frame):
    global ran
    ran += 1


MAIN_TID = threading.get_native_id()


def main_sleeping():
    # Whether the main thread sleeps in the system (state S in its stat
    # record): then it is inside the wait, not still on its way there.
    try:
        with open(f"/proc/self/task/{MAIN_TID}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rindex(b")") + 2:][:1] == b"S"


def send(source):
    if source == "thread":
        signal.raise_signal(signal.SIGUSR1)
    else:
        os.kill(os.getpid(), signal.SIGUSR1)


class Pester:
    """A helper thread that, once go is set, sends SIGUSR1 until until()
    holds, then calls then(); after 100 sends it calls give_up()."""

    def __init__(self, source, until, then, give_up):
        self.go = threading.Event()
        self.args = source, until, then, give_up
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        source, until, then, give_up = self.args
        self.go.wait()
        pause = threading.Event()
        sent = 0
        for _ in range(3000):
            if main_sleeping():
                send(source)
                sent += 1
            if until():
                then()
                return
            if sent == 100:
                break
            pause.wait(0.01)
        give_up()


class Held:
    """Another thread that takes something (enter) and keeps it until
    free() is called (then leave)."""

    def __init__(self, enter, leave):
        self.taken = threading.Event()
        self.freed = threading.Event()

        def run():
            enter()
            self.taken.set()
            self.freed.wait()
            leave()

        self.thread = threading.Thread(target=run)
        self.thread.start()
        self.taken.wait()

    def free(self):
        self.freed.set()
        self.thread.join()


# Each case makes a fresh object and returns (wait, after, release, finish):
# wait(timeout) blocks the main thread (and gives back what it took); after() describes the object right
# after an interrupted wait; release() lets the wait end; finish() checks
# that the object works afterwards.

def lock_case():
    lock = threading.Lock()
    held = Held(lock.acquire, lock.release)

    def wait(timeout):
        got = lock.acquire() if timeout is None else lock.acquire(timeout=timeout)
        if got:
            lock.release()
        return got

    def after():
        return f"still held {lock.locked()}, taken {lock.acquire(False)}"

    def finish():
        return f"acquire {lock.acquire(timeout=60)}"

    return wait, after, held.free, finish


def rlock_case():
    rlock = threading.RLock()
    held = Held(rlock.acquire, rlock.release)

    def wait(timeout):
        got = rlock.acquire() if timeout is None else rlock.acquire(timeout=timeout)
        if got:
            rlock.release()
        return got

    def after():
        return f"still held {rlock.locked()}, taken {rlock.acquire(False)}"

    def finish():
        return f"acquire {rlock.acquire(timeout=60)}"

    return wait, after, held.free, finish


def event_case():
    ev = threading.Event()

    def wait(timeout):
        return ev.wait(timeout)

    def after():
        return f"set {ev.is_set()}"

    def finish():
        return f"wait {ev.wait(60)}"

    return wait, after, ev.set, finish


def condition_case(make_lock):
    def make():
        lock = make_lock()
        cond = threading.Condition(lock)
        held_inside = []
        flag = []

        def wait(timeout):
            with cond:
                try:
                    return cond.wait_for(lambda: flag, timeout)
                finally:
                    # The lock is ours again when the exception leaves wait().
                    held_inside.append(lock.locked())

        def after():
            free = lock.acquire(False)
            if free:
                lock.release()
            return f"held inside {held_inside}, free after {free}"

        def release():
            with cond:
                flag.append(1)
                cond.notify()

        def finish():
            with cond:
                return f"wait {cond.wait_for(lambda: flag, 60)}"

        return wait, after, release, finish
    return make


def queue_case(make_queue):
    def make():
        q = make_queue()

        def wait(timeout):
            item = q.get(timeout=timeout)
            q.put(item)
            return item

        def after():
            return f"empty {q.empty()}"

        def release():
            q.put("item")

        def finish():
            return f"get {q.get(timeout=60)!r}"

        return wait, after, release, finish
    return make


def join_case():
    gate = threading.Event()
    t = threading.Thread(target=gate.wait)
    t.start()

    def wait(timeout):
        t.join(timeout)
        return t.is_alive()

    def after():
        return f"alive {t.is_alive()}"

    def finish():
        t.join()
        return f"alive {t.is_alive()}"

    return wait, after, gate.set, finish


def semaphore_case():
    sem = threading.Semaphore(0)

    def wait(timeout):
        got = sem.acquire(timeout=timeout)
        if got:
            sem.release()
        return got

    def after():
        return f"taken {sem.acquire(False)}"

    def finish():
        # The permit released while the waiter was gone is still there.
        return f"acquire {sem.acquire(timeout=60)}"

    return wait, after, sem.release, finish


def barrier_case():
    barrier = threading.Barrier(2)
    partners = []
    passed = []

    def start_partner():
        t = threading.Thread(target=barrier.wait)
        partners.append(t)
        t.start()

    def wait(timeout):
        index = barrier.wait(timeout)
        passed.append(1)
        return index in (0, 1)

    def after():
        return f"waiting {barrier.n_waiting}, broken {barrier.broken}"

    def finish():
        # Usable again: two parties pass together (the partner that release
        # started, when the main thread has not passed with it).
        if passed:
            start_partner()
        index = barrier.wait(60)
        for t in partners:
            t.join()
        return f"passed {index in (0, 1)}, broken {barrier.broken}"

    return wait, after, start_partner, finish


CASES = [
    ("Lock.acquire", lock_case),
    ("RLock.acquire", rlock_case),
    ("Event.wait", event_case),
    ("Condition(Lock).wait", condition_case(threading.Lock)),
    ("Condition(RLock).wait", condition_case(threading.RLock)),
    ("Queue.get", queue_case(queue.Queue)),
    ("SimpleQueue.get", queue_case(_queue.SimpleQueue)),
    ("Thread.join", join_case),
    ("Semaphore.acquire", semaphore_case),
    ("Barrier.wait", barrier_case),
]


def interrupted(make, source, timeout):
    global armed
    wait, after, release, finish = make()
    done = threading.Event()
    gave_up = []
    pester = Pester(source, done.is_set, lambda: None,
                    lambda: (gave_up.append(1), release()))
    signal.signal(signal.SIGUSR1, raising)
    armed = True
    try:
        pester.go.set()
        outcome = f"ended with {wait(timeout)!r}"
    except Interrupted as e:
        outcome = f"Interrupted({e.args[0] == signal.SIGUSR1})"
    armed = False
    done.set()
    pester.thread.join()
    if gave_up:
        return f"{outcome}, but only once the helper gave up"
    state = after()
    release()
    return f"{outcome}; {state}; {finish()}"


def handler_returns(make, source):
    global ran
    wait, after, release, finish = make()
    ran = 0
    pester = Pester(source, lambda: ran > 0, release, release)
    signal.signal(signal.SIGUSR1, counting)
    pester.go.set()
    result = wait(None)
    pester.thread.join()
    return f"ended with {result!r}, handler ran {ran > 0}; {finish()}"


for name, make in CASES:
    for source, timeout in (("thread", None), ("process", None), ("thread", 60), ("process", 60)):
        print(f"{name} {source} timeout={timeout}: {interrupted(make, source, timeout)}")

for name, make in CASES:
    print(f"{name} handler returns: {handler_returns(make, 'thread')}")

# A timed wait keeps its deadline while signals keep arriving and their
# handler returns: it ends by its time-out.
lock = threading.Lock()
held = Held(lock.acquire, lock.release)
done = threading.Event()
pester = Pester("thread", done.is_set, lambda: None, held.free)
signal.signal(signal.SIGUSR1, counting)
pester.go.set()
print("timed out:", lock.acquire(timeout=0.2) is False)
done.set()
pester.thread.join()
held.free()
