# Merges and copies read a dict straight from its storage only when its
# class overrides nothing they would call: a subclass's own keys(),
# __getitem__ or __iter__ is still used.
class Keys(dict):
    def keys(self):
        return ['a']


class Items(dict):
    def __getitem__(self, key):
        return key * 2


class Iter(dict):
    def __iter__(self):
        return iter(['z'])


class Plain(dict):
    pass


def named(**kwargs):
    return kwargs


for cls in (Keys, Items, Iter, Plain):
    src = cls(a=1, b=2)
    merged = {'c': 3}
    merged.update(src)
    print(cls.__name__, dict(src), {**src}, named(**src), merged)
    print('   ', list(src), tuple(src), sorted(set(src)), sorted(src), [*src], list(src.items()))


class OtherSet(set):
    def __iter__(self):
        return iter([0])


print(list(OtherSet({1, 2})), sorted(OtherSet({1, 2})), sorted(set(OtherSet({1, 2}))))


# A key comparison during a merge (a stored key of the target with the same
# hash) that adds a key to the source: "dict mutated during update" once the
# merge is done. A comparison that leaves the source alone is no error.
class Clash:
    grow = None

    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if Clash.grow is not None:
            Clash.grow['added'] = 0
            Clash.grow = None
        return self is other


src = {Clash(1): 1, Clash(2): 2}
target = {Clash(0): 0}
Clash.grow = src
try:
    target.update(src)
    print('no error')
except RuntimeError as e:
    print('RuntimeError:', e)
print(len(src), 'added' in src)

target = {Clash(0): 0}
target.update({Clash(1): 1, Clash(2): 2})
print(sorted(k.n for k in target))
