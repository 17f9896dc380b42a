"""Telling coroutines and coroutine functions apart from other objects."""

__all__ = ('iscoroutinefunction', 'iscoroutine')

import collections.abc
import inspect
import types

# Classes already recognised, so the common answer is one set lookup.
_known_coroutine_types = {types.CoroutineType}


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
    return inspect.iscoroutinefunction(func)
