# Type parameters of generic functions and type aliases: the objects the
# compiler's intrinsics make, their lazily evaluated bounds, constraints,
# defaults and alias values, repr, and the constructors' errors.

import typing

def first[T](xs: list[T]) -> T:
    return xs[0]

T, = first.__type_params__
print(type(T).__name__, T.__name__, repr(T))
print(T.__infer_variance__, T.__covariant__, T.__contravariant__)
print(T.__bound__, T.__constraints__, T.__default__, T.has_default())
print(T.evaluate_bound, T.evaluate_constraints, T.evaluate_default)
print(first([3, 4]))

# Bounds and constraints are evaluated on first access, once.
evaluated = []
def noted(x):
    evaluated.append(x.__name__)
    return x

def bounded[B: noted(int), C: (noted(str), bytes)]():
    pass

B, C = bounded.__type_params__
print(evaluated)
print(B.__bound__, B.__constraints__)
print(C.__bound__, C.__constraints__)
print(evaluated)
B.__bound__
C.__constraints__
print(evaluated, callable(B.evaluate_bound), callable(C.evaluate_constraints), C.evaluate_bound)

# Defaults of the three kinds of type parameter.
def defaults[D = int, *Ts = (), **P = [str]]():
    pass

D, Ts, P = defaults.__type_params__
print(type(D).__name__, type(Ts).__name__, type(P).__name__)
print(D.has_default(), Ts.has_default(), P.has_default())
print(D.__default__, Ts.__default__, P.__default__)
print(repr(Ts), repr(P), P.__bound__, P.__infer_variance__)

def no_defaults[*Us, **Q]():
    pass
Us, Q = no_defaults.__type_params__
print(Us.has_default(), Q.has_default(), Us.__default__, Q.__default__)

# A generic function nested in a class keeps its parameters apart.
class Box:
    def get[V](self, v: V) -> V:
        return v
print(Box.get.__type_params__, Box().get(9))

# Type aliases: the value is computed on first use.
type Plain = int
type Pair[K] = tuple[K, K]
print(type(Plain).__name__, Plain.__name__, repr(Plain), Plain.__type_params__, Plain.__value__)
print(Plain.__module__, callable(Plain.evaluate_value))
K, = Pair.__type_params__
print(Pair.__type_params__, Pair.__value__, Pair.__parameters__)
print(Pair[int].__origin__ is Pair, Pair[int].__args__)
try:
    Plain[int]
except TypeError as e:
    print("TypeError:", e)

type Later = Undefined
print(Later.__name__)
try:
    Later.__value__
except NameError as e:
    print("NameError:", e)
Undefined = 5
print(Later.__value__)
Undefined = 6
print(Later.__value__)

# The classes called directly.
TypeVar = type(T)
for kwargs in ({}, {"covariant": True}, {"contravariant": True}, {"infer_variance": True}):
    print(repr(TypeVar("X", **kwargs)), end=" ")
print()
X = TypeVar("X", int, str)
print(X.__constraints__, X.__bound__, X.__default__)
Y = TypeVar("Y", bound=int, default=bool)
print(Y.__bound__, Y.__default__, Y.has_default())
for args, kwargs in [(("X", int), {}), (("X",), {"covariant": True, "contravariant": True}),
                     (("X",), {"covariant": True, "infer_variance": True}),
                     (("X", int, str), {"bound": int}), ((), {})]:
    try:
        TypeVar(*args, **kwargs)
    except (TypeError, ValueError) as e:
        print(type(e).__name__ + ":", e)

ParamSpec = type(P)
print(repr(ParamSpec("R")), repr(ParamSpec("R", covariant=True)), ParamSpec("R", bound=int).__bound__)
TypeVarTuple = type(Ts)
print(repr(TypeVarTuple("Vs")), TypeVarTuple("Vs", default=int).__default__)

TypeAliasType = type(Plain)
A = TypeAliasType("A", int)
print(A.__name__, A.__value__, A.__type_params__, A.__module__)
A2 = TypeAliasType("A2", list, type_params=(T,))
print(A2.__type_params__, A2.__parameters__)
try:
    TypeAliasType("A3", int, type_params=[T])
except TypeError as e:
    print("TypeError:", e)

try:
    class Sub(T):
        pass
except TypeError as e:
    print("TypeError:", e)
print(T.__reduce__(), Ts.__reduce__(), Plain.__reduce__())
