# How a class statement builds its class: metaclass choice and conflicts,
# __prepare__ and unusual namespaces, __mro_entries__, metaclasses that are
# plain functions, the __classcell__ checks and __build_class__'s own errors.
class Meta(type):
    def __new__(mcls, name, bases, ns, **kw):
        print("Meta.__new__", name, [b.__name__ for b in bases], sorted(kw.items()))
        return super().__new__(mcls, name, bases, ns)
    def __init__(cls, name, bases, ns, **kw):
        super().__init__(name, bases, ns)
    @classmethod
    def __prepare__(mcls, name, bases, **kw):
        print("prepare", name, sorted(kw.items()))
        return {"injected": name * 2}

class A(metaclass=Meta, flavour="x"):
    pass
class B(A):
    pass
print(type(A).__name__, type(B).__name__, A.injected, B.injected)

# The most derived metaclass wins over the one named; unrelated ones clash.
class Other(type):
    pass
class C(metaclass=Other):
    pass
class D(B, metaclass=type):
    pass
print(type(D).__name__)
def clash(make):
    try:
        make()
    except TypeError as e:
        print(e)
clash(lambda: Meta("E", (A, C), {}))
def e_stmt():
    class E(A, C):
        pass
clash(e_stmt)

# A metaclass whose own class is a metaclass still takes part in the
# calculation.
class MetaMeta(type):
    pass
class Meta2(type, metaclass=MetaMeta):
    pass
def f_stmt():
    class F(C, metaclass=Meta2):
        pass
clash(f_stmt)
# A base whose metaclass derives from the one named wins, even when the
# named one is not an instance of type itself.
class Given(type, metaclass=MetaMeta):
    @classmethod
    def __prepare__(mcls, name, bases):
        print("prepare by", mcls.__name__, name)
        return {}
class Derived(Given):
    pass
class Q(metaclass=Derived):
    pass
class R(Q, metaclass=Given):
    pass
print(type(R).__name__, type(Given).__name__)

# A plain function as metaclass is called with name, bases and namespace.
def as_dict(name, bases, ns, **kw):
    return name, bases, sorted([k for k in ns if k[:2] != "__"]), kw
class H(A, metaclass=as_dict, extra=1):
    x = 1
    def m(self):
        return __class__
print(H)

# __prepare__ results.
class IntPrepare(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        return 42
try:
    class I(metaclass=IntPrepare):
        pass
except TypeError as e:
    print(e)

class Ordered(dict):
    def __init__(self):
        super().__init__()
        self.order = []
    def __setitem__(self, key, value):
        self.order.append(key)
        super().__setitem__(key, value)
class Recorder(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        return Ordered()
    def __new__(mcls, name, bases, ns):
        cls = super().__new__(mcls, name, bases, dict(ns))
        cls.order = [k for k in ns.order if k[:2] != "__"]
        return cls
class J(metaclass=Recorder):
    b = 1
    a = 2
    def c(self):
        pass
print(J.order)

# A namespace whose lookups fail: a KeyError falls back to the globals, any
# other exception comes out of the class body.
glob = "global value"
class Picky(dict):
    def __getitem__(self, key):
        if key == "boom":
            raise LookupError("picky " + key)
        raise KeyError(key)
class PickyMeta(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        return Picky()
class K(metaclass=PickyMeta):
    seen = glob
print(K.seen)
try:
    class L(metaclass=PickyMeta):
        x = boom
except LookupError as e:
    print(type(e).__name__, e)

class ReadOnly:
    def __getitem__(self, key):
        raise KeyError(key)
class ReadOnlyMeta(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        return ReadOnly()
try:
    class M(metaclass=ReadOnlyMeta):
        x = 1
except TypeError as e:
    print(e)

# __mro_entries__ replaces bases.
class Alias:
    def __init__(self, *targets):
        self.targets = targets
    def __mro_entries__(self, bases):
        return self.targets
class N(Alias(A), Alias()):
    pass
print([b.__name__ for b in N.__bases__], len(N.__orig_bases__), type(N).__name__)
class BadEntries:
    def __mro_entries__(self, bases):
        return [object]
try:
    class O(BadEntries()):
        pass
except TypeError as e:
    print(e)

# __classcell__ must reach type.__new__.
class Dropper(type):
    def __new__(mcls, name, bases, ns):
        ns.pop("__classcell__", None)
        return super().__new__(mcls, name, bases, ns)
try:
    class P(metaclass=Dropper):
        def m(self):
            return __class__
except RuntimeError as e:
    print(e)

# __build_class__ called directly.
for args in ((), (lambda: None,), (1, "X"), (lambda: None, 2)):
    try:
        __build_class__(*args)
    except TypeError as e:
        print(e)
