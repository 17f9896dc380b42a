# How the weak dictionaries read update()'s and the constructor's argument
# (the keys() protocol of dict.update), and which class their copies and |
# results have: always the class of the weak dictionary they came from.
import copy
from weakref import WeakKeyDictionary, WeakValueDictionary


class Obj:
    def __init__(self, n):
        self.n = n

    def __repr__(self):
        return f"Obj({self.n})"


one, two, three = Obj(1), Obj(2), Obj(3)


class KeysOnly:
    # A mapping by the keys() protocol alone: values come from [], which
    # here differ from anything items() could give.
    def __init__(self, pairs):
        self.pairs = dict(pairs)

    def keys(self):
        return list(self.pairs)

    def __getitem__(self, key):
        return self.pairs[key][1]


class PairsWithItems:
    # No keys(): an iterable of pairs, whatever its items() says.
    def __init__(self, pairs):
        self.pairs = pairs

    def __iter__(self):
        return iter(self.pairs)

    def items(self):
        return [("wrong", "wrong")]


def shown(d):
    return sorted((repr(k), repr(v)) for k, v in d.items())


# Each kind is fed the same sources through the constructor and update().
for kind, a, b in ((WeakValueDictionary, "a", one), (WeakKeyDictionary, one, "a")):
    print(kind.__name__)
    sources = [
        KeysOnly({a: ("ignored", b)}),
        PairsWithItems([(a, b)]),
        [[a, b]],
    ]
    for source in sources:
        built = kind(source)
        updated = kind()
        updated.update(source)
        print(" ", type(source).__name__, shown(built), shown(updated) == shown(built))
    for bad in ([(a, b, 3)], [(a, b), 5]):
        for action in (lambda: kind(bad), lambda: kind().update(bad)):
            try:
                action()
            except (TypeError, ValueError) as e:
                print(" ", type(e).__name__)

# Keywords go with a positional argument, after it; a weak key dictionary
# cannot hold the str keys they make.
wv = WeakValueDictionary([("x", one)], x=two, y=three)
print(shown(wv))
try:
    WeakKeyDictionary(name=one)
except TypeError as e:
    print("TypeError", e)


# Copies, deep copies and both | forms keep a subclass.
class MyValues(WeakValueDictionary):
    pass


class MyKeys(WeakKeyDictionary):
    pass


mv = MyValues({"a": one, "b": two})
mk = MyKeys({one: "a", two: "b"})
table = [
    ("copy", lambda d, k, v: d.copy()),
    ("copy.copy", lambda d, k, v: copy.copy(d)),
    ("copy.deepcopy", lambda d, k, v: copy.deepcopy(d)),
    ("d | dict", lambda d, k, v: d | {k: v}),
    ("dict | d", lambda d, k, v: {k: v} | d),
]
for name, make in table:
    got_v = make(mv, "a", three)
    got_k = make(mk, one, "c")
    print(name, type(got_v).__name__, shown(got_v), type(got_k).__name__, shown(got_k))
