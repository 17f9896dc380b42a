# Threads read module globals and builtins in tight loops (through the
# cached global-read forms) while other threads rebind, delete and re-add
# those globals, add enough new globals to grow the module dict many times,
# and replace a builtin; short-lived threads start and exit all the while.
# Every value read must be one that was stored, nothing may crash, and every
# replaced value must be freed once it is gone from the namespace (a count
# taken but never given back would keep one alive).
import builtins
import gc
import threading
import weakref

class Box:
    __slots__ = ("tag", "n", "__weakref__")
    def __init__(self, n):
        self.tag = "box"
        self.n = n

freed = 0
freed_lock = threading.Lock()
def note_freed():
    global freed
    with freed_lock:
        freed += 1

made = 0
def make_box(n):
    global made
    b = Box(n)
    made += 1
    weakref.finalize(b, note_freed)
    return b

VALUE = make_box(0)
STEADY = ("steady", 7)
real_len = builtins.len
def other_len(x):
    return real_len(x)

def read_value():
    return VALUE
def read_steady():
    return STEADY
def read_len(s):
    return len(s)

READERS = 4
ROUNDS = 20000
stop = threading.Event()
bad = []
results_lock = threading.Lock()

def reader():
    wrong = []
    for i in range(ROUNDS):
        try:
            v = read_value()
        except NameError:
            pass  # between the del and the rebinding
        else:
            if type(v) is not Box or v.tag != "box":
                wrong.append(repr(v))
        if read_steady() != ("steady", 7):
            wrong.append("steady")
        if read_len("abc") != 3:
            wrong.append("len")
    with results_lock:
        bad.extend(wrong)

def rebinder():
    global VALUE
    n = 1
    while not stop.is_set():
        VALUE = make_box(n)
        if n % 5 == 0:
            del VALUE
            VALUE = make_box(-n)
        n += 1

def grower():
    g = globals()
    n = 0
    while not stop.is_set():
        # New names grow the dict (entries move to a new table); removing
        # them again leaves the reader's names in place.
        for k in range(200):
            g["extra_%d_%d" % (n, k)] = k
        for k in range(200):
            del g["extra_%d_%d" % (n, k)]
        n += 1

def builtin_swapper():
    while not stop.is_set():
        builtins.len = other_len
        builtins.len = real_len

def short_lived():
    # Each takes a mark on its first read and gives it back at exit, while
    # writers walk the marks.
    for i in range(20):
        try:
            v = read_value()
        except NameError:
            v = Box(0)  # between the del and the rebinding
        if type(v) is not Box:
            with results_lock:
                bad.append("short")
        read_len("ab")

def spawner():
    while not stop.is_set():
        ts = [threading.Thread(target=short_lived) for _ in range(4)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

writers = [threading.Thread(target=f) for f in (rebinder, grower, builtin_swapper, spawner)]
readers = [threading.Thread(target=reader) for _ in range(READERS)]
for t in writers + readers:
    t.start()
for t in readers:
    t.join()
stop.set()
for t in writers:
    t.join()

print("wrong values:", bad[:5])
print("len restored:", builtins.len is real_len)
print("steady:", read_steady())

# Only the value bound now is alive.
gc.collect()
print("boxes alive:", made - freed)
print("current:", type(read_value()).__name__)
