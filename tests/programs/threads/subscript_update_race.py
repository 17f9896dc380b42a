# Threads update items in place (`lst[k] += v`, which reads the item without
# copying the list and index entries) while others append, pop, assign
# slices and replace items of the same list. Every value ever stored is a
# whole float, and every update adds a whole float, so a read of a freed or
# half-moved item shows up as a wrong type, a fraction or a crash.
import threading

ROUNDS = 3000
UPDATERS = 4
lst = [float(k) for k in range(32)]
start = threading.Barrier(UPDATERS + 2)
bad = []


def updater(seed):
    start.wait()
    errors = 0
    k = seed
    for r in range(ROUNDS):
        k = (k * 5 + 1) % 40
        try:
            lst[k] += 2.0
            lst[k] -= 1.0
            v = lst[k]
        except IndexError:
            continue
        if type(v) is not float or v != int(v):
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


def replacer():
    start.wait()
    for r in range(ROUNDS):
        try:
            lst[r % 32] = float(r)
        except IndexError:
            pass


threads = [threading.Thread(target=updater, args=(s,)) for s in range(UPDATERS)]
threads += [threading.Thread(target=resizer), threading.Thread(target=replacer)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sum(bad), all(type(v) is float and v == int(v) for v in lst))
