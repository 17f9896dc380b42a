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
