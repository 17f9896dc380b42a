# Who holds a multiprocessing Lock or RLock, as their reprs tell it.
import multiprocessing as mp
import threading

lk, rl = mp.Lock(), mp.RLock()
seen = []
def hold_and_show():
    with lk, rl:
        seen.append((repr(lk), repr(rl)))
        release.wait()
release = threading.Event()
t = threading.Thread(target=hold_and_show, name="worker")
t.start()
while not seen:
    pass
print(*seen[0])
print(repr(lk))
release.set()
t.join()

# Held by a forked child that is still running.
held, go = mp.Event(), mp.Event()
def child(lock):
    with lock:
        held.set()
        go.wait()
p = mp.Process(target=child, args=(lk,))
p.start()
held.wait()
print(repr(lk))
go.set()
p.join()
print(repr(lk))
