"""Telling coroutine objects and coroutine functions from other objects."""

__all__ = ('iscoroutinefunction', 'iscoroutine')

# A coroutine is a native coroutine object or anything registered with, or
# implementing, collections.abc.Coroutine.  Generators decorated with
# types.coroutine are awaitable but are not coroutines here.

import collections.abc
import inspect
import types

_COROUTINE_KINDS = (types.CoroutineType, collections.abc.Coroutine)


def iscoroutine(obj):
    """Return True if obj is a coroutine object."""
    return isinstance(obj, _COROUTINE_KINDS)


def iscoroutinefunction(func):
    """Return True if calling func gives a coroutine object."""
    return inspect.iscoroutinefunction(func)
