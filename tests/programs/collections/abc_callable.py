# collections.abc.Callable[...]: the alias's arguments and repr, substitution,
# equality, pickling, and the errors of a malformed subscript.
import pickle
import types
from collections.abc import Callable, Sequence
from typing import Concatenate, ParamSpec, TypeVar

T = TypeVar('T')
P = ParamSpec('P')


class Local:
    pass


for alias in [
    Callable[[int], str],
    Callable[[], None],
    Callable[(int, bytes), str],
    Callable[[int, Sequence[str]], Local],
    Callable[..., list[int]],
    Callable[P, T],
    Callable[Concatenate[int, P], T],
]:
    print(repr(alias), alias.__args__, alias.__parameters__)
a = Callable[[int], str]
print(a.__origin__ is Callable, isinstance(a, types.GenericAlias), a == Callable[[int], str],
      hash(a) == hash(Callable[[int], str]), a == Callable[[str], str], a == Callable[[int], bytes])

# substitution of type variables and of a ParamSpec
for alias in [
    Callable[[T], T][int],
    Callable[[int, T], list[T]][str],
    Callable[P, T][[int, str], bool],
    Callable[P, T][..., bool],
    Callable[P, T][[], bool],
    Callable[Concatenate[int, P], T][[str], bytes],
    Callable[P, int][Concatenate[str, P]],
]:
    print(repr(alias), alias.__args__)

# pickling keeps the alias
for alias in [Callable[[int, str], bytes], Callable[..., int], Callable[[], Local]]:
    back = pickle.loads(pickle.dumps(alias))
    print(back == alias, repr(back))


def attempt(make):
    try:
        print('made', make())
    except TypeError as e:
        print('TypeError:', e)


attempt(lambda: Callable[int])
attempt(lambda: Callable[[int], str, bytes])
attempt(lambda: Callable[int, str])
attempt(lambda: Callable[3, str])
