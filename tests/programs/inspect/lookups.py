# isabstract asked while an ABC is being created (not yet: the ABC records
# its abstract methods once it is made); getattr_static where the
# instance dictionary and class entries compete; getmembers with an
# attribute that refuses class access; getclosurevars with the builtins a
# function was made with.
from builtins import exec
import abc
import inspect
import types

print("-- isabstract during class creation")
seen = []
class Root(abc.ABC):
    def __init_subclass__(cls, **kw):
        super().__init_subclass__(**kw)
        seen.append((cls.__name__, inspect.isabstract(cls)))
    @abc.abstractmethod
    def run(self): ...
class StillAbstract(Root):
    pass
class Done(Root):
    def run(self):
        return 1
class NewAbstract(Done):
    @property
    @abc.abstractmethod
    def size(self): ...
print(seen)
print([inspect.isabstract(c) for c in (Root, StillAbstract, Done, NewAbstract)])

print("-- getattr_static precedence")
class SetOnly:
    # __set__ without __get__: the instance dictionary still wins.
    def __set__(self, obj, value):
        pass
class GetSet:
    def __get__(self, obj, owner=None):
        return "computed"
    def __set__(self, obj, value):
        pass
class GetOnly:
    def __get__(self, obj, owner=None):
        return "computed"
class Holder:
    a = SetOnly()
    b = GetSet()
    c = GetOnly()
h = Holder()
h.__dict__.update(a="own a", b="own b", c="own c")
print([type(inspect.getattr_static(h, n)).__name__ for n in "abc"])

class OwnDict:
    # A class that replaces __dict__: the real instance dictionary is not read.
    @property
    def __dict__(self):
        raise RuntimeError("must not run")
o = OwnDict()
object.__setattr__(o, "hidden", 1)
print(inspect.getattr_static(o, "hidden", "not found"))

class Meta(type):
    on_meta = "meta"
    shared = "meta"
class WithMeta(metaclass=Meta):
    shared = "class"
print(inspect.getattr_static(WithMeta, "shared"), inspect.getattr_static(WithMeta, "on_meta"))
print(inspect.getattr_static(WithMeta(), "on_meta", "instances do not see the metaclass"))

class Slotted:
    __slots__ = ("x",)
s = Slotted()
s.x = 5
print(type(inspect.getattr_static(s, "x")).__name__)

print("-- getmembers")
class Odd:
    @types.DynamicClassAttribute
    def inst_only(self):
        return "instance"
    plain = 1
members = dict(inspect.getmembers(Odd))
print(type(members["inst_only"]).__name__, members["plain"])
print([n for n, _ in inspect.getmembers(Odd, lambda v: v == 1)])
print([n for n, _ in inspect.getmembers(Odd()) if not n.startswith("__")])
# The names are dir()'s: one a metaclass's __dir__ leaves out is not a
# member, whatever the class stores under it.
class Hiding(type):
    def __dir__(cls):
        return ["plain"]
class Shown(metaclass=Hiding):
    @types.DynamicClassAttribute
    def inst_only(self):
        return "instance"
    plain = 1
print(inspect.getmembers(Shown), [n for n, _ in inspect.getmembers_static(Shown)])

print("-- getclosurevars")
namespace = {"__builtins__": {"len": "fake len"}, "g": 1}
exec("def f(x):\n    return len(x) + g + print(nothing)\n", namespace)
cv = inspect.getclosurevars(namespace["f"])
print(cv.globals, cv.builtins, sorted(cv.unbound))
def make():
    late = None
    def inner():
        return late, never
    del late
    never = 2
    return inner
cv = inspect.getclosurevars(make())
print(cv.nonlocals, cv.unbound)
