# What a singledispatch generic function and a singledispatchmethod show to
# the rest of a program: binding in a class, the registry as a read-only
# view, which class a call dispatches on, pickling and the signature, and
# how registered static and class methods are called.
import abc
import inspect
import pickle
from functools import singledispatch, singledispatchmethod, partial


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = type(e).__name__
    print(r)


@singledispatch
def describe(x, *, tag=''):
    "doc of describe"
    return ('object', tag)


@describe.register
def _(x: int, *, tag=''):
    return ('int', tag)


print(describe(1, tag='t'), describe('s'), describe.__name__, describe.__doc__)
print(pickle.loads(pickle.dumps(describe)) is describe, inspect.signature(describe))

# The registry is a live view that cannot be written through.
view = describe.registry
describe.register(float, lambda x, *, tag='': 'float')
print(sorted(t.__name__ for t in view), describe(1.5))
def write_through():
    view[str] = len


show(write_through)


# A proxy whose __class__ names another class is dispatched as that class.
class LooksLikeInt:
    __class__ = int


print(describe(LooksLikeInt()))


# Stored in a class, a generic function binds like a plain function: the
# instance is the first argument and so what the call dispatches on.
class Holder:
    which = singledispatch(lambda self, *rest: ('object', rest))


Holder.which.register(Holder, lambda self, *rest: ('holder', rest))
h = Holder()
print(h.which(1), Holder.which(5, 1), Holder.__dict__['which'] is Holder.which)

# A default without a __name__ still makes a working generic function;
# calling with no arguments is a TypeError.
nameless = singledispatch(partial(lambda x, y: (x, y), y=2))
print(nameless(1))
show(nameless)


class Tools:
    @singledispatchmethod
    def pick(self, arg):
        return ('object', type(self).__name__)

    @pick.register
    @staticmethod
    def _(arg: int):
        return 'static int'

    @pick.register
    @classmethod
    def _(cls, arg: str):
        return ('class str', cls.__name__)


class MoreTools(Tools):
    pass


t = MoreTools()
# Looked up without an owner, a class method takes the instance's class.
raw = Tools.__dict__['pick'].__get__(t)
print(t.pick(1), t.pick('s'), t.pick(1.5), raw('s'))
show(t.pick)
