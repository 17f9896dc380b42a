# Operator results at the edges of the evaluation loop's fast paths: floor
# division and remainder signs, the 64-bit limits, compact-int bitwise
# operations and float/int mixes, each equal to the general result.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)

print(-7 // 2, -7 % 2, 7 % -2, 7 // -2, -7 // -2, -7 % -2, 0 // 5, 0 % -5)
a, b = -2**63, -1
print(a // b, a % b, divmod(a, b), (2**63 - 1) // -1, a // 1, a % 7)
x = 2**64 + 3
print(x // 4, x % 4, -x // 4, -x % 4)
show(lambda: 5 // 0)
show(lambda: 5 % 0)
q = 9
q //= 2
r = -9
r %= 4
print(q, r)

print(2**30 | 1, (2**30 - 1) & 12345, -(2**30 - 1) ^ 5, 6 & -1, 5 | -8, True | 2, True & True)
c = 12
c |= 3
c &= 10
c ^= 255
print(c)

print(1.5 + 2, 2 + 1.5, 7 - 0.5, 0.5 - 7, 3 * 0.5, 0.5 * 3, 1 / 4.0, 3.0 / 2, -0.0 + 0, 0 - 0.0)
print(float('nan') + 1, 1 * float('inf'), 2**30 + 0.5, (2**30 - 1) * 1.0, 2**53 + 1.0)
show(lambda: 1.0 / 0)
show(lambda: 1 / 0.0)
show(lambda: 1 / -0.0)

class MyInt(int):
    def __add__(self, other):
        return 'my add'

class MyFloat(float):
    def __radd__(self, other):
        return 'my radd'

print(MyInt(1) + 2, 1 + MyFloat(2.0), MyInt(3) | 4, type(MyInt(3) | 4).__name__)
