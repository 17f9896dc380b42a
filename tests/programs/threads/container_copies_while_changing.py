# Copies of dicts, dict views, sets, lists, deques and bytearrays that other
# threads change all the while. Each copy is taken in one hold of the
# container's lock, so none raises "changed size during iteration",
# "mutated during update" or "deque mutated during iteration", and each is a
# state the container really had: no key twice, every key with its own
# value. Comparisons and membership tests may see a stale state but never
# fail. Each form is run a fixed number of times while both writers change
# the containers it reads (and only those, so that the changes are dense).
import collections
import operator
import threading

SIZE = 200
RUNS = 60
d = {k: -k for k in range(SIZE)}
d2 = dict(d)
s = set(range(SIZE))
other = set(range(SIZE - 50, SIZE + 50))
kw = {"k%d" % k: "vk%d" % k for k in range(SIZE)}
words = set(map(str, range(SIZE)))
lst = list(range(SIZE))
dq = collections.deque(range(SIZE))
ba = bytearray(SIZE)


class Sub(dict):
    pass


class SubDeque(collections.deque):
    pass


sub = Sub(d)
sdq = SubDeque(range(SIZE))
stop = threading.Event()
running = [threading.Event(), threading.Event()]
# The group of containers the writers change now.
current = ["dict"]
# The group of containers the writers change now.
current = ["dict"]


def resized(op, *args):
    """False when a copy that is reading the bytearray right now refuses the
    change."""
    try:
        op(*args)
        return True
    except BufferError:
        return False


def churn_dict(key, k):
    d[key] = -key
    sub[key] = -key
    kw["k%d" % key] = "vk%d" % key
    d2[key] = -key
    del d[key]
    del sub[key]
    del kw["k%d" % key]
    del d2[key]


def churn_set(key, k):
    s.add(key)
    words.add(str(key))
    s.discard(key)
    words.discard(str(key))


def churn_list(key, k):
    lst.append(key)
    lst.pop()


def churn_deque(key, k):
    # Each writer pops at the end it appended to, so no original item goes.
    if k % 4 < 2:
        dq.append(key)
        dq.pop()
    else:
        dq.appendleft(key)
        dq.popleft()
    sdq.append(key)
    sdq.pop()


def churn_bytearray(key, k):
    if resized(ba.append, 1):
        while not resized(ba.pop):
            pass


churns = {"dict": churn_dict, "set": churn_set, "list": churn_list, "deque": churn_deque,
          "bytearray": churn_bytearray}


def writer(n):
    # Every change is undone before the next group is taken up.
    k = n
    while not stop.is_set():
        churns[current[0]](SIZE + k % 512, k)
        k += 2
        running[n].set()


def keys_ok(keys):
    keys = list(keys)
    return len(set(keys)) == len(keys) and min(keys) >= 0 and max(keys) < SIZE + 1024


def size_ok(keys):
    return keys_ok(keys) and SIZE <= len(keys) <= SIZE + 2


def pairs_ok(pairs):
    keys, values = zip(*pairs)
    return keys_ok(keys) and not any(map(operator.add, keys, values))


def merged_into(target, src):
    target.update(src)
    return target


def extended(src):
    out = []
    out.extend(src)
    return out


def named(**kwargs):
    return kwargs


def is_true(r):
    return r is True


def is_bool(r):
    return r is True or r is False


