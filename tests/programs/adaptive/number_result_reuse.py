# Arithmetic results written into the object of the local they are stored
# to, and the `/`, `**` and mixed float/int forms: every answer is the
# generic one, objects that something else holds never change, errors stay
# errors.
def warm(fn, *args):
    for _ in range(8):
        fn(*args)

class F(float):
    pass

class I(int):
    pass

# The stored local's old object is held elsewhere (a list, another local):
# the result must be a new object each time.
def diffs(pairs):
    out = []
    for a, b in pairs:
        d = a - b
        out.append(d)
    return out

def doubled(n):
    x = 0.5
    kept = []
    for _ in range(n):
        y = x
        x = x * 2.0
        kept.append(y)
    return kept, x

def odd_sums(n):
    big = 1000
    seen = []
    for i in range(n):
        big = i + 1000
        if i % 2:
            seen.append(big)
    return seen

warm(diffs, [(1.5, 0.5)])
warm(doubled, 2)
warm(odd_sums, 4)
print(diffs([(1.5, 0.5), (4.0, 1.5), (2.0, 8.0)]))
print(doubled(4))
print(odd_sums(8))

# Whatever the local held before: an int, a float, a float or int of a
# subclass, a big int, None; the operands change type between rounds.
def step(seq, start):
    out = []
    t = start
    for a in seq:
        t = a + 1.0
        out.append(type(t).__name__ + ":" + repr(t))
    return out

def into(start, a, b):
    t = start
    t = a * b
    return type(t).__name__, t

def int_into(start, a, b):
    t = start
    t = a + b
    return type(t).__name__, t

warm(step, [1.0], 0)
print(step([1.0, 2.5, F(3.0), 4, 2**60, 0.5, True], 0))
warm(into, 1.0, 2.0, 3.0)
print(into(F(2.0), 2.0, 3.0), into(I(7), 2.0, 3.0), into(2**100, 2.0, 3.0), into(None, 2.0, 3.0))
print(into(1.0, 2, 3), into(1.0, "ab", 2), into(1.0, F(2.0), 3.0))
warm(int_into, 1000, 400, 500)
print(int_into(I(900), 400, 500), int_into(2**100, 400, 500), int_into(1.5, 400, 500))
print(int_into(1000, 2**62, 2**62), int_into(1000, 400, 0.5), int_into(1000, 1, 2))

# The local is an operand itself, on either side, or both.
def rev(y, x, n):
    for _ in range(n):
        x = y - x
    return x

def square(x, n):
    for _ in range(n):
        x = x * x
    return x

v = 1.5
warm(rev, 10.0, 1.0, 3)
warm(square, 1.5, 2)
print(rev(10.0, 1.0, 3), rev(10.0, 1.0, 4), square(v, 3), v)
print(rev(10, 1, 3), square(3, 3), square(2**40, 2))

# `/` and `**` of floats, and + - * / of a float with an int, after the
# sites specialised.
def div(a, b):
    return a / b

def pw(a, b):
    return a ** b

def add(a, b):
    return a + b

def sub(a, b):
    return a - b

def mul(a, b):
    return a * b

def run(fn, cases):
    out = []
    for a, b in cases:
        try:
            r = fn(a, b)
            out.append(type(r).__name__ + ":" + repr(r))
        except Exception as e:
            out.append(type(e).__name__)
    print(fn.__name__, out)

warm(div, 3.0, 2.0)
run(div, [(1.0, 4.0), (1, 4.0), (3.0, 2), (2**53 + 1, 1.0), (1.0, 0.0), (1.0, 0), (0, 0.0),
          (7, 2), (F(1.0), 2.0), (1.0, F(4.0)), (2**1100, 2.0), (-0.0, 5.0), (1e308, 1e-10)])
warm(pw, 2.0, 0.5)
run(pw, [(4.0, 0.5), (2.0, 10.0), (-8.0, 2.0), (-8.0, 1 / 3), (0.0, -1.0), (10.0, 400.0),
         (2, 0.5), (2.0, 3), (2, 3), (2, -1), (F(4.0), 0.5), (0.0, 0.0), (4.0, -0.5)])
warm(add, 1.5, 2)
run(add, [(1.5, 2), (2, 1.5), (1.5, 2.5), (1, 2), ("a", "b"), (0.5, 2**53 + 1), (1.5, True),
          (1.5, 2**1100), (-(2**53), 0.25), (1.5, I(2))])
warm(sub, 2, 0.5)
run(sub, [(2, 0.5), (0.5, 2), (3.0, 1.0), (5, 3), (2**64, 1.0), (1.0, 2**1100)])
warm(mul, 0.5, 3)
run(mul, [(0.5, 3), (3, 0.5), (0.5, 0.5), ([1], 2), (1e308, 10), (2**53 + 1, 1.0)])

# A mixed form whose int operand is a temporary that nothing else holds: the
# result goes into a float object, never into the int.
def mix_left(x, n):
    return (n * 1000) + x * 1.0

def mix_right(x, n):
    return x * 1.0 - n * 1000

warm(mix_left, 0.5, 3)
warm(mix_right, 0.5, 3)
for n in (3, 4, 1 << 40):
    a, b = mix_left(0.5, n), mix_right(0.5, n)
    print(type(a).__name__, a, type(b).__name__, b)

# Values that change type mid-loop at a float site and at an int site.
def accumulate(values):
    s = 0.0
    for v in values:
        s = s + v
    return s

def count_up(values):
    n = 1000
    for v in values:
        n = n + v
    return n

warm(accumulate, [0.5, 0.25])
warm(count_up, [1, 2])
print(accumulate([0.5, 0.25, 2, F(1.0), 0.125]), accumulate([0.5, 1j]), count_up([1, 2, 0.5, 1]))
try:
    accumulate([0.5, "x"])
except TypeError as e:
    print("TypeError")

# A range loop's variable takes each new value in its own int when nothing
# else holds the old one; a list, another name or a comprehension that kept
# a value keeps it, small values stay the shared ones, and a variable that
# held something else before the loop just gets ints.
def range_kept(lo, hi):
    kept = []
    last = None
    for j in range(lo, hi):
        if j % 3 == 0:
            kept.append(j)
        last = j if j % 4 == 0 else last
    return kept, last, j

def range_after(n):
    for j in range(5000, 5000 + n):
        pass
    first = j
    for j in range(7000, 7000 + n):
        pass
    return first, j

def range_sums():
    total = 0
    for j in range(250, 270):
        total += j
    down = 0
    for k in range(270, 240, -3):
        down += k
    for s in range(258, 250, -1):
        pass
    return total, j, down, k, s, s is int("251")

def retyped():
    j = 1.5
    for j in range(1000, 1002):
        pass
    return type(j).__name__, j

def gen(lo):
    for j in range(lo, lo + 3):
        yield j

warm(range_kept, 1000, 1010)
warm(range_after, 2)
warm(range_sums)
warm(retyped)
print(range_kept(1000, 1013))
print(range_after(3))
print(range_sums())
print(retyped())
print(list(gen(1000)), [j for j in range(1000, 1004)], {j: j * 2 for j in range(500, 503)})
