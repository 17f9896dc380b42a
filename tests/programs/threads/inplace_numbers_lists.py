# Threads read and write items of one list through subscripts while others
# append, pop, clear and assign slices, and each reader does in-place style
# arithmetic (`x += y`) on the numbers it read. Every number put in the list
# is a whole float or a multiple of 1000; arithmetic on a local must never
# change an object that the list (or another thread) still holds.
import threading

ROUNDS = 1500
READERS = 4
bad = []
bad_lock = threading.Lock()
items = [float(k) for k in range(64)] + [1000 * k for k in range(1, 65)]
start = threading.Barrier(READERS + 3)


def whole(v):
    if isinstance(v, float):
        return v == int(v)
    return v % 1000 == 0


def reader(seed):
    start.wait()
    errors = 0
    k = seed
    for r in range(ROUNDS):
        k = (k * 7 + 3) % 128
        try:
            v = items[k]
        except IndexError:
            continue
        x = v
        x += 1
        x += 1
        x = x - 2
        if x != v or not whole(v):
            errors += 1
        y = v
        y = y * 3
        y = y - v - v
        if y != v or not whole(v) or not whole(y):
            errors += 1
        if type(v) is int:
            # The first shift makes a new int (v and the list hold the
            # object); the rest write into it, which only z holds.
            z = v
            z <<= 3
            z = z >> 3
            z = z // 1
            z %= 1 << 40
            z = z ^ 0
            if z != v or not whole(v):
                errors += 1
        try:
            items[k % 16] = v
        except IndexError:
            pass
    with bad_lock:
        bad.append(errors)


def appender():
    start.wait()
    for r in range(ROUNDS):
        items.append(float(r))
        items.append(1000 * r)


def popper():
    start.wait()
    for r in range(ROUNDS):
        try:
            items.pop()
        except IndexError:
            pass
        if r % 100 == 0:
            items.clear()


def slicer():
    start.wait()
    for r in range(ROUNDS):
        items[2:6] = [float(r), 1000 * r, float(r + 1)]
        if r % 50 == 0:
            items[:] = [float(k) for k in range(40)] + [1000 * k for k in range(40)]


threads = [threading.Thread(target=reader, args=(s,)) for s in range(READERS)]
threads += [threading.Thread(target=f) for f in (appender, popper, slicer)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(bad), sum(bad))
print(all(whole(v) for v in items))
