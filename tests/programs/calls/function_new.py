# types.FunctionType(code, globals, name=None, argdefs=None, closure=None,
# kwdefaults=None) builds a function for a code object.
import types

FunctionType = types.FunctionType


def outer():
    x = 10

    def inner(a, b=2, *, c=3):
        return a + b + c + x
    return inner


def plain(a, b=5):
    """doc of plain"""
    return a * b + Y


inner_code = outer().__code__
g = FunctionType(plain.__code__, {"Y": 1})
print(g(3, 4), g.__name__, g.__qualname__, g.__defaults__, g.__doc__, g.__module__)
h = FunctionType(plain.__code__, {"Y": 0, "__name__": "mod"}, "renamed", (7,))
print(h(2), h.__name__, h.__qualname__, h.__defaults__, h.__module__)
try:
    g(3)
except TypeError:
    print("no defaults")

cell = types.CellType(100)
k = FunctionType(inner_code, {}, None, (1,), (cell,), {"c": 0})
print(k(5), k.__kwdefaults__, k.__closure__[0] is cell)
cell.cell_contents = 1000
print(k(5, c=1), k(5, 2))
kw = FunctionType(plain.__code__, {"Y": 2}, argdefs=(3,), name="kw")
print(kw(1), kw.__name__)

cases = [
    (1, {}),
    (plain.__code__, []),
    (plain.__code__, {}, 5),
    (plain.__code__, {}, None, [1]),
    (plain.__code__, {}, None, None, 5),
    (plain.__code__, {}, None, None, None, []),
    (inner_code, {}),
    (inner_code, {}, None, None, ()),
    (inner_code, {}, None, None, (cell, cell)),
    (inner_code, {}, None, None, (1,)),
    (plain.__code__, {}, None, None, (cell,)),
]
for args in cases:
    try:
        FunctionType(*args)
        print("made")
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
