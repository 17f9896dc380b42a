# Copies of dicts, dict views and sets that other threads change all the
# while. Each copy is taken in one hold of the container's lock, so none
# raises "changed size during iteration" or "mutated during update", and
# each is a state the container really had: no key twice, every key with its
# own value. Each copy is repeated until ten of its runs have overlapped
# changes by the writers.
import collections
import operator
import threading

SIZE = 400
d = {k: -k for k in range(SIZE)}
s = set(range(SIZE))
kw = {"k%d" % k: "vk%d" % k for k in range(SIZE)}


class Sub(dict):
    pass


sub = Sub(d)
stop = threading.Event()
started = threading.Barrier(3)
progress = [0, 0]


def writer(n):
    started.wait()
    k = n
    while not stop.is_set():
        key = SIZE + k % 512
        d[key] = -key
        s.add(key)
        sub[key] = -key
        kw["k%d" % key] = "vk%d" % key
        del d[key]
        s.discard(key)
        del sub[key]
        del kw["k%d" % key]
        k += 2
        progress[n] += 1


def keys_ok(keys):
    keys = list(keys)
    return len(set(keys)) == len(keys) and min(keys) >= 0 and max(keys) < SIZE + 1024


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


copies = [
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
    ("OrderedDict(d)", lambda: collections.OrderedDict(d), lambda r: pairs_ok(r.items())),
    ("f(**kw)", lambda: named(**kw), lambda r: all(v == "v" + k for k, v in r.items())),
    ("list(sub)", lambda: list(sub), keys_ok),
    ("dict(sub)", lambda: dict(sub), lambda r: pairs_ok(r.items())),
    ("list(s)", lambda: list(s), keys_ok),
    ("tuple(s)", lambda: tuple(s), keys_ok),
    ("sorted(s)", lambda: sorted(s), keys_ok),
    ("set(s)", lambda: set(s), keys_ok),
    ("frozenset(s)", lambda: frozenset(s), keys_ok),
]

writers = [threading.Thread(target=writer, args=(n,)) for n in range(2)]
for t in writers:
    t.start()
started.wait()
for name, copy, check in copies:
    outcome = "ok"
    overlaps = runs = 0
    while overlaps < 10 and runs < 20000:
        runs += 1
        before = progress[0] + progress[1]
        try:
            if not check(copy()):
                outcome = "inconsistent copy"
        except (RuntimeError, TypeError) as e:
            outcome = "%s: %s" % (type(e).__name__, e)
        if outcome != "ok":
            break
        if progress[0] + progress[1] != before:
            overlaps += 1
    print(name, outcome)
stop.set()
for t in writers:
    t.join()
