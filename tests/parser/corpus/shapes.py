"""Geometry with generics, type aliases, pattern matching and operators."""
from abc import ABC, abstractmethod
from math import hypot, pi as PI

type Number = int | float
type Pair[T] = tuple[T, T]


class Shape(ABC):
    __slots__ = ()

    @abstractmethod
    def area(self) -> float: ...

    def __repr__(self):
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__match_args__)
        return f"{type(self).__name__}({fields})"


class Circle(Shape):
    __match_args__ = ("r",)
    __slots__ = ("r",)

    def __init__(self, r: Number):
        self.r = r

    def area(self):
        return PI * self.r ** 2


class Rect(Shape):
    __match_args__ = ("w", "h")
    __slots__ = ("w", "h")

    def __init__(self, w, h):
        self.w, self.h = w, h

    def area(self):
        return self.w * self.h

    def __eq__(self, other):
        return isinstance(other, Rect) and (self.w, self.h) == (other.w, other.h)

    __hash__ = None


class Box[T: Shape]:
    def __init__(self, *items: T) -> None:
        self.items = list(items)

    def largest[K](self, key: "Callable[[T], K]" = None) -> T | None:
        if not self.items:
            return None
        return max(self.items, key=key or (lambda s: s.area()))


def describe(shape):
    match shape:
        case Circle(r=0) | Rect(0, _) | Rect(_, 0):
            return "degenerate"
        case Circle(r) if r < 1:
            return "small circle"
        case Circle():
            return "circle"
        case Rect(w, h) if w == h:
            return f"square {w}"
        case Rect(w=w, h=h):
            return f"rect {w}x{h}"
        case [first, *rest]:
            return f"{len(rest) + 1} shapes starting with {describe(first)}"
        case {"kind": "circle", "r": r}:
            return describe(Circle(r))
        case (1 | 2 | 3) as small:
            return f"number {small}"
        case -1 | 1.5 | 2 + 3j | -4 - 5j:
            return "literal"
        case None | True | False:
            return "singleton"
        case "a" "b" | b"c":
            return "strings"
        case _:
            return "unknown"


def distances(points):
    origin = 0, 0
    result = []
    for x, y in points:
        d = hypot(x - origin[0], y - origin[1])
        result.append(round(d, 3))
    result.sort(reverse=True)
    return result[::2], result[1::2], result[-1:], result[:-1]


bits = 0b1010_1010 | 0o777 & 0xFF_FF ^ ~0 << 3 >> 1
floats = [1.5, .5, 5., 1e10, 1.5e-3, 1_000.000_1, 3j, 1.5J]
matrix = [[i * j for j in range(3)] for i in range(3)]
flat = [v for row in matrix for v in row if v if v % 2 == 0]
text = ("implicit"
        " concatenation "
        'of strings')
raw = r"C:\path\to\file" + R'\d+'
data = b"\x00\x01binary" + rb"\raw"
multi = """first line
second line with 'quotes' and "more"
"""
escaped = "tab\there\nnewline \N{BULLET} \u00e9 \U0001F600 \x41 \101"
conditional = "yes" if bits > 0 else "no" if bits < 0 else "zero"
chained = 0 < bits <= 1_000_000 != -1
identity = bits is not None and floats is not matrix
membership = 3 not in flat or 4 in flat
unpacked = [*range(3), *"ab"]
merged = {**{"a": 1}, "b": 2, **dict(c=3)}
s = {1, 2, *{3, 4}}
nested_f = f"{'-'.join(f'{x:02d}' for x in range(3))!s:>{10}}"
debug = f"{bits = }, {floats[0]=:.1f}, {text!r:^20}"
template = t"Hello {text}!"
del s
