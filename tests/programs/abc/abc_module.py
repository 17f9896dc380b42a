# The abc module as programs use it.
import abc
from abc import ABC, ABCMeta, abstractmethod

class Shape(ABC):
    @abstractmethod
    def area(self): ...
    @property
    @abstractmethod
    def name(self): ...
    def describe(self):
        return f"{self.name}: {self.area()}"

class Square(Shape):
    def __init__(self, side): self.side = side
    def area(self): return self.side ** 2
    @property
    def name(self): return "square"

print(sorted(Shape.__abstractmethods__), Square.__abstractmethods__)
try:
    Shape()
except TypeError as e:
    print("TypeError:", e)
print(Square(3).describe(), isinstance(Square(2), Shape), issubclass(Square, Shape))
print(type(Shape) is ABCMeta, ABC.__slots__, isinstance(ABC, ABCMeta))

# Virtual subclasses: register works as a decorator and returns the class.
@Shape.register
class Circle:
    pass
print(Circle.__name__, issubclass(Circle, Shape), isinstance(Circle(), Shape), Shape in Circle.__mro__)
token = abc.get_cache_token()
class Triangle: pass
print(Shape.register(Triangle) is Triangle, abc.get_cache_token() == token + 1)
print(Shape.register(Square) is Square, abc.get_cache_token() == token + 1)
try:
    Square.register(Shape)
except RuntimeError as e:
    print("RuntimeError:", e)
try:
    Shape.register(5)
except TypeError as e:
    print("TypeError:", e)

# Built-in classes can be registered too.
class Number(metaclass=ABCMeta): pass
Number.register(int)
print(isinstance(3, Number), isinstance(True, Number), isinstance(3.0, Number), issubclass(bool, Number))

# __subclasshook__ makes structural checks possible.
class Sized(ABC):
    @classmethod
    def __subclasshook__(cls, C):
        if cls is Sized:
            return any("__len__" in B.__dict__ for B in C.__mro__)
        return NotImplemented
print(isinstance([], Sized), isinstance(5, Sized), issubclass(dict, Sized))

# The deprecated decorators still mark abstract methods.
class Old(ABC):
    @abc.abstractclassmethod
    def make(cls): ...
    @abc.abstractstaticmethod
    def helper(): ...
    @abc.abstractproperty
    def value(self): ...
print(sorted(Old.__abstractmethods__))

# Methods and properties of an ABC subclass that stay abstract.
class Partial(Shape):
    def area(self): return 0
print(sorted(Partial.__abstractmethods__))
try:
    Partial()
except TypeError as e:
    print("TypeError:", e)

# update_abstractmethods recomputes after methods are added later.
class Late(ABC):
    @abstractmethod
    def run(self): ...
class Impl(Late): pass
Impl.run = lambda self: "ran"
print(sorted(Impl.__abstractmethods__))
print(abc.update_abstractmethods(Impl) is Impl, sorted(Impl.__abstractmethods__), Impl().run())
class NotAbstract: pass
print(abc.update_abstractmethods(NotAbstract) is NotAbstract, hasattr(NotAbstract, "__abstractmethods__"))

# Keyword arguments of the class statement reach __init_subclass__.
class Base(ABC):
    def __init_subclass__(cls, /, tag=None, **kw):
        super().__init_subclass__(**kw)
        cls.tag = tag
class Tagged(Base, tag="t"): pass
print(Tagged.tag)

# Emptying the caches and the registry (through the native helpers: the
# metaclass has no public way to forget a registration).
import _abc
_abc._reset_caches(Shape)
print(issubclass(Circle, Shape))
_abc._reset_registry(Shape)
print(issubclass(Circle, Shape))
_abc._reset_caches(Shape)
print(issubclass(Circle, Shape), issubclass(Square, Shape))

# update_abstractmethods does nothing for a class whose metaclass is not
# ABCMeta, even one given an __abstractmethods__ set by hand.
class Plain:
    def run(self): ...
Plain.__abstractmethods__ = frozenset({"run"})
print(abc.update_abstractmethods(Plain) is Plain, sorted(Plain.__abstractmethods__))
