# getattr, setattr, hasattr, delattr, vars and dir.
def show(f, *args):
    try:
        print(repr(f(*args)))
    except (TypeError, AttributeError, ValueError) as e:
        print(type(e).__name__ + ":", e)

class Thing:
    cls_attr = "on class"
    def __init__(self):
        self.x = 1
    @property
    def broken(self):
        raise ValueError("getter failed")
    @property
    def missing(self):
        raise AttributeError("not here")

t = Thing()
show(getattr, t, "x")
show(getattr, t, "cls_attr")
show(getattr, t, "nope", "fallback")
show(getattr, t, "missing", "fallback")
show(getattr, t, "broken", "fallback")
show(getattr, t, "nope")
show(getattr, t, 5)
show(getattr, t)
show(setattr, t, "y", 2)
print(t.y)
show(setattr, t, 1, 2)
show(hasattr, t, "y")
show(hasattr, t, "zzz")
show(hasattr, t, "missing")
show(hasattr, t, "broken")
show(hasattr, t, None)
show(delattr, t, "y")
show(hasattr, t, "y")
show(delattr, t, "y")
show(delattr, t, 3.0)

show(vars, t)
show(vars, 5)
show(vars, t, t)

class Dir:
    def __dir__(self):
        return ("zeta", "alpha", "mid")

show(dir, Dir())
print("x" in dir(t), "cls_attr" in dir(t), "__init__" in dir(t))

def f(b, a):
    c = 3
    return dir()

show(f, 1, 2)
show(dir, 1, 2)

# Modules: a missing name, and the module's __getattr__ hook, whose
# AttributeError means the default and whose other errors pass through.
import types
m = types.ModuleType("m")
m.here = 1
show(getattr, m, "here", 0)
show(getattr, m, "absent", "dflt")
show(hasattr, m, "absent")
def hook(name):
    if name == "made":
        return "from hook"
    if name == "bad":
        raise ValueError("hook failed")
    raise AttributeError(name)
m.__getattr__ = hook
show(getattr, m, "made", None)
show(getattr, m, "other", "dflt")
show(hasattr, m, "other")
show(getattr, m, "bad", "dflt")
show(hasattr, m, "bad")
show(getattr, m, "absent")
