# The native _typing module: _idfunc and override, the type-parameter
# classes called directly (constructor rules and messages, variance, module
# of the caller, defaults), _ConstEvaluator, ParamSpec's views, TypeVarTuple,
# TypeAliasType, and lazily evaluated bounds read again from inside their
# own evaluation.
import typing
import _typing
from _typing import TypeVar, ParamSpec, TypeVarTuple, TypeAliasType, NoDefault

def attempt(f):
    try:
        return f()
    except (TypeError, ValueError) as e:
        print(type(e).__name__ + ":", e)

def subclass(base):
    try:
        class Sub(base):
            pass
    except TypeError as e:
        print("TypeError:", e)

# _idfunc and override.
o = object()
print(_typing._idfunc(o) is o)
attempt(lambda: _typing._idfunc())
attempt(lambda: _typing._idfunc(1, 2))
attempt(lambda: _typing._idfunc(1, x=2))
def meth():
    pass
print(_typing.override(meth) is meth, meth.__override__, _typing.override(5), _typing.override(len) is len)

# Class modules.
print(TypeVar.__module__, ParamSpec.__module__, TypeVarTuple.__module__, TypeAliasType.__module__,
      _typing.Generic.__module__, _typing._ConstEvaluator.__module__, _typing.ParamSpecArgs.__module__)
print(_typing.Union is type(int | str), NoDefault, type(NoDefault).__name__)

# TypeVar: the constructor's checks in their order.
for args, kwargs in [(("T", int), {}), (("T", int, str), {"bound": None}),
                     (("T",), {"covariant": True, "contravariant": True, "infer_variance": True}),
                     (("T",), {"covariant": True, "infer_variance": True}),
                     (("T",), {"name": "U"}), ((), {}), (("T",), {"bogus": 1}),
                     (("T",), {"bound": 1})]:
    attempt(lambda: TypeVar(*args, **kwargs))
print(repr(TypeVar(name="N")), repr(TypeVar(5)), repr(TypeVar("F", covariant=1, contravariant=[])))
T = TypeVar("T")
print(T.__name__, T.__bound__, T.evaluate_bound, T.__constraints__, T.evaluate_constraints,
      T.__default__, T.has_default(), T.evaluate_default)
B = TypeVar("B", bound=int)
print(B.__bound__, B.evaluate_bound, B.evaluate_bound(1), B.evaluate_bound(4))
# A bound may be any callable (a factory function, say), not a plain value.
print(TypeVar("K", bound=len).__bound__ is len)
C = TypeVar("C", int, str)
print(C.__constraints__, C.evaluate_constraints(2), C.evaluate_constraints(4))
D = TypeVar("D", default=None)
print(D.__default__, D.has_default(), D.evaluate_default(1))
print(T.__module__, TypeVar.__dict__["__module__"], T.__reduce__(), T.__dict__)
subclass(T)
print((int | T).__args__, (T | int).__args__, (T | None).__args__)

# __typing_prepare_subst__ fills in a trailing default.
Dflt = TypeVar("Dflt", default=int)
alias = list[Dflt]
print(Dflt.__typing_prepare_subst__(alias, ()), T.__typing_prepare_subst__(list[T], ()),
      Dflt.__typing_prepare_subst__(alias, [1]), Dflt.__typing_prepare_subst__(alias, (str,)))
print(dict[str, Dflt][()], dict[T, Dflt][bool])

# _ConstEvaluator.
ev = B.evaluate_bound
print(repr(ev), type(ev).__name__)
attempt(lambda: type(ev)(1))
class Box:
    pass
for value in ((int, str), (int,), (), list[int], None, type(None), ..., Box, "text", 3):
    print(TypeAliasType("V", value).evaluate_value(4), end=" | ")
print()

