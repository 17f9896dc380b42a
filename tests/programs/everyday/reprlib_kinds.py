# reprlib: the remaining container kinds, dispatch by class name, the fill value and
# indentation at the limits, quoting of cut strings, ints past the digit limit.
import sys
from array import array
from collections import deque
from reprlib import Repr, recursive_repr
import reprlib

r = reprlib.repr
print(r(deque(range(10))), r(deque()), r(array('i', range(9))), r(array('d')))
print(r(frozenset({3, 1, 2})), r({3: 'c', 1: 'a', 2: 'b'}), r({1, 'a'}) in ("{1, 'a'}", "{'a', 1}"))

# At the depth limit non-empty containers collapse; empty ones never do.
print(Repr(maxlevel=1, maxlist=20).repr([[1], (), [], {}, {1: 2}, (1,), set(), {1}, deque([1]), array('b', [1])]))

# Cut strings keep the quoting of the part that is shown.
print(r("'" * 50), r('a"' * 20))


# Only the built-in classes behind the dispatched names get the container treatment.
class list:
    def __repr__(self):
        return "mine " * 10


class Tup(tuple):
    pass


print(r(list()), r(Tup(range(20))), r(True))


# Subclasses add methods named after a class.
class WithDeque(Repr):
    def repr_Tup(self, x, level):
        return "Tup of %d" % len(x)


print(WithDeque().repr([Tup((1, 2))]))

# Indentation: the fill value is an item of its own, and a one-element tuple
# needs no extra comma.
print(Repr(indent=2, maxlist=2).repr([1, 2, 3]))
print(Repr(indent="..").repr((1,)))
print(Repr(indent=4, maxlevel=1).repr([[1], []]))
try:
    Repr(indent=1.5).repr([1])
except TypeError:
    print("TypeError")

# Ints past the int-to-str digit limit are described, not converted.
sys.set_int_max_str_digits(1000)
print(r(10 ** 1000), r(-(10 ** 1000)), r(2 ** 4000), r(10 ** 999))
aRepr = reprlib.aRepr
aRepr.maxlong = 10
print(r(2 ** 100))
aRepr.maxlong = 40


class Pair:
    def __init__(self):
        self.other = None

    @recursive_repr(fillvalue="<again>")
    def __repr__(self):
        return "Pair(%r)" % (self.other,)


a, b = Pair(), Pair()
a.other, b.other = b, a
print(repr(a), repr(b), Pair.__repr__.__wrapped__.__name__)
