"""asyncio.Future, and tying an asyncio future to a concurrent.futures.Future
so that either one can wait on the other across threads."""

__all__ = ('Future', 'wrap_future', 'isfuture')

# Future is the native _asyncio.Future.  Crossing between a loop future
# (used only in its loop's thread) and a concurrent.futures.Future (usable
# from any thread) works with _Ending values: when the deciding future ends,
# its done-callback takes an _Ending of it right there, in whatever thread
# that is, and the ending is then written onto the other future -- through
# the loop's thread-safe queue when that other future is a loop future.
# The other direction carries only a cancel request: the dependent future
# cancelled by its holder asks the deciding one to stop.
#
#   wrap_future(), run_in_executor():  the concurrent future decides.
#   run_coroutine_threadsafe():        the task decides (see tasks.py).

import concurrent.futures

import _asyncio

from . import events, exceptions
from .base_futures import isfuture

Future = _asyncio.Future

# Some error classes exist twice under one name: concurrent.futures defines
# its own, asyncio.exceptions another (TimeoutError is the builtin in both
# and so is not among them).  Code awaiting a loop future catches asyncio's,
# so an error of such a class reaching a loop future from a concurrent one
# is rebuilt as its asyncio namesake, with the same arguments.
_ASYNCIO_NAMESAKE = {}
for _name in exceptions.__all__:
    _theirs = getattr(concurrent.futures, _name, None)
    if isinstance(_theirs, type) and _theirs is not getattr(exceptions, _name):
        _ASYNCIO_NAMESAKE[_theirs] = getattr(exceptions, _name)
del _name, _theirs


class _Ending:
    """How a finished future ended, readable by a future of either kind.
    kind is 'value', 'error' or 'cancelled'."""

    __slots__ = ('kind', 'payload')

    @classmethod
    def failure(cls, exc):
        ending = cls.__new__(cls)
        ending.kind, ending.payload = 'error', exc
        return ending

    def __init__(self, fut):
        if fut.cancelled():
            self.kind, self.payload = 'cancelled', None
            return
        exc = fut.exception()
        if exc is None:
            self.kind, self.payload = 'value', fut.result()
        else:
            self.kind, self.payload = 'error', exc

    def write_to_loop_future(self, fut):
        # In the loop's thread.  A future its holder cancelled meanwhile
        # keeps that outcome.
        if fut.done():
            return
        if self.kind == 'value':
            fut.set_result(self.payload)
        elif self.kind == 'error':
            error = self.payload
            namesake = _ASYNCIO_NAMESAKE.get(type(error))
            fut.set_exception(error if namesake is None else namesake(*error.args))
        else:
            fut.cancel()

    def write_to_thread_future(self, fut):
        if self.kind == 'cancelled':
            fut.cancel()
        elif not fut.cancelled():
            try:
                if self.kind == 'value':
                    fut.set_result(self.payload)
                else:
                    fut.set_exception(self.payload)
            except concurrent.futures.InvalidStateError:
                pass        # cancelled by its holder in between: it keeps that
        if fut.cancelled():
            # A cancelled future gets no call run for it: say so, which
            # also wakes concurrent.futures.wait() callers.
            fut.set_running_or_notify_cancel()


def _to_loop(loop, fn, *args):
    """Run fn(*args) in loop's thread: now when already there, else on its
    next turn.  Nothing runs once the loop is closed."""
    if events._get_running_loop() is loop:
        fn(*args)
    elif not loop.is_closed():
        try:
            loop.call_soon_threadsafe(fn, *args)
        except RuntimeError:
            pass        # closed since the check


def _mirror_thread_future(conc, mirror):
    """mirror, a loop future, takes conc's outcome; cancelling mirror
    asks conc to cancel (a call already running goes on regardless)."""
    loop = mirror.get_loop()

    def conc_over(conc):
        _to_loop(loop, _Ending(conc).write_to_loop_future, mirror)

    def mirror_over(mirror):
        if mirror.cancelled():
            conc.cancel()

    mirror.add_done_callback(mirror_over)
    conc.add_done_callback(conc_over)


def _report_to_thread(source, handle):
    """handle, a concurrent future, takes the outcome of the loop future
    source; cancelling handle from any thread cancels source."""
    loop = source.get_loop()

    def handle_over(handle):
        if handle.cancelled():
            _to_loop(loop, _cancel_if_running, source)

    source.add_done_callback(lambda src: _Ending(src).write_to_thread_future(handle))
    handle.add_done_callback(handle_over)


def _cancel_if_running(fut):
    if not fut.done():
        fut.cancel()


def wrap_future(future, *, loop=None):
    """Return an asyncio future that follows the concurrent.futures.Future
    future (an asyncio future is returned as it is)."""
    if isfuture(future):
        return future
    if not isinstance(future, concurrent.futures.Future):
        raise TypeError(f'wrap_future() needs a concurrent.futures.Future or an '
                        f'asyncio future, not {type(future).__name__}')
    if loop is None:
        loop = events.get_event_loop()
    mirror = loop.create_future()
    _mirror_thread_future(future, mirror)
    return mirror
