# Keys and items views compare by contents with sets (subclasses included)
# but not with frozensets; the set methods taking several others advertise
# the signature (self, others, /).
class S(set):
    pass

keys = {1: 0}.keys()
print(keys == {1}, keys == S({1}), keys <= {1, 2}, {(1, 0)} == {1: 0}.items())
print(keys == frozenset({1}), frozenset({1}) == keys, keys != frozenset({1}))
print(keys.__eq__(frozenset({1})), {1: 0}.items().__lt__(frozenset({(1, 0), 2})))
try:
    keys < frozenset({1, 2})
except TypeError as e:
    print("TypeError:", e)
for cls in (set, frozenset):
    for name in ("union", "intersection", "difference", "symmetric_difference"):
        print(cls.__name__, name, getattr(cls, name).__text_signature__)
for name in ("update", "intersection_update", "difference_update", "symmetric_difference_update"):
    print("set", name, getattr(set, name).__text_signature__)
