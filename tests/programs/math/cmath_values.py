# cmath: branch cuts, special values from the Annex G tables, overflow
# handling near the exponent limit, errors and the constants.
import cmath
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

inf, nan = math.inf, math.nan

print(cmath.pi, cmath.e, cmath.tau, cmath.inf, cmath.nan, cmath.infj, cmath.nanj)
print(math.copysign(1.0, cmath.nan), type(cmath.infj).__name__, cmath.infj.real)

# sqrt follows the sign of zero on the branch cut.
show(lambda: (cmath.sqrt(-1), cmath.sqrt(complex(-1, -0.0)), cmath.sqrt(complex(-inf, nan))))
show(lambda: (cmath.sqrt(4), cmath.sqrt(-0.0), cmath.sqrt(complex(0.0, -0.0)), cmath.sqrt(2j)))
show(lambda: (cmath.sqrt(complex(inf, -1)), cmath.sqrt(complex(-inf, 1)), cmath.sqrt(complex(nan, inf))))
show(lambda: cmath.sqrt(complex(5e-324, 5e-324)).real > 0)

# exp and the hyperbolic functions.
show(lambda: cmath.exp(complex(709.5, 0)).real == math.exp(708.5) * math.e)
show(lambda: cmath.exp(complex(800, 0)))
show(lambda: cmath.exp(complex(1, inf)))
show(lambda: (cmath.exp(complex(-inf, inf)), cmath.exp(complex(inf, 0.0)), cmath.exp(complex(-inf, 0.0))))
show(lambda: (cmath.exp(0), cmath.exp(complex(nan, 0.0)), cmath.exp(complex(inf, nan))))
show(lambda: (cmath.exp(complex(inf, math.pi)).real, cmath.exp(complex(-inf, -1.0))))
show(lambda: cmath.exp(complex(inf, inf)))
show(lambda: (cmath.cosh(0), cmath.sinh(0), cmath.tanh(0), cmath.cos(0), cmath.sin(0), cmath.tan(0)))
show(lambda: cmath.cosh(complex(1000, 1)))
show(lambda: cmath.sinh(complex(-1000, 1)))
show(lambda: cmath.cosh(complex(0.0, inf)))
show(lambda: cmath.tanh(complex(1.0, inf)))
show(lambda: (cmath.tanh(complex(1000, 1)), cmath.tanh(complex(-inf, 2.0)), cmath.tanh(complex(inf, inf))))
show(lambda: (cmath.sinh(complex(inf, 0.0)), cmath.cosh(complex(-inf, 0.0)), cmath.sinh(complex(nan, 0.0))))
show(lambda: abs(cmath.sin(1 + 1j) - complex(1.2984575814159773, 0.6349639147847361)) < 1e-15)
show(lambda: abs(cmath.cos(1 + 1j) - complex(0.8337300251311491, -0.9888977057628651)) < 1e-15)

# Inverse functions: branch cuts and the large-argument forms.
show(lambda: (cmath.asin(0), cmath.acos(1), cmath.atan(0), cmath.asinh(0), cmath.acosh(1), cmath.atanh(0)))
show(lambda: (cmath.acos(complex(0.0, nan)), cmath.acos(complex(-inf, 2.0)), cmath.acos(complex(inf, inf))))
show(lambda: (cmath.asinh(complex(-inf, 1.0)), cmath.acosh(complex(nan, inf)), cmath.atanh(complex(nan, -inf))))
show(lambda: (cmath.atanh(complex(inf, 0.0)), cmath.atanh(complex(-0.0, nan)), cmath.asinh(complex(nan, 0.0))))
show(lambda: cmath.atanh(1))
show(lambda: cmath.atanh(-1.0))
show(lambda: cmath.atanh(complex(1, 1e-200)).imag == math.pi / 4)
show(lambda: cmath.acos(2).real == 0.0 and abs(cmath.acos(2).imag + 1.3169578969248166) < 1e-15)
show(lambda: cmath.acos(complex(2, -0.0)).imag > 0)
show(lambda: abs(cmath.asin(1e200).real - math.pi / 2) < 1e-15 and cmath.asin(1e200).imag > 460)
show(lambda: abs(cmath.atan(1j * 1e300) - complex(math.pi / 2, 0)) < 1e-15)
show(lambda: all(abs(cmath.sin(cmath.asin(z)) - z) < 1e-14 for z in (0.5 + 0.25j, -2 + 3j, 1e-10j)))
show(lambda: all(abs(cmath.tanh(cmath.atanh(z)) - z) < 1e-14 for z in (0.5 + 0.25j, -2 + 3j, 0.9)))
show(lambda: all(abs(cmath.cosh(cmath.acosh(z)) - z) < 1e-13 for z in (0.5 + 0.25j, -2 + 3j, 10)))

# Logarithms.
show(lambda: cmath.log(0))
show(lambda: cmath.log(0, 2))
show(lambda: (cmath.log(8, 2), cmath.log10(100), cmath.log(1), cmath.log(-1)))
show(lambda: cmath.log(2, 1))
show(lambda: cmath.log(2, 0))
show(lambda: cmath.log10(0j))
show(lambda: (cmath.log(complex(-inf, inf)), cmath.log(complex(inf, -0.0)), cmath.log(complex(nan, inf))))
show(lambda: (cmath.log(1e-320).real == math.log(1e-320), cmath.log(1e308 + 1e308j).real > 709))
show(lambda: abs(cmath.log(1 + 1e-10j).real - 5e-21) < 1e-35)

# Polar coordinates.
show(lambda: (cmath.phase(complex(-1, -0.0)), cmath.phase(complex(-1, 0.0)), cmath.phase(3)))
show(lambda: (cmath.polar(1j), cmath.polar(-2), cmath.polar(complex(inf, nan)), cmath.polar(complex(nan, 1))))
show(lambda: cmath.polar(complex(1.5e308, 1.5e308)))
show(lambda: (cmath.rect(1, 0), cmath.rect(2, -0.0), cmath.rect(inf, 0.0), cmath.rect(0.0, inf), cmath.rect(nan, 0.0)))
show(lambda: (cmath.rect(1, math.pi / 2).real < 1e-16, cmath.rect(-inf, 1.0), cmath.rect(inf, -2.0)))
show(lambda: cmath.rect(inf, inf))
show(lambda: cmath.rect(1.0, -inf))
show(lambda: cmath.rect(1j, 0))

# Predicates and isclose.
show(lambda: (cmath.isnan(complex(1, nan)), cmath.isinf(complex(inf, nan)), cmath.isfinite(1 + 1j), cmath.isfinite(complex(1, inf))))
show(lambda: (cmath.isclose(1, 1 + 1e-10), cmath.isclose(1j, 1j + 1e-8), cmath.isclose(0, 1e-10, abs_tol=1e-9)))
show(lambda: (cmath.isclose(complex(inf, 0), complex(inf, 0)), cmath.isclose(complex(inf, 0), complex(inf, 1)), cmath.isclose(nan, nan)))
show(lambda: cmath.isclose(1, 2, rel_tol=-1))
show(lambda: cmath.isclose(1, 2, 3))

# Arguments: complex, __complex__, real numbers; strings are refused.
class C:
    def __complex__(self):
        return 2j
class F:
    def __float__(self):
        return 4.0
show(lambda: (cmath.sqrt(C()), cmath.sqrt(F()), cmath.sqrt(True)))
show(lambda: cmath.sqrt("4"))
show(lambda: cmath.exp())
show(lambda: cmath.phase(None))
