"""asyncio.Future, and tying an asyncio future to a concurrent.futures.Future
so that either one can wait on the other across threads."""

__all__ = ('Future', 'wrap_future', 'isfuture')

# Future is the native _asyncio.Future.  The only cross-thread link asyncio
# needs pairs an asyncio future (owned by one loop, touched only from that
# loop's thread) with a concurrent.futures.Future (thread-safe, so touched
# from wherever we happen to be).  A _Tie knows which of the two is the
# leader: wrap_future() and run_in_executor() let the concurrent future
# lead, run_coroutine_threadsafe() lets the task lead.  The follower takes
# the leader's outcome when it ends; a follower cancelled by its holder
# cancels the leader.  Anything aimed at the asyncio side is posted to its
# loop with call_soon_threadsafe (or done at once in that loop's own
# thread); a loop closed by then has nobody left to hear of it.

import concurrent.futures

import _asyncio

from . import events, exceptions
from .base_futures import isfuture

Future = _asyncio.Future


def _asyncio_flavour(exc):
    # concurrent.futures raises CancelledError and InvalidStateError classes
    # of its own; code waiting on asyncio futures catches asyncio's.
    kind = type(exc)
    if kind is concurrent.futures.CancelledError:
        return exceptions.CancelledError(*exc.args)
    if kind is concurrent.futures.InvalidStateError:
        return exceptions.InvalidStateError(*exc.args)
    return exc


class _Tie:
    """Links the asyncio future aio with the concurrent future conc; the
    one named by aio_leads decides the outcome of both."""

    __slots__ = ('aio', 'conc', 'loop')

    def __init__(self, aio, conc, aio_leads):
        self.aio = aio
        self.conc = conc
        self.loop = aio.get_loop()
        if aio_leads:
            conc.add_done_callback(self._conc_gave_up)
            aio.add_done_callback(self._aio_ended)
        else:
            aio.add_done_callback(self._aio_gave_up)
            conc.add_done_callback(self._conc_ended)

    def _post(self, fn):
        # In the thread where the loop is running, fn runs right away.
        if events._get_running_loop() is self.loop:
            fn()
            return
        try:
            self.loop.call_soon_threadsafe(fn)
        except RuntimeError:
            pass                # the loop is closed

    # -- the concurrent future leads ------------------------------------------

    def _conc_ended(self, conc):
        # Any thread: the asyncio side reads conc (ended, so no longer
        # changing) when the loop gets to it.
        self._post(self._copy_to_aio)

    def _copy_to_aio(self):
        aio, conc = self.aio, self.conc
        if aio.done():
            return              # its holder cancelled it in the meantime
        if conc.cancelled():
            aio.cancel()
            return
        exc = conc.exception()
        if exc is None:
            aio.set_result(conc.result())
        else:
            aio.set_exception(_asyncio_flavour(exc))

    def _aio_gave_up(self, aio):
        if aio.cancelled():
            self.conc.cancel()  # a call already running goes on regardless

    # -- the asyncio future leads ---------------------------------------------

    def _aio_ended(self, aio):
        conc = self.conc
        if aio.cancelled():
            conc.cancel()
            # Lets a cancelled future's state read as announced as well.
            conc.set_running_or_notify_cancel()
            return
        exc = aio.exception()
        # Claiming the future by marking it running fails when its holder
        # has cancelled it: the outcome then has nowhere to go.
        if conc.set_running_or_notify_cancel():
            if exc is None:
                conc.set_result(aio.result())
            else:
                conc.set_exception(_asyncio_flavour(exc))

    def _conc_gave_up(self, conc):
        # Also reached from _aio_ended, in the loop thread, with aio done.
        if conc.cancelled() and not self.aio.done():
            self._post(self.aio.cancel)


def wrap_future(future, *, loop=None):
    """Return an asyncio future that follows the concurrent.futures.Future
    future (an asyncio future is returned as it is)."""
    if isfuture(future):
        return future
    if not isinstance(future, concurrent.futures.Future):
        raise TypeError(f'concurrent.futures.Future is expected, got {future!r}')
    if loop is None:
        loop = events.get_event_loop()
    follower = loop.create_future()
    _Tie(follower, future, aio_leads=False)
    return follower
