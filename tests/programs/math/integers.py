# Exact integer functions: factorial, comb, perm, gcd, lcm and isqrt, on
# small values (native paths) and big ones.
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

# factorial: the table, binary splitting, and a check against the product.
print(math.factorial(0), math.factorial(20), math.factorial(21), math.factorial(True))
def slow_factorial(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r
ok, f = True, 1
for n in range(0, 300):
    ok = ok and math.factorial(n) == f
    f *= n + 1
print(ok)
print(math.factorial(1000) == slow_factorial(1000), math.factorial(1000) % 10**249, len(str(math.factorial(1000))))
show(lambda: math.factorial(-1))
show(lambda: math.factorial(2**63))
show(lambda: math.factorial(-2**70))
show(lambda: math.factorial(5.0))
show(lambda: math.factorial("5"))

# comb and perm through the tables, the 64-bit loops and the split.
print(math.comb(5, 6), math.comb(5, 0), math.comb(10**20, 1), math.comb(100, 50))
def slow_comb(n, k):
    return slow_factorial(n) // (slow_factorial(k) * slow_factorial(n - k))
def falling(n, k):
    r = 1
    for i in range(k):
        r *= n - i
    return r
print(math.comb(67, 34), math.comb(67, 33), math.comb(68, 33) == slow_comb(68, 33), math.comb(68, 34) == slow_comb(68, 34))
# Every row of Pascal's triangle up to n = 139 (the table limits end at 127).
ok, row = True, [1]
for n in range(0, 140):
    ok = ok and [math.comb(n, k) for k in range(n + 1)] == row
    row = [1] + [row[i] + row[i + 1] for i in range(n)] + [1]
print(ok)
print(math.comb(1000, 500) == slow_comb(1000, 500), math.comb(3329022, 3) == 3329022 * 3329021 * 3329020 // 6, math.comb(3329023, 3) == 3329023 * 3329022 * 3329021 // 6)
print(math.comb(2**64 + 10, 2**64 + 2) == math.comb(2**64 + 10, 8), falling(2**64 + 10, 8) // 40320 == math.comb(2**64 + 10, 8))
print(math.comb(2**70, 2) == 2**70 * (2**70 - 1) // 2, math.comb(2**64, 2**64 + 1))
print(math.perm(5), math.perm(5, None), math.perm(5, 2), math.perm(3, 5), math.perm(0), math.perm(10, 0))
ok = True
for n in range(0, 130):
    p = 1
    for k in range(0, n + 1):
        ok = ok and math.perm(n, k) == p
        p *= n - k
print(ok)
print(math.perm(2642246, 3) == 2642246 * 2642245 * 2642244, math.perm(2642247, 3) == 2642247 * 2642246 * 2642245, math.perm(2**64, 2) == 2**64 * (2**64 - 1))
show(lambda: math.comb(-1, 2))
show(lambda: math.comb(-1, -2))
show(lambda: math.comb(5, -1))
show(lambda: math.comb(1.0, 2))
show(lambda: math.comb(2**130, 2**65))
show(lambda: math.perm(-5))
show(lambda: math.perm(5, -1))
show(lambda: math.perm(2**70))
show(lambda: math.perm(2**70, 2**65))
show(lambda: math.comb(5))
show(lambda: math.perm(1, 2, 3))

# gcd and lcm of any number of arguments.
print(math.gcd(), math.gcd(-12, 18), math.gcd(0, 0), math.gcd(7), math.gcd(-7), math.gcd(12, 18, 27))
class MyInt(int):
    pass
print(repr(math.comb(True, True)), repr(math.perm(True)), repr(math.gcd(True)), repr(math.lcm(True)), repr(math.isqrt(True)), type(math.comb(MyInt(5), 1)).__name__, type(math.gcd(MyInt(6))).__name__)
print(math.gcd(2**100 * 3, 2**80 * 9) == 2**80 * 3, math.gcd(-2**63, 2**63), math.gcd(True, 4))
print(math.lcm(), math.lcm(-4, 6), math.lcm(0, 5), math.lcm(-3), math.lcm(2**64, 3**40) == 2**64 * 3**40)
show(lambda: math.lcm(3, 0, "x"))
show(lambda: math.gcd(1, 2.0))
show(lambda: math.gcd(a=1))

# isqrt below and above 2**64.
print(math.isqrt(0), math.isqrt(1), math.isqrt(15), math.isqrt(16), math.isqrt(2**64 - 1), math.isqrt(2**64))
print(all(math.isqrt(n) ** 2 <= n < (math.isqrt(n) + 1) ** 2 for n in range(0, 5000)))
ok = True
for e in range(60, 400, 7):
    for n in (2**e - 1, 2**e, 2**e + 1, 3**(e // 2), 10**(e // 3) + 12345):
        r = math.isqrt(n)
        ok = ok and r * r <= n < (r + 1) * (r + 1)
print(ok, math.isqrt(10**100), math.isqrt(10**101 - 1))
show(lambda: math.isqrt(-1))
show(lambda: math.isqrt(2.0))
