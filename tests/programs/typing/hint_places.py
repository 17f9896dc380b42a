# Where special forms and Generic may stand: as type arguments, in module
# annotations, in class bodies; bare or subscripted.
import types
from typing import (ClassVar, Final, Generic, List, Optional, Self, TypeVar, Annotated,
                    Protocol, get_type_hints)

T = TypeVar("T")


def attempt(make):
    try:
        print("ok:", make())
    except TypeError as e:
        print("TypeError:", e)


for make in (lambda: List[ClassVar[int]], lambda: List[Final[int]], lambda: List[Final],
             lambda: List[Optional], lambda: List[Generic], lambda: List[Generic[T]],
             lambda: List[Protocol[T]], lambda: List[Self], lambda: List[None],
             lambda: List[3], lambda: Annotated[ClassVar[int], "m"],
             lambda: Annotated[Final, "m"], lambda: TypeVar("B", bound=ClassVar),
             lambda: ClassVar[Final[int]], lambda: Optional[ClassVar[int]]):
    attempt(make)

# String hints are checked where they are evaluated.
mod = types.ModuleType("places")
mod.ClassVar, mod.Final = ClassVar, Final
mod.__annotations__ = {"limit": "Final[int]"}


class C:
    count: "ClassVar[int]" = 0
    name: "Final" = "c"


def f(a: "Final[int]"): pass
def g(a: "ClassVar[int]"): pass


attempt(lambda: get_type_hints(mod))
attempt(lambda: get_type_hints(C))
attempt(lambda: get_type_hints(f))
attempt(lambda: get_type_hints(g))
mod.__annotations__["other"] = "ClassVar[int]"
attempt(lambda: get_type_hints(mod))
