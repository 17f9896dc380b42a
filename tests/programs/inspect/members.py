# inspect's predicates, member listing, static lookup, unwrap, frames,
# generator and coroutine states, getfullargspec and getcallargs.
import abc
import functools
import inspect
import sys
import types

def func(a, b=1, *c, d, e=2, **f) -> int:
    pass
def gen():
    yield 1
async def coro():
    pass
async def agen():
    yield 1

class Desc:
    def __get__(self, obj, owner=None):
        return "got"
class DataDesc(Desc):
    def __set__(self, obj, value):
        pass
class GetDelete(Desc):
    def __delete__(self, obj):
        pass

class K:
    __slots__ = ("slot",)
    attr = 1
    d = Desc()
    dd = DataDesc()
    def m(self):
        pass
    @property
    def p(self):
        return "prop"
    @classmethod
    def cm(cls):
        pass
    @staticmethod
    def sm():
        pass

class Abstract(abc.ABC):
    @abc.abstractmethod
    def must(self):
        pass
class Concrete(Abstract):
    def must(self):
        pass

g = gen()
c = coro()
objects = [
    ("module", sys), ("class", K), ("function", func), ("lambda", lambda: 0),
    ("bound method", K().m), ("builtin", len), ("bound builtin", [].append),
    ("method descriptor", str.join), ("slot wrapper", object.__init__),
    ("method-wrapper", (1).__add__), ("generator function", gen), ("generator", g),
    ("coroutine function", coro), ("coroutine", c), ("async gen function", agen),
    ("async generator", agen()), ("code", func.__code__), ("frame", sys._getframe()),
    ("property", K.__dict__["p"]), ("getset", type.__dict__["__dict__"]),
    ("member", K.__dict__["slot"]), ("get only", Desc()), ("get+set", DataDesc()),
    ("get+delete", GetDelete()), ("partial of gen", functools.partial(gen)),
    ("int", 1),
]
predicates = ["ismodule", "isclass", "isfunction", "ismethod", "isbuiltin", "isroutine",
              "ismethoddescriptor", "isdatadescriptor", "ismethodwrapper",
              "isgeneratorfunction", "isgenerator", "iscoroutinefunction", "iscoroutine",
              "isawaitable", "isasyncgenfunction", "isasyncgen", "iscode", "isframe",
              "isgetsetdescriptor", "ismemberdescriptor"]
for label, obj in objects:
    true = [name for name in predicates if getattr(inspect, name)(obj)]
    print(f"{label}: {' '.join(true)}")
c.close()
print(inspect.isabstract(Abstract), inspect.isabstract(Concrete), inspect.isabstract(1))
print(inspect.ispackage(sys), inspect.ispackage(__import__("json")))
async def plain():
    pass
def marked():
    pass
inspect.markcoroutinefunction(marked)
print(inspect.iscoroutinefunction(marked), inspect.iscoroutinefunction(functools.partial(coro)))
print(inspect.CO_GENERATOR, inspect.CO_COROUTINE, inspect.CO_VARARGS | inspect.CO_VARKEYWORDS,
      bool(func.__code__.co_flags & inspect.CO_VARKEYWORDS))

print("-- members")
print([name for name, _ in inspect.getmembers(K) if not name.startswith("__")])
print([name for name, _ in inspect.getmembers(K, inspect.isfunction)])
k = K()
print([(n, v) for n, v in inspect.getmembers(k) if n in ("attr", "d", "p")])
static = dict(inspect.getmembers_static(K))
print(type(static["p"]).__name__, type(static["cm"]).__name__, type(static["sm"]).__name__)
print(inspect.getattr_static(k, "p") is K.__dict__["p"], inspect.getattr_static(k, "d").__class__.__name__)
print(inspect.getattr_static(k, "missing", "default"))
try:
    inspect.getattr_static(k, "missing")
except AttributeError as e:
    print("AttributeError:", e)
class WithDict:
    x = "class"
    y = DataDesc()
w = WithDict()
w.__dict__.update(x="instance", y="instance")
print(inspect.getattr_static(w, "x"), type(inspect.getattr_static(w, "y")).__name__)
print(inspect.getattr_static(K, "mro") is type.__dict__["mro"])
print(inspect.getmro(Concrete)[:2] == (Concrete, Abstract))

print("-- unwrap")
@functools.wraps(func)
def w1(*a):
    pass
@functools.wraps(w1)
def w2(*a):
    pass
print(inspect.unwrap(w2) is func, inspect.unwrap(w2, stop=lambda f: f is w1) is w1, inspect.unwrap(func) is func)
def loop():
    pass
loop.__wrapped__ = loop
try:
    inspect.unwrap(loop)
except ValueError as e:
    print("ValueError:", str(e).split(" at ")[0])

print("-- frames and states")
def outer():
    return inner()
def inner():
    frame = inspect.currentframe()
    return frame.f_code.co_name, [info.function for info in inspect.stack()[:3]], inspect.stack()[1].lineno
print(outer())
info = inspect.getframeinfo(sys._getframe())
print(info.function, info.code_context, info[0] == info.filename)
try:
    raise KeyError("k")
except KeyError:
    print([t.function for t in inspect.trace()])
g = gen()
states = [inspect.getgeneratorstate(g)]
next(g)
states.append(inspect.getgeneratorstate(g))
g.close()
states.append(inspect.getgeneratorstate(g))
print(states)
def running():
    yield inspect.getgeneratorstate(me)
me = running()
print(next(me))
def locals_gen(x):
    y = x + 1
    yield
lg = locals_gen(1)
next(lg)
print(inspect.getgeneratorlocals(lg))
c = coro()
print(inspect.getcoroutinestate(c))
try:
    c.send(None)
except StopIteration:
    pass
print(inspect.getcoroutinestate(c))

print("-- argspec and callargs")
print(inspect.getfullargspec(func))
print(inspect.getfullargspec(K().m).args)
try:
    inspect.getfullargspec(1)
except TypeError as e:
    print("TypeError:", e)
print(sorted(inspect.getcallargs(func, 1, 2, 3, d=4).items()))
print({k: type(v).__name__ for k, v in inspect.getcallargs(K().m).items()})
for args, kwargs in [((), {"d": 1}), ((1,), {}), ((1, 2, 3), {"b": 0, "d": 0}), ((1,), {"a": 2, "d": 0})]:
    try:
        inspect.getcallargs(func, *args, **kwargs)
    except TypeError as e:
        print("TypeError:", e)

print("-- classes, closures, frames")
class Sub(K):
    pass
print([(a.name, a.kind, a.defining_class.__name__) for a in inspect.classify_class_attrs(Sub)
       if a.name in ("attr", "m", "p", "cm", "sm")])
print(inspect.getclasstree([K, Sub]))
zz = 5
def outer_fn():
    y = 2
    def inner_fn(q):
        return y + zz + len(q) + missing_name
    return inner_fn
print(inspect.getclosurevars(outer_fn()))
def argframe(a, *b, c=1, **d):
    return inspect.getargvalues(inspect.currentframe())
r = argframe(1, 2, e=3)
print(r.args, r.varargs, r.keywords, r.locals["d"])
