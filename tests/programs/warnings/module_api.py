# The _warnings functions: argument checks, the module lock, warn_explicit.
import _warnings

def attempt(fn):
    try:
        r = fn()
        print("ok", r)
    except Exception as e:
        print(type(e).__name__, str(e))

print(_warnings.__name__, _warnings.__doc__.splitlines()[0])
print(sorted(n for n in dir(_warnings) if not n.startswith("__")))

# category and skip_file_prefixes checks
attempt(lambda: _warnings.warn("x", int))
attempt(lambda: _warnings.warn("x", "str"))
attempt(lambda: _warnings.warn("x", UserWarning, 1, skip_file_prefixes=("a", 1)))
attempt(lambda: _warnings.warn("x", skip_file_prefixes=["a"]))
attempt(lambda: _warnings.warn("x", UserWarning, "1"))
attempt(lambda: _warnings.warn())
attempt(lambda: _warnings.warn("x", UserWarning, 1, None))
attempt(lambda: _warnings.warn("x", bogus=1))

# the module lock: re-entrant for its holder, an error when not held
attempt(lambda: _warnings._release_lock())
attempt(lambda: _warnings._acquire_lock())
attempt(lambda: _warnings._acquire_lock())
attempt(lambda: _warnings._release_lock())
attempt(lambda: _warnings._release_lock())
attempt(lambda: _warnings._release_lock())
attempt(lambda: _warnings._acquire_lock(1))

# warn_explicit
attempt(lambda: _warnings.warn_explicit("x", UserWarning, "f.py", 3, module_globals=[]))
attempt(lambda: _warnings.warn_explicit("x", 5, "f.py", 3))
attempt(lambda: _warnings.warn_explicit("x", UserWarning, b"f.py", 3))
attempt(lambda: _warnings.warn_explicit("x", UserWarning, "f.py"))
attempt(lambda: _warnings.warn_explicit("explicit", UserWarning, "f.py", 3))
attempt(lambda: _warnings.warn_explicit("dropped", UserWarning, "f.py", 3, None))
attempt(lambda: _warnings.warn_explicit("nameless", None, "", 0))
attempt(lambda: _warnings.warn_explicit("given module", RuntimeWarning, "mod.py", 7, "mine", None, {}))
reg = {}
for i in range(2):
    _warnings.warn_explicit("registered", UserWarning, "r.py", 4, "r", reg)
print(reg[("registered", UserWarning, 4)], sorted(k for k in reg if isinstance(k, str)))
stale = {"version": "old", ("registered", UserWarning, 4): True, "other": 1}
_warnings.warn_explicit("registered", UserWarning, "r.py", 4, "r", stale)
print(sorted(k for k in stale if isinstance(k, str)), stale[("registered", UserWarning, 4)])
attempt(lambda: _warnings.warn_explicit("bad registry", UserWarning, "r.py", 5, "r", []))
_warnings.filters.insert(0, ("error", None, DeprecationWarning, None, 0))
_warnings._filters_mutated_lock_held()
attempt(lambda: _warnings.warn_explicit("dep error", DeprecationWarning, "f.py", 1))
w = UserWarning("an instance")
try:
    _warnings.warn_explicit(w, DeprecationWarning, "f.py", 1)
except Exception as e:
    print("never raised", e)
_warnings.filters[0] = ("error", None, UserWarning, None, 0)
try:
    _warnings.warn(w)
except UserWarning as e:
    print("same object", e is w)
