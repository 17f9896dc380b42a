# One `**` site that first sees only positive float bases (so it takes the
# float form), then operands that form must hand back to the general rules:
# negative bases with fractional exponents (complex results), zero to a
# negative power, overflow, int operands, infinities and NaNs.
import math


def power(x, y):
    return x ** y


def root_sum(n):
    # The nbody shape: `d2 ** 0.5` on a float that only the local holds.
    total = 0.0
    i = 1
    while i <= n:
        d2 = i * 1.0
        total += d2 * d2 ** 0.5
        i += 1
    return total


for _ in range(200):
    power(2.0, 0.5)

cases = [
    (2.0, 0.5), (4.0, 0.5), (2.0, 10.0), (0.5, -2.0), (1.0, float('nan')),
    (float('inf'), 0.5), (float('inf'), -1.0), (0.0, 2.0), (0.0, 0.0),
    (2.0, 3), (2, 0.5), (9, 0.5), (-8.0, 2.0), (-2.0, 3.0),
]
for x, y in cases:
    r = power(x, y)
    print(repr(x), repr(y), type(r).__name__, repr(r))

print(math.isnan(power(float('nan'), 1.0)), power(float('nan'), 0.0))
r = power(-8.0, 1.0 / 3.0)
print(type(r).__name__, abs(r.real - 1.0) < 1e-12, abs(r.imag - math.sqrt(3.0)) < 1e-12)
for x, y in [(0.0, -1.0), (0.0, -0.5), (10.0, 400.0), (-0.0, -3.0)]:
    try:
        power(x, y)
    except (ZeroDivisionError, OverflowError) as e:
        print(repr(x), repr(y), type(e).__name__)
print(root_sum(1000) == sum(float(k) * float(k) ** 0.5 for k in range(1, 1001)))
