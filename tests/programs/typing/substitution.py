# Substitution of ParamSpec and TypeVarTuple parameters through the typing
# helpers the native classes call, and of parameters with defaults.
from typing import Callable, Concatenate, ParamSpec, TypeVar, TypeVarTuple, Unpack

T = TypeVar("T")
P = ParamSpec("P")
Ts = TypeVarTuple("Ts")

def attempt(f):
    try:
        print(f())
    except TypeError as e:
        print("TypeError:", e)

# ParamSpec: a list of types, ..., another ParamSpec or Concatenate.
print(Callable[P, T][[int, str], bool], Callable[P, T][..., bool], Callable[Concatenate[int, P], T][[str], bytes])
class Fn[**Q, R]:
    pass
print(Fn[[int], str], Fn[..., str], Fn[P, str].__parameters__)
class One[**Q]:
    pass
print(One[int, str], One[[int, str]], One[int, str] == One[[int, str]], One[...])
attempt(lambda: Fn[int])
attempt(lambda: Callable[P, T][3, bool])

# TypeVarTuple: the arguments it takes are gathered into one tuple.
print(tuple[*Ts][int, str], tuple[int, *Ts][str, bytes], tuple[T, *Ts][int], tuple[T, *Ts][int, str, bytes])
class Var[*Us]:
    pass
print(Var[int, str], Var[()], Var[int].__args__, Var.__parameters__)
class Mid[A, *Us, B]:
    pass
print(Mid[int, str], Mid[int, str, bytes, float], Mid[int, *tuple[str, ...]])
attempt(lambda: Mid[int])
print(tuple[*Ts, T][*tuple[int, ...]], Unpack[Ts], list(Ts))

# Defaults fill trailing parameters.
class WithDefault[X, Y = int]:
    pass
print(WithDefault[str], WithDefault[str, bytes], WithDefault.__type_params__[1].__default__)
attempt(lambda: WithDefault[()])
class PD[**Q = [int]]:
    pass
class VD[*Vs = *tuple[int, str]]:
    pass
print(PD[()], VD[()], VD[bytes], tuple[T, *Ts][int, *tuple[str, ...]])

# An unbounded unpacked tuple may cover fixed parameters on both sides; at
# most one is allowed.  An empty default stays empty.
class VE[*Ws = *tuple[()]]:
    pass
print(Mid[*tuple[int, ...]], Mid[int, *tuple[str, ...], bytes, float], VE[()])
attempt(lambda: Mid[*tuple[int, ...], *tuple[str, ...]])
# A lone ParamSpec takes the whole subscript as its list of types.
class Lone[**R]:
    pass
print(Lone[int, str], Lone[[int, str]] == Lone[int, str], Lone[...], Lone[[]].__args__)
attempt(lambda: Lone[()])

# *tuple[X, ...] standing before (or after) more than one fixed parameter
# gives each of them X and stays in the TypeVarTuple's share.
A, B = TypeVar("A"), TypeVar("B")
print(tuple[A, B, *Ts][*tuple[int, ...], str], tuple[*Ts, A, B][str, *tuple[int, ...]])
class Three[X, *Vs, Y]:
    pass
attempt(lambda: Three[int])

# A TypeVar stands for exactly one type: an unpacked tuple of any length is
# refused, and so is a tuple written where a type belongs.
attempt(lambda: list[T][*tuple[int, ...]])
attempt(lambda: dict[str, T][((int, str),)])
