# Methods that native classes carry in their own tables: weak proxies forward
# bytes() and reversed() to the referent, the template classes can be
# subscripted, and a bound method's __dir__ lists its function's names first.
import weakref
from string.templatelib import Interpolation, Template


class Box:
    def __init__(self, items):
        self.items = items

    def __bytes__(self):
        return bytes(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


class OwnReversed(Box):
    def __reversed__(self):
        return iter(["own"])


class Plain:
    pass


box, own, plain = Box([104, 105]), OwnReversed([1]), Plain()
print(bytes(weakref.proxy(box)), weakref.proxy(box).__bytes__())
print(list(reversed(weakref.proxy(box))), list(reversed(weakref.proxy(own))))
try:
    reversed(weakref.proxy(plain))
except TypeError as e:
    print("TypeError:", e)

for cls in (Template, Interpolation):
    alias = cls[int]
    print(alias, alias.__origin__ is cls, alias.__args__)


class K:
    def f(self):
        pass


K.f.extra = 1
names = K().f.__dir__()
print(names[:-2] == dir(K.f), names[-2:], "extra" in names)
