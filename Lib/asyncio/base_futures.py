"""What every future-like class shares: the isfuture() test and the words
that make up a future's repr."""

__all__ = ()

# The native Future's repr calls _future_repr_info() by name and joins the
# words it returns; the task repr (base_tasks) starts from the same words.

import reprlib

from . import events


def isfuture(obj):
    """Return True if obj follows the asyncio future protocol.

    That protocol is marked by a class attribute _asyncio_future_blocking
    whose value on the object is not None."""
    return (hasattr(type(obj), '_asyncio_future_blocking')
            and obj._asyncio_future_blocking is not None)


def _callback_text(fn):
    """One done-callback as shown in a repr: its name, then where it is
    defined when that is known."""
    text = events._describe_call(fn, ())
    where = events._where_defined(fn)
    return text if where is None else f'{text} at {where}'


def _callbacks_word(callbacks):
    """The cb=[...] word: all callbacks when there are one or two, else the
    first and the last with a count of those between."""
    shown = [_callback_text(entry[0]) for entry in
             (callbacks if len(callbacks) <= 2 else (callbacks[0], callbacks[-1]))]
    if len(callbacks) > 2:
        shown.insert(1, f'<{len(callbacks) - 2} more>')
    return 'cb=[{}]'.format(', '.join(shown))


def _future_repr_info(future):
    """Return the words describing future, as its repr shows them."""
    state = future._state
    words = [state.lower()]
    if state == 'FINISHED':
        if future._exception is None:
            words.append(f'result={reprlib.repr(future._result)}')
        else:
            words.append(f'exception={future._exception!r}')
    if future._callbacks:
        words.append(_callbacks_word(future._callbacks))
    origin = future._source_traceback
    if origin:
        words.append(f'created at {origin[-1].filename}:{origin[-1].lineno}')
    return words
