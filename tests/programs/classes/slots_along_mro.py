# Each special method, defined only on a class further along the MRO (a
# second base, a grandparent, a base under a custom metaclass), drives its
# operation on instances of a class that defines nothing itself; a method
# stored on that base after the subclass exists takes over as well.
import operator

log = []


def method(name, result):
    def f(self, *args):
        log.append(name)
        return result() if name.startswith("__iter__") else result
    return f


def stored(op):
    def run(x):
        op(x)
        return log[-1]
    return run


def set_item(x):
    x[0] = 1


def del_item(x):
    del x[0]


def set_attr(x):
    x.a = 1


cases = [
    ("__add__", "r", lambda x: x + 1),
    ("__radd__", "r", lambda x: 1 + x),
    ("__sub__", "r", lambda x: x - 1),
    ("__rsub__", "r", lambda x: 1 - x),
    ("__mul__", "r", lambda x: x * 2),
    ("__truediv__", "r", lambda x: x / 2),
    ("__floordiv__", "r", lambda x: x // 2),
    ("__mod__", "r", lambda x: x % 2),
    ("__pow__", "r", lambda x: x ** 2),
    ("__rpow__", "r", lambda x: 2 ** x),
    ("__matmul__", "r", lambda x: x @ 1),
    ("__and__", "r", lambda x: x & 1),
    ("__or__", "r", lambda x: x | 1),
    ("__xor__", "r", lambda x: x ^ 1),
    ("__rxor__", "r", lambda x: 1 ^ x),
    ("__lshift__", "r", lambda x: x << 1),
    ("__rshift__", "r", lambda x: x >> 1),
    ("__iadd__", "r", lambda x: operator.iadd(x, 1)),
    ("__ixor__", "r", lambda x: operator.ixor(x, 1)),
    ("__neg__", "r", lambda x: -x),
    ("__pos__", "r", lambda x: +x),
    ("__invert__", "r", lambda x: ~x),
    ("__abs__", "r", abs),
    ("__index__", 1, lambda x: "ab"[x]),
    ("__int__", 5, int),
    ("__float__", 2.5, float),
    ("__bool__", False, bool),
    ("__len__", 7, len),
    ("__getitem__", "r", lambda x: x[0]),
    ("__setitem__", None, stored(set_item)),
    ("__delitem__", None, stored(del_item)),
    ("__contains__", 1, lambda x: 0 in x),
    ("__iter__", lambda: iter([5]), list),
    ("__next__", "r", next),
    ("__call__", "r", lambda x: x()),
    ("__repr__", "r", repr),
    ("__str__", "r", str),
    ("__hash__", 42, hash),
    ("__lt__", "r", lambda x: x < 1),
    ("__ge__", "r", lambda x: x >= 1),
    ("__eq__", "r", lambda x: x == 1),
    ("__getattr__", "r", lambda x: x.missing),
    ("__setattr__", None, stored(set_attr)),
]


class Meta(type):
    pass


for name, result, op in cases:
    Base = type("Base", (), {name: method(name, result)})
    Plain = type("Plain", (), {})
    Mid = type("Mid", (Base,), {})
    shapes = [
        type("C1", (Plain, Base), {}),
        type("C2", (Mid,), {}),
        Meta("C3", (Plain, Base), {}),
    ]
    seen = [op(C()) for C in shapes]
    setattr(Base, name, method(name + "!", result))
    op(shapes[0]())
    print(name, *seen, log[-1] == name + "!")

# A name set to None further along: instances are unhashable, iteration
# refuses them.
H = type("H", (type("N", (), {"__hash__": None, "__iter__": None}),), {})
for op in (hash, iter):
    try:
        op(H())
    except TypeError as e:
        print(e)
