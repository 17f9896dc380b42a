# MISSING's repr and identity under copying; when a descriptor default
# hears its name; repr loops per thread; the frozen guards' rule and how
# they pass other names on; comparisons that follow tuple semantics; and
# frozen slotted instances through pickle and copy.
import copy
import pickle
import threading
from dataclasses import dataclass, field, fields, FrozenInstanceError, MISSING


def attempt(label, make):
    try:
        print(label, "->", make())
    except Exception as e:
        print(label, "->", type(e).__name__, e)


# MISSING shows as an instance of its class, and stays itself.
print(repr(MISSING).startswith("<dataclasses._MISSING_TYPE object at 0x"),
      copy.copy(MISSING) is MISSING, copy.deepcopy(MISSING) is MISSING,
      pickle.loads(pickle.dumps(MISSING)) is MISSING,
      "default=<dataclasses._MISSING_TYPE object at" in repr(field()))

# A descriptor given through field(default=...) is named while the class
# is made, before __init_subclass__ runs, as a bare one would be.
events = []


class Named:
    def __set_name__(self, owner, name):
        events.append(("named", owner.__name__, name))
        self.key = "_" + name

    def __get__(self, obj, owner):
        return 0 if obj is None else obj.__dict__[self.key]

    def __set__(self, obj, value):
        obj.__dict__[self.key] = value


class Watcher:
    def __init_subclass__(cls):
        events.append(("subclass", cls.__name__))


@dataclass
class Gauge(Watcher):
    level: int = field(default=Named())
    other: int = Named()


print(events, Gauge(4, 5), Gauge(4).other)

# Two threads showing the same instance at once each get the full text;
# a loop on one thread still shows "...".


class Meet:
    gate = threading.Barrier(2)

    def __repr__(self):
        Meet.gate.wait()
        return "met"


@dataclass
class Holder:
    inner: object
    back: object = None


shared = Holder(Meet())
shared.back = shared
seen = []
workers = [threading.Thread(target=lambda: seen.append(repr(shared))) for _ in range(2)]
for w in workers:
    w.start()
for w in workers:
    w.join()
print(seen)

# Frozen guards: any name is refused on a class decorated frozen, only
# fields on a plain subclass, whose own names go on along its MRO.
log = []


class Logged:
    def __setattr__(self, name, value):
        log.append(name)
        super().__setattr__(name, value)


@dataclass(frozen=True)
class Point(Logged):
    x: int


@dataclass(frozen=True)
class Point3(Point):
    z: int = 0


class Loose(Point):
    pass


lp = Loose(1)
lp.note = "n"
print(lp.note, log)
attempt("plain subclass field", lambda: setattr(lp, "x", 2))
attempt("frozen subclass other", lambda: setattr(Point3(1), "note", 1))
attempt("frozen subclass delete", lambda: delattr(Point3(1), "z"))

# Comparisons read the fields as tuples do: the same object counts as
# equal without ==, the first differing pair decides, and == is not asked
# of later fields.


class Loud:
    def __eq__(self, other):
        raise RuntimeError("compared")

    __hash__ = object.__hash__


@dataclass(order=True)
class Pair:
    a: object
    b: object


nan = float("nan")
loud = Loud()
print(Pair(nan, 1) == Pair(nan, 1), Pair(nan, 1) < Pair(nan, 2),
      Pair(1, loud) == Pair(2, Loud()), Pair(1, loud) == Pair(1, loud),
      Pair(1, 2) <= Pair(1, 2), Pair(1, 2) < Pair(1, 2), Pair(0, 9) > Pair(1, 0))
attempt("loud compared", lambda: Pair(1, loud) == Pair(1, Loud()))
attempt("other type", lambda: Pair(1, 2) < (1, 2))


@dataclass(order=True)
class Empty:
    pass


print(Empty() == Empty(), Empty() < Empty(), Empty() >= Empty())

# Frozen slotted instances pickle and copy, with a field never set and a
# plain subclass's own attributes; a class body's own state methods win.


@dataclass(frozen=True, slots=True)
class Frame:
    w: int
    h: list
    tag: str = field(init=False, repr=False, compare=False)


class Marked(Frame):
    pass


fr = Frame(2, [1])
# The state is the field values in field order, as a list: the form these
# pickles take in other interpreters, so they load there and back.
fr2 = Frame(4, [5])
object.__setattr__(fr2, "tag", "t")
print(fr2.__getstate__())
for proto in (0, 2, pickle.HIGHEST_PROTOCOL):
    back = pickle.loads(pickle.dumps(fr, proto))
    print(proto, back, hasattr(back, "tag"), back == fr)
dc = copy.deepcopy(fr)
print(copy.copy(fr) == fr, dc == fr, dc.h is fr.h)
mk = Marked(3, [])
mk.colour = "red"
for twin in (pickle.loads(pickle.dumps(mk)), copy.copy(mk)):
    print(type(twin).__name__, twin, twin.colour)
attempt("still frozen", lambda: setattr(pickle.loads(pickle.dumps(fr)), "w", 1))


@dataclass(frozen=True, slots=True)
class Custom:
    v: int

    def __getstate__(self):
        return {"v": self.v * 10}

    def __setstate__(self, state):
        object.__setattr__(self, "v", state["v"] + 1)


print(pickle.loads(pickle.dumps(Custom(1))), copy.copy(Custom(2)))
