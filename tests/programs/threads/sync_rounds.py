# Semaphore, Event and Barrier across threads: permits reaching blocked
# acquirers, Event wake-ups and time-outs, Barrier rounds, abort, reset and a
# failing action. Threads are synchronised through the objects' public state.
import re
import threading


def shown(obj):
    return re.sub(r"0x[0-9a-f]+", "ADDR", repr(obj))


def run_all(fn, count):
    ts = [threading.Thread(target=fn, args=(i,)) for i in range(count)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()


def spin_until(pred):
    while not pred():
        pass


# Semaphore: permits released while threads block go to them.
sem = threading.Semaphore(0)
got = []
run_threads = [threading.Thread(target=lambda: got.append(sem.acquire())) for _ in range(3)]
for t in run_threads:
    t.start()
sem.release(3)
for t in run_threads:
    t.join()
print(got, shown(sem))
sem.release(2)
print(shown(sem), sem.acquire(False), sem.acquire(timeout=0), sem.acquire(False), shown(sem))
bsem = threading.BoundedSemaphore(2)
with bsem:
    print(shown(bsem))
print(shown(bsem))
for bad in (lambda: sem.acquire(False, 1), lambda: sem.release(0), lambda: bsem.release(2)):
    try:
        bad()
    except ValueError as e:
        print("ValueError", e)

# Event: a blocked waiter is woken by set(); time-outs report a clear flag.
ev = threading.Event()
woke = []
w = threading.Thread(target=lambda: woke.append(ev.wait()))
w.start()
print(shown(ev), ev.wait(0), ev.wait(-1), ev.wait(0.001))
ev.set()
w.join()
ev.set()
print(woke, shown(ev), ev.wait(0), ev.is_set())
ev.clear()
ev.clear()
print(ev.is_set(), ev.wait(0))

# Barrier: five rounds of three parties; each round hands out 0, 1, 2 and
# runs the action once.
actions = []
bar = threading.Barrier(3, action=lambda: actions.append("a"))
rounds = [[] for _ in range(5)]


def party(_):
    for r in rounds:
        r.append(bar.wait())


run_all(party, 3)
print([sorted(r) for r in rounds], len(actions), shown(bar))

# abort() breaks the waiting round and later calls until reset().
bar = threading.Barrier(2)
outcome = []


def lone(_):
    try:
        bar.wait()
        outcome.append("passed")
    except threading.BrokenBarrierError:
        outcome.append("broken")


t = threading.Thread(target=lone, args=(0,))
t.start()
spin_until(lambda: bar.n_waiting == 1)
print(shown(bar))
bar.abort()
t.join()
print(outcome, bar.broken, bar.n_waiting, shown(bar))
try:
    bar.wait()
except threading.BrokenBarrierError:
    print("still broken")
bar.reset()
print(bar.broken, bar.n_waiting)
outcome.clear()
run_all(lone, 2)
print(outcome)

# reset() while a thread waits: that thread fails, the barrier is usable.
outcome.clear()
t = threading.Thread(target=lone, args=(0,))
t.start()
spin_until(lambda: bar.n_waiting == 1)
bar.reset()
t.join()
print(outcome, bar.broken)

# A failing action: its exception reaches the last arrival, the others see
# a broken barrier.
def explode():
    raise KeyError("action")


bar = threading.Barrier(2, action=explode)
results = []


def failing(_):
    try:
        bar.wait()
        results.append("passed")
    except threading.BrokenBarrierError:
        results.append("broken")
    except KeyError as e:
        results.append("KeyError " + str(e))


run_all(failing, 2)
print(sorted(results), bar.broken)
try:
    threading.Barrier(0)
except ValueError as e:
    print("ValueError", e)
print(threading.Barrier(1).wait(), threading.Barrier(1, timeout=0).wait())
