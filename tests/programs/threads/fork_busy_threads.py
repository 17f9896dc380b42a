# Forks again and again while four threads are busy with one activity: a
# shared dict, list or set changed by all of them, prints to sys.stdout,
# imports of fresh modules, logging through one handler, or a SimpleQueue
# passed items back and forth. At a
# fork any of them may hold (or wait for) the lock of what it works on, or
# one of the runtime's own. The child has only the forking thread: it uses
# every one of those things (len and changes, print, an import, gc.collect,
# logging, the queue) and reports through a pipe that it also makes its
# stdout. A lock left taken in a child hangs it, and the test with it: the
# test runner's time limit reports that. (Starting a thread in the child is
# posix/fork_threaded.py: the thread sanitizer refuses it.)
import gc, io, logging, os, queue, sys, tempfile, threading, warnings

EMULATED = bool(os.environ.get("DZ_EMULATOR"))
ROUNDS = 1 if EMULATED else 2  # forks per activity

shared_dict = {}
shared_list = []
shared_set = set()
shared_queue = queue.SimpleQueue()
log_text = io.StringIO()
log = logging.getLogger("busy")
log.addHandler(logging.StreamHandler(log_text))
log.setLevel(logging.INFO)
log.propagate = False

folder = tempfile.mkdtemp()
for k in range(4):
    with open(os.path.join(folder, f"busy_mod{k}.py"), "w") as f:
        f.write(f"value = {k}\n")
with open(os.path.join(folder, "child_only.py"), "w") as f:
    f.write("value = 'child'\n")
sys.path.insert(0, folder)
sys.dont_write_bytecode = True


def on_dict(k, i):
    key = (k, i % 50)  # tuple keys: the dict compares outside its lock
    shared_dict[key] = i
    shared_dict.pop(key, None)
    len(shared_dict)


def on_list(k, i):
    shared_list.append(i)
    shared_list.insert(0, i)
    try:
        shared_list.pop()
        shared_list.pop(0)
    except IndexError:
        pass
    if i % 16 == 0:
        shared_list.copy()


def on_set(k, i):
    shared_set.add((k, i % 50))
    shared_set.discard((k, (i + 25) % 50))
    if i % 16 == 0:
        shared_set.copy()


def on_print(k, i):
    print("thread", k, "line", i, "x" * (i % 200))
    if i % 8 == 0:
        sys.stdout.flush()


def on_import(k, i):
    name = f"busy_mod{k}"
    __import__(name)
    sys.modules.pop(name, None)


def on_logging(k, i):
    log.info("thread %d record %d", k, i)
    if i % 32 == 0:
        log_text.seek(0)
        log_text.truncate()


def on_queue(k, i):
    shared_queue.put(i)
    try:
        shared_queue.get(timeout=1.0)
    except queue.Empty:
        pass


ACTIVITIES = [("dict", on_dict), ("list", on_list), ("set", on_set), ("print", on_print),
              ("import", on_import), ("logging", on_logging), ("queue", on_queue)]

activity = None
round_no = 0  # bumped after each change of activity
go = threading.Event()
warm = [threading.Event() for _ in range(4)]


def worker(k):
    # A worker may still be inside a slow step (a queue get that waits)
    # while the main thread clears and sets go again for the next round, so
    # go alone cannot tell it that the round is over: the round number does.
    while True:
        go.wait()
        mine = round_no
        act = activity
        if act is None:
            return
        i = 0
        while go.is_set() and round_no == mine:
            act(k, i)
            i += 1
            if i == 10 and round_no == mine:
                warm[k].set()


def child(w):
    # Everything here must run: a lock the vanished threads held would stop it.
    os.dup2(w, 1)
    shared_dict["child"] = len(shared_dict)
    shared_list.append(len(shared_list))
    shared_set.add("child")
    assert "child" in shared_dict and "child" in shared_set and shared_list[-1] == len(shared_list) - 1
    import child_only  # never imported by the parent
    junk = [[n, str(n)] for n in range(300)]
    gc.collect()
    # A parent thread may have forked between its seek(0) and truncate():
    # the stream's position is then not at its end.
    log_text.seek(0, io.SEEK_END)
    log.info("child record")
    assert log_text.getvalue().endswith("child record\n")
    shared_queue.put("child item")
    while shared_queue.get(timeout=5.0) != "child item":
        pass
    assert len(junk) == 300 and child_only.value == "child"
    # What the parent's threads left in the stream's buffer comes out first.
    print("\nchild ran through", flush=True)


def wait_for_child(pid, r):
    # The answer, read until the child's end closes the pipe.
    got = b""
    while True:
        part = os.read(r, 65536)
        if not part:
            break
        got += part
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0 or not got.endswith(b"\nchild ran through\n"):
        return f"exit {code}, said {got[-60:]!r}"
    return None


workers = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
for t in workers:
    t.start()

# The threads' prints go nowhere; the results come after fd 1 is back.
sys.stdout.flush()
saved_stdout = os.dup(1)
devnull = os.open(os.devnull, os.O_WRONLY)
os.dup2(devnull, 1)
warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
failures = {name: [] for name, _ in ACTIVITIES}
for n in range(ROUNDS * len(ACTIVITIES)):
    name, activity = ACTIVITIES[n % len(ACTIVITIES)]
    round_no += 1
    for e in warm:
        e.clear()
    go.set()
    for e in warm:
        e.wait()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.close(r)
            child(w)
            code = 0
        finally:
            os._exit(code)
    go.clear()
    os.close(w)
    problem = wait_for_child(pid, r)
    os.close(r)
    if problem:
        failures[name].append(problem)

activity = None
round_no += 1
go.set()
for t in workers:
    t.join()
sys.stdout.flush()
os.dup2(saved_stdout, 1)
os.close(saved_stdout)
os.close(devnull)
for name, _ in ACTIVITIES:
    print(f"{name}: every child ran through" if not failures[name] else f"{name}: {failures[name]}")
