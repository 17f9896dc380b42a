# _warnings.warn through the default filters: the fallback line on stderr,
# the frame a stack level charges, and the per-module registry.
import _warnings

def f():
    _warnings.warn("from f", stacklevel=2)

def g():
    _warnings.warn("again")

def outer():
    inner()

def inner():
    _warnings.warn("two up", stacklevel=3)

_warnings.warn("plain")
f()
for i in range(3):
    _warnings.warn("loop")
_warnings.warn(RuntimeWarning("inst"), DeprecationWarning)
_warnings.warn("dep", DeprecationWarning)
_warnings.warn("pending", PendingDeprecationWarning)
_warnings.warn("import", ImportWarning)
_warnings.warn("resource", ResourceWarning)
_warnings.warn(message="kw", category=FutureWarning)
g()
g()
_warnings._filters_mutated_lock_held()
g()
outer()
_warnings.warn("skipped", skip_file_prefixes=("<std",))
_warnings.warn("too far", stacklevel=50)
_warnings.warn(42)
reg = globals()["__warningregistry__"]
print(type(reg).__name__, ("plain", UserWarning, 17) in reg, reg[("again", UserWarning, 9)], reg[("skipped", UserWarning, 1)])
print("version" in reg)
print(_warnings.warn("x", stacklevel=1, category=None) is None)
