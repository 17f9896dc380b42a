# register and unregister from several threads at once keep the registry
# whole: nothing lost, nothing run twice.
import _thread
import atexit

N, EACH = 4, 100
ran = []
done = _thread.allocate_lock()
remaining = [N]
count_lock = _thread.allocate_lock()

def make(t, i):
    def cb():
        ran.append((t, i))
    return cb

def worker(t):
    funcs = [make(t, i) for i in range(EACH)]
    for f in funcs:
        atexit.register(f)
    for f in funcs[::2]:
        atexit.unregister(f)
    with count_lock:
        remaining[0] -= 1
        if remaining[0] == 0:
            done.release()

done.acquire()
for t in range(N):
    _thread.start_new_thread(worker, (t,))
done.acquire()
print(atexit._ncallbacks())
atexit._run_exitfuncs()
print(len(ran), len(set(ran)), all(i % 2 == 1 for _, i in ran))
# Each thread's own callbacks ran newest first.
for t in range(N):
    mine = [i for tt, i in ran if tt == t]
    if mine != sorted(mine, reverse=True):
        print("order broken for", t)
print(atexit._ncallbacks())
