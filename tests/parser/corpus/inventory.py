"""A small inventory manager: classes, properties, comprehensions."""

from __future__ import annotations

import dataclasses
import json as _json
from collections import defaultdict, namedtuple
from typing import Iterable, Iterator, Optional

__all__ = ["Item", "Inventory", "load"]

Point = namedtuple("Point", "x y")
_MISSING = object()


@dataclasses.dataclass(frozen=True)
class Item:
    name: str
    price: float = 0.0
    tags: tuple[str, ...] = ()

    @property
    def label(self) -> str:
        return f"{self.name} ({self.price:.2f})"

    def __lt__(self, other: "Item") -> bool:
        if not isinstance(other, Item):
            return NotImplemented
        return (self.price, self.name) < (other.price, other.name)


class Inventory:
    """Counts items by name."""

    def __init__(self, items: Iterable[Item] = (), *, strict=False, **options):
        self._counts: dict[str, int] = defaultdict(int)
        self._items = {}
        self.strict = strict
        self.options = dict(options)
        for item in items:
            self.add(item)

    def add(self, item, count=1, /):
        if count <= 0:
            raise ValueError(f"count must be positive, not {count!r}")
        self._items[item.name] = item
        self._counts[item.name] += count

    def remove(self, name, count=1):
        try:
            current = self._counts[name]
        except KeyError as exc:
            if self.strict:
                raise LookupError(name) from exc
            return False
        else:
            if current < count:
                return False
            self._counts[name] = current - count
            if not self._counts[name]:
                del self._counts[name], self._items[name]
            return True
        finally:
            pass

    def __iter__(self) -> Iterator[Item]:
        yield from sorted(self._items.values())

    def __len__(self):
        return sum(self._counts.values())

    def __contains__(self, name):
        return name in self._counts and self._counts[name] > 0

    def total(self):
        return sum(self._items[n].price * c for n, c in self._counts.items())

    def by_tag(self):
        result = {}
        for item in self:
            for tag in item.tags or ("untagged",):
                result.setdefault(tag, []).append(item.name)
        return {k: sorted(v) for k, v in result.items() if v}

    def cheapest(self, n=1):
        return [item for item in sorted(self)][:n]

    def report(self, out=None):
        lines = [f"{'name':<10}|{'count':>6}"]
        lines += [f"{name:<10}|{count:>6}" for name, count in sorted(self._counts.items())]
        text = "\n".join(lines)
        if out is None:
            print(text)
        else:
            out.write(text + "\n")
        return len(lines) - 1


def load(text: str, *, default_price: float = 1.0) -> Optional[Inventory]:
    data = _json.loads(text)
    if not data:
        return None
    inv = Inventory()
    for entry in data:
        match entry:
            case {"name": str(name), "price": float() | int() as price, **rest}:
                inv.add(Item(name, float(price), tuple(rest.get("tags", ()))))
            case {"name": str(name)}:
                inv.add(Item(name, default_price))
            case [str(name), count] if count > 0:
                inv.add(Item(name, default_price), count)
            case _:
                raise TypeError(f"bad entry: {entry!r}")
    return inv


if __name__ == "__main__":
    inv = load('[{"name": "apple", "price": 0.5}, ["pear", 3]]')
    assert inv is not None and len(inv) == 4, "unexpected size"
    print(inv.total(), *inv.cheapest(2), sep=", ")
