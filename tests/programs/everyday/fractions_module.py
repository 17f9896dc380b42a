# fractions and numbers: construction, arithmetic, comparison, hashing, rounding, formatting.
from fractions import Fraction as F
import numbers
import math
import copy

print(F(6, -4), F(3), F(-0.75), F("3/12"), F(" -1.25e1 "), F("1_000/3"), F(".5"), F("2e-3"), F(F(1, 3), F(2, 3)))
print(repr(F(1, 3)), F(10, 5).denominator, F(7, 3).numerator, F(1, 3).as_integer_ratio(), F(4, 2).is_integer())
for bad in ["1/", "x", "1.2.3", "1__0", "", "/2", "1e", "1/2.0"]:
    try:
        F(bad)
        print("accepted", repr(bad))
    except ValueError as e:
        print(e)
for call in (lambda: F(1, 0), lambda: F("5/0"), lambda: F(1.5, 2), lambda: F([1]), lambda: F(float("nan")),
             lambda: F(1) / 0, lambda: F(0) ** -1, lambda: F.from_float("1")):
    try:
        call()
    except (ZeroDivisionError, TypeError, ValueError) as e:
        print(type(e).__name__, e)

a, b = F(1, 3), F(1, 6)
print(a + b, a - b, a * b, a / b, a // b, a % b, divmod(F(7, 2), F(2, 3)), -a, +a, abs(F(-2, 5)))
print(a + 1, 1 - a, 2 * a, 1 / a, F(1, 2) + 0.25, 0.5 * a == 1 / 6, a * 1j, a ** 2, a ** -2, F(-2, 3) ** -3, 4 ** F(1, 2), F(4) ** F(1, 2), 2 ** F(2))
print(a < b, a > 0.3, a <= F(2, 6), a == F(2, 6), F(1, 2) == 0.5, F(1, 2) == 0.5 + 0j, a != 1, F(2) == 2, F(1) > float("nan"), F(1) < float("inf"))
print(hash(F(1, 2)) == hash(0.5), hash(F(5)) == hash(5), hash(F(-1)) == hash(-1), hash(F(1, 3)) == hash(F(2, 6)))
print(math.floor(F(-7, 2)), math.ceil(F(-7, 2)), math.trunc(F(-7, 2)), int(F(7, 2)), round(F(5, 2)), round(F(7, 2)), round(F(-5, 2)))
print(round(F(12345, 1000), 2), round(F(12345, 1), -2), float(F(1, 8)), complex(F(1, 2)), bool(F(0)), bool(a))
print(F.from_float(0.1), F(0.1).limit_denominator(), F(3.141592653589793).limit_denominator(100), F(1, 3).limit_denominator(1))
print(F.from_number(2.5), F.from_number(F(1, 4)), F.from_decimal(7))
try:
    F(1, 2).limit_denominator(0)
except ValueError as e:
    print(e)
print(copy.copy(a) is a, copy.deepcopy([a])[0] == a, sorted([F(1, 2), F(1, 3), 0.4]))

specs = ["", ">8", "<6", "^7", "+", "#", ",", ".3f", "f", ".2e", "E", "g", ".3g", ".2%", "08.2f", "+.1f", "z.1f", "_.0f", ".0f", "#.0f", "10.3e"]
for value in (F(22, 7), F(-1234567, 8)):
    print(value, [format(value, s) for s in specs])
print(format(F(1, 3), ".2f"), format(F(5, 8), ".2f"), format(F(3, 8), ".2f"), format(F(-1, 1000), "z.1f"), format(F(0), ".3e"))
print(format(F(1, 10**6), "g"), format(F(123456789), ".4g"), format(F(1, 2), ".0%"), f"{F(1, 3):*^10}")
try:
    format(F(1, 2), "d")
except ValueError as e:
    print(e)

print(isinstance(F(1), numbers.Rational), isinstance(1, numbers.Integral), isinstance(1.5, numbers.Real),
      isinstance(1j, numbers.Complex), isinstance(1j, numbers.Real), issubclass(bool, numbers.Number),
      isinstance(1.5, numbers.Rational), isinstance("1", numbers.Number))


class Half(numbers.Integral):
    pass


try:
    Half()
except TypeError:
    print("abstract")
print(numbers.Integral.numerator.__get__(7), numbers.Integral.denominator.__get__(7), numbers.Number.__hash__)
print(format(F(1), "010,.2f"), format(F(5, 2), "+012_.3f"), format(F(1, 3), "08.3f"))
