"""asyncio.Future, and bridging to concurrent.futures.Future."""

__all__ = ('Future', 'wrap_future', 'isfuture')

import concurrent.futures

import _asyncio
from . import events
from .base_futures import isfuture


Future = _asyncio.Future


def _loop_of(fut):
    try:
        getter = fut.get_loop
    except AttributeError:
        return fut._loop
    return getter()


def _set_state_from(target, source):
    """Copy the outcome of the finished future source into target."""
    if source.cancelled():
        target.cancel()
        return
    if target.cancelled():
        return
    exc = source.exception()
    if exc is not None:
        if isinstance(exc, concurrent.futures.CancelledError):
            target.cancel()
        else:
            target.set_exception(exc)
    else:
        target.set_result(source.result())


def _link(source, target):
    """Make target follow the outcome of source, and cancel source when
    target is cancelled.  Either may be a concurrent future."""
    src_loop = _loop_of(source) if isfuture(source) else None
    dst_loop = _loop_of(target) if isfuture(target) else None

    def deliver(into, frm):
        if isfuture(into):
            if not into.done():
                _set_state_from(into, frm)
        else:
            if frm.cancelled():
                into.cancel()
                return
            if not into.set_running_or_notify_cancel():
                return
            exc = frm.exception()
            if exc is not None:
                into.set_exception(exc)
            else:
                into.set_result(frm.result())

    def on_target_done(dest):
        if dest.cancelled():
            if src_loop is None or src_loop is dst_loop:
                source.cancel()
            else:
                src_loop.call_soon_threadsafe(source.cancel)

    def on_source_done(src):
        if dst_loop is None or dst_loop is src_loop:
            deliver(target, src)
        elif not dst_loop.is_closed():
            dst_loop.call_soon_threadsafe(deliver, target, src)

    target.add_done_callback(on_target_done)
    source.add_done_callback(on_source_done)


def wrap_future(future, *, loop=None):
    """Wrap a concurrent.futures.Future in an asyncio Future."""
    if isfuture(future):
        return future
    if not isinstance(future, concurrent.futures.Future):
        raise TypeError(f'concurrent.futures.Future is expected, got {future!r}')
    if loop is None:
        loop = events.get_event_loop()
    wrapper = loop.create_future()
    _link(future, wrapper)
    return wrapper
