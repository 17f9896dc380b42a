# The typing module: special forms, the aliases of builtin classes,
# generic classes, the introspection helpers and the small decorators.
import typing
from typing import (Any, Optional, Union, List, Dict, Tuple, Callable, Type, ClassVar, Final,
                    Literal, Annotated, Generic, TypeVar, ParamSpec, Concatenate, NewType,
                    Protocol, runtime_checkable, NamedTuple, TypedDict, Iterable,
                    get_origin, get_args, get_type_hints, cast, overload, get_overloads,
                    final, no_type_check, TYPE_CHECKING)

def attempt(f):
    try:
        return f()
    except (TypeError, ValueError, NotImplementedError, AttributeError) as e:
        print(type(e).__name__ + ":", e)

T = TypeVar("T")
K = TypeVar("K")
P = ParamSpec("P")

print(TYPE_CHECKING, repr(Any), isinstance(int | Any, Union))
attempt(lambda: isinstance(3, Any))
attempt(lambda: Any())
class MyAny(Any):
    pass
class Boxed(Any):
    def __init__(self, x):
        self.x = x
print(isinstance(MyAny(), MyAny), repr(MyAny) == "<class '__main__.MyAny'>", Boxed(3).x,
      isinstance(1, MyAny), issubclass(Boxed, Any))

# Optional and Union are the union type.
print(Optional[int], Optional[int] == int | None, Union[int, str] is not None, Optional[None])
attempt(lambda: Optional[int, str])

# The aliases of builtin classes.
print(List[int], Dict[str, T], Dict[str, T][int], Tuple[int, ...], Tuple[()], Type[int])
print(List[int] == List[int], List[int] == list[int], List[int].__origin__, List.__origin__)
attempt(lambda: List[int, str])
attempt(lambda: Dict[int])
attempt(lambda: List[(int, str),])
print(List[3], List[3].__args__)  # any object but a tuple is a type argument
attempt(lambda: List())
print(isinstance([], List), issubclass(list, List), repr(List), List.__name__)
print(Iterable[int], isinstance([], Iterable), isinstance(3, Iterable))

# Callable.
c = Callable[[int, str], bool]
print(c, c.__args__, Callable[..., int], Callable[[], None], Callable[P, int], Callable[Concatenate[int, P], int])
attempt(lambda: Callable[int])
print(get_args(c), get_args(Callable[..., int]), get_origin(c).__name__)

# Special forms.
print(ClassVar[int], Final[int], Literal[1, "a", None], Literal[1, 2] == Literal[2, 1], Literal[1, 1].__args__)
print(Annotated[int, "meta"], Annotated[Annotated[int, 1], 2].__metadata__, Annotated[int, 1].__origin__)
attempt(lambda: Annotated[int])
attempt(lambda: ClassVar[int, str])
attempt(lambda: List[ClassVar[int]])
attempt(lambda: ClassVar())
attempt(lambda: isinstance(1, ClassVar))
for bad in (ClassVar, Literal):
    try:
        class Sub(bad):
            pass
    except TypeError as e:
        print("TypeError:", e)

# get_origin and get_args.
for tp in (List[int], list[int], int | str, Literal[1], Annotated[int, "x"], Generic, int, P.args, ClassVar[int]):
    print(get_origin(tp), get_args(tp))

# Generic classes, by syntax and by Generic[...].
class Pair[A, B]:
    def __init__(self, a, b):
        self.a, self.b = a, b
print(Pair.__parameters__, Pair[int, str], Pair[int, str].__args__, Pair.__orig_bases__)
p = Pair[int, str](1, "x")
print(p.__orig_class__, p.a, p.b, isinstance(p, Pair))
attempt(lambda: Pair[int])
class Node(Generic[T]):
    pass
class IntNode(Node[int]):
    pass
class Both(Dict[K, T], Generic[K, T]):
    pass
print(Node[str], Node.__parameters__, IntNode.__parameters__, IntNode.__mro__[1:3], Both.__parameters__)
attempt(lambda: Node[int][str])
attempt(lambda: Generic[int])
attempt(lambda: Generic[T, T])
attempt(lambda: Generic[()])
try:
    class Bad(Generic):
        pass
