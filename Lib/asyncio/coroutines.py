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
    """Whether obj counts as a coroutine here (see the rule above)."""
    return isinstance(obj, (types.CoroutineType, collections.abc.Coroutine))


def iscoroutinefunction(func):
    """Deprecated: whether calling func gives a coroutine; see
    inspect.iscoroutinefunction()."""
    warnings.warn("'asyncio.iscoroutinefunction' is deprecated and slated for removal "
                  'in Python 3.16; use inspect.iscoroutinefunction() instead',
                  DeprecationWarning, stacklevel=2)
    return inspect.iscoroutinefunction(func)
