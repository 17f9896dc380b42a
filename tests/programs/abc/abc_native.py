# The native half of abstract base classes, driven through a small
# metaclass of the same shape as abc.ABCMeta.
import _abc

class Meta(type):
    def __new__(mcls, name, bases, ns, **kw):
        cls = super().__new__(mcls, name, bases, ns, **kw)
        _abc._abc_init(cls)
        return cls
    def register(cls, sub):
        return _abc._abc_register(cls, sub)
    def __instancecheck__(cls, inst):
        return _abc._abc_instancecheck(cls, inst)
    def __subclasscheck__(cls, sub):
        return _abc._abc_subclasscheck(cls, sub)

def abstract(f):
    f.__isabstractmethod__ = True
    return f

class A(metaclass=Meta):
    @abstract
    def m(self): pass
    @abstract
    def n(self): pass
    def concrete(self): pass

class B(A):
    def m(self): pass

print(sorted(A.__abstractmethods__), sorted(B.__abstractmethods__))
print(type(A._abc_impl).__name__, type(A._abc_impl).__module__, type(A._abc_impl).__qualname__)

# Registration: the token grows by one; registering a real subclass changes nothing.
class Plain: pass
t0 = _abc.get_cache_token()
print(A.register(Plain) is Plain, _abc.get_cache_token() - t0)
print(issubclass(Plain, A), isinstance(Plain(), A), issubclass(Plain, B))
t1 = _abc.get_cache_token()
print(A.register(B) is B, _abc.get_cache_token() - t1)

class SubPlain(Plain): pass
print(issubclass(SubPlain, A))

# Dump of a fresh class: three empty sets and the token at creation.
class Fresh(metaclass=Meta): pass
reg, cache, neg, version = _abc._get_dump(Fresh)
print(reg, cache, neg, version == _abc.get_cache_token())

# A negative answer is cached until a registration anywhere makes it stale.
class Other: pass
print(issubclass(Other, Fresh), len(_abc._get_dump(Fresh)[2]))
class Unrelated(metaclass=Meta): pass
class Third: pass
Unrelated.register(Third)
print(_abc._get_dump(Fresh)[3] < _abc.get_cache_token())
Fresh.register(Other)
print(issubclass(Other, Fresh), len(_abc._get_dump(Fresh)[2]))

# Positive answers land in the cache; _reset_caches empties both caches.
print(len(_abc._get_dump(Fresh)[1]) >= 1)
_abc._reset_caches(Fresh)
print(_abc._get_dump(Fresh)[1], _abc._get_dump(Fresh)[2])
_abc._reset_registry(Fresh)
print(_abc._get_dump(Fresh)[0], issubclass(Other, Fresh))

# __subclasshook__ decides first.
class Hooked(metaclass=Meta):
    @classmethod
    def __subclasshook__(cls, C):
        if hasattr(C, "quack"):
            return True
        if hasattr(C, "nope"):
            return False
        return NotImplemented
class Duck:
    def quack(self): pass
class NotDuck(Hooked):
    nope = 1
print(issubclass(Duck, Hooked), isinstance(Duck(), Hooked), issubclass(NotDuck, Hooked), issubclass(int, Hooked))

class BadHook(metaclass=Meta):
    @classmethod
    def __subclasshook__(cls, C):
        return 1
try:
    issubclass(int, BadHook)
except AssertionError as e:
    print("AssertionError:", e)

# Errors.
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

class Child(A): pass
show(lambda: Child.register(A))
show(lambda: _abc._abc_register(A, 5))
show(lambda: _abc._abc_subclasscheck(A, 5))
class Broken(metaclass=Meta): pass
Broken._abc_impl = 1
show(lambda: issubclass(int, Broken))
try:
    _abc._abc_data(1)
except TypeError:
    print("TypeError")
show(lambda: _abc._abc_init(5))

# __class__ differing from the real class: both are tried.
class Proxy:
    @property
    def __class__(self):
        return Plain
print(isinstance(Proxy(), A))

# Abstract methods inherited through a base that is not itself abstract-aware.
class C(A):
    m = None
print(sorted(C.__abstractmethods__))

# Registration under an ABC that marks sequences makes the registered class
# (and its subclasses) match sequence patterns.
class Seq(metaclass=Meta):
    __abc_tpflags__ = 1 << 5
class MySeq:
    def __len__(self): return 2
    def __getitem__(self, i): return [10, 20][i]
class SubSeq(MySeq): pass
def kind(x):
    match x:
        case [a, b]: return ("seq", a, b)
        case _: return "other"
print(kind(MySeq()), kind(SubSeq()))
Seq.register(MySeq)
print(kind(MySeq()), kind(SubSeq()))
