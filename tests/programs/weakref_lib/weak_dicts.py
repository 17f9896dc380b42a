# WeakValueDictionary and WeakKeyDictionary beyond the basics: re-stored
# keys, setdefault over dead entries, the | operators, copies, value and
# key references, and containers that do not keep themselves alive.
import copy
import weakref
from collections.abc import MutableMapping
from weakref import WeakKeyDictionary, WeakValueDictionary, KeyedRef


class Obj:
    def __init__(self, n):
        self.n = n

    def __repr__(self):
        return f"Obj({self.n})"


one, two, three = Obj(1), Obj(2), Obj(3)

# A value stored again under the same key survives the death of the old one.
wv = WeakValueDictionary(k=one)
old = Obj(0)
wv["x"] = old
refs = wv.valuerefs()
wv["x"] = two
del old
print(wv["x"], sorted(wv), len(wv))
print(all(isinstance(r, KeyedRef) for r in refs), sorted(r.key for r in wv.itervaluerefs()))

# setdefault: a live value wins, a missing or dead one is replaced.
temp = Obj(9)
wv["t"] = temp
del temp
print(wv.setdefault("k", three), wv.setdefault("t", three), wv.setdefault("new", two), wv["t"])
try:
    wv.setdefault("none-yet")
except TypeError as e:
    print("TypeError", e)

# pop, popitem, get and membership on dead and missing keys.
gone = Obj(8)
wv["g"] = gone
del gone
print(wv.pop("k"), wv.pop("g", "dflt"), wv.get("g"), wv.get("g", 5), "g" in wv)
for action in (lambda: wv.pop("g"), lambda: wv["g"], lambda: WeakValueDictionary().popitem()):
    try:
        action()
    except KeyError as e:
        print("KeyError", e)
print(sorted(wv.items(), key=repr), wv.popitem() in [("x", two), ("t", three), ("new", two)])

# The | operators with plain dicts, and update's accepted arguments.
base = WeakValueDictionary({"a": one})
print(sorted((base | {"b": two}).items(), key=repr), type(base | {}).__name__)
print(sorted(({"a": three, "c": three} | base).items(), key=repr), type({} | base).__name__)
base |= [("z", three)]
base.update({"y": two}, w=one)
print(sorted(base), base == {"a": one, "z": three, "y": two, "w": one})
print(isinstance(base, MutableMapping), repr(base).startswith("<WeakValueDictionary at 0x"))
try:
    base | [("q", one)]
except TypeError:
    print("TypeError for | with a list")

# Copies hold the same values (deepcopy copies keys only).
class Key:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return isinstance(other, Key) and other.v == self.v

    def __hash__(self):
        return hash(self.v)


key = Key(2)
src = WeakValueDictionary({key: one})
dup, shallow, deep = src.copy(), copy.copy(src), copy.deepcopy(src)
(deep_key,) = deep.keys()
print(dup[key] is one, shallow[key] is one, deep_key == key, deep_key is key, deep[deep_key] is one)

# WeakKeyDictionary: the keys must be weakly referable.
wk = WeakKeyDictionary({one: "1", two: "2"})
t = Obj(7)
wk[t] = "7"
print(wk.setdefault(one, "x"), wk.setdefault(three, "3"), len(wk), wk.get(t), wk.pop(t), wk.pop(t, None))
for action in (lambda: wk.get("text"), lambda: wk.update(name=1), lambda: wk.pop(t)):
    try:
        action()
    except (TypeError, KeyError) as e:
        print(type(e).__name__)
print(sorted(x.n for x in wk), sorted(wk.values()), sorted(r().n for r in wk.keyrefs()))
print(repr(wk).startswith("<WeakKeyDictionary at 0x"), wk == {one: "1", two: "2", three: "3"})
print(sorted((wk | {t: "7"}).values()), sorted(({t: "x", one: "y"} | wk).values()))
deep = copy.deepcopy(WeakKeyDictionary({one: [1]}))
shallow = copy.copy(WeakKeyDictionary({one: [1]}))
print(deep[one], list(deep)[0] is one, shallow[one])
obj, value = wk.popitem()
print(obj in (one, two, three), obj not in wk, len(wk))

# Neither dictionary is kept alive by the callbacks of its references.
for kind, fill in ((WeakValueDictionary, {"a": one}), (WeakKeyDictionary, {one: "a"})):
    d = kind(fill)
    probe = weakref.ref(d)
    del d
    print(kind.__name__, probe())

# A key dying while the dictionary's items are being walked.
keys = [Obj(i) for i in range(4)]
wk = WeakKeyDictionary((k, k.n) for k in keys)
walked = []
for k, v in wk.items():
    walked.append(v)
    if len(walked) == 1:
        keys.clear()
del k
print(walked[:1] == [v], len(walked), len(wk))
