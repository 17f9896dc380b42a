# Text signatures of native callables (defaults naming module constants,
# names of other modules, tuples; bound and unbound forms; a default that
# cannot be read), Signature equality and subclasses, getfullargspec on a
# class, unwrap on long chains, loops and endless wrappers, and coroutine
# marks on callables that take no attributes or cannot be hashed.
import array
import functools
import inspect
import sys
import zlib

print("-- text signatures")
for label, obj in [("zlib.compress", zlib.compress), ("flush", zlib.compressobj().flush),
                   ("__import__", __import__), ("dict.get", dict.get), ("{}.get", {}.get)]:
    print(label, inspect.signature(obj))
unbound = inspect.signature(array.array.index)
bound = inspect.signature(array.array("b").index)
print(list(unbound.parameters), list(bound.parameters),
      bound.parameters["stop"].default == sys.maxsize)
try:
    inspect.signature(anext)
except ValueError as e:
    print("ValueError", e)

print("-- equality")
def f(a, b=1, *, c, d=2) -> int: ...
def same(a, b=1, *, d=2, c) -> int: ...
def swapped(b, a=1, *, c, d=2) -> int: ...
def returns_str(a, b=1, *, c, d=2) -> str: ...
sig = inspect.signature(f)
print(sig == inspect.signature(same), hash(sig) == hash(inspect.signature(same)))
print(sig == inspect.signature(swapped), sig == inspect.signature(returns_str))
print(sig == str(sig), sig != object(), {sig: 1}[inspect.signature(same)])

class MySignature(inspect.Signature):
    pass
for obj in (f, functools.partial(f, 1), len):
    made = MySignature.from_callable(obj)
    print(type(made).__name__, made, made == inspect.signature(obj))

print("-- getfullargspec on a class")
class Point:
    def __init__(self, x, y=0):
        pass
print(inspect.getfullargspec(Point))
print(inspect.signature(Point))

print("-- unwrap")
def innermost():
    pass
link = innermost
for _ in range(3000):
    def outer():
        pass
    outer.__wrapped__ = link
    link = outer
print(inspect.unwrap(link) is innermost)
print(inspect.unwrap(link, stop=lambda obj: obj.__wrapped__ is innermost).__wrapped__ is innermost)
def a(): pass
def b(): pass
def c(): pass
a.__wrapped__, b.__wrapped__, c.__wrapped__ = b, c, a
class Endless:
    # A fresh wrapper on every access: no loop, but no end either.
    @property
    def __wrapped__(self):
        return Endless()
for start in (a, c, Endless()):
    try:
        inspect.unwrap(start)
    except ValueError as e:
        print("ValueError", str(e).startswith(f"wrapper loop when unwrapping {start!r}"))
self_loop = lambda: None
self_loop.__wrapped__ = self_loop
try:
    inspect.unwrap(self_loop)
except ValueError:
    print("ValueError for a self loop")

print("-- coroutine marks")
class Sealed:
    __slots__ = ()
    def __call__(self):
        return None
class Unhashable:
    def __eq__(self, other):
        return False
    def __call__(self):
        return None
sealed, other_sealed, unhashable = Sealed(), Sealed(), Unhashable()
for obj in (sealed, unhashable):
    print(inspect.markcoroutinefunction(obj) is obj, inspect.iscoroutinefunction(obj))
print(inspect.iscoroutinefunction(other_sealed), inspect.iscoroutinefunction(Unhashable()))
def plain():
    pass
part = functools.partial(plain)
inspect.markcoroutinefunction(part)
print(inspect.iscoroutinefunction(part), inspect.iscoroutinefunction(plain))
class Handler:
    def __call__(self):
        return None
class SubHandler(Handler):
    pass
inspect.markcoroutinefunction(Handler)
print(inspect.iscoroutinefunction(Handler()), inspect.iscoroutinefunction(SubHandler()))
