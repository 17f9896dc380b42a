# Special forms and the aliases of library classes: what each form accepts
# and refuses, Literal and Annotated equality, Concatenate and Unpack in
# substitution, defaults of trailing alias arguments, the bases an alias
# brings to a class statement, `|` with these hints, pickling, and
# get_origin/get_args over every kind.
import pickle
import typing
from typing import (Annotated, Callable, ClassVar, Concatenate, ContextManager, Dict, Final,
                    Generator, Generic, Hashable, Iterable, List, Literal, NoReturn, ParamSpec,
                    Required, Tuple, TypeGuard, TypeVar, TypeVarTuple, Unpack, get_args, get_origin)

T = TypeVar("T")
P = ParamSpec("P")
Ts = TypeVarTuple("Ts")


def attempt(make):
    try:
        print(make())
    except TypeError as e:
        print("TypeError:", e)


# What the forms refuse.
for make in (lambda: NoReturn[int], lambda: Concatenate[()], lambda: Concatenate[int],
             lambda: Unpack[int, str], lambda: TypeGuard[int, str], lambda: Required[int, str],
             lambda: Final[int, str], lambda: Hashable[int], lambda: Generator[int, int, int, int],
             lambda: ClassVar | None, lambda: List[int] | 3, lambda: typing.Protocol[()]):
    attempt(make)

# Literal: nested literals flattened, duplicates (same value and type)
# dropped, equality and hash ignore order.
lit = Literal[Literal[1, 2], 1, True, "a"]
print(lit, lit.__args__, Literal[1, 2] == Literal[2, 1], hash(Literal[1, 2]) == hash(Literal[2, 1]),
      Literal[1] == Literal[True])
attempt(lambda: Literal[1][int])

# Annotated: nesting merges the metadata; substitution keeps it.
ann = Annotated[Annotated[list[T], "a"], "b"]
print(ann, ann.__metadata__, ann[int], ann[int] == Annotated[list[int], "a", "b"], ann == Annotated[list[T], "b", "a"])
attempt(lambda: Annotated[int])
attempt(lambda: Annotated[*Ts, "x"])

# Concatenate and Unpack in substitution.
print(Concatenate[int, ...], Callable[Concatenate[int, P], T][..., str],
      Callable[Concatenate[int, P], T][[bytes, str], None], Callable[Concatenate[int, P], T].__parameters__)
print(Tuple[int, Unpack[Ts]][str, bytes], Tuple[T, Unpack[Ts]][int], Unpack[Ts].__typing_is_unpacked_typevartuple__,
      Unpack[tuple[int, str]].__typing_unpacked_tuple_args__)

# Trailing arguments with defaults.
print(Generator[int], Generator[int, str], ContextManager[int], typing.AsyncGenerator[int])

# Nested Annotated flattens, also when a substituted argument is one.
print(Annotated[Annotated[int, 1], 2], Annotated[T, "x"][Annotated[int, "y"]],
      Literal[1, 2] == Literal[2, 1], hash(Literal[1, 2]) == hash(Literal[2, 1]), Literal[1] == Literal[True])

# An alias used as a base brings its class, and Generic unless a later base does.
class Names(List[str]):
    pass
class Box(Iterable[T]):
    pass
class Both(Dict[str, T], Generic[T]):
    pass
print(Names.__bases__, Names.__parameters__, Box.__bases__, Box.__parameters__, Box[int], Both.__bases__)
# A later bare alias brings Generic too.
class Listy(List, Iterable):
    pass
class Declared(Generic[T], Iterable):
    pass
print(Listy.__bases__, Declared.__bases__, Declared.__parameters__)
try:
    class Twice(Generic[T], Generic[T]):
        pass
except TypeError as e:
    print("TypeError:", e)

# `|` works on every kind of hint; bare and subscripted aliases are pickled
# by name.
print(typing.Set[int] | None, None | Callable[..., int], Literal[1] | None, typing.Any | List[T])
for hint in (List, List[int], Callable[[int], str], Callable[..., T], Literal[1, "a"], Annotated[int, "m"], ClassVar, Box[int], Names.__orig_bases__[0]):
    back = pickle.loads(pickle.dumps(hint))
    print(back == hint, end=" ")
print()

# get_origin and get_args.
for hint in (List, Dict[str, int], Callable[[], None], Callable[P, int], Annotated[int, 1, 2], Unpack[Ts],
             Tuple[()], Concatenate[int, P], typing.Type[int]):
    print(get_origin(hint), get_args(hint))

# An alias is named after its bare alias and reads ordinary attributes from
# its class, never dunder ones; copies and pickles compare equal.
import copy
print(List[int].__name__, List[int].__qualname__, Dict[str, int].__name__, List[int].append is list.append)
try:
    List[int].__wrapped__
except AttributeError:
    print("no __wrapped__")
for hint in (List[int], Dict[str, List[int]]):
    print(copy.copy(hint) == hint, copy.deepcopy(hint) == hint, pickle.loads(pickle.dumps(hint)) == hint)

# An alias made without __init__ has no class to read names from; a dunder
# name is never read from the class.
blank = object.__new__(type(List[int]))
for name in ("append", "__origin__"):
    try:
        getattr(blank, name)
    except AttributeError:
        print("no", name)
print(hasattr(List[int], "__len__"), hasattr(List[int], "count"))
