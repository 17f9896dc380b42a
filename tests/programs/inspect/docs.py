# getdoc: what a class, method, property or native method inherits when
# it has no docstring of its own, and None when nothing in reach has one
# (object's own docstring is never inherited).
import inspect


class Plain:
    pass


class Base:
    """Base doc."""

    def run(self):
        """Run doc."""

    @property
    def size(self):
        """Size doc."""
        return 1

    @classmethod
    def make(cls):
        """Make doc."""

    @staticmethod
    def helper():
        """Helper doc."""

    class Nested:
        def deep(self):
            """Deep doc."""


class Derived(Base):
    def run(self):
        pass

    @property
    def size(self):
        return 2

    @classmethod
    def make(cls):
        pass

    @staticmethod
    def helper():
        pass


class Nested2(Base.Nested):
    def deep(self):
        pass


class MyList(list):
    def append(self, item):
        pass


class Silent:
    __doc__ = None


cases = [
    ("plain class", Plain),
    ("plain instance", Plain()),
    ("derived class", Derived),
    ("derived instance", Derived()),
    ("function in class", Derived.run),
    ("bound method", Derived().run),
    ("property", Derived.size),
    ("classmethod", Derived.make),
    ("staticmethod", Derived.helper),
    ("nested class method", Nested2.deep),
    ("doc set to None", Silent),
]
for label, obj in cases:
    print(label, "->", repr(inspect.getdoc(obj)))

# A function outside any class has nothing to inherit from.
def lonely():
    pass
print(inspect.getdoc(lonely))
print(inspect.getdoc(MyList.append) == list.append.__doc__)

# A cached_property and a slot descriptor inherit like methods do.
import functools
class Shape:
    __slots__ = ("__dict__", "corners")
    @functools.cached_property
    def area(self):
        """Area doc."""
        return 1
class Square(Shape):
    @functools.cached_property
    def area(self):
        return 4
print(inspect.getdoc(Square.__dict__["area"]), inspect.getdoc(Shape.__dict__["corners"]))

# A docstring that cannot be read, or is not a string, gives None and stops
# the search; an entry its class refuses to hand out is passed over.
class Refuses:
    @property
    def __doc__(self):
        raise AttributeError("no docstring here")
class Numbered(Base):
    __doc__ = 42
class InstancesOnly:
    def __get__(self, obj, owner=None):
        if obj is None:
            raise AttributeError("instances only")
        return 1
class Middle(Base):
    run = InstancesOnly()
class Leaf(Middle):
    def run(self):
        pass
print(inspect.getdoc(Refuses()), inspect.getdoc(Numbered), inspect.getdoc(Leaf.run))
