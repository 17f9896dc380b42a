# List items of floats consumed at once by arithmetic (`a[i] - b[j]`,
# `a[i] * x`, `y * a[i]`) and updated with `a[k] op= x * y` or `a[k] op= x`:
# a warmed-up site reads or writes the value under the list's lock. The
# answers, the identity of floats other names hold, the errors and the
# operators of other types must be those of the plain steps.
import sys


def diff(a, b, i, j):
    d = a[i] - b[j]
    return d


def scaled(a, i, x):
    s = a[i] * x
    return s


def left(y, a, i):
    return y * a[i] / 2.0


def update(a, k, x, y):
    a[k] -= x * y
    a[k] += x


def update_from(a, k, x, b, j):
    a[k] += x * b[j]


class Half(float):
    def __sub__(self, other):
        return "Half.__sub__"

    def __rmul__(self, other):
        return "Half.__rmul__"


a = [1.5, 2.5, 3.5]
b = [0.25, 0.5, 0.75]
for r in range(30):
    assert diff(a, b, r % 3, (r + 1) % 3) == a[r % 3] - b[(r + 1) % 3]
    assert scaled(a, r % 3, 2.0) == a[r % 3] * 2.0
    assert left(3.0, b, r % 3) == 3.0 * b[r % 3] / 2.0
print(diff(a, b, 0, 2), scaled(a, 1, 4.0), left(8.0, a, 2))

# Items shared with other names or other slots keep their value: only the
# updated slot changes.
shared = [0.5] * 3
kept = shared[1]
for r in range(12):
    update(shared, r % 2, 2.0, 0.25)
print(shared, kept, shared[2] is kept)
held = shared[0]
update(shared, 0, 1.0, 1.0)
print(held, shared[0], held is shared[0])

vals = [1.0, 2.0, 4.0]
for r in range(20):
    update_from(vals, r % 3, 0.5, [2.0, 4.0], r % 2)
print(vals)
update_from(vals, 1, 2.0, vals, 1)  # the update reads its own list
print(vals)

# Errors at warmed sites: the plain steps' exceptions, the list untouched.
cases = [
    (lambda: diff(a, [0.0, 1], 0, 1), "int item"),
    (lambda: diff(a, [0.0], 0, 5), "past the end"),
    (lambda: scaled(a, 0, 3), "int operand"),
    (lambda: diff([Half(1.0)], b, 0, 0), "float subclass item"),
    (lambda: left(2.0, [Half(4.0)], 0), "reflected operator of a subclass"),
    (lambda: left(2.0, ["x"], 0), "str item"),
    (lambda: update(vals, 7, 1.0, 1.0), "update past the end"),
    (lambda: update([1, 2], 0, 1.0, 1.0), "int item updated"),
    (lambda: update([Half(1.0)], 0, 1.0, 1.0), "subclass item updated"),
]
for fn, what in cases:
    try:
        print(what, fn())
    except (IndexError, TypeError) as e:
        print(what, type(e).__name__, e)

zero = [0.0, 1.0]


def divide(a, b):
    a[0] /= b[0] * b[1]


for what, fn in [("fused division", lambda: left(1.0, zero, 0) / zero[0]),
                 ("update division", lambda: divide([1.0], zero))]:
    try:
        fn()
    except ZeroDivisionError as e:
        print(what, "ZeroDivisionError", e)

# Infinities and NaN follow float arithmetic.
inf = [float("inf"), float("nan")]
print(diff(inf, inf, 0, 0), scaled(inf, 1, 0.0) != scaled(inf, 1, 0.0), left(-1.0, inf, 0))

# A tracer sees every line of the fused statements.
seen = []


def tracer(frame, event, arg):
    if frame.f_code in (update.__code__, diff.__code__):
        seen.append((frame.f_code.co_name, event, frame.f_lineno - frame.f_code.co_firstlineno))
    return tracer


t = [1.0, 2.0]
sys.settrace(tracer)
update(t, 1, 2.0, 3.0)
d = diff(t, t, 0, 1)
sys.settrace(None)
print(t, d, seen)