# ParamSpec and its views.
attempt(lambda: ParamSpec("P", "Q"))
attempt(lambda: ParamSpec())
attempt(lambda: ParamSpec("P", bound=1, bogus=2))
attempt(lambda: ParamSpec("P", bogus=2))
attempt(lambda: ParamSpec("P", covariant=True, contravariant=True))
P = ParamSpec("P")
print(repr(P), P.__bound__, ParamSpec("Q", bound=None).__bound__, ParamSpec("Q", bound=int).__bound__)
print(repr(ParamSpec("Q", infer_variance=True)), repr(ParamSpec("Q", contravariant=True)), P.has_default(),
      P.__default__, P.__module__)
print(P.args, P.kwargs, P.args is P.args, P.args == P.args, P.args == P.kwargs, P.args != P.args)
print(P.args.__origin__ is P, repr(_typing.ParamSpecKwargs(5)), _typing.ParamSpecArgs(1) == _typing.ParamSpecArgs(1))
subclass(P.args)
subclass(P)

# TypeVarTuple.
attempt(lambda: TypeVarTuple("Ts", "Us"))
attempt(lambda: TypeVarTuple("Ts", bound=int))
Ts = TypeVarTuple(name="Ts")
print(repr(Ts), Ts.has_default(), Ts.__default__, TypeVarTuple("Ts", default=None).__default__)
print(list(Ts), list(Ts)[0] == typing.Unpack[Ts], [*Ts])
attempt(lambda: Ts.__typing_subst__(int))
subclass(Ts)

# TypeAliasType called directly.
X = TypeAliasType("X", int)
print(X.__name__, X.__value__, X.__type_params__, X.__parameters__, X.__module__, repr(X), X.__reduce__())
print(X.evaluate_value, X.evaluate_value(1), X.__typing_unpacked_tuple_args__())
attempt(lambda: X[int])
for args, kwargs in [(("X", int, 3), {}), (("X", int), {"name": "Y"}), ((), {"name": "X"}),
                     ((1, int), {}), (("X", int), {"bogus": 1, "name": "Y"}),
                     (("X", int), {"type_params": [T]}), (("X", int), {"type_params": (1,)}),
                     (("X", int), {"type_params": (Dflt, T)}), ((int,), {"value": 1, "name": 2})]:
    attempt(lambda: TypeAliasType(*args, **kwargs))
G = TypeAliasType("G", list[T], type_params=(T,))
print(G[int], G[int].__origin__ is G, G[int].__args__, G.__parameters__)
print(TypeAliasType("H", tuple, type_params=(T, Ts)).__parameters__)
print(list(G), int | G, (G | None).__args__)

# A lazily evaluated bound read again from inside its own evaluation: the
# inner read evaluates afresh instead of waiting on the outer one.
calls = []
def probe():
    calls.append(len(calls))
    if len(calls) == 1:
        inner = lazy.__type_params__[0].__bound__
        calls.append(("inner", inner))
    return int

def lazy[R: probe()]():
    pass

print(lazy.__type_params__[0].__bound__, calls)
print(lazy.__type_params__[0].__bound__, len(calls))

# A failing evaluation stores nothing and runs again on the next read.
flaky_calls = []
def flaky():
    flaky_calls.append(1)
    if len(flaky_calls) == 1:
        raise LookupError("not yet")
    return str
def uses_flaky[F: flaky()]():
    pass
F, = uses_flaky.__type_params__
try:
    F.__bound__
except LookupError as e:
    print("LookupError:", e)
print(F.__bound__, F.__bound__, len(flaky_calls), F.evaluate_bound is not None)

# The module of the caller: "builtins" and names starting with "<" leave the
# class's "typing"; any other name is kept as given.
from builtins import exec
for module_name in ("builtins", "<run>", "pkg.mod"):
    ns = {"__name__": module_name, "TypeVar": TypeVar, "ParamSpec": ParamSpec}
    exec("made = TypeVar('M'), ParamSpec('Q')", ns)
    print([p.__module__ for p in ns["made"]], "__module__" in ns["made"][0].__dict__)
