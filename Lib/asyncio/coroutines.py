"""Telling coroutines and coroutine functions apart from other objects."""

__all__ = ('iscoroutinefunction', 'iscoroutine')

import collections.abc
import types

# Classes already recognised, so the common answer is one set lookup.
_known_coroutine_types = {types.CoroutineType}

# Code flag of generators made awaitable by types.coroutine.
_ITERABLE_COROUTINE = 0x100


def iscoroutine(obj):
    """Return True if obj is a coroutine object (native or registered)."""
    cls = type(obj)
    if cls in _known_coroutine_types:
        return True
    if isinstance(obj, collections.abc.Coroutine):
        if len(_known_coroutine_types) < 100:
            _known_coroutine_types.add(cls)
        return True
    return False


def iscoroutinefunction(func):
    """Return True if func is a coroutine function (or marked as one)."""
    import inspect
    return inspect.iscoroutinefunction(func)


def _isawaitable(obj):
    """True for objects `await` accepts."""
    if isinstance(obj, (types.CoroutineType, collections.abc.Awaitable)):
        return True
    return (isinstance(obj, types.GeneratorType)
            and bool(obj.gi_code.co_flags & _ITERABLE_COROUTINE))
