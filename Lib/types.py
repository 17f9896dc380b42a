"""Names for the interpreter's own classes, and helpers for building classes.

The class objects come from the native `_types` module; this module adds
the documented functions for creating classes step by step (`new_class`,
`prepare_class`, `resolve_bases`, `get_original_bases`), the `coroutine`
decorator and the `DynamicClassAttribute` descriptor.
"""

# Design
# ------
# No state of its own: the 27 class names are re-exported from `_types`, so
# every module that asks for e.g. `types.FunctionType` gets the one class the
# interpreter uses.  Class creation follows the three steps of a class
# statement: turn the bases into classes (`_expand_bases`, which also tells
# whether any __mro_entries__ ran, so that `new_class` knows to record
# `__orig_bases__`), pick the metaclass among the candidates and let it make
# the namespace (`prepare_class`, `_most_derived`), then call the metaclass
# (`new_class`).  `DynamicClassAttribute` keeps its accessors in a property
# and decides only what a read on the class gives.  `coroutine` flags a
# generator function's code as awaitable, and otherwise wraps the call so
# that a result that is a generator but cannot be awaited comes back inside
# `_AwaitableGen`.  Nothing beyond `_types` is imported until a helper
# needs it.

from _types import *  # noqa: F401,F403  (the class names listed in __all__)
import _types

__all__ = sorted(
    [name for name in dir(_types) if not name.startswith("_")]
    + ["DynamicClassAttribute", "coroutine", "get_original_bases", "new_class",
       "prepare_class", "resolve_bases"])

# Code flags this module reads or sets.
_GENERATOR_FLAG = 0x20
_COROUTINE_FLAG = 0x80
_AWAITABLE_GEN_FLAG = 0x100


def _expand_bases(bases):
    # Returns (bases for the class, whether any __mro_entries__ ran).  Each
    # base that is not a class and has __mro_entries__ stands for the tuple
    # that hook gives; when no hook ran, bases come back as the same object.
    expanded = []
    hooked = False
    for base in bases:
        hook = None if isinstance(base, type) else getattr(base, "__mro_entries__", None)
        if hook is None:
            expanded.append(base)
            continue
        entries = hook(bases)
        if not isinstance(entries, tuple):
            raise TypeError("__mro_entries__ must return a tuple")
        expanded += entries
        hooked = True
    return (tuple(expanded) if hooked else bases), hooked


def resolve_bases(bases):
    """Replace each base that is not a class by what its __mro_entries__ gives."""
    return _expand_bases(bases)[0]


def _most_derived(candidates):
    # The one candidate metaclass that is a subclass of all the others.
    for meta in candidates:
        if all(issubclass(meta, other) for other in candidates):
            return meta
    raise TypeError("metaclass conflict: the metaclass of a derived class must be "
                    "a (non-strict) subclass of the metaclasses of all its bases")


def prepare_class(name, bases=(), kwds=None):
    """Return (metaclass, namespace, keywords) for a class about to be made."""
    kwds = {} if kwds is None else dict(kwds)
    candidates = [type(base) for base in bases]
    if "metaclass" in kwds:
        meta = kwds.pop("metaclass")
        if isinstance(meta, type):
            # A metaclass that is not a class (a function) is used as it is.
            meta = _most_derived([meta, *candidates])
    else:
        meta = _most_derived(candidates) if candidates else type
    make_namespace = getattr(meta, "__prepare__", None)
    namespace = {} if make_namespace is None else make_namespace(name, bases, **kwds)
    return meta, namespace, kwds


def new_class(name, bases=(), kwds=None, exec_body=None):
    """Create a class the way a class statement would, filling it with exec_body."""
    class_bases, hooked = _expand_bases(bases)
    meta, namespace, kwds = prepare_class(name, class_bases, kwds)
    if exec_body is not None:
        exec_body(namespace)
    if hooked:
        # As a class statement does: recorded once the body has run, so
        # the bases as written win over anything the body stored.
        namespace["__orig_bases__"] = bases
    return meta(name, class_bases, namespace, **kwds)


def get_original_bases(cls):
    """Return the bases cls was defined with, before __mro_entries__ ran."""
    if not isinstance(cls, type):
        raise TypeError("Expected an instance of type, not %r" % type(cls).__name__)
    return cls.__dict__.get("__orig_bases__", cls.__bases__)


