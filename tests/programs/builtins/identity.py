# id, hash, callable, isinstance, issubclass, and the builtins namespace.
import builtins

def show(f, *args):
    try:
        print(repr(f(*args)))
    except TypeError as e:
        print("TypeError:", e)

a = [1]
b = [1]
print(id(a) == id(a), id(a) != id(b), type(id(a)).__name__)

show(hash, 5)
show(hash, -1 + 0)
show(hash, True)
print(hash("abc") == hash("ab" + "c"), hash(1) == hash(1.0))
show(hash, [1])
show(hash, {})

class Base:
    pass
class Derived(Base):
    pass
class WithCall:
    def __call__(self):
        return 1

show(callable, len)
show(callable, Base)
show(callable, Base())
show(callable, WithCall())
show(callable, 5)
show(callable, lambda: 0)

d = Derived()
show(isinstance, d, Base)
show(isinstance, d, (int, (str, Base)))
show(isinstance, 5, (str, list))
show(isinstance, True, int)
show(isinstance, 5, 5)
show(issubclass, Derived, Base)
show(issubclass, Base, Derived)
show(issubclass, bool, (str, (list, int)))
show(issubclass, 5, int)

class Meta(type):
    def __instancecheck__(cls, obj):
        return obj == "magic"
class Magic(metaclass=Meta):
    pass
show(isinstance, "magic", Magic)
show(isinstance, "other", Magic)

print(builtins.IOError is OSError, builtins.EnvironmentError is OSError)
print(__debug__, builtins.__name__, len.__module__, len.__name__)
print(type(reversed).__name__, type(exit).__name__, type(len).__name__)
print(getattr(builtins, "True") is True, getattr(builtins, "None") is None, builtins.Ellipsis is ...)
print(builtins.NotImplemented is NotImplemented)
print(int is builtins.int, zip is builtins.zip, super is builtins.super)
print(issubclass(KeyError, LookupError), issubclass(RecursionError, RuntimeError))
print(issubclass(ModuleNotFoundError, ImportError), issubclass(TabError, SyntaxError))
print(repr(builtins.__doc__[:58]))
print(len.__doc__)
print(callable(builtins.__build_class__))

import sys
del sys.breakpointhook
try:
    breakpoint()
except RuntimeError as e:
    print("RuntimeError:", e)
sys.breakpointhook = lambda *args, **kwargs: ("hook", args, kwargs)
print(breakpoint(1, x=2))