# Each name switches the writers to that group of containers; the forms
# after it read them.
copies = [
    "dict",
    ("list(d)", lambda: list(d), keys_ok),
    ("list(d.keys())", lambda: list(d.keys()), keys_ok),
    ("list(d.values())", lambda: list(d.values()), lambda r: len(r) >= SIZE),
    ("list(d.items())", lambda: list(d.items()), pairs_ok),
    ("tuple(d)", lambda: tuple(d), keys_ok),
    ("sorted(d)", lambda: sorted(d), keys_ok),
    ("[*d]", lambda: [*d], keys_ok),
    ("list.extend(d.items())", lambda: extended(d.items()), pairs_ok),
    ("set(d)", lambda: set(d), keys_ok),
    ("set(d.items())", lambda: set(d.items()), pairs_ok),
    ("dict(d)", lambda: dict(d), lambda r: pairs_ok(r.items())),
    ("{**d}", lambda: {**d}, lambda r: pairs_ok(r.items())),
    ("dict.update(d)", lambda: merged_into({SIZE + 1000: -SIZE - 1000}, d), lambda r: pairs_ok(r.items())),
    ("d.copy()", lambda: d.copy(), lambda r: pairs_ok(r.items())),
    ("d | d2", lambda: d | d2, lambda r: pairs_ok(r.items())),
    ("OrderedDict(d)", lambda: collections.OrderedDict(d), lambda r: pairs_ok(r.items())),
    ("dict.fromkeys(d)", lambda: dict.fromkeys(d), keys_ok),
    ("f(**kw)", lambda: named(**kw), lambda r: all(v == "v" + k for k, v in r.items())),
    ("','.join(kw)", lambda: ",".join(kw), lambda r: len(r.split(",")) >= SIZE),
    ("list(sub)", lambda: list(sub), keys_ok),
    ("dict(sub)", lambda: dict(sub), lambda r: pairs_ok(r.items())),
    ("d.keys() & s", lambda: d.keys() & s, keys_ok),
    ("d.items() & d2.items()", lambda: d.items() & d2.items(), pairs_ok),
    ("d.keys() - s", lambda: d.keys() - s, lambda r: all(k >= SIZE for k in r)),
    ("5 in d", lambda: 5 in d, is_true),
    ("d == d2", lambda: d == d2, is_bool),
    ("d.items() == d2.items()", lambda: d.items() == d2.items(), is_bool),
    ("d.items() == d.items()", lambda: d.items() == d.items(), is_true),
    ("d.keys() <= d.keys()", lambda: d.keys() <= d.keys(), is_true),
    ("other.intersection(d.values())", lambda: other.intersection(d.values()), lambda r: r == set()),
    "set",
    ("list(s)", lambda: list(s), keys_ok),
    ("tuple(s)", lambda: tuple(s), keys_ok),
    ("sorted(s)", lambda: sorted(s), keys_ok),
    ("set(s)", lambda: set(s), keys_ok),
    ("frozenset(s)", lambda: frozenset(s), keys_ok),
    ("s.copy()", lambda: s.copy(), keys_ok),
    ("s | other", lambda: s | other, keys_ok),
    ("other | s", lambda: other | s, keys_ok),
    ("s & other", lambda: s & other, keys_ok),
    ("other - s", lambda: other - s, keys_ok),
    ("s ^ other", lambda: s ^ other, keys_ok),
    ("','.join(words)", lambda: ",".join(words), lambda r: len(r.split(",")) >= SIZE),
    ("5 in s", lambda: 5 in s, is_true),
    ("s == other", lambda: s == other, is_bool),
    ("s <= s", lambda: s <= s, is_true),
    ("s.issubset(s)", lambda: s.issubset(s), is_true),
    ("s >= s", lambda: s >= s, is_true),
    "list",
    ("list(lst)", lambda: list(lst), size_ok),
    ("lst[:]", lambda: lst[:], size_ok),
    ("tuple(lst)", lambda: tuple(lst), size_ok),
    ("sorted(lst)", lambda: sorted(lst), size_ok),
    "deque",
    ("list(dq)", lambda: list(dq), size_ok),
    ("tuple(dq)", lambda: tuple(dq), size_ok),
    ("sorted(dq)", lambda: sorted(dq), size_ok),
    ("set(dq)", lambda: set(dq), size_ok),
    ("[*dq]", lambda: [*dq], size_ok),
    ("dq.copy()", lambda: dq.copy(), size_ok),
    ("deque(dq)", lambda: collections.deque(dq), size_ok),
    ("dict.fromkeys(dq)", lambda: dict.fromkeys(dq), size_ok),
    ("list(sub deque)", lambda: list(sdq), size_ok),
    "bytearray",
    ("bytearray(ba)", lambda: bytearray(ba), lambda r: SIZE <= len(r) <= SIZE + 2),
    ("bytes(ba)", lambda: bytes(ba), lambda r: SIZE <= len(r) <= SIZE + 2),
    ("list(ba)", lambda: list(ba), lambda r: SIZE <= len(r) <= SIZE + 2),
]

writers = [threading.Thread(target=writer, args=(n,)) for n in range(2)]
for t in writers:
    t.start()
for e in running:
    e.wait()
for row in copies:
    if isinstance(row, str):
        current[0] = row
        continue
    name, copy, check = row
    outcome = "ok"
    for _ in range(RUNS):
        try:
            if not check(copy()):
                outcome = "inconsistent copy"
        except Exception as e:
            outcome = "%s: %s" % (type(e).__name__, e)
        if outcome != "ok":
            break
    print(name, outcome)
stop.set()
for t in writers:
    t.join()
print("left as they were:", len(d), len(s), len(lst), len(dq), len(sdq), len(ba))