class DynamicClassAttribute:
    """An attribute read through instances; on the class it is left to __getattr__."""

    # The getter, setter, deleter and doc live in one property, which does
    # every instance-level access and makes the getter()/setter()/deleter()
    # copies.  This class adds one thing: what reading it on the class gives.

    def __init__(self, fget=None, fset=None, fdel=None, doc=None):
        self._use(property(fget, fset, fdel, doc))

    def _use(self, accessors):
        self._accessors = accessors
        self.__doc__ = accessors.__doc__
        # Abstract exactly when the getter is.
        self.__isabstractmethod__ = property(accessors.fget).__isabstractmethod__

    fget = property(lambda self: self._accessors.fget)
    fset = property(lambda self: self._accessors.fset)
    fdel = property(lambda self: self._accessors.fdel)

    def __set_name__(self, owner, name):
        self._accessors.__set_name__(owner, name)

    def __get__(self, instance, owner=None):
        if instance is not None:
            return self._accessors.__get__(instance, owner)
        if self.__isabstractmethod__:
            # Abstract-method checks look the attribute up on the class.
            return self
        # Raising sends a read on the class on to the class's __getattr__.
        name = getattr(self._accessors, "__name__", None)
        raise AttributeError("only instances have this attribute" if name is None
                             else f"only instances have the attribute {name!r}")

    def __set__(self, instance, value):
        self._accessors.__set__(instance, value)

    def __delete__(self, instance):
        self._accessors.__delete__(instance)

    def _derived(self, accessors):
        twin = type(self)(accessors.fget, accessors.fset, accessors.fdel)
        twin._use(accessors)
        return twin

    def getter(self, fget):
        """Return a copy of this attribute with fget as its getter."""
        return self._derived(self._accessors.getter(fget))

    def setter(self, fset):
        """Return a copy of this attribute with fset as its setter."""
        return self._derived(self._accessors.setter(fset))

    def deleter(self, fdel):
        """Return a copy of this attribute with fdel as its deleter."""
        return self._derived(self._accessors.deleter(fdel))


class _AwaitableGen:
    """A generator (or generator-like object) made usable with await."""

    __slots__ = ("_gen",)

    def __init__(self, gen):
        self._gen = gen

    def __await__(self):
        return self

    def __iter__(self):
        return self

    def __next__(self):
        return self._gen.__next__()

    def send(self, value):
        return self._gen.send(value)

    def throw(self, *exc):
        return self._gen.throw(*exc)

    def close(self):
        return self._gen.close()

    def __getattr__(self, name):
        # cr_* reads the wrapped generator's gi_* attribute, so that code
        # inspecting a coroutine sees the generator's state; what a
        # coroutine awaits is what the generator delegates to.
        if name == "cr_await":
            name = "gi_yieldfrom"
        elif name.startswith("cr_"):
            name = "gi_" + name[3:]
        return getattr(self._gen, name)


def _can_await(result):
    # True for what await takes as it is: a coroutine, a generator whose
    # code carries the awaitable flag, or any awaitable object.
    if type(result) is GeneratorType:
        return bool(result.gi_code.co_flags & _AWAITABLE_GEN_FLAG)
    if type(result) is CoroutineType:
        return True
    from _collections_abc import Awaitable
    return isinstance(result, Awaitable)


def _awaitable_result(result):
    # What a wrapped call hands back: an awaitable as it is, a generator
    # inside the proxy, anything else as it is.
    if _can_await(result):
        return result
    from _collections_abc import Generator
    return _AwaitableGen(result) if isinstance(result, Generator) else result


def coroutine(func):
    """Make a generator function (or any function returning a generator) awaitable."""
    if not callable(func):
        raise TypeError("types.coroutine() expects a callable")
    if type(func) is FunctionType:
        # A generator function gets the awaitable flag on its code, in place;
        # a function whose calls already give awaitables is left alone.
        flags = func.__code__.co_flags
        wanted = flags | _AWAITABLE_GEN_FLAG if flags & _GENERATOR_FLAG else flags
        if wanted != flags:
            func.__code__ = func.__code__.replace(co_flags=wanted)
        if wanted & (_COROUTINE_FLAG | _AWAITABLE_GEN_FLAG):
            return func

    from functools import wraps

    @wraps(func)
    def awaitable_call(*args, **kwargs):
        return _awaitable_result(func(*args, **kwargs))

    return awaitable_call
