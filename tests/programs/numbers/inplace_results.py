# Arithmetic on exact ints and floats may reuse an operand's object for the
# result when nothing else can see it; whatever the path, every name, item and
# closure keeps the value it was given, and results are the documented ones.
import math


def counted(n):
    # `x op= y` / `x = x op y` on locals, run often enough to specialise.
    i = 0
    total = 0
    f = 0.5
    g = 1.0
    while i < n:
        total += i * 3 % 11
        total = total - 1
        f += 0.25
        g = g * 2.0
        i += 1
    return i, total, f, g == 2.0 ** 400


print(counted(400))


def shared_holders():
    x = 1000
    y = 1.5
    keep_x = x          # another local
    box = [x, y]        # a list
    out = []
    for _ in range(50):
        x += 7
        y = y + 0.5
        out.append(x)   # the list holds each result
    return keep_x, box, out[:3], out[-1], x, y


print(shared_holders())


def closure_keeps():
    x = 500
    def get():
        return x
    for _ in range(50):
        x += 1
    return get(), x


print(closure_keeps())


def aliased(n):
    x = 300
    y = 0.75
    for _ in range(n):
        x = x + x
        y += y
    return x, y


# 300 doubled 70 times leaves machine words behind.
print(aliased(3))
print(aliased(70) == (300 * 2 ** 70, 0.75 * 2.0 ** 70))


def overflow():
    x = 2 ** 62
    out = []
    for _ in range(4):
        x += 2 ** 62
        out.append(x)
    m = -(2 ** 63) + 1
    for _ in range(3):
        m -= 1
    p = 3 ** 39
    for _ in range(2):
        p = p * 3
    return out, m, p == 3 ** 41


print(overflow())


def small_results():
    # Results that fall back into -5..256 are the same values as ever.
    x = 1000
    out = []
    for _ in range(30):
        x -= 50
        out.append(x)
    return out[-12:]


print(small_results())


def specials():
    z = 0.0
    n = -1.0
    big = 1e308
    nan = 0.0
    for _ in range(20):
        z = z * -1.0
        n = n * 0.0
        big += big
        nan = nan + math.inf
        nan = nan - math.inf
    return z, math.copysign(1.0, z), n, math.copysign(1.0, n), big, math.isnan(nan)


print(specials())


def zero_division():
    results = []
    for case in range(3):
        x = 12345
        y = 2.5
        try:
            if case == 0:
                x //= 0
            elif case == 1:
                x %= 0
            else:
                y /= 0.0
        except ZeroDivisionError as e:
            results.append((type(e).__name__, x, y))
    return results


for _ in range(10):
    r = zero_division()
print(r)


class MyFloat(float):
    pass


class MyInt(int):
    pass


def subclasses():
    a = MyFloat(1.5)
    b = MyInt(1000)
    first_a, first_b = a, b
    for _ in range(40):
        a += 1.0
        b += 1
        a = a - 0.5
        b = b * 1
    return (type(a).__name__, a, type(b).__name__, b,
            type(first_a).__name__, first_a, type(first_b).__name__, first_b)


print(subclasses())


def generator_values():
    v = 0.5
    n = 1000
    while True:
        v += 1.0
        n += 3
        yield v, n


g = generator_values()
vals = [next(g) for _ in range(60)]
print(vals[0], vals[1], vals[59])
print(len({id(v) for v, _ in vals}) == 60, len({id(n) for _, n in vals}) == 60)


def bump(a, b):
    a += b
    a = a * 2
    return a


for k in range(50):
    bump(k + 1000, 1)
    bump(k + 0.5, 1.0)
# Subclass instances whose only holder is the local: exact results, and the
# argument objects untouched.
print([(type(r).__name__, r) for r in (bump(MyInt(1000), 1), bump(MyFloat(0.5), 1.0))])
m = MyInt(2000)
print(bump(m, 1), type(m).__name__, m)
