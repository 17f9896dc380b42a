# Threads read float items straight into arithmetic (`a[i] - a[j]`,
# `a[i] * one`, `one * a[i]`) and update them in place (`a[k] += x * y`,
# `a[k] -= x`) while others replace items, keep references to them, and
# grow and shrink the list. Every value ever stored is a whole float and
# every update adds or takes a whole float, so a value read from a freed,
# moved or half-written item shows up as a fraction, a wrong type or a
# crash; a float another thread holds must never change under it.
import threading

ROUNDS = 3000
lst = [float(k) for k in range(32)]
start = threading.Barrier(6)
bad = []


def reader(seed):
    start.wait()
    errors = 0
    one = 1.0
    i = seed
    for r in range(ROUNDS):
        i = (i * 5 + 3) % 40
        j = (i + 7) % 40
        try:
            d = lst[i] - lst[j]
            m = lst[i] * one
            n = one * lst[j]
        except IndexError:
            continue
        for v in (d, m, n):
            if type(v) is not float or v != int(v):
                errors += 1
    bad.append(errors)


def updater(seed):
    start.wait()
    errors = 0
    two, one = 2.0, 1.0
    k = seed
    for r in range(ROUNDS):
        k = (k * 7 + 1) % 40
        try:
            lst[k] += two * one
            lst[k] -= one
        except IndexError:
            continue
    bad.append(errors)


def holder():
    # References taken to items must keep their values while the updaters
    # add to the slots they came from.
    start.wait()
    errors = 0
    for r in range(ROUNDS):
        k = r % 32
        try:
            v = lst[k]
        except IndexError:
            continue
        before = repr(v)
        for _ in range(3):
            if repr(v) != before:
                errors += 1
    bad.append(errors)


def resizer():
    start.wait()
    for r in range(ROUNDS):
        lst.append(float(r))
        if len(lst) > 48:
            del lst[40:]
        if r % 7 == 0:
            lst[2:6] = [float(r)] * (r % 5)
        if r % 11 == 0 and len(lst) < 20:
            lst.extend([0.0] * 20)
        if r % 13 == 0:
            try:
                lst[r % 32] = float(r)
            except IndexError:
                pass


threads = [threading.Thread(target=reader, args=(s,)) for s in range(2)]
threads += [threading.Thread(target=updater, args=(s,)) for s in range(2)]
threads += [threading.Thread(target=holder), threading.Thread(target=resizer)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(bad), sum(bad), all(type(v) is float and v == int(v) for v in lst))
