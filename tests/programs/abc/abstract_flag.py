# The abstract bit of a class's __flags__ (1 << 20) follows the abstract
# methods abc records for it: set while any are left, clear once a subclass
# implements them or when __abstractmethods__ is emptied by hand.
import abc

ABSTRACT = 1 << 20

def abstract(cls):
    return bool(cls.__flags__ & ABSTRACT)

class Shape(abc.ABC):
    @abc.abstractmethod
    def area(self): ...

class Square(Shape):
    def area(self):
        return 4

print(abstract(Shape), abstract(Square))
print([abstract(c) for c in (object, type, int, abc.ABC, abc.ABCMeta)])
Shape.__abstractmethods__ = frozenset()
print(abstract(Shape), Shape().__class__.__name__)
Square.__abstractmethods__ = frozenset({"area"})
print(abstract(Square))
