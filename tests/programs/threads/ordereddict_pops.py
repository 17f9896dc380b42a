# Threads that share one OrderedDict take entries out with pop(key, default)
# and popitem from either end, or add them with setdefault, all working on
# the same keys at once.  After joining: no call raised, every entry was
# taken exactly once, each thread's popitem results follow the dict's order,
# and every setdefault caller got the value that stayed in the dict.
import threading
from collections import OrderedDict

N = 3000
THREADS = 4
errors = []


def run(work):
    start = threading.Barrier(THREADS)

    def body(t):
        start.wait()
        try:
            work(t)
        except Exception as e:
            errors.append(repr(e))

    threads = [threading.Thread(target=body, args=(t,)) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    found = errors[:]
    errors.clear()
    return found


od = OrderedDict((k, -k) for k in range(N))
taken = [[] for _ in range(THREADS)]


def popper(t):
    for k in range(N):
        v = od.pop(k, None)
        if v is not None:
            taken[t].append((k, v))


failed = run(popper)
print('pop:', sorted(sum(taken, [])) == [(k, -k) for k in range(N)], len(od), failed)

od = OrderedDict((k, -k) for k in range(N))
taken = [[] for _ in range(THREADS)]
left_at_end = []


def drainer(t):
    last = t % 2 == 0
    while True:
        try:
            taken[t].append(od.popitem(last=last))
        except KeyError as e:
            # Entries are only ever removed here, so when the KeyError was
            # right the dict is still empty now.
            left_at_end.append((e.args, len(od)))
            return


failed = run(drainer)
print('popitem:', sorted(sum(taken, [])) == [(k, -k) for k in range(N)], len(od), failed)
print(set(left_at_end))
in_order = True
for t, got in enumerate(taken):
    keys = [k for k, v in got]
    in_order = in_order and keys == sorted(keys, reverse=(t % 2 == 0))
print('each thread in order:', in_order)

od = OrderedDict()
seen = [[] for _ in range(THREADS)]


def setter(t):
    for k in range(N):
        seen[t].append(od.setdefault(k, t))


failed = run(setter)
stored = [od[k] for k in range(N)]
print('setdefault:', all(s == stored for s in seen), list(od) == list(range(N)), failed)
