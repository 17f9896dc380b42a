"""Helpers shared by every future class: the state words of reprs."""

__all__ = ()

import reprlib

from . import events

# The values of a future's _state.
_PENDING = 'PENDING'
_CANCELLED = 'CANCELLED'
_FINISHED = 'FINISHED'


def isfuture(obj):
    """True for objects that behave as asyncio futures (Future, Task and
    compatible classes), judged by the _asyncio_future_blocking attribute."""
    return (hasattr(obj.__class__, '_asyncio_future_blocking')
            and obj._asyncio_future_blocking is not None)


def _callbacks_word(callbacks):
    names = [events._describe_callable(entry[0]) for entry in callbacks]
    if len(names) > 2:
        names = [names[0], f'<{len(names) - 2} more>', names[-1]]
    return 'cb=[{}]'.format(', '.join(names))


def _future_repr_info(future):
    """Return the words that describe future in its repr."""
    state = future._state
    words = [state.lower()]
    if state == _FINISHED:
        if future._exception is not None:
            words.append(f'exception={future._exception!r}')
        else:
            words.append(f'result={reprlib.repr(future._result)}')
    callbacks = future._callbacks
    if callbacks:
        words.append(_callbacks_word(callbacks))
    where = future._source_traceback
    if where:
        frame = where[-1]
        words.append(f'created at {frame[0]}:{frame[1]}')
    return words
