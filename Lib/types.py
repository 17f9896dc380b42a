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
# statement: turn the bases into classes (`resolve_bases`), pick the
# metaclass and let it make the namespace (`prepare_class`, with
# `_most_derived_meta` deciding between the metaclasses of the bases), then
# call the metaclass (`new_class`).  `coroutine` flags a generator
# function's code as awaitable where it can, and otherwise wraps the call so
# that a plain generator result comes back inside `_AwaitableGen`.  Nothing
# beyond `_types` is imported until a helper needs it.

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


def resolve_bases(bases):
    """Replace each base that is not a class by what its __mro_entries__ gives."""
    resolved = []
    changed = False
    for base in bases:
        if isinstance(base, type):
            resolved.append(base)
            continue
        hook = getattr(base, "__mro_entries__", None)
        if hook is None:
            resolved.append(base)
            continue
        entries = hook(bases)
        if not isinstance(entries, tuple):
            raise TypeError("__mro_entries__ must return a tuple")
        resolved.extend(entries)
        changed = True
    return tuple(resolved) if changed else bases


def _most_derived_meta(meta, bases):
    # The metaclass of the new class must be a subclass of every base's
    # metaclass; pick the one that is, or fail as a class statement would.
    chosen = meta
    for base in bases:
        other = type(base)
        if issubclass(chosen, other):
            continue
        if issubclass(other, chosen):
            chosen = other
            continue
        raise TypeError("metaclass conflict: the metaclass of a derived class must be "
                        "a (non-strict) subclass of the metaclasses of all its bases")
    return chosen


def prepare_class(name, bases=(), kwds=None):
    """Return (metaclass, namespace, keywords) for a class about to be made."""
    kwds = {} if kwds is None else dict(kwds)
    if "metaclass" in kwds:
        meta = kwds.pop("metaclass")
    elif bases:
        meta = type(bases[0])
    else:
        meta = type
    if isinstance(meta, type):
        meta = _most_derived_meta(meta, bases)
    make_namespace = getattr(meta, "__prepare__", None)
    namespace = {} if make_namespace is None else make_namespace(name, bases, **kwds)
    return meta, namespace, kwds


def new_class(name, bases=(), kwds=None, exec_body=None):
    """Create a class the way a class statement would, filling it with exec_body."""
    resolved = resolve_bases(bases)
    meta, namespace, kwds = prepare_class(name, resolved, kwds)
    if exec_body is not None:
        exec_body(namespace)
    if resolved is not bases:
        namespace["__orig_bases__"] = bases
    return meta(name, resolved, namespace, **kwds)


def get_original_bases(cls):
    """Return the bases cls was defined with, before __mro_entries__ ran."""
    if not isinstance(cls, type):
        raise TypeError("Expected an instance of type, not %r" % type(cls).__name__)
    return cls.__dict__.get("__orig_bases__", cls.__bases__)


class DynamicClassAttribute:
    """An attribute read through instances; on the class it is left to __getattr__."""

    def __init__(self, fget=None, fset=None, fdel=None, doc=None):
        self.fget = fget
        self.fset = fset
        self.fdel = fdel
        self.__doc__ = doc if doc is not None else getattr(fget, "__doc__", None)
        self._doc_given = doc is not None
        self.__isabstractmethod__ = bool(getattr(fget, "__isabstractmethod__", False))

    def __get__(self, instance, owner=None):
        if instance is None:
            # Abstract-method checks look the descriptor up on the class.
            if self.__isabstractmethod__:
                return self
            raise AttributeError()
        if self.fget is None:
            raise AttributeError("unreadable attribute")
        return self.fget(instance)

    def __set__(self, instance, value):
        if self.fset is None:
            raise AttributeError("can't set attribute")
        self.fset(instance, value)

    def __delete__(self, instance):
        if self.fdel is None:
            raise AttributeError("can't delete attribute")
        self.fdel(instance)

    def _with(self, fget, fset, fdel):
        doc = self.__doc__ if self._doc_given else None
        copy = type(self)(fget, fset, fdel, doc)
        copy._doc_given = self._doc_given
        return copy

    def getter(self, fget):
        """Return a copy of this attribute with fget as its getter."""
        return self._with(fget, self.fset, self.fdel)

    def setter(self, fset):
        """Return a copy of this attribute with fset as its setter."""
        return self._with(self.fget, fset, self.fdel)

    def deleter(self, fdel):
        """Return a copy of this attribute with fdel as its deleter."""
        return self._with(self.fget, self.fset, fdel)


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


def coroutine(func):
    """Make a generator function (or any function returning a generator) awaitable."""
    if not callable(func):
        raise TypeError("types.coroutine() expects a callable")
    if type(func) is FunctionType:
        code = func.__code__
        if code.co_flags & (_COROUTINE_FLAG | _AWAITABLE_GEN_FLAG):
            return func
        if code.co_flags & _GENERATOR_FLAG:
            # Flag the code itself: calls then give generators that await accepts.
            func.__code__ = code.replace(co_flags=code.co_flags | _AWAITABLE_GEN_FLAG)
            return func

    import functools
    from _collections_abc import Coroutine, Generator

    @functools.wraps(func)
    def awaitable_call(*args, **kwargs):
        result = func(*args, **kwargs)
        if type(result) is GeneratorType:
            if result.gi_code.co_flags & _AWAITABLE_GEN_FLAG:
                return result
            return _AwaitableGen(result)
        if type(result) is CoroutineType:
            return result
        if isinstance(result, Generator) and not isinstance(result, Coroutine):
            return _AwaitableGen(result)
        return result

    return awaitable_call
