"""asyncio.Future, and making one future follow another across loops,
threads and concurrent.futures."""

__all__ = ('Future', 'wrap_future', 'isfuture')

# Future is the native _asyncio.Future.  _follow(src, dst) is the one bridge
# between futures: either side may be an asyncio future (of any loop) or a
# concurrent.futures.Future.  Each change is applied in the thread that owns
# the receiving future: directly when that is the running loop or a
# concurrent future, through call_soon_threadsafe otherwise.

import concurrent.futures

import _asyncio

from . import events, exceptions
from .base_futures import isfuture

Future = _asyncio.Future


def _as_asyncio_error(exc):
    # concurrent.futures has its own CancelledError and InvalidStateError.
    if type(exc) is concurrent.futures.CancelledError:
        return exceptions.CancelledError(*exc.args)
    if type(exc) is concurrent.futures.InvalidStateError:
        return exceptions.InvalidStateError(*exc.args)
    return exc


def _give_outcome(src, dst):
    """Copy the outcome of the finished src into dst, unless dst is done."""
    if isinstance(dst, concurrent.futures.Future):
        if src.cancelled():
            dst.cancel()
        if not dst.set_running_or_notify_cancel():
            return
    elif dst.done():
        return
    elif src.cancelled():
        dst.cancel()
        return
    exc = src.exception()
    if exc is not None:
        dst.set_exception(_as_asyncio_error(exc))
    else:
        dst.set_result(src.result())


def _apply(loop, fn, *args):
    """Call fn(*args) in the thread of loop (at once when loop is None or is
    the loop running here)."""
    if loop is None or loop is events._get_running_loop():
        fn(*args)
    elif not loop.is_closed():
        try:
            loop.call_soon_threadsafe(fn, *args)
        except RuntimeError:
            pass                # closed in the meantime: nobody waits any more


def _follow(src, dst):
    """Make dst end as src ends; cancelling dst first cancels src."""
    src_loop = src.get_loop() if isfuture(src) else None
    dst_loop = dst.get_loop() if isfuture(dst) else None

    def dst_done(_):
        if dst.cancelled() and not src.done():
            _apply(src_loop, src.cancel)

    def src_done(_):
        _apply(dst_loop, _give_outcome, src, dst)

    dst.add_done_callback(dst_done)
    src.add_done_callback(src_done)


def wrap_future(future, *, loop=None):
    """Return an asyncio future that follows the concurrent.futures.Future
    future (an asyncio future is returned as it is)."""
    if isfuture(future):
        return future
    if not isinstance(future, concurrent.futures.Future):
        raise TypeError(f'concurrent.futures.Future is expected, got {future!r}')
    if loop is None:
        loop = events.get_event_loop()
    mirror = loop.create_future()
    _follow(future, mirror)
    return mirror
