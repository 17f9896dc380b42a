# Logarithms of ints of any size, pow with its special values, gamma,
# lgamma, erf and erfc.
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

inf, nan = math.inf, math.nan

# Ints beyond the double range go through a mantissa and a power of two.
show(lambda: abs(math.log(10**1000) - 2302.585092994046) < 1e-9)
show(lambda: (math.log2(2**2000), math.log10(10**500), math.log2(2**1023 + 1)))
show(lambda: math.log(2**1000) == math.log(2.0**1000))
show(lambda: (math.log(True), math.log(1), math.log10(1000), math.log2(1024)))
show(lambda: (math.log(inf), math.log(nan), math.log(8, 2), math.log(8, inf), math.log(100, 10)))
show(lambda: math.log(0))
show(lambda: math.log(-(10**400)))
show(lambda: math.log(False))
show(lambda: math.log(0.0))
show(lambda: math.log(-1.5))
show(lambda: math.log(-inf))
show(lambda: math.log2(-0.0))
show(lambda: math.log10(-2))
show(lambda: math.log("1"))
show(lambda: math.log(8, 1))
show(lambda: math.log(8, 0))
show(lambda: math.log(-1, 0))
show(lambda: math.log(8, 10**400))
show(lambda: math.log(8, 2, 3))
show(lambda: math.log())
show(lambda: (math.log1p(nan), math.log1p(1e-20), math.log1p(0.0), math.log1p(inf)))
show(lambda: math.log1p(-1.0))
show(lambda: math.log1p(-2.0))

# pow: the library for finite operands, IEEE rules for the rest.
show(lambda: (math.pow(2.0, 0.5) == math.sqrt(2.0), math.pow(2, 3), math.pow(-2.0, 3), math.pow(4, -0.5)))
show(lambda: math.pow(-8.0, 1 / 3))
show(lambda: math.pow(0.0, -1.0))
show(lambda: math.pow(10.0, 400.0))
show(lambda: (math.pow(nan, 0.0), math.pow(nan, 1.0), math.pow(1.0, nan), math.pow(2.0, nan)))
show(lambda: (math.pow(-1.0, inf), math.pow(0.5, -inf), math.pow(2.0, -inf), math.pow(0.5, inf), math.pow(3.0, inf)))
show(lambda: (math.pow(inf, inf), math.pow(-inf, -inf), math.pow(inf, 0.0), math.pow(-inf, 0.0)))
show(lambda: (math.pow(-inf, 3.0), math.pow(-inf, -3.0), math.pow(-inf, 2.0), math.pow(-inf, -2.0), math.pow(-inf, 0.5)))
show(lambda: (math.pow(0.0, 0.0), math.pow(-0.0, 3.0), math.pow(0.0, 1.5)))

# gamma: the integer table, Lanczos, the reflection, the errors.
show(lambda: (math.gamma(1.0), math.gamma(5.0), math.gamma(22.0), math.gamma(0.5) ** 2 - math.pi < 1e-15))
show(lambda: abs(math.gamma(23.0) / 1.1240007277776077e21 - 1) < 1e-13)
show(lambda: abs(math.gamma(-0.5) + 2 * math.sqrt(math.pi)) < 1e-14)
show(lambda: (math.gamma(1e-300) == 1 / 1e-300, math.gamma(-1e-300) == -1 / 1e-300, math.gamma(nan), math.gamma(inf)))
show(lambda: math.gamma(0.0))
show(lambda: math.gamma(-0.0))
show(lambda: math.gamma(-2.0))
show(lambda: math.gamma(-inf))
show(lambda: math.gamma(171.7))
show(lambda: math.gamma(200.5))
show(lambda: math.gamma(5e-324))
show(lambda: (math.gamma(-200.5), math.gamma(-201.5), math.gamma(171.5) > 1e307))
show(lambda: (math.lgamma(1.0), math.lgamma(2.0), math.lgamma(-inf), math.lgamma(inf), math.lgamma(nan)))
show(lambda: abs(math.lgamma(-0.5) - math.log(2 * math.sqrt(math.pi))) < 1e-14)
show(lambda: (math.lgamma(1e-30) == -math.log(1e-30), abs(math.lgamma(100.0) - 359.1342053695754) < 1e-10))
show(lambda: math.lgamma(0.0))
show(lambda: math.lgamma(-3.0))
show(lambda: math.lgamma(1e308))
show(lambda: (math.erf(0.0), math.erfc(0.0), math.erf(inf), math.erf(-inf), math.erfc(inf), math.erfc(-inf)))
show(lambda: (math.erfc(nan), abs(math.erf(1.0) - 0.8427007929497149) < 1e-15, math.erf(-0.0)))
