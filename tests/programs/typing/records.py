# NamedTuple and TypedDict beyond the basics: class bodies with methods,
# properties, docstrings and defaults, the refusals, the functional forms
# and their deprecated spellings; TypedDict key qualifiers through
# inheritance, the functional form, generic TypedDicts and the refusals.
import warnings
from typing import (Annotated, Generic, NamedTuple, NotRequired, ReadOnly, Required, TypedDict, TypeVar,
                    get_type_hints, is_typeddict)

T = TypeVar("T")


def attempt(make):
    try:
        print(make())
    except (TypeError, AttributeError) as e:
        print(type(e).__name__ + ":", e)


class Row(NamedTuple):
    """A row."""
    a: int
    b: str = "x"
    def show(self):
        return f"{self.a}/{self.b}"
    @property
    def twice(self):
        return self.a * 2


r = Row(1)
print(r, r.show(), r.twice, Row.__doc__, Row._field_defaults, Row.__module__, Row.__bases__, Row.__orig_bases__ == (NamedTuple,))
print(Row.__annotations__, Row(*"ab") == ("a", "b"), Row._make([2, "y"]))


class Longer(Row):
    def show(self):
        return "longer " + super().show()


print(Longer(3).show(), Longer.__mro__[1:])
try:
    class Locked(NamedTuple):
        a: int
        _replace = 1
except AttributeError as e:
    print("AttributeError:", e)
# A nested class keeps its qualified name; names namedtuple does not define
# may be set in the body.
class Outer:
    class Inner(NamedTuple):
        x: int
        _source = "mine"


print(Outer.Inner.__qualname__, Outer.Inner(1), Outer.Inner._source)
try:
    class Shadow(NamedTuple):
        a: int
        __init__ = None
except AttributeError as e:
    print("AttributeError:", e)
try:
    class Gap(NamedTuple):
        a: int = 1
        b: int = 2
        c: int
except TypeError as e:
    print("TypeError:", e)
try:
    class Mixed(NamedTuple, int):
        a: int
except TypeError as e:
    print("TypeError:", e)

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    ByKeyword = NamedTuple("ByKeyword", x=int, y=str)
    NoFields = NamedTuple("NoFields")
    NoneFields = NamedTuple("NoneFields", None)
print(ByKeyword(1, "a"), ByKeyword.__annotations__, NoFields._fields, NoneFields._fields)
for w in caught:
    print(w.category.__name__, w.message)
attempt(lambda: NamedTuple("Z", [("a", int)], b=int))
attempt(lambda: NamedTuple("Z", [("a", 3)]).__annotations__)
attempt(lambda: NamedTuple("Z", [("a", (int,))]))


class Pair(NamedTuple, Generic[T]):
    first: T
    second: T


print(Pair(1, 2), Pair[int], Pair.__parameters__, Pair.__bases__)


# TypedDict: qualifiers decide the required, optional, read-only keys.
class Movie(TypedDict):
    title: str
    year: NotRequired[int]


class Rated(Movie, total=False):
    stars: Required[float]
    tag: ReadOnly[str]


print(Movie.__bases__, Movie.__orig_bases__ == (TypedDict,), Movie.__total__, Rated.__total__, sorted(Rated.__required_keys__),
      sorted(Rated.__optional_keys__), sorted(Rated.__readonly_keys__), sorted(Rated.__mutable_keys__))
print(Rated.__annotations__)
print(get_type_hints(Rated))
Point = TypedDict("Point", {"x": int, "y": "Later"}, total=False)
print(Point.__annotations__, Point.__module__, Point.__total__, Point(x=1), type(Point(x=1)) is dict, is_typeddict(Point),
      is_typeddict(dict))


class Boxed(TypedDict, Generic[T]):
    item: T


print(Boxed.__bases__, Boxed.__parameters__, Boxed[int])
try:
    class Mixed2(Movie, int):
        pass
except TypeError as e:
    print("TypeError:", e)
attempt(lambda: issubclass(dict, Movie))


# A key redefined below takes its new qualifiers, also through Annotated.
class Revised(Rated):
    title: Annotated[NotRequired[ReadOnly[str]], "m"]


print(sorted(Revised.__required_keys__), sorted(Revised.__optional_keys__), sorted(Revised.__readonly_keys__),
      sorted(Revised.__mutable_keys__))
attempt(lambda: isinstance({}, Movie))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    Nothing = TypedDict("Nothing")
print(Nothing.__required_keys__, [str(w.message) for w in caught])


# Descriptors in a NamedTuple body learn their names once every entry is in
# place; the functional forms record the calling module and stand for the
# base they name.
class Tagged:
    def __set_name__(self, owner, name):
        self.where = (owner.__name__, name, hasattr(owner, "limit"))


class Rec(NamedTuple):
    a: int
    tag = Tagged()
    limit = 3


print(Rec.tag.where, Rec(1).limit)
Made = NamedTuple("Made", [("x", int)])
Keys = TypedDict("Keys", {"k": int})
print(Made.__module__, Made.__orig_bases__ == (NamedTuple,), Keys.__module__, Keys.__orig_bases__ == (TypedDict,),
      Keys.__qualname__)
attempt(lambda: TypedDict("Bad", {"k": (int, str)}))


# TypedDict may be named next to a TypedDict base; calling any TypedDict
# class builds a plain dict from a mapping and keywords.
class Both(Movie, TypedDict):
    extra: int


print(Both.__bases__, sorted(Both.__required_keys__), is_typeddict(Both), Both({"title": "t"}, extra=1))
