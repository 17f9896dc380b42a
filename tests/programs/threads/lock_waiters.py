# A threading.Lock that many threads sleep on: each release hands the lock to
# one waiter and the next release to the next, timed waiters that give up
# leave the others asleep but still wakeable, a release from a thread that
# never took the lock wakes a waiter, and the time-out forms still fail while
# the lock is held. A lost wake-up would hang the program.
import threading

N = 8


def hold_a_while(lock):
    # The lock is held by this thread: the timed acquire fails after its
    # time-out, which gives the other threads time to go to sleep on it.
    return lock.acquire(timeout=0.02)


def start(fn, count):
    threads = [threading.Thread(target=fn) for _ in range(count)]
    for t in threads:
        t.start()
    return threads


def join(threads):
    for t in threads:
        t.join()


# Waiters asleep on a held lock, then one release: every later release wakes
# the next, and the guarded count comes out exact.
def handed_on(rounds, per_thread):
    lock = threading.Lock()
    count = [0]
    for _ in range(rounds):
        lock.acquire()
        ready = threading.Barrier(N + 1)

        def waiter():
            ready.wait()
            for _ in range(per_thread):
                with lock:
                    count[0] += 1

        threads = start(waiter, N)
        ready.wait()
        timed_out = hold_a_while(lock)
        lock.release()
        join(threads)
        assert not timed_out
    return count[0], lock.locked()


print("handed on", handed_on(10, 200))


# Timed waiters give up while untimed ones sleep on the same lock; the
# release then still wakes every untimed one.
def timed_among_untimed(rounds):
    lock = threading.Lock()
    outcomes = []
    taken = [0]
    for _ in range(rounds):
        lock.acquire()
        ready = threading.Barrier(N + 1)

        def timed():
            ready.wait()
            outcomes.append(lock.acquire(timeout=0.01))

        def untimed():
            ready.wait()
            with lock:
                taken[0] += 1

        timed_threads = start(timed, N // 2)
        untimed_threads = start(untimed, N // 2)
        ready.wait()
        join(timed_threads)  # the lock is held all along: each gives up
        lock.release()
        join(untimed_threads)
    return outcomes.count(False), len(outcomes), taken[0], lock.locked()


print("timed among untimed", timed_among_untimed(5))

# A release by another thread than the taker wakes the sleeping waiter.
lock = threading.Lock()
lock.acquire()
got = threading.Event()


def waiter():
    lock.acquire()
    got.set()


w = start(waiter, 1)
hold_a_while(lock)
r = start(lock.release, 1)
join(r + w)
print("released elsewhere", got.is_set(), lock.locked())

# The forms that do not wait, and a short time-out, while the lock is held;
# then they succeed once it is free.
print("held", lock.acquire(False), lock.acquire(timeout=0), lock.acquire(timeout=0.001))
lock.release()
print("free", lock.acquire(timeout=0), lock.locked())
lock.release()
try:
    lock.release()
except RuntimeError as e:
    print("RuntimeError", e)
