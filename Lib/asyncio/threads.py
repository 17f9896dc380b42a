"""Running blocking functions in a thread from a coroutine."""

__all__ = ('to_thread',)

import functools

from . import _ctxshim, events


async def to_thread(func, /, *args, **kwargs):
    """Run func(*args, **kwargs) in the loop's default executor, in a copy
    of the current context, and return its result."""
    loop = events.get_running_loop()
    ctx = _ctxshim.copy_context()
    return await loop.run_in_executor(None, functools.partial(ctx.run, func, *args, **kwargs))
