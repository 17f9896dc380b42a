# Forks while threads wait in SimpleQueue.get(): a waiting getter wakes now
# and then to run signal handlers, and a fork can catch it there. The
# child, which has none of those threads, must still put into the queue and
# get from it (what it gets first may be items the parent's getters had not
# taken yet: as many as a loaded machine let pile up), and the getters of
# the parent must still get every item.
import os, queue, threading, warnings

q = queue.SimpleQueue()
got = []


def getter():
    while (item := q.get()) is not None:
        got.append(item)


getters = [threading.Thread(target=getter) for _ in range(8)]
for t in getters:
    t.start()

warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
FORKS = 20
good = 0
for n in range(FORKS):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            q.put("first")
            q.put("second")
            taken = []
            while "second" not in taken:
                taken.append(q.get())
            ok = (taken[-2:] == ["first", "second"]
                  and all(type(x) is int for x in taken[:-2]))
            os.write(w, b"y" if ok else b"n")
        finally:
            os._exit(0)
    os.close(w)
    answer = os.read(r, 1)
    os.close(r)
    _, status = os.waitpid(pid, 0)
    good += answer == b"y" and status == 0
    q.put(n)

for t in getters:
    q.put(None)
for t in getters:
    t.join()
print("children that used the queue:", good, "of", FORKS)
print("items the parent's getters took:", sorted(got) == list(range(FORKS)))
