# With string annotations (the annotations future import), the roles of
# ClassVar, InitVar and KW_ONLY are still read from the annotation text;
# a name a __slots__ declaration owns has no default; frozen guards keep
# working on the class slots=True makes; make_dataclass() takes the
# caller's module by default.
from __future__ import annotations

import dataclasses
import dataclasses as dc
import builtins
import types
import typing
import typing as t
from dataclasses import dataclass, field, fields, InitVar, KW_ONLY, FrozenInstanceError
from typing import ClassVar


def attempt(label, make):
    try:
        print(label, "->", make())
    except Exception as e:
        print(label, "->", type(e).__name__, e)


@dataclass
class Roles:
    plain: int
    later: Node
    nested: list[Node]
    shared: ClassVar[int] = 1
    shared_dotted: typing.ClassVar[Node] = 2
    shared_alias: t.ClassVar = 3
    seed: InitVar[int] = 0
    seed_dotted: dataclasses.InitVar[str] = "s"
    _: dc.KW_ONLY
    tail: int = 9

    def __post_init__(self, seed, seed_dotted):
        self.plain += seed
        self.tail = f"{self.tail}{seed_dotted}"


class Node:
    pass


print([f.name for f in fields(Roles)], [f.type for f in fields(Roles)])
print(sorted(n for n, f in Roles.__dataclass_fields__.items() if f not in fields(Roles)))
r = Roles(1, None, [], 5, "x", tail=4)
print(r, Roles.shared, Roles.shared_dotted, Roles.shared_alias, Roles.__match_args__)
attempt("tail is keyword-only", lambda: Roles(1, None, [], 5, "x", 4))


@dataclass
class Bare:
    a: int
    _: KW_ONLY
    b: int


print(Bare(1, b=2), [f.kw_only for f in fields(Bare)])

# A name that a __slots__ declaration owns has no default; a value a
# subclass assigns over the slot is one.


class Store:
    __slots__ = ("x", "y")


@dataclass
class Rec(Store):
    x: int
    y: int = 5


@dataclass
class Over(Store):
    x: int = 7


print(Rec(1), Rec(1, 2).y, fields(Rec)[0].default is dataclasses.MISSING, Over(), fields(Over)[0].default)
attempt("slot without value", lambda: Rec())

# The frozen guards of a slots=True class belong to the class the
# decorator returns: fields and unknown names are refused on it, and a
# plain subclass may still set its own attributes.


@dataclass(frozen=True, slots=True)
class Pin:
    at: int


class Tagged(Pin):
    pass


p = Pin(3)
attempt("assign field", lambda: setattr(p, "at", 4))
attempt("assign other", lambda: setattr(p, "other", 4))
attempt("delete field", lambda: delattr(p, "at"))
tg = Tagged(1)
tg.label = "ok"
print(tg, tg.label)
attempt("subclass field", lambda: setattr(tg, "at", 2))

# make_dataclass() without module= names the module its caller runs in.
maker = types.ModuleType("shapes_factory")
builtins.exec("import dataclasses\n"
              "def build():\n"
              "    return dataclasses.make_dataclass('Square', [('side', int)])\n",
              maker.__dict__)
Square = maker.build()
print(Square.__module__, Square.__qualname__, Square(2))
print(dataclasses.make_dataclass("Local", ["a"]).__module__)
