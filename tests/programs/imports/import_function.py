# The builtin __import__: argument checks, relative-name resolution against
# the importing module's package, and the from-list rules, with modules
# placed in sys.modules by hand.
import sys
import warnings
import _frozen_importlib

def attempt(*args, **kwargs):
    try:
        r = __import__(*args, **kwargs)
    except Exception as e:
        print(type(e).__name__, repr(str(e)), repr(getattr(e, "name", "-")))
    else:
        print("->", r.__name__ if hasattr(r, "__name__") else r)

class Spec:
    def __init__(self, parent):
        self.parent = parent

Module = type(sys)
for name in ("aa", "aa.bb", "aa.bb.cc", "zz.q.r", "pk", "pk.m"):
    sys.modules[name] = Module(name)
sys.modules["pk"].__path__ = []

print("-- argument checks")
attempt(1)
attempt(b"aa")
attempt("aa", level=-1)
attempt(1, level=-1)
attempt("")
attempt("aa", level="1")
attempt()
attempt("aa", {}, {}, [], 0, 1)
attempt("aa", nonsense=1)
print("-- absolute names")
attempt("aa.bb.cc")
attempt("aa.bb.cc", fromlist=["x"])
attempt("aa.bb.cc", fromlist=True)
attempt("aa.bb.cc", None, None, None, 0)
saved = sys.modules["aa"]
sys.modules["aa"] = None
attempt("aa.bb.cc")
sys.modules["aa"] = saved
print("-- relative names")
attempt("x", level=1)
attempt("x", {}, level=1)
attempt("", {"__package__": ""}, level=1)
attempt("x", {"__package__": 5}, level=1)
attempt("x", {"__package__": "a\udc80"}, level=1)
attempt("x", {"__spec__": Spec(7)}, level=1)
attempt("m", {"__package__": "pk", "__spec__": Spec("pk")}, level=1)
attempt("m", {"__package__": "aa.bb"}, level=3)
attempt("cc", {"__package__": "aa.bb"}, level=1)
attempt("bb.cc", {"__package__": "aa"}, level=1)
attempt("bb.cc", {"__package__": "aa.xx"}, level=2)
attempt("", {"__package__": "aa.bb"}, level=2)
attempt("q.r", {"__package__": "zz"}, level=1)
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    attempt("x", {"__name__": 5}, level=1)
    attempt("cc", {"__name__": "aa.bb.mod"}, level=1)
    attempt("cc", {"__name__": "aa.bb", "__path__": []}, level=1)
    attempt("m", {"__name__": "pk", "__path__": []}, fromlist=["y"], level=1)
print("-- warnings")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    attempt("cc", {"__package__": "aa.bb", "__spec__": Spec("pk")}, level=1)
    attempt("cc", {"__name__": "aa.bb.mod"}, level=1)
for w in caught:
    print(w.category.__name__, w.message)
with warnings.catch_warnings():
    warnings.simplefilter("error")
    attempt("cc", {"__package__": "aa.bb", "__spec__": Spec("pk")}, level=1)
    attempt("cc", {"__name__": "aa.bb.mod"}, level=1)
print("-- lone surrogates")
attempt("\udc80")
attempt("\udc80", {"__package__": "aa"}, level=1)
sys.modules["\udc80"] = sys.modules["aa"]
attempt("\udc80")
print("-- calls into the machinery")
calls = []
real_lock_unlock = _frozen_importlib._lock_unlock_module
real_handle = _frozen_importlib._handle_fromlist
_frozen_importlib._lock_unlock_module = lambda name: calls.append(("lock", name))
def handle(module, fromlist, import_):
    calls.append(("fromlist", module.__name__, fromlist))
    return module
_frozen_importlib._handle_fromlist = handle
try:
    class Busy:
        _initializing = True
        parent = "aa"
    sys.modules["aa.bb"].__spec__ = Busy()
    attempt("aa.bb")
    sys.modules["aa.bb"].__spec__ = None
    attempt("aa.bb", fromlist=["cc"])
    attempt("pk", fromlist=["m"])
finally:
    _frozen_importlib._lock_unlock_module = real_lock_unlock
    _frozen_importlib._handle_fromlist = real_handle
print(calls)
