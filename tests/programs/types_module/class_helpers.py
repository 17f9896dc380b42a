# types: coroutine on the kinds of callables, DynamicClassAttribute's
# accessors, the __mro_entries__ contract of resolve_bases, __all__.
import types

def gen_fn():
    x = yield "a"
    return x * 2

def returns_gen():
    return gen_fn()

async def native():
    return 1

def plain():
    return 42

def drive(awaitable_factory):
    async def outer():
        return await awaitable_factory()
    co = outer()
    print(co.send(None), end=" ")
    try:
        co.send(21)
    except StopIteration as e:
        print("->", e.value)

wrapped = types.coroutine(returns_gen)
print(wrapped is returns_gen, wrapped.__name__)
drive(wrapped)
print(types.coroutine(native) is native, types.coroutine(plain)())
aw = wrapped()
print(aw.gi_running, aw.cr_running, aw.send(None))
aw.close()
g = types.coroutine(gen_fn)
print(g is gen_fn)
drive(g)

class Rec:
    def __init__(self):
        self._v = 0
    @types.DynamicClassAttribute
    def value(self):
        "the value"
        return self._v
    @value.setter
    def value(self, v):
        self._v = v
r = Rec()
r.value = 5
print(r.value, Rec.__dict__["value"].__doc__)
try:
    del r.value
except AttributeError:
    print("AttributeError on del")

class Bad:
    def __mro_entries__(self, bases):
        return [object]
try:
    types.resolve_bases((Bad(),))
except TypeError as e:
    print("TypeError:", e)
class Two:
    def __mro_entries__(self, bases):
        return (int, Rec)
print(types.resolve_bases((Two(), str)))
E = types.new_class("E")
print(E.__name__, E.__bases__, "__orig_bases__" in E.__dict__)
print(all(name in types.__all__ for name in ("FunctionType", "new_class", "coroutine", "CapsuleType")))

# prepare_class: the metaclass is the candidate (the given one, the class of
# each base) that derives from all the others, wherever it stands; one given
# that is not a class is used as it is; the caller's kwds stay untouched.
class MA(type):
    pass
class MB(MA):
    pass
class MC(type):
    pass
a_cls = MA("a_cls", (), {})
b_cls = MB("b_cls", (), {})
def maker(name, bases, ns, **kw):
    return ("made", name, bases == (b_cls,), sorted(ns), kw)
for bases, kw in [((object, b_cls), {}), ((a_cls,), {"metaclass": MB}),
                  ((b_cls,), {"metaclass": MA}), ((), {"metaclass": MA}), ((), None),
                  ((b_cls,), {"metaclass": maker, "k": 1})]:
    meta, ns, rest = types.prepare_class("X", bases, kw)
    print(meta.__name__, ns, rest, kw is None or "metaclass" in kw or kw == {})
try:
    types.prepare_class("X", (a_cls,), {"metaclass": MC})
except TypeError as e:
    print("TypeError:", e)
print(types.new_class("F", (b_cls,), {"metaclass": maker, "k": 1}, lambda ns: ns.update(z=1)))

# new_class: __orig_bases__ is recorded only when a hook ran, after the body,
# so the body's own entry gives way to it; resolve_bases hands each hook the
# whole bases tuple and gives back the same tuple when nothing changed.
class Gone:
    def __mro_entries__(self, bases):
        print("hook got", len(bases), "bases")
        return ()
gone = Gone()
def body(ns):
    print("body sees __orig_bases__:", "__orig_bases__" in ns)
    ns["__orig_bases__"] = "from body"
N = types.new_class("N", (gone, int), None, body)
print(N.__bases__, N.__dict__["__orig_bases__"][0] is gone, types.get_original_bases(N)[1])
P = types.new_class("P", (int,), None, body)
print(P.__dict__["__orig_bases__"])
plain_bases = (int, str)
print(types.resolve_bases(plain_bases) is plain_bases, types.resolve_bases((gone, str)))

# DynamicClassAttribute: a read on the class goes on to the metaclass's
# __getattr__; the docs of the getter()/setter() copies follow property's
# rule (a doc taken from the getter follows a new getter, a given one stays);
# copies keep the subclass; only an abstract getter makes it abstract.
import abc
class Routed(type):
    def __getattr__(cls, name):
        return "class-level " + name
class Dual(metaclass=Routed):
    @types.DynamicClassAttribute
    def kind(self):
        return "instance-level"
print(Dual().kind, Dual.kind)
class NoRoute:
    kind = Dual.__dict__["kind"]
try:
    NoRoute.kind
except AttributeError:
    print("AttributeError on the class")

def g1(self):
    "g1 doc"
def g2(self):
    "g2 doc"
from_getter = types.DynamicClassAttribute(g1)
given = types.DynamicClassAttribute(g1, doc="given")
print(from_getter.getter(g2).__doc__, given.getter(g2).__doc__,
      from_getter.setter(print).__doc__, from_getter.getter(g2).getter(g1).__doc__)
class SubDCA(types.DynamicClassAttribute):
    pass
twin = SubDCA(g1).setter(print).deleter(len)
print(type(twin).__name__, twin.fget is g1, twin.fset is print, twin.fdel is len)

class Shape(abc.ABC):
    @types.DynamicClassAttribute
    @abc.abstractmethod
    def area(self):
        pass
    @types.DynamicClassAttribute
    def side(self):
        return 1
    @side.setter
    @abc.abstractmethod
    def side(self, v):
        pass
print(sorted(Shape.__abstractmethods__), Shape.area is Shape.__dict__["area"])

# coroutine's wrapper: a result that can already be awaited comes back as it
# is, any other generator inside the awaitable proxy, anything else as it is.
import collections.abc as cabc
import inspect
class Steps(cabc.Generator):
    def send(self, value):
        raise StopIteration(value)
    def throw(self, *exc):
        raise StopIteration
class AwaitSteps(Steps):
    def __await__(self):
        return self
def fresh():
    yield 1
def unflagged():
    yield 2
code_before = fresh.__code__
print(types.coroutine(fresh) is fresh, fresh.__code__ is not code_before,
      bool(fresh.__code__.co_flags & inspect.CO_ITERABLE_COROUTINE),
      types.coroutine(fresh).__code__ is fresh.__code__)
native_co = native()
for label, value in [("plain generator", unflagged()), ("generator class", Steps()),
                     ("awaitable generator class", AwaitSteps()), ("flagged generator", fresh()),
                     ("coroutine", native_co), ("number", 5)]:
    out = types.coroutine(lambda: value)()
    print(label, out is value, isinstance(out, cabc.Awaitable))
native_co.close()
