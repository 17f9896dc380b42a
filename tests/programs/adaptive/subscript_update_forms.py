# `a[k] op= v` reads the item with two copies of `a` and `k` and a list
# subscript; a warmed-up site on an exact list reads it without the
# copies. The item, the list's and the index's counts, the errors and the
# lines a tracer sees must be those of the plain steps, whatever reaches
# the site later.
import sys


def bump(a, k, v):
    a[k] += v


def scale(a, k, v):
    a[k] *= v
    a[k] -= 1


class Token:
    pass


class Counting(list):
    def __getitem__(self, k):
        print("getitem", k)
        return list.__getitem__(self, k)


nums = [0] * 4
floats = [1.0] * 4
for r in range(40):
    bump(nums, r % 4, r)
    scale(floats, r % 4, 2.0)
print(nums, floats)

# Counts: the list, its items and the index object are left as they were.
t = Token()
cells = [[t], [t]]
base_list = sys.getrefcount(cells)
base_t = sys.getrefcount(t)
big = 1 << 40
base_big = sys.getrefcount(big)
for r in range(20):
    bump(cells, r % 2, [])
print(sys.getrefcount(cells) - base_list, sys.getrefcount(t) - base_t, len(cells[0]), len(cells[1]))
for r in range(3):
    try:
        bump(cells, big, [])
    except IndexError:
        print("IndexError")
print(sys.getrefcount(big) - base_big)

# Other targets and indexes at the warmed site: the general steps.
cases = [
    ([1, 2, 3], -1, 10),                  # negative index
    ([1, 2, 3], True, 10),                # bool index (an int subclass)
    (Counting([1, 2, 3]), 1, 10),         # subclass with its own __getitem__
    ({"k": 1}, "k", 10),                  # dict
    ([1, 2, 3], 3, 10),                   # past the end
    ((1, 2, 3), 0, 10),                   # tuple: no item assignment
    ([[1], [2]], 0, [9]),                 # in-place concat of the item
]
for target, k, v in cases:
    try:
        bump(target, k, v)
        print(type(target).__name__, target)
    except (IndexError, TypeError) as e:
        print(type(e).__name__, e, "line", e.__traceback__.tb_next.tb_lineno)

# A tracer sees every line of the update, and the update still happens.
seen = []


def tracer(frame, event, arg):
    if frame.f_code is scale.__code__:
        seen.append((event, frame.f_lineno - scale.__code__.co_firstlineno))
    return tracer


vals = [3.0, 4.0]
sys.settrace(tracer)
scale(vals, 1, 0.5)
sys.settrace(None)
print(vals, seen)
