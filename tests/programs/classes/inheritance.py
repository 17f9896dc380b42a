# Class statements: inheritance and the MRO, properties, class and static
# methods, every form of super(), __init_subclass__, __set_name__,
# __module__, __qualname__ and __classcell__.
class Base:
    def __init__(self, v):
        self.v = v
    def who(self):
        return "Base"
    def describe(self):
        return f"{self.who()}({self.v})"

class Left(Base):
    def who(self):
        return "Left>" + super().who()

class Right(Base):
    def who(self):
        return "Right>" + super().who()

class Both(Left, Right):
    def who(self):
        return "Both>" + super().who()

b = Both(7)
print(b.describe())
print([c.__name__ for c in Both.__mro__])
print(isinstance(b, Right), issubclass(Both, Base), Both.__bases__ == (Left, Right))

# super with explicit arguments, unbound, and in class methods.
print(super(Left, b).who(), super(Both, b).who())
print(super(Right, Both).who(b))
class Count:
    made = 0
    @classmethod
    def make(cls):
        cls.made += 1
        return cls
class SubCount(Count):
    @classmethod
    def make(cls):
        return ("sub", super().make().__name__)
print(SubCount.make(), SubCount.made, Count.made)

# super() reads the first argument even when it is a cell.
class Cellular(Base):
    def who(self):
        get = lambda: self.v
        return "Cellular>" + super().who() + str(get())
print(Cellular(3).who())

def bad_super():
    return super()
try:
    bad_super()
except RuntimeError as e:
    print(e)

class T(Base):
    def f(self):
        def inner():
            return super().who()
        return inner()
try:
    T(1).f()
except RuntimeError as e:
    print(e)

# Properties.
class Temp:
    def __init__(self):
        self._c = 0
    @property
    def celsius(self):
        "temperature in degrees"
        return self._c
    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v
    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32
t = Temp()
t.celsius = 100
print(t.celsius, t.fahrenheit, Temp.celsius.__doc__)
for action in (lambda: setattr(t, "fahrenheit", 1), lambda: delattr(t, "celsius"), lambda: setattr(t, "celsius", -300)):
    try:
        action()
    except (AttributeError, ValueError) as e:
        print(type(e).__name__, e)

# Static and class methods.
class K:
    @staticmethod
    def s(a, b):
        return a + b
    @classmethod
    def c(cls):
        return cls.__name__
class K2(K):
    pass
print(K.s(1, 2), K().s(3, 4), K2.c(), K2().c())

# __init_subclass__ and __set_name__.
class Plugin:
    registry = []
    def __init_subclass__(cls, tag="none", **kw):
        super().__init_subclass__(**kw)
        Plugin.registry.append((cls.__name__, tag))
class A(Plugin, tag="a"):
    pass
class B(A):
    pass
print(Plugin.registry)

class Field:
    def __set_name__(self, owner, name):
        print("set_name", owner.__name__, name)
        self.name = name
    def __get__(self, obj, owner=None):
        return self if obj is None else "field " + self.name
class Record:
    first = Field()
    second = Field()
print(Record().second, Record.first.name)

# Names a class records about itself.
class Outer:
    class Inner:
        def method(self):
            pass
    def make(self):
        class Local:
            pass
        return Local
print(Outer.__module__, Outer.__qualname__, Outer.Inner.__qualname__)
print(Outer.Inner.method.__qualname__, Outer().make().__qualname__)
print(Outer.__name__, Outer.Inner.__name__, Outer.Inner.__module__)
class Explicit:
    __module__ = "elsewhere"
    __qualname__ = "Some.Name"
print(Explicit.__module__, Explicit.__qualname__, Explicit.__name__)

# __class__ inside methods.
class Self:
    def cls(self):
        return __class__
print(Self().cls() is Self)

# Annotations in a class body.
class Annotated:
    x: int = 3
    y: "str"
print(Annotated.x, Annotated.__annotations__)
