# The math module's constants, the one-argument functions of the C library,
# their domain and range errors and the value shown in the messages.
import math

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(math.pi, math.e, math.tau, math.inf, -math.inf, math.nan)
print(math.tau == 2 * math.pi, math.copysign(1.0, math.nan))
print(math.__name__, math.__doc__ == "This module provides access to the mathematical functions\ndefined by the C standard.")

# Values at the edges of the domains.
show(lambda: math.sqrt(-0.0))
show(lambda: math.sqrt(math.inf))
show(lambda: math.sqrt(16))
show(lambda: math.sin(math.nan))
show(lambda: math.exp(-1000.0))
show(lambda: math.tanh(1000.0))
show(lambda: math.atan2(0.0, -0.0))
show(lambda: math.atan2(1.0, 0.0))
show(lambda: math.degrees(math.pi))
show(lambda: math.radians(180))
show(lambda: math.fabs(-2))
print(abs(math.cbrt(-27.0) + 3.0) < 1e-15, math.cbrt(-0.0))
show(lambda: math.exp2(10))
show(lambda: math.expm1(0.0))
show(lambda: math.acos(1))
show(lambda: math.asinh(0.0))
show(lambda: math.acosh(1.0))

# Domain errors with the argument's value in the message, written out in
# full without an exponent.
show(lambda: math.sqrt(-1.0))
show(lambda: math.sqrt(-1e300))
show(lambda: math.sqrt(-1e-07))
show(lambda: math.sqrt(-1.5e16))
show(lambda: math.sin(math.inf))
show(lambda: math.cos(-math.inf))
show(lambda: math.tan(math.inf))
show(lambda: math.asin(2))
show(lambda: math.acos(-1.5))
show(lambda: math.atanh(1.0))
show(lambda: math.atanh(-2))
show(lambda: math.acosh(0.5))
show(lambda: math.log1p(-2.0))

# Range errors.
show(lambda: math.exp(1000.0))
show(lambda: math.exp2(2000))
show(lambda: math.expm1(1000))
show(lambda: math.cosh(1000.0))
show(lambda: math.sinh(-1000.0))

# The predicates convert like every argument.
print(math.isnan(math.nan), math.isnan(1), math.isinf(-math.inf), math.isinf(1e308))
print(math.isfinite(0), math.isfinite(math.nan), math.isfinite(True))
show(lambda: math.isinf(10**400))

# Argument conversion: __float__, __index__, and the errors.
class F:
    def __float__(self):
        return 0.25
class I:
    def __index__(self):
        return 4
show(lambda: math.sqrt(F()))
show(lambda: math.sqrt(I()))
show(lambda: math.fabs("1"))
show(lambda: math.sqrt(None))
show(lambda: math.fabs())
show(lambda: math.fabs(1, 2))
show(lambda: math.atan2(1))
show(lambda: math.atan2("a", 1, 2))
show(lambda: math.sqrt(x=4))
