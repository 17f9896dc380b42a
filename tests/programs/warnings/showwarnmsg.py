# A loaded `warnings` module takes over: its filters, defaultaction,
# onceregistry and _showwarnmsg / WarningMessage are used.
import sys
import _warnings

class Module:
    pass

class WarningMessage:
    def __init__(self, message, category, filename, lineno, file=None, line=None, source=None):
        self.message = message
        self.category = category
        self.filename = filename
        self.lineno = lineno
        self.rest = (file, line, source)

def show(msg):
    print("shown:", repr(msg.message), msg.category.__name__, msg.filename, msg.lineno, msg.rest)

def attempt(fn):
    try:
        fn()
        print("ok")
    except Exception as e:
        print(type(e).__name__, str(e))

w = Module()
w.WarningMessage = WarningMessage
w._showwarnmsg = show
sys.modules["warnings"] = w

_warnings.warn("through the module")
w.filters = [("error", None, UserWarning, None, 0)]
attempt(lambda: _warnings.warn("module filters"))
w.filters = "not a list"
_warnings.warn("state filters again")
w.filters = []
w.defaultaction = "ignore"
attempt(lambda: _warnings.warn("ignored by default action"))
w.defaultaction = 5
attempt(lambda: _warnings.warn("bad default"))
w.defaultaction = "once"
w.onceregistry = []
attempt(lambda: _warnings.warn_explicit("bad once registry", UserWarning, "o.py", 1))
w.onceregistry = {}
attempt(lambda: _warnings.warn_explicit("once", UserWarning, "o.py", 1))
attempt(lambda: _warnings.warn_explicit("once", UserWarning, "o.py", 2))
print(w.onceregistry[("once", UserWarning)])
w.defaultaction = "default"
w._showwarnmsg = 5
attempt(lambda: _warnings.warn_explicit("not callable", UserWarning, "o.py", 3))
w._showwarnmsg = show
del w.WarningMessage
attempt(lambda: _warnings.warn_explicit("no class", UserWarning, "o.py", 4))
def failing(msg):
    raise ValueError("show failed")
w.WarningMessage = WarningMessage
w._showwarnmsg = failing
attempt(lambda: _warnings.warn_explicit("show fails", UserWarning, "o.py", 5))
del sys.modules["warnings"]
_warnings.warn("fallback again")
