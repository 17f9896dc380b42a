# Audit hooks, the default displayhook, excepthook and unraisablehook.
import sys, builtins

# ---- audit -----------------------------------------------------------------
print(sys.audit("nobody.listens", 1, 2))
log = []
def first(event, args):
    log.append(("first", event, args))
sys.addaudithook(first)
sys.audit("x", 1, 2)
sys.audit("y")
for bad in (lambda: sys.audit(5), lambda: sys.audit("x", key=1), lambda: sys.audit()):
    try:
        bad()
    except TypeError as e:
        print("TypeError:", e)

def second(event, args):
    log.append(("second", event, args))
sys.addaudithook(second)
sys.audit("z", "a")
print(log)
log.clear()

# An existing hook that raises keeps the new hook out, and the caller is told.
class Refuse:
    active = False
    def __call__(self, event, args):
        if Refuse.active and event == "sys.addaudithook":
            raise RuntimeError("no more hooks")
refuse = Refuse()
sys.addaudithook(refuse)
Refuse.active = True
try:
    sys.addaudithook(lambda e, a: log.append("third"))
except RuntimeError as e:
    print("RuntimeError:", e)
Refuse.active = False
sys.audit("after")
print([entry for entry in log if entry == "third"])
log.clear()

# The first exception of a hook stops the others and reaches the caller.
class Stop:
    active = False
    def __call__(self, event, args):
        if Stop.active and event == "stop":
            raise KeyError(event)
sys.addaudithook(Stop())
Stop.active = True
try:
    sys.audit("stop", 1)
except KeyError as e:
    print("KeyError:", e)
Stop.active = False

# __cantrace__: a property that raises keeps the hook from running.
class Picky:
    active = False
    @property
    def __cantrace__(self):
        if Picky.active:
            raise ValueError("cantrace")
        return False
    def __call__(self, event, args):
        pass
sys.addaudithook(Picky())
Picky.active = True
try:
    sys.audit("picky")
except ValueError as e:
    print("ValueError:", e)
Picky.active = False
log.clear()

# ---- displayhook -----------------------------------------------------------
builtins._ = "unchanged"
print(sys.displayhook(None), builtins._)
sys.displayhook(5)
print(builtins._)
sys.displayhook("text")
print(builtins._)

# ---- excepthook and unraisablehook write to sys.stderr ---------------------
class Capture:
    def __init__(self): self.parts = []
    def write(self, s):
        self.parts.append(s)
        return len(s)
    def flush(self): pass
cap = Capture()
real_stderr = sys.stderr
sys.stderr = cap
sys.excepthook(TypeError, "not an exception", None)
sys.__excepthook__(ValueError, ValueError("plain"), None)
sys.__unraisablehook__((ValueError, ValueError("x"), None, None, None))
sys.__unraisablehook__((KeyError, KeyError("k"), None, "Exception in callback", [1]))
sys.__unraisablehook__((KeyError, None, None, "message only", None))
class Custom(Exception): pass
Custom.__module__ = "somewhere"
sys.__unraisablehook__((Custom, Custom("c"), None, None, None))
class BadRepr:
    def __repr__(self): raise RuntimeError
sys.__unraisablehook__((Custom, Custom("d"), None, None, BadRepr()))
sys.__unraisablehook__((int, 5, None, None, None))
sys.stderr = real_stderr
print("".join(cap.parts), end="")
for bad in ((1, 2, 3, 4), 5):
    try:
        sys.__unraisablehook__(bad)
    except TypeError as e:
        print("TypeError:", e)

# A finaliser that raises reaches sys.unraisablehook with the record.
got = []
def catch(unraisable):
    got.append((unraisable.exc_type.__name__, str(unraisable.exc_value), unraisable.object is None,
                type(unraisable).__name__))
sys.unraisablehook = catch
class Dies:
    def __del__(self):
        raise ArithmeticError("in del")
d = Dies()
del d
sys.unraisablehook = sys.__unraisablehook__
print(got)

# A SyntaxError of a lone backslash at the end of input is printed by the
# interpreter itself, without the traceback module.
import traceback
used = []
saved_bltin = traceback._print_exception_bltin
traceback._print_exception_bltin = lambda exc: used.append(exc)
cap = Capture()
sys.stderr = cap
e = SyntaxError("unexpected EOF while parsing", ("f.py", 1, 1, "\\  \n"))
sys.__excepthook__(SyntaxError, e, None)
other = SyntaxError("invalid syntax", ("f.py", 1, 1, "\\\n"))
sys.__excepthook__(SyntaxError, other, None)
sys.stderr = real_stderr
traceback._print_exception_bltin = saved_bltin
text = "".join(cap.parts)
print(text.endswith("SyntaxError: unexpected EOF while parsing\n"), len(used), used[0] is other)
