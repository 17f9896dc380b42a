# types.GenericAlias: construction, attributes, substitution of type
# parameters, starred forms, repr, equality and hash, calls, attribute
# forwarding, class tests, subclassing and pickling support.
import typing
from _typing import TypeVar, TypeVarTuple
GenericAlias = type(list[int])
T = TypeVar("T")
S = TypeVar("S")

def attempt(f):
    try:
        return f()
    except (TypeError, AttributeError, IndexError) as e:
        print(type(e).__name__ + ":", e)

print(GenericAlias.__name__, GenericAlias.__qualname__, GenericAlias.__module__)
a = GenericAlias(list, int)
print(a, a.__origin__, a.__args__, a.__parameters__, a == list[int])
attempt(lambda: GenericAlias(list, (int,), x=1))
attempt(lambda: GenericAlias(list))
class MyTuple(tuple):
    pass
print(type(GenericAlias(dict, MyTuple((str, int))).__args__).__name__)

# Parameters are collected once, in order, each once.
print(dict[T, list[S]].__parameters__, dict[T, T].__parameters__, tuple[int, [T, S]].__parameters__)

# Substitution.
print(dict[str, T][int], dict[str, T][int].__parameters__, dict[T, list[S]][int, str])
print(GenericAlias(tuple, ([T], T))[int].__args__, list[T][list[S]], list[T][list[S]].__parameters__)
attempt(lambda: list[int][str])
attempt(lambda: dict[str, T][int, str])
attempt(lambda: dict[T, S][int])
attempt(lambda: tuple[()][int])

# Starred forms from iteration.
star, = iter(tuple[int])
print(repr(star), star.__unpacked__, star.__typing_unpacked_tuple_args__, list[int].__unpacked__)
print(list(iter(list[int]))[0].__typing_unpacked_tuple_args__, tuple[int].__typing_unpacked_tuple_args__)
print(star == tuple[int], star[()] if False else star.__origin__, [*tuple[int, str]])
Ts = TypeVarTuple("Ts")
print(tuple[int, *tuple[str, bytes]][()] if False else tuple[T, *tuple[str, bytes]].__args__)
print(tuple[T][*tuple[str]] if False else tuple[T, S][*tuple[int, str]])
it = iter(list[int])
print(repr(it), iter(it) is it, next(it), next(it, "end"))
print(it.__reduce__()[1], iter(list[int]).__reduce__()[1][0])

# repr.
class Box:
    pass
print(repr(tuple[()]), repr(list[...]), repr(dict[str, Box]), repr(GenericAlias(list, ([int, T], ...))))
print(repr(list[list[int]]), repr(type[int]), repr(GenericAlias(Box, 3)))

# Equality and hash.
print(list[int] == list[int], list[int] == list[str], list[int] == 5, list[int] != list[str])
print(hash(list[int]) == hash(list[int]), hash(dict[str, int]) == hash(dict[str, int]), {list[int]: 1}[list[int]])
print(star != tuple[int], hash(star) == hash(tuple[int]))

# Calling makes an instance of the origin and records the alias when it can.
class Rec:
    pass
r = GenericAlias(Rec, int)()
print(type(r).__name__, r.__orig_class__, list[int]("ab"), dict[str, int](a=1))

# Attributes: own names on the alias, the rest from the origin.
print(list[int].__class__ is GenericAlias, list[int].append is list.append, list[int].__name__)
attempt(lambda: list[int].__bases__)
attempt(lambda: list[int].__copy__)
print("append" in dir(list[int]), "__origin__" in dir(list[int]))

# Class tests and subclassing.
attempt(lambda: isinstance([], list[int]))
attempt(lambda: issubclass(list, list[int]))
class L(list[int]):
    pass
print(L.__bases__, L.__orig_bases__, list[int].__mro_entries__(()))
print(list[int] | None, None | list[int], list[int] | dict[str, int])

# Pickling support.
print(list[int].__reduce__(), star.__reduce__()[0] is next)

# Deep nesting ends in RecursionError, never in a crash.
deep = T
for i in range(100000):
    deep = list[deep]
for op in (lambda: deep[int], lambda: repr(deep), lambda: deep == list[deep], lambda: hash(deep),
           lambda: (deep | None)[int]):
    try:
        op()
        print("no error")
    except RecursionError:
        print("RecursionError")
