"""Abstract base classes (PEP 3119): the ABCMeta metaclass, the ABC
convenience base and the decorators that mark methods abstract."""

# How this module is built
# ------------------------
# All bookkeeping of an abstract class lives in the native _abc module: the
# registry of virtual subclasses, the caches of positive and negative
# issubclass answers and the process-wide cache token. _abc._abc_init gives
# each new class its own opaque record (kept in the class attribute
# `_abc_impl`) and computes __abstractmethods__; ABCMeta only forwards its
# hooks to the native functions.
#
# "Abstract" is a flag: an attribute whose __isabstractmethod__ is true.
# The decorators below only set that flag, and type.__call__ refuses to
# instantiate a class whose __abstractmethods__ is not empty.
#
# update_abstractmethods recomputes the set in Python (_is_marked and one
# pass over the class and its bases); calling _abc_init again would also
# throw away the class's registry and caches.

from _abc import (get_cache_token, _abc_init, _abc_register,
                  _abc_instancecheck, _abc_subclasscheck)


def abstractmethod(method):
    """Mark a method abstract: a class whose metaclass is ABCMeta (or derives
    from it) cannot be instantiated while any such method is not overridden.
    Put it innermost when combined with other decorators, e.g. under
    @classmethod or @property."""
    method.__isabstractmethod__ = True
    return method


class ABCMeta(type):
    """Metaclass of abstract base classes.

    A class made with it may declare abstract methods (see abstractmethod)
    and may gain "virtual subclasses" through register(): unrelated classes,
    including built-in ones, that issubclass() and isinstance() then accept.
    A virtual subclass inherits nothing and does not see the ABC in its MRO.
    """

    def __new__(mcls, name, bases, namespace, /, **kwargs):
        cls = super().__new__(mcls, name, bases, namespace, **kwargs)
        _abc_init(cls)
        return cls

    def __instancecheck__(cls, instance):
        """isinstance(instance, cls), virtual subclasses included."""
        return _abc_instancecheck(cls, instance)

    def __subclasscheck__(cls, subclass):
        """issubclass(subclass, cls), virtual subclasses included."""
        return _abc_subclasscheck(cls, subclass)

    def register(cls, subclass):
        """Make subclass a virtual subclass of this ABC and return it, so
        that register can decorate a class statement."""
        return _abc_register(cls, subclass)


class ABC(metaclass=ABCMeta):
    """A base that makes subclasses abstract base classes; deriving from it
    is the same as naming ABCMeta as metaclass. It adds no instance
    state."""
    __slots__ = ()


def _is_marked(value):
    # The flag the decorators set; anything without it is concrete.
    return bool(getattr(value, "__isabstractmethod__", False))


def update_abstractmethods(cls):
    """Recompute cls.__abstractmethods__ after methods were added to or
    replaced in the class once it existed, so that a class decorator can
    make it concrete. As documented, a class that is not an instance of
    ABCMeta is left alone. Returns cls."""
    if not isinstance(cls, ABCMeta):
        return cls
    names = set()
    for name, value in cls.__dict__.items():
        if _is_marked(value):
            names.add(name)
    # Names still abstract in a base stay abstract unless cls provides a
    # concrete attribute of that name (its own or from another base).
    for base in cls.__bases__:
        for name in getattr(base, "__abstractmethods__", ()):
            if name not in names and _is_marked(getattr(cls, name, None)):
                names.add(name)
    cls.__abstractmethods__ = frozenset(names)
    return cls


# Deprecated since Python 3.3: the plain decorators stacked over
# abstractmethod do the same.

class abstractclassmethod(classmethod):
    """Deprecated: write @classmethod over @abstractmethod instead."""
    __isabstractmethod__ = True

    def __init__(self, func):
        super().__init__(abstractmethod(func))


class abstractstaticmethod(staticmethod):
    """Deprecated: write @staticmethod over @abstractmethod instead."""
    __isabstractmethod__ = True

    def __init__(self, func):
        super().__init__(abstractmethod(func))


class abstractproperty(property):
    """Deprecated: write @property over @abstractmethod instead."""
    __isabstractmethod__ = True
