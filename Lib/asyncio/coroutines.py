"""Telling coroutine objects and coroutine functions from other objects."""

__all__ = ('iscoroutinefunction', 'iscoroutine')

# A coroutine is a native coroutine object or anything registered with, or
# implementing, collections.abc.Coroutine.  Generators decorated with
# types.coroutine are awaitable but are not coroutines here.
#
# iscoroutinefunction() is kept for old callers only and warns on each call;
# this package itself asks inspect.iscoroutinefunction().

import collections.abc
import inspect
import types
import warnings


def iscoroutine(obj):
    """Return True if obj is a coroutine object."""
    # Native coroutines, the common case, skip the abstract-class check.
    return type(obj) is types.CoroutineType or isinstance(obj, collections.abc.Coroutine)


def iscoroutinefunction(func):
    """Return True if calling func gives a coroutine object.  Deprecated:
    use inspect.iscoroutinefunction()."""
    warnings.warn('asyncio.iscoroutinefunction() is deprecated and slated for removal '
                  'in Python 3.16; use inspect.iscoroutinefunction() instead',
                  DeprecationWarning, stacklevel=2)
    return inspect.iscoroutinefunction(func)
