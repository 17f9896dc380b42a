# Forks while four threads add and remove keys of a shared dict, a list and a
# set: at each fork some thread may be waiting for one of their locks. The
# child, where only the forking thread exists, must find every lock usable:
# it reads and changes the three containers, imports a module nobody has
# imported yet, allocates, collects, and reports through a pipe. A lock left
# taken in a child would hang the test. The threads work only around each
# fork (until they have all been at it for a while, then until the fork has
# returned in the parent), so the child does not compete with them.
import gc, os, sys, threading, warnings

shared_dict = {}
shared_list = []
shared_set = set()
go = threading.Event()
warm = [threading.Event() for _ in range(4)]
finished = False
round_no = 0  # bumped for every fork


def mutate(k):
    # A thread held up inside its loop may miss go being cleared and set
    # again for the next fork; the round number tells it the round changed.
    while True:
        go.wait()
        mine = round_no
        if finished:
            return
        i = 0
        while go.is_set() and round_no == mine:
            key = (k, i % 50)  # tuple keys: the dict compares outside its lock
            shared_dict[key] = i
            shared_list.append(i)
            shared_set.add(key)
            shared_dict.pop(key, None)
            try:
                shared_list.pop()
            except IndexError:
                pass
            shared_set.discard(key)
            i += 1
            if i == 20 and round_no == mine:
                warm[k].set()


workers = [threading.Thread(target=mutate, args=(k,)) for k in range(4)]
for t in workers:
    t.start()

warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
FORKS = 30
good = 0
for n in range(FORKS):
    round_no += 1
    for e in warm:
        e.clear()
    go.set()
    for e in warm:
        e.wait()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            size = len(shared_dict)
            shared_dict["child"] = size
            shared_list.append(size)
            shared_set.add("child")
            import colorsys  # never imported by the parent
            junk = [[i, str(i)] for i in range(500)]
            gc.collect()
            ok = ("child" in shared_dict and shared_list[-1] == size and "child" in shared_set
                  and colorsys.rgb_to_hsv(0.0, 0.0, 0.0) == (0.0, 0.0, 0.0) and len(junk) == 500)
            os.write(w, b"y" if ok else b"n")
        finally:
            os._exit(0)
    go.clear()
    os.close(w)
    got = os.read(r, 1)
    os.close(r)
    _, status = os.waitpid(pid, 0)
    if got == b"y" and os.waitstatus_to_exitcode(status) == 0:
        good += 1
    else:
        print("fork", n, "child said", got, "status", status)

finished = True
round_no += 1
go.set()
for t in workers:
    t.join()
print("children that ran through:", good, "of", FORKS)
print("colorsys imported here:", "colorsys" in sys.modules)
