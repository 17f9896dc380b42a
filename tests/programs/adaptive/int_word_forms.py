# `//`, `%`, the shifts and the bitwise operators on ints after their
# BINARY_OP took its specialised form: every answer is Python's, checked
# against the floor identities and against the same operation on operands
# scaled past machine words (the general path), and the operands other than
# two exact ints (bools, subclasses) keep their own behaviour.
EXTEND = 132
K = 2 ** 80

def fdiv(a, b): return a // b
def rem(a, b): return a % b
def shl(a, b): return a << b
def shr(a, b): return a >> b
def band(a, b): return a & b
def bor(a, b): return a | b
def bxor(a, b): return a ^ b

def ifdiv(a, b):
    a //= b
    return a

def irem(a, b):
    a %= b
    return a

def ishl(a, b):
    a <<= b
    return a

def ishr(a, b):
    a >>= b
    return a

ops = [fdiv, rem, shl, shr, band, bor, bxor, ifdiv, irem, ishl, ishr]
for fn in ops:
    for _ in range(4):
        fn(1000, 3)

def forms(fn):
    code = fn.__code__
    raw, adaptive = code.co_code, code._co_code_adaptive
    return [adaptive[i] for i in range(0, len(raw), 2) if raw[i] == 44]

print("forms:", all(forms(fn) == [EXTEND] for fn in ops))

# Bitwise operators specialise on ints past 30 bits as well.
def mask(v):
    return v & 0x7FFFFFFF

for _ in range(4):
    mask(2 ** 40 + 5)
print("wide mask:", forms(mask) == [EXTEND], mask(2 ** 40 + 5), mask(-1), mask(2 ** 70 + 3))

I64_MIN = -2 ** 63
I64_MAX = 2 ** 63 - 1
I32_MIN = -2 ** 31

