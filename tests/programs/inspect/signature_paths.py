# Paths through signature() and friends: callables that carry a function's
# attributes, bound parameters kept by getfullargspec, parameter-list checks
# across kinds, and unwrap's stop and endless chains.
import functools
import inspect
from inspect import Parameter, Signature

print("-- objects carrying a function's attributes")
# Only a Python function is read from its code object: a callable instance
# that carries __code__, __defaults__ and the rest is read through its
# type's __call__, and that code's flags say nothing about calling it.
def template(a, b=1, *rest, c, **kw):
    yield a
class FunctionLike:
    __name__ = "template"
    __code__ = template.__code__
    __defaults__ = (1,)
    __kwdefaults__ = None
    def __call__(self, first, *more):
        pass
print(inspect.signature(FunctionLike()), inspect.isgeneratorfunction(FunctionLike()))
print(inspect.isgeneratorfunction(functools.partial(FunctionLike(), 0)),
      inspect.isasyncgenfunction(FunctionLike()), inspect.iscoroutinefunction(FunctionLike()))
# The generator test looks beneath partial and bound-method layers.
class Holder:
    gen = template
print(inspect.isgeneratorfunction(functools.partial(template, 0)),
      inspect.isgeneratorfunction(Holder().gen))

print("-- bound parameters")
class K:
    def m(self, x, *, y=2):
        pass
spec = inspect.getfullargspec(K().m)
print(spec.args, spec.kwonlydefaults, inspect.signature(K().m))
print(inspect.getfullargspec(len).args, inspect.signature(len))

print("-- parameter lists")
P = Parameter
cases = [
    [P("a", P.POSITIONAL_ONLY, default=1), P("b", P.POSITIONAL_OR_KEYWORD)],
    [P("a", P.POSITIONAL_OR_KEYWORD, default=1), P("b", P.KEYWORD_ONLY)],
    [P("a", P.POSITIONAL_ONLY, default=1), P("r", P.VAR_POSITIONAL), P("b", P.KEYWORD_ONLY)],
    [P("a", P.KEYWORD_ONLY), P("b", P.VAR_POSITIONAL)],
    [P("a", P.VAR_KEYWORD), P("a", P.VAR_KEYWORD)],
    [P("a", P.VAR_POSITIONAL), P("b", P.VAR_POSITIONAL)],
    [P("a", P.POSITIONAL_ONLY), P("k", P.VAR_KEYWORD), P("kw", P.VAR_KEYWORD)],
    [P("a", P.POSITIONAL_ONLY), P("a", P.KEYWORD_ONLY)],
]
for params in cases:
    try:
        print(Signature(params))
    except ValueError as e:
        print("ValueError:", e)

print("-- unwrap")
def base():
    pass
@functools.wraps(base)
def outer():
    pass
print(inspect.unwrap(outer, stop=lambda f: f is outer) is outer)
print(inspect.unwrap(outer, stop=lambda f: False) is base)
class Endless:
    # Each access makes a new wrapper: the chain never ends.
    @property
    def __wrapped__(self):
        return Endless()
try:
    inspect.unwrap(Endless())
except ValueError as e:
    print("ValueError:", str(e).split(" object at ")[0])

print("-- routes")
def declared(self, x):
    pass
declared.__signature__ = inspect.signature(lambda self, y, /: 0)
class Holder:
    m = declared
def plain_sig(a, b=2):
    pass
plain_sig.__signature__ = None        # None means "not declared"
class MyPartial(functools.partial):
    pass
class CallMeta(type):
    pass
class Made(metaclass=CallMeta):
    def __init__(self, p, *, q):
        pass
# A bound method drops the first parameter of its function's declared
# signature; partial and class subclasses are read like their bases.
for obj in (Holder().m, plain_sig, MyPartial(plain_sig, 1), Made):
    print(inspect.signature(obj))
print(inspect.signature(functools.partial(Holder().m, 1)))

print("-- wrapper chains and bound methods")
def core(self, q):
    pass
@functools.wraps(core)
def decorated(*args, **kwargs):
    pass
class Host:
    m = decorated
# A bound method reads its function's chain and then drops the bound
# parameter; a chain that reaches a bound method does the same there.
def reaches_method(*args):
    pass
reaches_method.__wrapped__ = Host().m
def inner(a):
    pass
def middle(p):
    pass
middle.__wrapped__ = inner
middle.__signature__ = None          # the walk stops here and reads middle
def outer(*args):
    pass
outer.__wrapped__ = middle
for obj in (Host().m, reaches_method, outer):
    print(inspect.signature(obj), inspect.signature(obj, follow_wrapped=False))
