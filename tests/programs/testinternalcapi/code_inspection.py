# Code-object inspection: frame size, local kinds, the returns-only-None
# test and the variable census.
import _testinternalcapi as t

def f(a, /, b, *args, c, **kw):
    x = 1
    def inner():
        return x
    return inner
print(t.get_co_localskinds(f.__code__))
print(t.get_co_localskinds((lambda: 0).__code__))
co = f.__code__
print(t.get_co_framesize(co) == len(co.co_varnames) + len(co.co_cellvars) + len(co.co_freevars) + co.co_stacksize + 1)
try:
    t.get_co_framesize(f)
except TypeError:
    print("TypeError")

def only_none(a):
    if a:
        return
    print(a)
def returns_value(a):
    if a:
        return None
    return a
def gen():
    yield 1
print(t.code_returns_only_none(only_none.__code__), t.code_returns_only_none(returns_value.__code__),
      t.code_returns_only_none(gen.__code__), t.code_returns_only_none((lambda: 5).__code__))

def uses(a):
    return len(a) + a.real + missing_name + GLOBAL
GLOBAL = 1
counts = t.get_code_var_counts(uses)
print(counts)
names = set()
first = t.get_code_var_counts(uses.__code__, globalnames=names)
second = t.get_code_var_counts(uses.__code__, names)
print(sorted(names), first["unbound"]["globals"]["total"], second["unbound"]["globals"])
print(second["unbound"]["numunknown"] == len(uses.__code__.co_names))
print(t.get_code_var_counts(f)["locals"]["cells"], t.get_code_var_counts(f)["numfree"])

def pure(a, b):
    return a + b
def reads_global():
    return GLOBAL
def outer():
    y = 1
    def closure():
        return y + GLOBAL
    return closure
print(t.verify_stateless_code(pure), t.verify_stateless_code(reads_global.__code__))
for args in [(reads_global,), (outer(),), (5,), (pure, []), (pure, None, []), (pure, None, None, 5)]:
    try:
        t.verify_stateless_code(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    t.get_code_var_counts(pure, attrnames=frozenset())
except TypeError as e:
    print(e)
