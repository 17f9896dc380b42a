# Pickling by global reference: GLOBAL and STACK_GLOBAL, the old names of
# protocols 0 to 2, dotted names, the extension registry, and the checks
# that the name really leads back to the object.
import _compat_pickle
import copyreg
import pickle
import sys
import types

def err(f):
    try:
        f()
    except Exception as e:
        text = str(e)
        print(" ", type(e).__name__ + ":", text.replace(hex(id(target)), "ADDR"))
        if e.__context__ is not None:
            print("    context:", type(e.__context__).__name__)

m = types.ModuleType("m")
sys.modules["m"] = m
def f():
    pass
f.__module__ = "m"
m.f = f
target = f

print("forms:")
for proto in range(6):
    print(" ", proto, pickle.dumps(f, proto))

class Outer:
    class Inner:
        pass
print("  nested 0:", pickle.dumps(Outer.Inner, 0))
print("  nested 1:", pickle.dumps(Outer.Inner, 1))
print("  nested 2:", pickle.dumps(Outer.Inner, 2))
print("  nested 4:", pickle.dumps(Outer.Inner, 4))
print("  builtin:", pickle.dumps(len, 0), pickle.dumps(len, 3))

print("old names:")
_compat_pickle.REVERSE_IMPORT_MAPPING["m"] = "oldm"
print(" ", [pickle.dumps(f, p) for p in (0, 2, 3)])
print(" ", pickle.dumps(f, 2, fix_imports=False))
_compat_pickle.REVERSE_NAME_MAPPING[("m", "f")] = ("a", "b")
print(" ", pickle.dumps(f, 1))
_compat_pickle.REVERSE_NAME_MAPPING[("m", "f")] = "ab"
err(lambda: pickle.dumps(f, 0))
_compat_pickle.REVERSE_NAME_MAPPING[("m", "f")] = ("a",)
err(lambda: pickle.dumps(f, 0))
del _compat_pickle.REVERSE_NAME_MAPPING[("m", "f")]
_compat_pickle.REVERSE_IMPORT_MAPPING["m"] = 5
err(lambda: pickle.dumps(f, 0))
del _compat_pickle.REVERSE_IMPORT_MAPPING["m"]

print("extension codes:")
copyreg.add_extension("m", "f", 300)
print(" ", pickle.dumps(f, 2), pickle.dumps(f, 5), pickle.dumps(f, 1))
print(" ", pickle.dumps([f, f], 2))
registry = copyreg._extension_registry
for code in (1, 255, 256, 65535, 65536, 2**31 - 1, 2**32 - 1):
    registry[("m", "f")] = code
    print(" ", code, pickle.dumps(f, 2))
for code in ("1", 2**64, 0, -1, 2**32):
    registry[("m", "f")] = code
    err(lambda: pickle.dumps(f, 2))
del registry[("m", "f")]

print("not found:")
def outer():
    def inner():
        pass
    return inner
target = outer()
err(lambda: pickle.dumps(target))
def g():
    pass
target = g
g.__module__ = "nosuchmodule"
err(lambda: pickle.dumps(g))
g.__module__ = 5
err(lambda: pickle.dumps(g))
g.__module__ = "m"
err(lambda: pickle.dumps(g))
m.g = len
err(lambda: pickle.dumps(g))
g.__qualname__ = "g.h"
err(lambda: pickle.dumps(g))

print("names that GLOBAL cannot carry:")
def h():
    pass
target = h
h.__module__ = "m"
h.__qualname__ = "\xe9t\xe9"
setattr(m, "\xe9t\xe9", h)
err(lambda: pickle.dumps(h, 0))
print(" ", pickle.dumps(h, 3))
h.__qualname__ = "a\nb"
setattr(m, "a\nb", h)
err(lambda: pickle.dumps(h, 0))
err(lambda: pickle.dumps(h, 3))
print(" ", pickle.dumps(h, 4))
m2 = types.ModuleType("m\xe9")
sys.modules["m\xe9"] = m2
h.__module__ = "m\xe9"
h.__qualname__ = "h"
m2.h = h
err(lambda: pickle.dumps(h, 2))
print(" ", pickle.dumps(h, 3))

print("module found by scanning sys.modules:")
class Anon:
    __module__ = None
    def __reduce__(self):
        return "ANON"
m.ANON = Anon()
print(" ", pickle.dumps(m.ANON, 0))
stray = Anon()
target = stray
err(lambda: pickle.dumps(stray, 0))
