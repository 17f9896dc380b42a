# Specialised instructions whose guards keep failing: globals rebound,
# deleted, shadowed by and unshadowed from builtins, new keys added, many
# times around hot loops, on one thread and on several at once. The values
# must follow the globals as they are at each read; an instruction whose
# cached shape went stale takes a fresh form after enough misses
# (_co_code_adaptive shows the form).
import threading

LOAD_GLOBAL, LOAD_GLOBAL_BUILTIN, LOAD_GLOBAL_MODULE = 92, 192, 193
BINARY_OP, BINARY_OP_ADD_FLOAT, BINARY_OP_ADD_INT = 44, 129, 130
COMPARE_OP, COMPARE_OP_FLOAT, COMPARE_OP_INT = 56, 166, 167
HOT = 300  # well past the misses a stale form counts before it re-specialises


def forms(fn, base):
    code = fn.__code__
    raw, adaptive = code.co_code, code._co_code_adaptive
    return [adaptive[i] for i in range(0, raw.__len__(), 2) if raw[i] == base]


# ---- one thread: the forms follow the globals -------------------------------

value = 0


def read_value():
    return value


def use_len(s):
    return len(s)


for _ in range(HOT):
    read_value()
    use_len("ab")
print("warm:", forms(read_value, LOAD_GLOBAL), forms(use_len, LOAD_GLOBAL))

late_key = 1  # a new key: the globals' keys version moves
for _ in range(HOT):
    read_value()
print("after a new key:", read_value(), forms(read_value, LOAD_GLOBAL))


def len(s):  # shadows the builtin
    return "module len"


seen = {use_len("abc") for _ in range(HOT)}
print("shadowed:", seen, forms(use_len, LOAD_GLOBAL))
del len
seen = {use_len("abcd") for _ in range(HOT)}
print("unshadowed:", seen, forms(use_len, LOAD_GLOBAL))

del value
errors = 0
for _ in range(HOT):
    try:
        read_value()
    except NameError:
        errors += 1
print("deleted:", errors, "NameErrors")
value = "back"
print("rebound:", {read_value() for _ in range(HOT)}, forms(read_value, LOAD_GLOBAL))


def add(a, b):
    return a + b


def less(a, b):
    return a < b


for _ in range(HOT):
    add(1, 2)
    less(1, 2)
print("ints:", forms(add, BINARY_OP), forms(less, COMPARE_OP))
total = 0.0
flags = 0
for k in range(HOT):
    total = add(total, 0.5)
    flags += less(k * 0.5, 10.0)
print("floats:", total, flags, forms(add, BINARY_OP), forms(less, COMPARE_OP))
print("strs:", add("a", "b"), less("a", "b"), add(2**70, 1), less(2**70, 1))

# Many rounds of change, each followed by a hot loop that checks every read.
SHADOW = object()


def read_abs():
    return abs(-3)


bad = 0
for r in range(60):
    value = r
    if r % 3 == 0:
        globals()["temp%d" % r] = r  # new key
    if r % 3 == 1:
        globals().pop("temp%d" % (r - 1))  # key gone
    if r % 4 == 1:
        abs = lambda x: SHADOW
    elif r % 4 == 3:
        del abs
    want_abs = SHADOW if r % 4 in (1, 2) else 3
    for _ in range(40):
        if read_value() != r or read_abs() is not want_abs:
            bad += 1
print("rounds: wrong reads", bad)

# ---- several threads: phases fixed by a barrier -----------------------------

NTHREADS = 4
PHASES = 12
barrier = threading.Barrier(NTHREADS + 1)
phase_value = None
results = [0] * NTHREADS


def expected(p):
    # What read_value() and read_abs() give in phase p.
    v = "NameError" if p % 4 == 2 else p
    a = SHADOW if p % 3 == 1 else 3
    return v, a


def reader(slot):
    wrong = 0
    for p in range(PHASES):
        barrier.wait()  # the main thread has set phase p
        want_v, want_a = expected(p)
        for _ in range(150):
            try:
                v = read_value()
            except NameError:
                v = "NameError"
            if v != want_v or read_abs() is not want_a:
                wrong += 1
        barrier.wait()  # phase p done
    results[slot] = wrong


workers = [threading.Thread(target=reader, args=(i,)) for i in range(NTHREADS)]
for w in workers:
    w.start()
for p in range(PHASES):
    globals()["phase_key%d" % p] = p  # a new key every phase
    if p % 4 == 2:
        del value
    else:
        value = p
    if p % 3 == 1:
        abs = lambda x: SHADOW
    elif "abs" in globals():
        del abs
    barrier.wait()
    barrier.wait()
for w in workers:
    w.join()
print("phased threads: wrong reads", results)

# ---- several threads while another keeps changing the globals ---------------

stop = threading.Event()
started = threading.Barrier(NTHREADS + 1)
shared = 0
allowed = {0, 1, 2}
loose = [None] * NTHREADS


def read_shared():
    return shared


def loose_reader(slot):
    odd = 0
    reads = 0
    started.wait()
    while not stop.is_set() or reads < 2000:
        if read_shared() not in allowed:
            odd += 1
        reads += 1
    loose[slot] = odd


def changer():
    global shared
    started.wait()
    for k in range(3000):
        shared = k % 3
        g = globals()
        g["churn%d" % (k % 7)] = k  # new keys, then
        g.pop("churn%d" % ((k + 3) % 7), None)  # keys gone
    stop.set()


ts = [threading.Thread(target=loose_reader, args=(i,)) for i in range(NTHREADS)]
ts.append(threading.Thread(target=changer))
for t in ts:
    t.start()
for t in ts:
    t.join()
print("changing threads: odd reads", loose)
