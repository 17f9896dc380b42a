# A subclass that overrides one method of a shared slot (here __delitem__,
# which shares its slot with __setitem__) reaches the native base's other
# method through the slot: results, errors and receiver checks stay as the
# base gives them.
class D(dict):
    def __delitem__(self, key):
        print("del", key)
        dict.__delitem__(self, key)


d = D()
for i in range(5):
    d[i % 3] = i
d["k"] = "v"
del d[0]
print(sorted(d.items(), key=str), len(d))
try:
    d[[]] = 1
except TypeError:
    print("TypeError")
try:
    del d["missing"]
except KeyError as e:
    print("KeyError:", e)


class L(list):
    def __delitem__(self, i):
        print("del", i)
        list.__delitem__(self, i)


l = L([1, 2, 3])
l[0] = "a"
l[1:2] = ["b", "c"]
del l[-1]
print(l)
try:
    l[10] = 0
except IndexError as e:
    print("IndexError:", e)


# A native slot method placed on an unrelated class: the receiver check.
class C:
    __setitem__ = dict.__setitem__
    __len__ = dict.__len__


for f in (lambda: C().__setitem__(1, 2), lambda: C.__setitem__(C(), 1, 2), lambda: len(C())):
    try:
        f()
    except TypeError as e:
        print("TypeError:", e)
try:
    C()[1] = 2
except TypeError as e:
    print("TypeError:", e)
