# multiprocessing Condition: notify(n) wakes exactly n of the waiters, a
# wakeup is never taken by a waiter that arrived after the notify, timed-out
# waiters leave no trace, and wait() gives up every level of an RLock.
import multiprocessing as mp
import threading
import time

cond = mp.Condition()
woken = []

def sleeper(tag):
    with cond:
        ready.append(tag)
        if cond.wait(10):
            woken.append(tag)

def wait_until(test):
    for _ in range(2000):
        with cond:
            if test():
                return
        time.sleep(0.005)
    raise SystemExit("timed out")

# notify(2) of three, then notify_all for the rest.
ready = []
ts = [threading.Thread(target=sleeper, args=(i,)) for i in range(3)]
for t in ts: t.start()
wait_until(lambda: len(ready) == 3)
with cond:
    cond.notify(2)
wait_until(lambda: len(woken) == 2)
time.sleep(0.05)
print("after notify(2):", len(woken))
with cond:
    cond.notify_all()
for t in ts: t.join()
print("after notify_all:", sorted(woken))

# The main thread notifies and at once waits itself: the wakeup belongs to
# the thread that was already waiting.
ready, woken = [], []
t = threading.Thread(target=sleeper, args=("early",))
t.start()
wait_until(lambda: len(ready) == 1)
with cond:
    cond.notify()
    late = cond.wait(0.2)
t.join()
print("late waiter woken:", late, "early waiter woken:", woken)

# Timed-out waits leave nobody counted: a notify now wakes only real
# waiters, and notify with nobody waiting returns at once.
with cond:
    print([cond.wait(0.01) for _ in range(3)])
    cond.notify_all()
    print(repr(cond).endswith(", 0)>"))
ready, woken = [], []
t = threading.Thread(target=sleeper, args=("next",))
t.start()
wait_until(lambda: len(ready) == 1)
with cond:
    cond.notify()
t.join()
print(woken)

# An RLock held twice is given up entirely while waiting and held twice again
# after.
rl = mp.RLock()
rcond = mp.Condition(rl)
def poke():
    with rcond:
        rcond.notify()
with rcond:
    with rcond:
        t = threading.Thread(target=poke)
        t.start()
        print("woken with RLock:", rcond.wait(10), repr(rl))
t.join()
print(repr(rl))

# Forked waiters with no timeout: each notify() wakes exactly one of them,
# and the counters the children change are seen by the parent.
import mmap
board = mmap.mmap(-1, 2)   # [0]: children waiting, [1]: children woken
pcond = mp.Condition()
def child():
    with pcond:
        board[0] += 1
        pcond.wait()
        board[1] += 1
kids = [mp.Process(target=child) for _ in range(2)]
for k in kids: k.start()
def settle(test):
    for _ in range(2000):
        with pcond:
            if test():
                return
        time.sleep(0.005)
    raise SystemExit("timed out")
settle(lambda: board[0] == 2)
with pcond:
    pcond.notify()
settle(lambda: board[1] == 1)
time.sleep(0.05)
print("children woken by one notify:", board[1])
with pcond:
    pcond.notify()
for k in kids: k.join()
print("after the second:", board[1], [k.exitcode for k in kids], repr(pcond).endswith(", 0)>"))
