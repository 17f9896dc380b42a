# Specialised attribute loads and stores, then the changes that must make
# their guards fail: class attributes reassigned, methods shadowed by
# instance attributes, dicts of another layout, unset slots, a changed
# __class__, data descriptors added later.
def warm(fn, *args):
    for _ in range(5):
        fn(*args)

class Point:
    scale = 2
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def norm1(self):
        return abs(self.x) + abs(self.y)

def get_x(p):
    return p.x

def get_scale(p):
    return p.scale

def call_norm(p):
    return p.norm1()

p = Point(1, -2)
warm(get_x, p)
warm(get_scale, p)
warm(call_norm, p)

# Dicts with the name at another position, and without it.
q = Point.__new__(Point)
q.y = 5
q.x = 7
print(get_x(p), get_x(q))
r = Point.__new__(Point)
try:
    get_x(r)
except AttributeError as e:
    print("AttributeError:", e)

# A class attribute reassigned, then shadowed by the instance.
print(get_scale(p))
Point.scale = 3
print(get_scale(p))
p.scale = 10
print(get_scale(p), get_scale(q))

# A method shadowed by an instance attribute, then a method replaced.
print(call_norm(p))
p.norm1 = lambda: "instance"
print(call_norm(p), call_norm(q))
Point.norm1 = lambda self: "replaced"
print(call_norm(q))

class Sub(Point):
    pass

s = Sub(4, 4)
print(call_norm(s), get_scale(s))
Point.scale = 4
print(get_scale(s))

# __class__ changed under a specialised load.
class Other:
    x = "class x of Other"
    def norm1(self):
        return "Other.norm1"

o = Point(0, 0)
warm(get_x, o)
o.__class__ = Other
print(get_x(o), call_norm(o))
del o.x
print(get_x(o))

# __slots__ members: set, unset, stored.
class Slotted:
    __slots__ = ("a", "b")

def get_b(v):
    return v.b

def set_b(v, value):
    v.b = value

t = Slotted()
warm(set_b, t, 1)
warm(get_b, t)
set_b(t, 2)
print(get_b(t))
u = Slotted()
try:
    get_b(u)
except AttributeError as e:
    print("AttributeError:", e)
try:
    set_b(Point(1, 1), 5)
    print("point b", Point(1, 1).__dict__)
except AttributeError as e:
    print("AttributeError:", e)

# Stores into instance dicts at remembered positions.
def set_y(v, value):
    v.y = value

a = Point(1, 2)
warm(set_y, a, 3)
b = Point.__new__(Point)
set_y(b, 9)
b.x = 0
set_y(b, 10)
print(a.__dict__, b.__dict__)

# A data descriptor added to the class later takes over the store and the load.
def setter(self, value):
    print("setter", value)

Point.y = property(lambda self: "property y", setter)
set_y(a, 11)
print(a.y, a.__dict__["y"])

# Class attributes read from the class itself.
class Config:
    level = 1

def level():
    return Config.level

warm(level)
Config.level = 2
print(level())
Config.level = property(lambda self: 0)
print(type(level()).__name__)

# Module attributes.
import math

def pi():
    return math.pi

warm(pi)
print(pi())
math.pi = 3
print(pi())
del math.pi
try:
    pi()
except AttributeError as e:
    print("AttributeError:", e)

# A getter that raises.
class Fragile:
    @property
    def value(self):
        raise LookupError("fragile")

def get_value(v):
    return v.value

for _ in range(5):
    try:
        get_value(Fragile())
    except LookupError as e:
        last = e
print("LookupError:", last)
