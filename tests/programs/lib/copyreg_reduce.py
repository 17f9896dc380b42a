# copyreg: the protocol 0/1 reduction of object.__reduce_ex__, __newobj__,
# __newobj_ex__, slot names, the dispatch table and the extension registry.
import copyreg


class P:
    def __init__(self):
        self.a = 1


p = P()
fn, args, state = copyreg._reduce_ex(p, 1)
print(fn is copyreg._reconstructor, args, state)
q = fn(*args)
q.__dict__.update(state)
print(type(q) is P, q.a)
print(p.__reduce_ex__(0)[0] is copyreg._reconstructor, p.__reduce_ex__(2)[0] is copyreg.__newobj__)


class L(list):
    pass


fn, args = copyreg._reduce_ex(L([1, 2]), 0)[:2]
print(args[1] is list, args[2], type(fn(*args)) is L, fn(*args))
print(len(copyreg._reduce_ex(P.__new__(P), 1)))


# The native ancestor is found along the layout bases: a class that merely
# borrows object.__new__ is still rebuilt from object, and a mixin listed
# first does not hide int.
class Borrow:
    __new__ = object.__new__


class Mixin:
    pass


class Num(Mixin, int):
    pass


print(copyreg._reduce_ex(Borrow(), 1)[1][1:], copyreg._reduce_ex(Num(7), 0)[1][1:])


class K:
    def __new__(cls, *args, **kw):
        self = object.__new__(cls)
        self.args, self.kw = args, kw
        return self


o = copyreg.__newobj_ex__(K, (1, 2), {"z": 3})
print(type(o) is K, o.args, o.kw, copyreg.__newobj__(K, 4).args)


class S:
    __slots__ = ("x", "__y", "__dict__", "__weakref__")


class T(S):
    __slots__ = "z"


print(copyreg._slotnames(T), T.__slotnames__, copyreg._slotnames(P))


class NoState:
    __slots__ = ("v",)


try:
    copyreg._reduce_ex(NoState(), 1)
except TypeError as e:
    print("TypeError", "__slots__" in str(e))

copyreg.add_extension("mod", "name", 5)
copyreg.add_extension("mod", "name", 5)
for args in [("mod", "other", 5), ("mod", "name", 6), ("m", "n", 0)]:
    try:
        copyreg.add_extension(*args)
    except ValueError as e:
        print("ValueError", e)
print(copyreg._extension_registry, copyreg._inverted_registry)
copyreg.remove_extension("mod", "name", 5)
try:
    copyreg.remove_extension("mod", "name", 5)
except ValueError as e:
    print("ValueError", e)
print(copyreg._extension_registry, copyreg._inverted_registry)

try:
    copyreg.pickle(P, 3)
except TypeError as e:
    print("TypeError", e)
copyreg.pickle(P, lambda o: (P, ()))
print(P in copyreg.dispatch_table, copyreg.dispatch_table[complex](1 + 2j))

# A bare object reduces to a rebuild from object with no state, at every
# protocol below 2, and survives a pickle round trip.
import pickle

print(object().__reduce_ex__(0)[1:], object().__reduce__()[1:])
for proto in (0, 1):
    print(type(pickle.loads(pickle.dumps(object(), proto))) is object)
