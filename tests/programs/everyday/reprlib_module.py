# reprlib: limits on length and depth per container kind, long strings and ints, recursive_repr.
import reprlib
from reprlib import Repr, recursive_repr

r = reprlib.repr
print(r(list(range(10))), r(tuple(range(3))), r((1,)), r(set(range(8))), r(frozenset()), r(set()))
print(r({i: str(i) for i in range(6)}), r({}), r([[[[[[[1]]]]]]]), r("x" * 40))
print(r(10 ** 50), r(12345), r("short"))


class Long:
    def __repr__(self):
        return "L" * 40


class Broken:
    def __repr__(self):
        raise ValueError


print(r(Long()), r(Broken()).startswith("<Broken instance at 0x"))
small = Repr(maxlist=2, maxstring=10, maxlevel=2, fillvalue="+")
print(small.repr([1, 2, 3]), small.repr("abcdefghijklmn"), small.repr([[1, [2]]]), small.repr({1: {2: {}}}))
print(Repr(indent=2).repr([1, [2, 3]]))
print(Repr(indent="-", maxlevel=3).repr({"a": [1]}))
try:
    Repr(indent=-1).repr([1])
except ValueError as e:
    print("ValueError", e)


class Node:
    def __init__(self):
        self.kids = [self]

    @recursive_repr()
    def __repr__(self):
        return "Node(%r)" % (self.kids,)


class Other(list):
    @recursive_repr("<loop>")
    def __repr__(self):
        """doc kept"""
        return "Other" + list.__repr__(self)


o = Other([1])
o.append(o)
print(repr(Node()), repr(o), Other.__repr__.__doc__, Other.__repr__.__name__)
