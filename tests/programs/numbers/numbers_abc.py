# numbers: the ABC tower, the registered built-in types, the abstract
# method sets and the mixin methods a minimal subclass inherits.
import numbers
from fractions import Fraction
from numbers import Number, Complex, Real, Rational, Integral

tower = [Number, Complex, Real, Rational, Integral]
for v in [True, 7, 2.5, 1j, Fraction(1, 3), "7", None]:
    print(type(v).__name__, [c.__name__ for c in tower if isinstance(v, c)])
print(issubclass(bool, Integral), issubclass(float, Rational), issubclass(complex, Real))
print(Number.__hash__ is None, sorted(numbers.__all__))

for c in tower[1:]:
    print(c.__name__, sorted(c.__abstractmethods__))

class Partial(Integral):
    pass
try:
    Partial()
except TypeError:
    print("Partial: TypeError")


class R(Real):
    """A real number kept as a float, with only the abstract methods written."""
    def __init__(self, v): self.v = float(v)
    def __repr__(self): return f"R({self.v})"
    def __float__(self): return self.v
    def __trunc__(self): return int(self.v)
    def __floor__(self): return int(self.v // 1)
    def __ceil__(self): return -int(-self.v // 1)
    def __round__(self, nd=None): return round(self.v, nd)
    def __floordiv__(self, o): return R(self.v // float(o))
    def __rfloordiv__(self, o): return R(float(o) // self.v)
    def __mod__(self, o): return R(self.v % float(o))
    def __rmod__(self, o): return R(float(o) % self.v)
    def __lt__(self, o): return self.v < float(o)
    def __le__(self, o): return self.v <= float(o)
    def __eq__(self, o): return self.v == float(o)
    def __add__(self, o): return R(self.v + float(o))
    def __radd__(self, o): return R(float(o) + self.v)
    def __neg__(self): return R(-self.v)
    def __pos__(self): return R(self.v)
    def __mul__(self, o): return R(self.v * float(o))
    def __rmul__(self, o): return R(float(o) * self.v)
    def __truediv__(self, o): return R(self.v / float(o))
    def __rtruediv__(self, o): return R(float(o) / self.v)
    def __pow__(self, o): return R(self.v ** float(o))
    def __rpow__(self, o): return R(float(o) ** self.v)
    def __abs__(self): return R(abs(self.v))

x = R(7.5)
print(x - 2, 10 - x, divmod(x, 2), divmod(17, R(5)))
print(complex(x), x.real, x.imag, x.conjugate(), bool(x), bool(R(0)))


class I(Integral):
    """An integer kept as an int, with only the abstract methods written."""
    def __init__(self, v): self.v = int(v)
    def __repr__(self): return f"I({self.v})"
    def __int__(self): return self.v
    def __lshift__(self, o): return I(self.v << int(o))
    def __rlshift__(self, o): return I(int(o) << self.v)
    def __rshift__(self, o): return I(self.v >> int(o))
    def __rrshift__(self, o): return I(int(o) >> self.v)
    def __and__(self, o): return I(self.v & int(o))
    def __rand__(self, o): return I(int(o) & self.v)
    def __xor__(self, o): return I(self.v ^ int(o))
    def __rxor__(self, o): return I(int(o) ^ self.v)
    def __or__(self, o): return I(self.v | int(o))
    def __ror__(self, o): return I(int(o) | self.v)
    def __invert__(self): return I(~self.v)
    def __pow__(self, o, m=None): return I(pow(self.v, int(o), m))
    __trunc__ = __floor__ = __ceil__ = lambda self: self.v
    def __round__(self, nd=None): return self.v
    def __floordiv__(self, o): return I(self.v // int(o))
    def __rfloordiv__(self, o): return I(int(o) // self.v)
    def __mod__(self, o): return I(self.v % int(o))
    def __rmod__(self, o): return I(int(o) % self.v)
    def __lt__(self, o): return self.v < int(o)
    def __le__(self, o): return self.v <= int(o)
    def __eq__(self, o): return self.v == int(o)
    def __add__(self, o): return I(self.v + int(o))
    def __radd__(self, o): return I(int(o) + self.v)
    def __neg__(self): return I(-self.v)
    def __pos__(self): return I(self.v)
    def __mul__(self, o): return I(self.v * int(o))
    def __rmul__(self, o): return I(int(o) * self.v)
    def __truediv__(self, o): return self.v / int(o)
    def __rtruediv__(self, o): return int(o) / self.v
    def __rpow__(self, o): return I(int(o) ** self.v)
    def __abs__(self): return I(abs(self.v))

n = I(6)
print([10, 20, 30, 40, 50, 60, 70][n], n.numerator, n.denominator, float(n), n.__index__())
print(pow(n, 2, 5), divmod(n, 4), n - 1, complex(n), hex(n))
