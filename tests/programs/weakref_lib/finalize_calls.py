# finalize called by hand, detached, collected in a cycle, and raced for by
# several threads: func runs at most once.
import _thread
import gc
import weakref


class Res:
    pass


log = []
r = Res()
f = weakref.finalize(r, lambda *a, **k: log.append((a, k)) or "result", 1, 2, key=3)
print(f.alive, f.atexit, f.peek()[0] is r, f.peek()[2:])
print(f(), f(), f.alive, f.atexit, f.peek(), f.detach(), log)

g = weakref.finalize(r, log.append, "g")
print(repr(g) == f"<finalize object at {id(g):#x}; for 'Res' at {id(r):#x}>")
g.atexit = False
print(g.atexit, g.detach()[1:] == (log.append, ("g",), {}), g.detach(), g.alive)
print(repr(g) == f"<finalize object at {id(g):#x}; dead>", len(log))

try:
    weakref.finalize(1, print)
except TypeError as e:
    print("TypeError", e)

# Nothing but the finalizer machinery keeps an unreferenced finalizer alive.
class Node:
    pass


n = Node()
n.me = n
weakref.finalize(n, log.append, "cycle collected")
del n
gc.collect()
print(log[-1])

# Once the object is gone, peek and detach give None and the call is spent.
q = Res()
h = weakref.finalize(q, log.append, "q")
del q
print(log[-1], h.peek(), h.detach(), h(), h.alive)

# Threads race to call or detach one finalizer: exactly one wins.
N = 6
target = Res()
ran = []
fin = weakref.finalize(target, ran.append, "ran")
detached = []
left = [N]
count_lock = _thread.allocate_lock()
all_done = _thread.allocate_lock()
all_done.acquire()


def worker(i):
    if i % 2:
        fin()
    elif fin.detach() is not None:
        detached.append(i)
    with count_lock:
        left[0] -= 1
        if left[0] == 0:
            all_done.release()


for i in range(N):
    _thread.start_new_thread(worker, (i,))
all_done.acquire()
print(len(ran) + len(detached), fin.alive)
