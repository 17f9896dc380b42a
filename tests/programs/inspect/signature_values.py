# Signature, Parameter and BoundArguments as values (equality, hashing,
# pickling, copy.replace), subclasses of Signature, partial objects whose
# stored arguments change the kinds of the parameters left.
import copy
import functools
import inspect
import pickle
from inspect import Parameter, Signature


def f(a, b: int = 1, *args, c, d=2, **kw) -> str:
    pass


sig = inspect.signature(f)
# Keyword-only parameters compare regardless of their order.
reordered = sig.replace(parameters=[sig.parameters[n] for n in ("a", "b", "args", "d", "c", "kw")])
print(reordered == sig, hash(reordered) == hash(sig), sig == sig.replace(return_annotation=int))
print(Parameter("x", Parameter.KEYWORD_ONLY) == Parameter("x", Parameter.KEYWORD_ONLY, default=None))
for value in (sig, sig.parameters["b"], sig.bind(1, c=3)):
    copies = [pickle.loads(pickle.dumps(value)), copy.copy(value), copy.deepcopy(value)]
    print(all(made == value for made in copies), type(copies[0]).__name__)
print(copy.replace(sig.parameters["b"], name="bb", default=5))
print(copy.replace(sig, return_annotation=Signature.empty))
print(repr(Parameter.VAR_KEYWORD), int(Parameter.KEYWORD_ONLY), list(type(Parameter.POSITIONAL_ONLY))[2])


class MySignature(Signature):
    pass


for obj in (f, len, functools.partial(f, 1), type("C", (), {"__init__": lambda self, q: None})):
    made = MySignature.from_callable(obj)
    print(type(made).__name__, made)


def g(a, b, c=3, *rest, k, **extra):
    pass


for part in [functools.partial(g, b=2), functools.partial(g, 1, k=0), functools.partial(g, other=1),
             functools.partial(g, functools.Placeholder, 2, 3, 4)]:
    print(inspect.signature(part))
for part in [functools.partial(g, 1, a=1), functools.partial(len, 1, 2)]:
    try:
        inspect.signature(part)
    except ValueError as e:
        print("ValueError:", str(e).startswith("partial object functools.partial("),
              str(e).endswith(" has incorrect arguments"))

# After a positional parameter without a value the rest go by keyword.
ba = inspect.signature(g).bind_partial(1, c=5, k=0)
print(ba.args, ba.kwargs)

# How binding reports arguments that do not fit.
binds = [
    (lambda a, b: 0, False, (1, 2, 3), {"a": 1}),
    (lambda a, b=1, c=2, /: 0, False, (1,), {"c": 5, "b": 4}),
    (lambda a=1, /, **kw: 0, False, (), {"a": 2}),
    (lambda a, /, *, k: 0, True, (1,), {"a": 1}),
    (lambda a, /, **kw: 0, True, (), {"a": 1}),
]
for func, partial, args, kwargs in binds:
    sig = inspect.signature(func)
    try:
        print((sig.bind_partial if partial else sig.bind)(*args, **kwargs))
    except TypeError as e:
        print("TypeError:", e)

# More binding reports: a positional-only parameter named as a keyword
# while later ones still need values, and how bind_partial treats one.
more_binds = [
    (lambda a, /, b: 0, False, (), {"b": 1}),
    (lambda a=0, b=0, /, *, k: 0, False, (), {"a": 1}),
    (lambda a, b, /, c: 0, True, (), {"c": 1, "b": 2}),
    (lambda a, *args, k=1, **kw: 0, False, (1, 2, 3), {"k": 0, "z": 9}),
    (lambda a, b=1, *, c: 0, False, (1,), {"b": 2}),
]
for func, partial, args, kwargs in more_binds:
    sig = inspect.signature(func)
    try:
        print((sig.bind_partial if partial else sig.bind)(*args, **kwargs))
    except TypeError as e:
        print("TypeError:", e)

# Copies keep the class of a Signature subclass and stay immutable; bound
# arguments still take weak references.
import weakref
mine = MySignature.from_callable(f)
for made in (pickle.loads(pickle.dumps(mine)), copy.deepcopy(mine)):
    print(type(made).__name__, made == mine, type(made.parameters).__name__)
ba = sig.bind_partial(1)
print(weakref.ref(ba)() is ba, pickle.loads(pickle.dumps(ba)).signature == sig)
