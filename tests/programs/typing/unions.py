# Unions made by `|` and typing.Union: flattening, de-duplication, None,
# repr, equality and hash, class tests, substitution and the errors.
import typing
from typing import Union, TypeVar

U = type(int | str)
print(U is Union, U.__name__, U.__qualname__, U.__module__)

# Flattening and de-duplication keep the order of first occurrence; a single
# remaining member is returned itself.
for u in (int | str | int, (int | str) | (str | float), int | None, None | int,
          Union[int, str, int], Union[int, None, None]):
    print(repr(u), u.__args__)
print(int | int is int, Union[int] is int, Union[int, int] is int)
print((int | str).__origin__ is Union, (int | str).__name__, (int | str).__parameters__)

# Members are written like classes in annotations.
class Box:
    pass
print(repr(Box | list[int] | None))

# Equality ignores order; equal unions hash alike.
print(int | str == str | int, int | str == int | float, (int | str) != (str | int))
print(hash(int | str) == hash(str | int), int | str == int, (int | str).__eq__(3))
print({int | str: 1}[str | int])

# A member that cannot be hashed: equality by mutual containment, hash fails
# with the member's own error.
class Unhashable:
    __hash__ = None
    def __eq__(self, other):
        return isinstance(other, Unhashable)
    def __repr__(self):
        return "Unhashable()"
a = Union[int, Unhashable()]
b = Union[Unhashable(), int]
print(a == b, a.__args__)
try:
    hash(a)
except TypeError as e:
    print("TypeError:", e)
print(Union[Unhashable(), Unhashable(), str].__args__)

# Strings become forward references.
u = Union[int, "Later"]
print(u.__args__, type(u.__args__[1]).__name__)

# Errors.
for make in (lambda: Union[()], lambda: int | 3, lambda: 3 | int, lambda: (int | str) | 3,
             lambda: int | "x"):
    try:
        print(make())
    except TypeError as e:
        print("TypeError:", e)
try:
    class Sub(int | str):
        pass
except TypeError as e:
    print("TypeError:", e)
try:
    U()
except TypeError as e:
    print("TypeError:", e)

# isinstance and issubclass test the members.
print(isinstance(3, int | str), isinstance(3.5, int | str), isinstance(None, int | None))
print(issubclass(bool, int | str), issubclass(float, int | str))
for check in (lambda: isinstance(3, int | list[int]), lambda: issubclass(int, str | dict[str, int])):
    try:
        check()
    except TypeError as e:
        print("TypeError:", e)

# Unions with type variables are generic: subscription substitutes them.
T = TypeVar("T")
S = TypeVar("S")
print((int | T).__parameters__, (int | T)[str], (int | T)[int], (T | S)[int, str])
print((list[T] | None)[bytes])
try:
    (int | str)[int]
except TypeError as e:
    print("TypeError:", e)
try:
    (int | T)[int, str]
except TypeError as e:
    print("TypeError:", e)
print(int | T, T | int, (T | int).__args__)
