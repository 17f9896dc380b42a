# multiprocessing.synchronize across threads and forked processes. Shared
# counters live in an anonymous shared mapping that children inherit.
import mmap
import multiprocessing as mp
import os
import pickle
import struct
import threading
import time

shared = mmap.mmap(-1, 64)

def cell(i):
    return struct.unpack_from('i', shared, 4 * i)[0]

def set_cell(i, v):
    struct.pack_into('i', shared, 4 * i, v)

def run_children(target, n, *args):
    ps = [mp.Process(target=target, args=(i,) + args) for i in range(n)]
    for p in ps:
        p.start()
    for p in ps:
        p.join()
    return [p.exitcode for p in ps]

# A Lock keeps a read-modify-write exact across processes and threads.
def bump(i, lock):
    def loop():
        for _ in range(300):
            with lock:
                v = cell(0)
                time.sleep(0) if v % 50 == 0 else None
                set_cell(0, v + 1)
    ts = [threading.Thread(target=loop) for _ in range(2)]
    for t in ts: t.start()
    for t in ts: t.join()

for make in (mp.Lock, mp.RLock):
    set_cell(0, 0)
    print(make.__name__, run_children(bump, 4, make()), cell(0))

# A Semaphore caps how many processes are inside at once. The first holders
# stay inside until two have been in together, whatever the scheduling; the
# count inside never passes two.
def inside(i, sem, guard):
    with sem:
        with guard:
            set_cell(1, cell(1) + 1)
            set_cell(2, max(cell(2), cell(1)))
        while True:
            with guard:
                if cell(2) >= 2:
                    break
            time.sleep(0.001)
        with guard:
            set_cell(1, cell(1) - 1)
set_cell(1, 0); set_cell(2, 0)
sem = mp.Semaphore(2)
print("semaphore", run_children(inside, 5, sem, mp.Lock()), cell(2), sem.get_value())

# Lock and RLock rules.
lk = mp.Lock()
print(lk.acquire(), lk.acquire(False), lk.acquire(timeout=0.01))
def release_from_thread():
    lk.release()
t = threading.Thread(target=release_from_thread); t.start(); t.join()
print("released by another thread:", lk.acquire(False))
lk.release()
rl = mp.RLock()
print(rl.acquire(), rl.acquire(), repr(rl).startswith("<RLock(MainProcess, 2)"))
def foreign_release():
    try:
        rl.release()
    except AssertionError as e:
        print("thread:", e)
    print("thread acquire:", rl.acquire(False))
t = threading.Thread(target=foreign_release); t.start(); t.join()
rl.release(); rl.release()
print(repr(rl), repr(mp.Lock()))
# A child does not inherit the parent's ownership of an RLock.
rl.acquire()
def child_rlock(i):
    print("child owns:", rl._native._is_mine(), rl._native._count(), rl.acquire(False), flush=True)
print(run_children(child_rlock, 1))
rl.release()

bs = mp.BoundedSemaphore(2)
bs.acquire()
bs.release()
try:
    bs.release()
except ValueError as e:
    print(e)
print(repr(bs))
for bad in (lambda: mp.Semaphore(-1), lambda: pickle.dumps(mp.Lock()),
            lambda: pickle.dumps(mp.Event())):
    try:
        bad()
    except (ValueError, RuntimeError) as e:
        print(type(e).__name__, e)

# Condition: errors without the lock, a timed wait, notify across processes.
cond = mp.Condition()
for op in (cond.wait, cond.notify):
    try:
        op()
    except RuntimeError as e:
        print(e)
with cond:
    t0 = time.monotonic()
    print("timed wait:", cond.wait(0.05), time.monotonic() - t0 >= 0.04)
    cond.notify()  # nobody left waiting

def waiter(i, cond):
    with cond:
        set_cell(3, cell(3) + 1)
        while cell(4) == 0:
            cond.wait(5)
        set_cell(5, cell(5) + 1)
set_cell(3, 0); set_cell(4, 0); set_cell(5, 0)
ps = [mp.Process(target=waiter, args=(i, cond)) for i in range(3)]
for p in ps: p.start()
while True:
    with cond:
        if cell(3) == 3:
            break
    time.sleep(0.01)
with cond:
    set_cell(4, 1)
    cond.notify_all()
for p in ps: p.join()
print("woken children:", cell(5), [p.exitcode for p in ps])
with cond:
    print("wait_for:", cond.wait_for(lambda: cell(5) == 3), cond.wait_for(lambda: False, 0.02))

# Event: set in one process, seen in the other.
ev = mp.Event()
done = mp.Event()
print(ev.is_set(), ev.wait(0.01))
def echo(i, ev, done):
    if ev.wait():
        done.set()
p = mp.Process(target=echo, args=(0, ev, done)); p.start()
ev.set()
print("child saw the event:", done.wait(), p.join(), p.exitcode)
ev.clear()
print(ev.is_set(), repr(ev).endswith("unset>"))
th = threading.Thread(target=lambda: (time.sleep(0.02), ev.set()))
th.start()
print("thread set it:", ev.wait())
th.join()

# One set() lets every waiter through, in any number of processes; a second
# set() leaves nothing behind that would outlast a clear().
gate = mp.Event()
def pass_gate(i, gate, guard):
    if gate.wait():
        with guard:
            set_cell(6, cell(6) + 1)
set_cell(6, 0)
guard = mp.Lock()
ps = [mp.Process(target=pass_gate, args=(i, gate, guard)) for i in range(3)]
for p in ps: p.start()
gate.set(); gate.set()
for p in ps: p.join()
print("through the gate:", cell(6), [p.exitcode for p in ps])
gate.clear()
print(gate.is_set(), gate.wait(0.01), gate.wait(0))
print([n for n in os.listdir("/dev/shm") if n.startswith("sem.dz-mp-%d-" % os.getpid())])