# Hand-worked quotients and remainders: signs of both operands, the edges
# of 32- and 64-bit words, and operands past them.
division = [
    (7, 2, 3, 1), (-7, 2, -4, 1), (7, -2, -4, -1), (-7, -2, 3, -1),
    (6, 3, 2, 0), (-6, 3, -2, 0), (6, -3, -2, 0), (0, 5, 0, 0), (0, -5, 0, 0),
    (1, -1, -1, 0), (-1, 1, -1, 0), (3, 7, 0, 3), (-3, 7, -1, 4), (3, -7, -1, -4),
    (I32_MIN, 3, -715827883, 1), (2 ** 31, 3, 715827882, 2),
    (I32_MIN - 1, 3, -715827883, 0), (5, I32_MIN, -1, -2147483643),
    (I32_MIN, -1, 2 ** 31, 0),
    (I64_MIN, -1, 2 ** 63, 0), (I64_MIN, 1, I64_MIN, 0), (I64_MAX, -1, -I64_MAX, 0),
    (I64_MIN, I64_MAX, -2, I64_MAX - 1), (I64_MAX, I64_MIN, -1, -1),
    (2 ** 64, 3, 6148914691236517205, 1), (-2 ** 64, 3, -6148914691236517206, 2),
    (10 ** 30 + 7, 10 ** 15, 10 ** 15, 7), (12345, 2 ** 70, 0, 12345),
    (-12345, 2 ** 70, -1, 2 ** 70 - 12345),
]
bad = []
for a, b, q, r in division:
    for f_q, f_r in ((fdiv, rem), (ifdiv, irem)):
        got = (f_q(a, b), f_r(a, b))
        general = ((a * K) // (b * K), ((a * K) % (b * K)) // K)
        sign_ok = (0 <= got[1] < b) if b > 0 else (b < got[1] <= 0)
        if got != (q, r) or got != general or got[0] * b + got[1] != a or not sign_ok \
                or type(got[0]) is not int or type(got[1]) is not int:
            bad.append((a, b, got))
print("division:", len(division), "cases, wrong:", bad)

shifts = [
    (1, 0, 1, 1), (1, 62, 2 ** 62, 0), (1, 63, 2 ** 63, 0), (1, 64, 2 ** 64, 0),
    (-1, 63, I64_MIN, -1), (3, 62, 3 * 2 ** 62, 0), (-3, 62, -3 * 2 ** 62, -1),
    (0, 100, 0, 0), (5, 100, 5 * 2 ** 100, 0), (-5, 100, -5 * 2 ** 100, -1),
    (-5, 1, -10, -3), (5, 1, 10, 2), (-1, 1, -2, -1), (I64_MIN, 63, I64_MIN * 2 ** 63, -1),
    (I64_MIN, 62, I64_MIN * 2 ** 62, -2), (I64_MAX, 1, 2 ** 64 - 2, 2 ** 62 - 1),
    (2 ** 100, 98, 2 ** 198, 4), (-2 ** 100, 99, -2 ** 199, -2),
    (12345, 2 ** 70, None, 0), (-12345, 2 ** 70, None, -1),
]
bad = []
for a, n, left, right in shifts:
    got = [shr(a, n), ishr(a, n)]
    if right != ((a * K) >> n) // K:
        bad.append(("bad table", a, n))
    if left is not None:
        got += [shl(a, n), ishl(a, n)]
        if left != ((a * K) << n) // K:
            bad.append(("bad table", a, n))
    want = [right, right] + ([left, left] if left is not None else [])
    if got != want:
        bad.append((a, n, got))
print("shifts:", len(shifts), "cases, wrong:", bad)

bitwise = [(-6, 13, 8, -1, -9), (6, 13, 4, 15, 11), (I64_MIN, -1, I64_MIN, -1, I64_MAX),
           (I64_MAX, I64_MIN, 0, -1, -1), (2 ** 64 + 5, 3, 1, 2 ** 64 + 7, 2 ** 64 + 6)]
print("bitwise:", [(band(a, b), bor(a, b), bxor(a, b)) == (x, y, z) for a, b, x, y, z in bitwise])

def show_error(fn, *args):
    try:
        print(fn.__name__, "->", fn(*args))
    except (ZeroDivisionError, ValueError) as e:
        print(fn.__name__, type(e).__name__, e)

for fn in (fdiv, rem, ifdiv, irem):
    show_error(fn, 5, 0)
show_error(rem, 2 ** 70, 0)
show_error(fdiv, 0, 0)
for fn in (shl, shr, ishl, ishr):
    show_error(fn, 5, -1)
show_error(shr, 0, -2 ** 70)

# bool is an int subclass: its own operators answer (& | ^ of two bools is a
# bool), and mixed with ints the result is an int.
print(fdiv(True, 2), rem(True, 2), rem(-7, True), shl(True, 3), shr(True, 1), shr(8, True))
print(repr(band(True, True)), repr(bor(False, True)), repr(bxor(True, True)), repr(band(True, 3)))
show_error(fdiv, 1, False)

class Plain(int):
    pass

class Own(int):
    def __floordiv__(self, other): return "Own.__floordiv__"
    def __rmod__(self, other): return "Own.__rmod__"
    def __rshift__(self, other): return "Own.__rshift__"
    def __rlshift__(self, other): return "Own.__rlshift__"
    def __and__(self, other): return "Own.__and__"
    def __ifloordiv__(self, other): return "Own.__ifloordiv__"

print(fdiv(Plain(7), 2), type(fdiv(Plain(7), 2)).__name__, rem(7, Plain(-2)), shl(Plain(1), 4))
print(fdiv(Own(7), 2), rem(7, Own(2)), shr(Own(7), 1), shl(1, Own(2)), band(Own(6), 3))
print(ifdiv(Own(7), 2), ifdiv(7, Own(2)))

# Results written into a local that only the local holds, and not into one
# that something else still holds.
def updates(n):
    x = n * 10 ** 6
    for _ in range(3):
        x = x // 10
    history = []
    for _ in range(3):
        history.append(x)
        x = x >> 1
    kept = x
    x %= 1000003
    y = x
    x <<= 3
    z = x
    x = x ^ 7
    return history, kept, y, z, x

print(updates(10 ** 6))
