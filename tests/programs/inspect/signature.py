# inspect.signature of functions, methods, classes, partials, callables and
# builtins; Signature and Parameter construction, text, binding.
import functools
import inspect
from inspect import Parameter, Signature

def f(a, b: int = 1, /, c=2, *args: str, d, e: "E" = 3, **kw) -> list[int]:
    pass

class Meta(type):
    def __call__(cls, a, b=2):
        return super().__call__()

class ViaMeta(metaclass=Meta):
    pass

class New:
    def __new__(cls, n, *rest):
        return super().__new__(cls)

class Init:
    def __init__(self, x, y=0):
        pass
    def method(self, q, /, r):
        pass
    @classmethod
    def cm(cls, z):
        pass
    @staticmethod
    def sm(w=None):
        pass

class Both(Init):
    def __new__(cls, *args, **kwargs):
        return super().__new__(cls)

class Callable:
    def __call__(self, x, /):
        pass

class Plain:
    pass

@functools.wraps(f)
def wrapper(*args, **kwargs):
    return f(*args, **kwargs)

def with_sig():
    pass
with_sig.__signature__ = Signature([Parameter("z", Parameter.KEYWORD_ONLY)])

cases = [
    ("function", f),
    ("lambda", lambda x, *, y=[1]: 0),
    ("bound method", Init(1).method),
    ("unbound method", Init.method),
    ("classmethod", Init.cm),
    ("staticmethod", Init.sm),
    ("class with __init__", Init),
    ("class with __new__", New),
    ("__new__ below __init__", Both),
    ("metaclass __call__", ViaMeta),
    ("plain class", Plain),
    ("callable instance", Callable()),
    ("partial", functools.partial(f, 1, c=5)),
    ("partial of partial", functools.partial(functools.partial(f, 1), 2, 3)),
    ("partial with a gap", functools.partial(f, functools.Placeholder, 5, 6)),
    ("wrapped", wrapper),
    ("__signature__", with_sig),
    ("builtin function", len),
    ("builtin with defaults", sorted),
    ("method descriptor", dict.get),
    ("bound builtin", {}.get),
    ("slot wrapper", object.__init__),
    ("method-wrapper", (1).__add__),
]
for label, obj in cases:
    print(f"{label}: {inspect.signature(obj)}")
# The wrapper keeps its own parameters; functools.wraps copied __annotate__.
print(inspect.signature(wrapper, follow_wrapped=False))

errors = [
    (TypeError, 1),
    (ValueError, int),
    (TypeError, type("BadSig", (), {"__signature__": 1, "__call__": lambda self: 0})()),
]
for kind, obj in errors:
    try:
        inspect.signature(obj)
    except kind as e:
        print(f"{kind.__name__}: {e}")

print("-- parameters")
sig = inspect.signature(f)
for p in sig.parameters.values():
    print(repr(p), p.kind, p.kind.description, p.default is p.empty, p.annotation)
print(sig.return_annotation, sig.parameters["e"].annotation)
print(repr(sig))
print(str(Signature([Parameter("a", Parameter.POSITIONAL_ONLY)])))
print(str(Signature([Parameter("k", Parameter.KEYWORD_ONLY, default=None)], return_annotation="R")))
print(sig.replace(return_annotation=Signature.empty), sig == inspect.signature(f))
print(sig.parameters["c"].replace(name="cc", default=Parameter.empty))
print(inspect.signature(f).format(max_width=20))
print(inspect.signature(f).format(quote_annotation_strings=False))

bad = [
    lambda: Parameter("a", 7),
    lambda: Parameter("a", Parameter.VAR_POSITIONAL, default=1),
    lambda: Parameter("1a", Parameter.POSITIONAL_ONLY),
    lambda: Parameter("def", Parameter.POSITIONAL_ONLY),
    lambda: Parameter(1, Parameter.POSITIONAL_ONLY),
    lambda: Signature([Parameter("a", Parameter.KEYWORD_ONLY), Parameter("b", Parameter.POSITIONAL_ONLY)]),
    lambda: Signature([Parameter("a", Parameter.POSITIONAL_ONLY, default=1), Parameter("b", Parameter.POSITIONAL_OR_KEYWORD)]),
    lambda: Signature([Parameter("a", Parameter.POSITIONAL_ONLY), Parameter("a", Parameter.KEYWORD_ONLY)]),
]
for make in bad:
    try:
        make()
    except (TypeError, ValueError) as e:
        print(f"{type(e).__name__}: {e}")

print("-- binding")
ba = sig.bind(1, 2, 3, 4, 5, d=6, z=7)
print(ba)
print(ba.args, ba.kwargs)
ba = sig.bind(1, d=0)
ba.apply_defaults()
print(ba)
print(sig.bind(1, b=2, d=3))
print(sig.bind_partial(c=1))
for args, kwargs in [((), {}), ((1,), {}), ((1,), {"d": 1, "c": 1, "a": 1}),
                     ((1, 2, 3), {"c": 0, "d": 1})]:
    try:
        sig.bind(*args, **kwargs)
    except TypeError as e:
        print("TypeError:", e)
small = inspect.signature(lambda a, /, b: 0)
for args, kwargs in [((1, 2, 3), {}), ((1,), {"b": 2, "x": 0}), ((), {"a": 1, "b": 2})]:
    try:
        small.bind(*args, **kwargs)
    except TypeError as e:
        print("TypeError:", e)

print("-- annotation formats")
from annotationlib import Format
def late(a: Undefined, b: "int") -> list[Undefined]:
    pass
print(inspect.signature(late, annotation_format=Format.STRING))
print(inspect.signature(late, annotation_format=Format.STRING).format(quote_annotation_strings=False))
print(inspect.signature(late, annotation_format=Format.FORWARDREF).parameters["a"])
try:
    inspect.signature(late)
except NameError as e:
    print("NameError:", e)
def strs(a: "int", b: "list[str]" = None):
    pass
print(inspect.signature(strs, eval_str=True))

print("-- annotation texts")
# Shown as written in source: names from builtins, typing and the module
# in view need no module in front; other classes carry theirs, also inside
# an alias, and a module name only counts at the start of a dotted name.
import collections
import typing
from annotationlib import ForwardRef
class Local:
    pass
Elsewhere = type("Elsewhere", (), {"__module__": "nottyping"})
def shown(a: int, b: list[typing.Any], c: typing.List[int], d: collections.OrderedDict,
          e: Local, f: int | None, g: list[Elsewhere], h: "text") -> typing.Any:
    pass
print(inspect.signature(shown))
for note in [Local, list[Local], ForwardRef("Later"), None, type(None)]:
    print(inspect.formatannotation(note), inspect.formatannotation(note, "__main__"))
