# Classes and instances of classes with any native base take part in
# collections.
import gc
from _weakref import ref

gc.disable()
gc.collect()


def class_collected(name, make):
    w = ref(make())
    gc.collect()
    print(name, w() is None)


def refers_to_itself():
    class C:
        pass
    C.me = C
    return C


# A class whose __init__ ran often enough to be cached by the specialiser.
def init_cached():
    class C:
        def __init__(self):
            self.x = 1
    for _ in range(200):
        C()
    return C


def with_slots():
    class S:
        __slots__ = ("a",)
    s = S()
    s.a = S
    S.instance = s
    return S


def with_metaclass():
    class Meta(type):
        pass
    class C(metaclass=Meta):
        pass
    Meta.made = C
    return C


class_collected("class referring to itself:", refers_to_itself)
class_collected("class with a cached __init__:", init_cached)
class_collected("class with __slots__:", with_slots)
class_collected("class with a metaclass:", with_metaclass)


# Instances of heap subclasses of native classes, each kept by its class
# (a class attribute) while the instance keeps the class.
class Marker:
    pass


def instance_of(base, *args):
    class Sub(base):
        __slots__ = ()
    inst = Sub(*args)
    Sub.inst = inst
    Sub.marker = Marker()
    return ref(Sub.marker)


for base, args in [(int, (5,)), (float, (1.5,)), (complex, (1j,)), (str, ("s",)),
                   (bytes, (b"b",)), (tuple, ((1, 2),)), (frozenset, ({1},))]:
    w = instance_of(base, *args)
    gc.collect()
    print(base.__name__, "subclass instance:", w() is None)
