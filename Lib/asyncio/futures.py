"""asyncio.Future, and making one future follow another across loops,
threads and concurrent.futures."""

__all__ = ('Future', 'wrap_future', 'isfuture')

# Future is the native _asyncio.Future.  A _Relay is the one bridge between
# futures: either side may be an asyncio future (of any loop) or a
# concurrent.futures.Future.  When the source finishes, its outcome is read
# at once and handed to a writer for the kind of the target; writers and
# cancellations run in the thread that owns the future they change:
# directly for a concurrent future or the loop running here, through
# call_soon_threadsafe for another loop.

import concurrent.futures

import _asyncio

from . import events, exceptions
from .base_futures import isfuture

Future = _asyncio.Future

# concurrent.futures has exceptions of its own for these two; asyncio code
# expects its own classes.
_ASYNCIO_TWIN = {
    concurrent.futures.CancelledError: exceptions.CancelledError,
    concurrent.futures.InvalidStateError: exceptions.InvalidStateError,
}

_CANCELLED, _FAILED, _SUCCEEDED = 'cancelled', 'failed', 'succeeded'


def _outcome_of(fut):
    """(how, what) for the finished fut, errors in asyncio's terms."""
    if fut.cancelled():
        return _CANCELLED, None
    exc = fut.exception()
    if exc is None:
        return _SUCCEEDED, fut.result()
    twin = _ASYNCIO_TWIN.get(type(exc))
    return _FAILED, (exc if twin is None else twin(*exc.args))


def _write_asyncio(fut, how, what):
    if fut.done():
        return                  # cancelled meanwhile: the outcome is not wanted
    if how is _CANCELLED:
        fut.cancel()
    elif how is _FAILED:
        fut.set_exception(what)
    else:
        fut.set_result(what)


def _write_concurrent(fut, how, what):
    if how is _CANCELLED:
        fut.cancel()
    # A cancelled future is only told to wake its waiters.
    if fut.set_running_or_notify_cancel():
        if how is _FAILED:
            fut.set_exception(what)
        else:
            fut.set_result(what)


def _in_thread_of(loop, fn, *args):
    """Call fn(*args) in the thread of loop (at once when loop is None or is
    the loop running here); a closed loop has nobody left to tell."""
    if loop is None or loop is events._get_running_loop():
        fn(*args)
        return
    if loop.is_closed():
        return
    try:
        loop.call_soon_threadsafe(fn, *args)
    except RuntimeError:
        pass                    # closed in the meantime


class _Relay:
    """Makes target end as source ends; cancelling target first cancels
    source."""

    __slots__ = ('source', 'target', 'source_loop', 'target_loop', 'write')

    def __init__(self, source, target):
        self.source = source
        self.target = target
        self.source_loop = source.get_loop() if isfuture(source) else None
        self.target_loop = target.get_loop() if isfuture(target) else None
        self.write = _write_asyncio if isfuture(target) else _write_concurrent
        target.add_done_callback(self._target_finished)
        source.add_done_callback(self._source_finished)

    def _target_finished(self, target):
        if target.cancelled() and not self.source.done():
            _in_thread_of(self.source_loop, self.source.cancel)

    def _source_finished(self, source):
        how, what = _outcome_of(source)
        _in_thread_of(self.target_loop, self.write, self.target, how, what)


def _follow(src, dst):
    """Make dst end as src ends; cancelling dst first cancels src."""
    _Relay(src, dst)


def wrap_future(future, *, loop=None):
    """Return an asyncio future that follows the concurrent.futures.Future
    future (an asyncio future is returned as it is)."""
    if isfuture(future):
        return future
    if not isinstance(future, concurrent.futures.Future):
        raise TypeError(f'concurrent.futures.Future is expected, got {future!r}')
    follower = (events.get_event_loop() if loop is None else loop).create_future()
    _Relay(future, follower)
    return follower
