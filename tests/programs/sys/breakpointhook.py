# The default breakpointhook: PYTHONBREAKPOINT names the hook; "0" turns
# breakpoint() off; a name that cannot be imported gives a RuntimeWarning.
import sys, posix, _warnings

_warnings.filters.insert(0, ("error", None, RuntimeWarning, None, 0))
_warnings._filters_mutated_lock_held()

posix.putenv("PYTHONBREAKPOINT", "0")
print(breakpoint(), sys.breakpointhook(1, x=2))
posix.putenv("PYTHONBREAKPOINT", "builtins.print")
print(breakpoint("via", "builtins", sep="-"))
posix.putenv("PYTHONBREAKPOINT", "print")
sys.__breakpointhook__("bare", "name", sep="+")
for name in ("no_such_module_xyz.hook", "builtins.no_such_function"):
    posix.putenv("PYTHONBREAKPOINT", name)
    try:
        breakpoint()
    except RuntimeWarning as w:
        print("RuntimeWarning:", w)

# breakpoint() calls whatever sys.breakpointhook is.
sys.breakpointhook = lambda *a, **k: ("hooked", a, k)
print(breakpoint(1, key="v"))
sys.breakpointhook = sys.__breakpointhook__
posix.unsetenv("PYTHONBREAKPOINT")
