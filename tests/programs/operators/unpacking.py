# Unpacking into targets, starred targets, and the unpacking errors.
a, b = 1, 2
a, b = b, a
print(a, b)
x, (y, z) = 1, [2, 3]
print(x, y, z)
first, *rest = "abc"
*init, last = range(4)
p, *mid, q = (1, 2)
print(first, rest, init, last, p, mid, q)
h, *tail = iter([5, 6, 7])
print(h, tail)
k1, k2 = {"one": 1, "two": 2}
print(k1, k2)
for i, (c, *r) in enumerate(["ab", "c"]):
    print(i, c, r)
[e1, [e2, *e3]] = (0, "xyz")
print(e1, e2, e3)


def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


def f1():
    a, b = [1, 2, 3]


def f2():
    a, b, c = [1]


def f3():
    a, *b, c = [1]


def f4():
    a, b = 5


def f5():
    a, *b = None


def f6():
    a, b = iter(range(10 ** 9))


def f7():
    a, b = "x"


def f8():
    a, b = {1: 1, 2: 2, 3: 3}


def f9():
    a, b, *c, d = (1, 2)


show(f1)
show(f2)
show(f3)
show(f4)
show(f5)
show(f6)
show(f7)
show(f8)
show(f9)


# The too-many message names the length when the value is an exact tuple or
# list (or a dict); other iterables only name the count. Each target form
# runs three times so the specialised unpacking forms meet the same values.
def two(v):
    a, b = v


def three_in_loop(v):
    for a, b, c in [v]:
        pass


def starred(v):
    a, b, *c = v


class Seq(list):
    pass


for _ in range(3):
    two((1, 2))
    three_in_loop((1, 2, 3))
    starred([1, 2, 3])
for fn, value in [(two, (1, 2, 3)), (two, [1, 2, 3, 4]), (two, Seq([1, 2, 3])), (two, {1, 2, 3}),
                  (two, "abc"), (two, lambda: iter((1, 2, 3))), (two, lambda: (x for x in "abc")), (two, ()),
                  (three_in_loop, (1, 2, 3, 4)), (three_in_loop, [1]), (starred, [1]), (starred, ())]:
    for _ in range(3):
        v = value() if callable(value) else value
        try:
            fn(v)
        except ValueError as e:
            last = e
    print(fn.__name__, type(v).__name__, last)
