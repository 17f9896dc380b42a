# Loads of data descriptors found on the class (properties and descriptors
# of one's own), specialised, then changed: the getter of the property, the
# descriptor's class losing its __set__, an AttributeError from the getter.
def warm(fn, *args):
    for _ in range(5):
        fn(*args)

class Temp:
    def __init__(self):
        self._c = 20
    @property
    def f(self):
        return self._c * 9 // 5 + 32

def read_f(t):
    return t.f

t = Temp()
warm(read_f, t)
t._c = 100
print(read_f(t))
Temp.f = property(lambda self: "replaced")
print(read_f(t))
prop = Temp.__dict__["f"]
prop.__init__(lambda self: "re-initialised")
print(read_f(t))

class Desc:
    def __get__(self, obj, cls):
        return "from Desc"
    def __set__(self, obj, value):
        raise AttributeError("read-only")

class Holder:
    d = Desc()

def read_d(h):
    return h.d

h = Holder()
h.__dict__["d"] = "from the instance dict"
warm(read_d, h)
print(read_d(h))
del Desc.__set__
print(read_d(h))

class Broken:
    @property
    def value(self):
        raise AttributeError

def read_value(b):
    return b.value

b = Broken()
for _ in range(5):
    try:
        read_value(b)
    except AttributeError as e:
        err = e
print(type(err).__name__, repr(err.name), err.obj is b)
