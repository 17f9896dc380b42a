# Arithmetic across int, float, complex and bool, with edge values.
print(7 + 3, 7 - 10, 6 * 7, 7 / 2, 7 // 2, 7 % 3, 2 ** 10)
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2, -7 // -2, -7 % -2)

big = 2 ** 64
print(big, big + 1, big - big, -big // 3, big % 7)
m = 9223372036854775807
print(m + 1, -m - 2, m * 2, (-m - 1) // -1, (-m - 1) % -1)
print(1 << 70, -1 >> 3, 0xff & 0x0f, 0xf0 | 0x0f, 6 ^ 3, ~0, ~m)

print(0.1 + 0.2, 1.5 * 2, 1e308 * 10, -1e308 * 10, 2.0 ** 3)
print(7.5 // 2, -7.5 // 2, 7.5 % 2, -7.5 % 2, 1 / 4, 3 - 0.5)

print(True + True, 1 + True, True * 3.0, 3 / True, True & False, True | 0, True ^ True, -True, +True, ~True)

# A real operand acts on the real part of a complex only.
one = 1
print(1 - 0j, one - 0j, 2 * (1+2j), (1+2j) * 2.0, (1+2j) / 2, 1j * 1j, (1+2j) - 1, 2 / (1+1j))

n = 5
n += 2
n -= 1
n *= 3
n //= 4
n **= 2
n %= 7
n <<= 3
n >>= 1
n |= 1
n &= 13
n ^= 6
print(n)
fl = 1.5
fl /= 2
fl *= 4
print(fl)
lst = [1]
alias = lst
lst += [2]
lst *= 2
print(lst, alias is lst)
t = (1,)
talias = t
t += (2,)
print(t, talias)


class V:
    def __init__(self, v):
        self.v = v

    def __add__(self, o):
        return V(self.v + (o.v if type(o) is V else o))

    def __radd__(self, o):
        return V(o + self.v)

    def __iadd__(self, o):
        self.v += 100
        return self

    def __neg__(self):
        return V(-self.v)

    def __pos__(self):
        return V(self.v * 2)

    def __invert__(self):
        return "inverted"

    def __repr__(self):
        return f"V({self.v})"


print(V(1) + V(2), V(1) + 5, 5 + V(1), -V(3), +V(4), ~V(0))
w = V(1)
w2 = w
w += 1
print(w, w2 is w)


def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


zero = 0
show(lambda: 1 / zero)
show(lambda: 1 // zero)
show(lambda: 1 % zero)
show(lambda: 1.0 / zero)
show(lambda: 2.5 % 0.0)
show(lambda: (1+1j) / zero)

# Intermediate results may be reused for the next result; values that
# anything else holds never change.
base = 1000
vals = [base * 3, base * 3 + 1]
k = vals[0] + 0
print(base, vals, k, (base * 2 + 1) * 2 - 1, vals[1] - vals[0] + 299)
fb = 0.5
fv = [fb * 4.0]
print(fb, fv, (fb * 2.0 + 1.0) * 3.0, fv[0] + 1.0, fv)
