# Many threads contend for one lock and one RLock with blocking, timed and
# non-blocking acquires; the counters they guard come out exact, and every
# thread ends (a lost wake-up would hang the program).
import _thread

lock = _thread.allocate_lock()
rlock = _thread.RLock()
counts = {"lock": 0, "rlock": 0}

def blocking():
    for _ in range(500):
        lock.acquire()
        counts["lock"] += 1
        lock.release()

def timed():
    for _ in range(500):
        while not lock.acquire(timeout=0.0005):
            pass
        counts["lock"] += 1
        lock.release()

def polling():
    for _ in range(500):
        while not lock.acquire(False):
            pass
        counts["lock"] += 1
        lock.release()

def recursive():
    for _ in range(500):
        with rlock:
            with rlock:
                counts["rlock"] += 1

handles = [_thread.start_joinable_thread(f) for f in (blocking, timed, polling, recursive) * 3]
for h in handles:
    h.join()
print(counts, lock.locked(), rlock.locked())
