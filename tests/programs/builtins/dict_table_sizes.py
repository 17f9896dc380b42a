# Dicts and sets through the sizes where their tables change shape (a few
# entries, past 85 and past 21845 keys): lookups, order, deletion and
# re-insertion, copies, pops, moves and clearing at each size.
from collections import OrderedDict

for n in (5, 6, 85, 86, 200, 21845, 21846, 40000):
    d = {}
    for i in range(n):
        d[i * 7] = i
    ok = all(d[i * 7] == i for i in range(n)) and (n * 7 + 1) not in d
    # Remove every third key, then store them again: they move to the end.
    for i in range(0, n, 3):
        del d[i * 7]
    gone = sum(1 for i in range(0, n, 3) if i * 7 in d)
    for i in range(0, n, 3):
        d[i * 7] = -i
    keys = list(d)
    order = keys == [i * 7 for i in range(n) if i % 3] + [i * 7 for i in range(0, n, 3)]
    c = d.copy()
    c[-1] = "new"
    same = all(c[k] == v for k, v in d.items()) and len(c) == n + 1 and -1 not in d
    last = d.popitem()
    print(n, ok, gone, order, same, last == ((n - 1) // 3 * 21, -((n - 1) // 3 * 3)), len(d))

# String keys, emptied and filled again.
d = {f"k{i}": i for i in range(300)}
while d:
    d.popitem()
d.update((f"x{i}", i) for i in range(100))
print(len(d), d["x0"], d["x99"], list(d)[:2])
d.clear()
d["a"] = 1
print(d)

# Sets of the same sizes.
for n in (6, 86, 21846):
    s = set(range(0, 3 * n, 3))
    s -= set(range(0, 3 * n, 6))
    print(n, len(s), all((i in s) == (i % 6 == 3) for i in range(0, 3 * n, 3)))

# Moves to either end, many times over.
od = OrderedDict((i, i) for i in range(100))
misplaced = 0
for r in range(500):
    od.move_to_end(r % 100)
    misplaced += next(reversed(od)) != r % 100
    if r % 7 == 0:
        od.move_to_end((r * 3) % 100, last=False)
        misplaced += next(iter(od)) != (r * 3) % 100
for k in range(100):
    od.move_to_end(k)
print(misplaced, len(od), sum(od.values()), list(od) == list(range(100)))
