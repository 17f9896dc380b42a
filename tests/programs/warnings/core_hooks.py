# Warnings of the interpreter's core reach the warnings machinery: the
# DeprecationWarnings of conversions and operators, the compiler's
# SyntaxWarnings (of the program itself and of compile()).
from builtins import compile
import _warnings
pattern = "\d"

class MyInt(int):
    pass

class Idx:
    def __index__(self):
        return MyInt(1)

class Flt(float):
    pass

class F:
    def __float__(self):
        return Flt(2.5)

b = True
print(pattern, [10, 20, 30][Idx()])
print(float(F()))
print(~b)
code = compile('s = "\\q"', "comp.py", "exec")
_warnings.filters.insert(0, ("error", None, SyntaxWarning, None, 0))
_warnings._filters_mutated_lock_held()
try:
    compile('s = "\\q"', "comp.py", "exec")
except SyntaxError as e:
    print("SyntaxError", e.msg, e.lineno)
_warnings.filters[0] = ("error", None, DeprecationWarning, None, 0)
_warnings._filters_mutated_lock_held()
try:
    [10, 20, 30][Idx()]
except DeprecationWarning as e:
    print("DeprecationWarning raised")
