# frexp, ldexp, modf, fmod, remainder, copysign, nextafter, ulp, isclose,
# fma and the rounding functions floor, ceil and trunc.
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

inf, nan = math.inf, math.nan
tiny = 5e-324

show(lambda: (math.frexp(8.0), math.frexp(0.0), math.frexp(-0.0), math.frexp(inf), math.frexp(-3)))
show(lambda: math.ldexp(1.0, 1024))
show(lambda: math.ldexp(1.0, -1075))
show(lambda: math.ldexp(-1.0, -10**30))
show(lambda: math.ldexp(1.0, 10**30))
show(lambda: (math.ldexp(0.0, 10**30), math.ldexp(3, 2), math.ldexp(True, 1), math.ldexp(1.0, -1074)))
show(lambda: math.ldexp("a", 1))
show(lambda: math.ldexp(1.0, 2.0))
show(lambda: math.ldexp(10**400, 1))
show(lambda: (math.modf(-3.5), math.modf(-inf), math.modf(2)))
show(lambda: (math.fmod(5.0, inf), math.fmod(-7.0, 2.0), math.fmod(7, -2)))
show(lambda: math.fmod(inf, 1.0))
show(lambda: math.fmod(1.0, 0.0))
show(lambda: (math.remainder(5.0, 2.0), math.remainder(7.0, 2.0), math.remainder(-1.5, 1.0)))
show(lambda: math.remainder(1.0, 0.0))
show(lambda: (math.copysign(1.0, -0.0), math.copysign(-2, 3), math.copysign(inf, -1)))
show(lambda: math.copysign(1.0, math.copysign(nan, -1.0)))

# nextafter with and without steps.
show(lambda: math.nextafter(1.0, 2.0) == 1.0 + 2.0**-52)
show(lambda: (math.nextafter(0.0, -1.0), math.nextafter(1.0, 1.0), math.nextafter(nan, 1.0)))
show(lambda: (math.nextafter(1.0, 2.0, steps=0), math.nextafter(0.0, 1.0, steps=2), math.nextafter(-0.0, 0.0, steps=1)))
show(lambda: (math.nextafter(-tiny, 1.0, steps=3), math.nextafter(1.0, 0.0, steps=2**52) == 0.5))
show(lambda: math.nextafter(1.0, 2.0, steps=2**60) == 2.0)
show(lambda: math.nextafter(1.0, 2.0, steps=-1))
show(lambda: math.nextafter(1.0, 2.0, steps=None))
show(lambda: math.nextafter(1.0, 2.0, steps=2**63))
show(lambda: math.nextafter(1.0, 2.0, 3))
show(lambda: (math.ulp(1.0) == 2.0**-52, math.ulp(inf), math.ulp(-0.0), math.ulp(nan)))
show(lambda: math.ulp(1.7976931348623157e308) == 2.0**971)

# isclose.
show(lambda: (math.isclose(1.0, 1.0 + 1e-10), math.isclose(1.0, 1.1), math.isclose(0.0, 1e-10)))
show(lambda: (math.isclose(0.0, 1e-10, abs_tol=1e-9), math.isclose(inf, inf), math.isclose(nan, nan)))
show(lambda: (math.isclose(1.0, 1.1, rel_tol=0.1), math.isclose(-inf, inf, abs_tol=inf), math.isclose(10, 10.5, abs_tol=1)))
show(lambda: math.isclose(1, 1, rel_tol=-1))
show(lambda: math.isclose(1, 2, 3))
show(lambda: math.isclose(1, 2, tol=3))

# fma: one rounding, and its own error texts.
show(lambda: (math.fma(2.0, 3.0, 4.0), math.fma(inf, 1.0, 0.0), math.fma(nan, 0.0, 1.0)))
show(lambda: math.fma(0.1, 10.0, -1.0) == 2.0**-54)
show(lambda: math.fma(inf, 0.0, 1.0))
show(lambda: math.fma(1e308, 10.0, 0.0))

# Rounding: exact types, special methods, the float fallback.
show(lambda: (math.floor(2.5), math.ceil(2.5), math.trunc(-2.5), math.floor(-2.5), math.ceil(-0.5)))
show(lambda: (math.floor(7), math.ceil(True), math.trunc(2**100) == 2**100, math.floor(1e300) == int(1e300)))
show(lambda: math.floor(inf))
show(lambda: math.ceil(nan))
show(lambda: math.floor("a"))
show(lambda: math.trunc("a"))
class OnlyFloat:
    def __float__(self):
        return 2.7
class Rounds:
    def __floor__(self):
        return "floor"
    def __ceil__(self):
        return "ceil"
    def __trunc__(self):
        return "trunc"
show(lambda: (math.floor(OnlyFloat()), math.ceil(OnlyFloat())))
show(lambda: math.trunc(OnlyFloat()))
show(lambda: (math.floor(Rounds()), math.ceil(Rounds()), math.trunc(Rounds())))