except TypeError as e:
    print("TypeError:", e)
try:
    class Bad2(Node[T], Generic[K]):
        pass
except TypeError as e:
    print("TypeError:", e)
print(List[T][int], Dict[K, List[T]][str, int], Callable[[T], K][int, str])

# Type aliases with parameters.
type Vec[N] = list[N]
print(Vec[int], Vec[int].__value__ if hasattr(Vec[int], "__value__") else Vec.__value__, Vec.__value__[float])

# Small functions and decorators.
print(cast(int, "x"), cast("int", 3))
@overload
def f(x: int) -> int: ...
@overload
def f(x: str) -> str: ...
def f(x):
    return x
print(f(2), len(get_overloads(f)))
attempt(lambda: overload(lambda: 0)())
@final
class Closed:
    pass
print(Closed.__final__)
@no_type_check
def untyped(x: "nonsense") -> "more":
    pass
print(untyped.__no_type_check__, get_type_hints(untyped))

# get_type_hints evaluates strings and None, merges class hierarchies, and
# strips Annotated unless asked.
class Base:
    x: int
    y: "List[str]"
class Derived(Base):
    z: Optional["Derived"]
    w: Annotated[int, "meta"]
    n: None
print(get_type_hints(Base))
print(get_type_hints(Derived))
print(get_type_hints(Derived, include_extras=True)["w"])
def g(a: "int", b: T, *args: str) -> "Pair[int, str]":
    pass
print(get_type_hints(g))

# NewType.
UserId = NewType("UserId", int)
print(UserId, UserId(5), UserId.__supertype__, UserId.__name__, UserId | None)
try:
    class Sub(UserId):
        pass
except TypeError as e:
    print("TypeError:", e)

# Protocols.
@runtime_checkable
class Closable(Protocol):
    def close(self): ...
class Resource:
    def close(self):
        pass
print(isinstance(Resource(), Closable), isinstance(3, Closable), issubclass(Resource, Closable))
class Plain(Protocol):
    def run(self): ...
attempt(lambda: isinstance(Resource(), Plain))
attempt(lambda: Plain())
print(typing.is_protocol(Plain), typing.is_protocol(Resource), sorted(typing.get_protocol_members(Closable)))
print(isinstance(3, typing.SupportsInt), isinstance("3", typing.SupportsInt), isinstance(2.5, typing.SupportsIndex))

# NamedTuple and TypedDict.
class Point(NamedTuple):
    x: int
    y: int = 0
    def norm(self):
        return abs(self.x) + abs(self.y)
pt = Point(3, -4)
print(pt, pt.x, pt[1], pt.norm(), Point(1), Point._fields, Point.__annotations__, pt._replace(y=1))
print(isinstance(pt, tuple), Point._make([5, 6]), pt._asdict())
Emp = NamedTuple("Emp", [("name", str), ("id", int)])
print(Emp("a", 1), Emp._fields)
class GP(NamedTuple, Generic[T]):
    x: T
print(GP(1), GP[int], GP.__parameters__, GP.__bases__)
try:
    class Wrong(NamedTuple):
        a: int = 1
        b: int
except TypeError as e:
    print("TypeError:", e)
class Movie(TypedDict):
    title: str
    year: int
class Rated(Movie, total=False):
    stars: int
m = Movie(title="x", year=1)
print(m, type(m) is dict, sorted(Rated.__required_keys__), sorted(Rated.__optional_keys__), typing.is_typeddict(Rated))
attempt(lambda: isinstance(m, Movie))

# Protocols with data members, generic protocols, and the refusals.
@runtime_checkable
class HasX(Protocol):
    x: int
class WithX:
    x = 1
print(isinstance(WithX(), HasX), isinstance(3, HasX))
attempt(lambda: issubclass(WithX, HasX))
attempt(lambda: runtime_checkable(int))
try:
    class NotProto(Protocol, int):
        pass
except TypeError as e:
    print("TypeError:", e)
@runtime_checkable
class Getter(Protocol[T]):
    def get(self) -> T: ...
class HasGet:
    def get(self):
        return 1
print(isinstance(HasGet(), Getter), Getter[int], Getter.__parameters__)
