# Fraction: the less travelled paths of construction, arithmetic, hashing,
# formatting, pickling and subclassing.
import copy
import pickle
import sys
from decimal import Decimal
from fractions import Fraction as F


class Ratio:
    """Not a number type, but it offers as_integer_ratio()."""

    def as_integer_ratio(self):
        return 6, -4


def show(call):
    try:
        print(repr(call()))
    except Exception as e:
        print(type(e).__name__, e)


# construction from strings, ratio objects, Decimals; class objects refused
for text in ["5.", "+.5e1", "1_0.2_5", "-0", " 7/14\n", "3E+2", "1e-2_0"]:
    show(lambda: F(text))
for call in (lambda: F(Ratio()), lambda: F(Decimal("-1.25")), lambda: F(True), lambda: F(float),
             lambda: F(float("inf")), lambda: F(Decimal("NaN")), lambda: F(F(1, 2), F(0)),
             lambda: F(-6, -4), lambda: F.from_number(Decimal("2.5")), lambda: F.from_number(True),
             lambda: F.from_number("1"), lambda: F.from_decimal(1.5)):
    show(call)
print(type(F(True).numerator) is int)


# the denominator's sign moves onto the numerator whatever the argument types
class Count(int):
    pass


for call in (lambda: F(0, -5), lambda: F(F(1, 2), F(-3, 4)), lambda: F(Count(6), Count(-4)), lambda: F(-6, 0),
             lambda: F(F(-1, 2), 0)):
    show(call)

# mixed arithmetic: ints both sides, floats, complex, Decimal refused
a = F(5, 3)
print(7 - a, 7 / a, 7 // a, 7 % a, divmod(7, a), divmod(a, -1), a % -1, -a // 2)
print(a - 0.5, 0.5 - a, a // 0.5, divmod(F(7, 4), 0.5), 1j - F(1, 2), 2 ** F(-1), 2.0 ** F(-1), F(1, 4) ** 0.5)
for call in (lambda: a + Decimal(1), lambda: Decimal(1) * a, lambda: a // 1j, lambda: pow(a, 2, 3),
             lambda: a % 0, lambda: a / F(0)):
    try:
        call()
    except (TypeError, ZeroDivisionError) as e:
        print(type(e).__name__, end=" ")
print()
# results of operations on a subclass are plain Fractions


class Mine(F):
    pass


m = Mine(1, 2)
print(repr(m), type(m + 1).__name__, type(-m).__name__, type(abs(m)).__name__, type(m.limit_denominator(1)).__name__)
c = copy.copy(m)
print(type(c).__name__, c == m, c is m, type(copy.deepcopy(m)).__name__)
for value in (F(-7, 3), m, F(10 ** 30 + 1, 3)):
    back = pickle.loads(pickle.dumps(value))
    print(repr(back), back == value)


class Tagged(F):
    """Its constructor and __reduce__ carry a tag: copies agree with pickle."""

    def __new__(cls, n=0, d=None, tag=""):
        self = super().__new__(cls, n, d)
        self.tag = tag
        return self

    def __reduce__(self):
        return type(self), (self.numerator, self.denominator, self.tag)


t = Tagged(3, 6, "half")
twins = copy.deepcopy([t, t])
print(copy.copy(t).tag, twins[0].tag, twins[0] is twins[1], twins[0] is t, repr(twins[0]), pickle.loads(pickle.dumps(t)).tag)

# comparisons with floats at the extremes and with complex
print(F(10 ** 400) < float("inf"), F(-10 ** 400) > float("-inf"), F(1) == float("nan"), F(1) != float("nan"),
      F(1, 2) >= 0.5, F(1, 3) < 1 / 3, F(1, 2) == complex(0.5, 1), F(2) == 2.0, F(2) <= True)
# the four orderings against ints, Fractions, floats, infinities and NaN; reflected; a str refused
orderings = [lambda x, y: x < y, lambda x, y: x <= y, lambda x, y: x > y, lambda x, y: x >= y]
for other in (2, F(4, 2), 2.0, 2.5, float("inf"), float("-inf"), float("nan")):
    print([ordering(F(2), other) for ordering in orderings])
print(2.5 > F(2), 1 <= F(1, 2))
show(lambda: F(1, 2) < "1")

# hashes agree with the equal int, float and Decimal; infinities for multiples of the modulus
P = sys.hash_info.modulus
print(hash(F(-1, 2)) == hash(-0.5), hash(F(3, 8)) == hash(Decimal("0.375")), hash(F(10 ** 40)) == hash(10 ** 40),
      hash(F(1, P)) == sys.hash_info.inf, hash(F(-3, 2 * P)) == -sys.hash_info.inf, hash(F(-1, 1)) == -2)

# rounding
print(round(F(-1, 2)), round(F(3, 2)), round(F(-15, 100), 1), round(F(25), -1), round(F(35), -1), type(round(F(7, 2), 0)).__name__)
print(F(-22, 7).limit_denominator(10), F(10 ** 8 + 1, 10 ** 8).limit_denominator(), F(-1, 3).limit_denominator(2))

# formatting: general form, alternate form, grouping, float-style edge cases
cases = [(F(3), "#"), (F(-3), ">#6"), (F(-3), "#>6"), (F(1234567, 1234), ","), (F(-1, 2), "0=8"), (F(1, 2), "*<7"),
         (F(1, 2), " "), (F(999, 1000), ".2f"), (F(9995, 1000), ".2e"), (F(-1, 10 ** 5), "g"),
         (F(1, 10 ** 4), "g"), (F(123456), "g"), (F(1234567), "g"), (F(1, 2), "#g"), (F(2), ".0e"),
         (F(2), "#.0e"), (F(0), "g"), (F(0), "#.3g"), (F(-1, 3), "+.3%"), (F(1, 3), ".7_f"),
         (F(1234), "08,.0f"), (F(1234), "09,.1f"), (F(-5, 2), "=+8.1f"), (F(5, 2), "x<8.2f"),
         (F(-5, 2), "<08.1f"), (F(-1, 10 ** 6), "z.3e"), (F(-1, 10 ** 6), "z.3f"), (F(1, 7), "_.10f")]
print([format(v, s) for v, s in cases])
for spec in ["05", "z", ".3", "0,", "n", "x", ".f", ",,"]:
    show(lambda: format(F(1, 2), spec))
