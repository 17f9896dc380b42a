"""asyncio.Future, and bridging to concurrent.futures.Future."""

__all__ = ('Future', 'wrap_future', 'isfuture')

import concurrent.futures
import sys
import types

from . import _ctxshim, base_futures, events, exceptions
from .base_futures import isfuture, _PENDING, _CANCELLED, _FINISHED


class _FallbackFuture:
    """A future written in Python, used when the interpreter has no native
    asyncio future.  Callbacks are handed to the loop's call_soon once the
    future is done."""

    _state = _PENDING
    _result = None
    _exception = None
    _loop = None
    _source_traceback = None
    _cancel_message = None
    _cancelled_exc = None
    _asyncio_future_blocking = False
    __log_tb = False

    def __init__(self, *, loop=None):
        if loop is None:
            loop = events.get_event_loop()
        self._loop = loop
        self._callbacks = []
        try:
            debug = loop._debug
        except AttributeError:
            debug = loop.get_debug()
        if debug:
            import traceback
            self._source_traceback = traceback.extract_stack(sys._getframe(1))

    def __repr__(self):
        return '<{} {}>'.format(type(self).__name__,
                                ' '.join(base_futures._future_repr_info(self)))

    def __del__(self):
        if not self.__log_tb:
            return
        details = {
            'message': f'{type(self).__name__} exception was never retrieved',
            'exception': self._exception,
            'future': self,
        }
        if self._source_traceback:
            details['source_traceback'] = self._source_traceback
        self._loop.call_exception_handler(details)

    __class_getitem__ = classmethod(types.GenericAlias)

    @property
    def _log_traceback(self):
        return self.__log_tb

    @_log_traceback.setter
    def _log_traceback(self, value):
        if value:
            raise ValueError('_log_traceback can only be set to False')
        self.__log_tb = False

    def get_loop(self):
        """Return the loop the future belongs to."""
        loop = self._loop
        if loop is None:
            raise RuntimeError('Future object is not initialized.')
        return loop

    def _cancelled_error(self):
        if self._cancelled_exc is not None:
            exc = self._cancelled_exc
            self._cancelled_exc = None
            return exc
        if self._cancel_message is None:
            return exceptions.CancelledError()
        return exceptions.CancelledError(self._cancel_message)

    def cancel(self, msg=None):
        """Cancel the future; False if it was already done."""
        self.__log_tb = False
        if self._state != _PENDING:
            return False
        self._state = _CANCELLED
        self._cancel_message = msg
        self.__hand_over()
        return True

    def __hand_over(self):
        pending = self._callbacks[:]
        if not pending:
            return
        self._callbacks[:] = []
        for fn, ctx in pending:
            self._loop.call_soon(fn, self, context=ctx)

    def cancelled(self):
        return self._state == _CANCELLED

    def done(self):
        return self._state != _PENDING

    def result(self):
        """Return the result; raise the exception, CancelledError, or
        InvalidStateError while pending."""
        if self._state == _CANCELLED:
            raise self._cancelled_error()
        if self._state != _FINISHED:
            raise exceptions.InvalidStateError('Result is not ready.')
        self.__log_tb = False
        if self._exception is not None:
            raise self._exception.with_traceback(self._exception_tb)
        return self._result

    def exception(self):
        """Return the exception (None if the future has a result)."""
        if self._state == _CANCELLED:
            raise self._cancelled_error()
        if self._state != _FINISHED:
            raise exceptions.InvalidStateError('Exception is not set.')
        self.__log_tb = False
        return self._exception

    def add_done_callback(self, fn, *, context=None):
        """Run fn(future) through the loop once the future is done."""
        if context is None:
            context = _ctxshim.copy_context()
        if self._state != _PENDING:
            self._loop.call_soon(fn, self, context=context)
        else:
            self._callbacks.append((fn, context))

    def remove_done_callback(self, fn):
        """Remove every registration of fn; return how many there were."""
        kept = [entry for entry in self._callbacks if entry[0] != fn]
        removed = len(self._callbacks) - len(kept)
        if removed:
            self._callbacks[:] = kept
        return removed

    def set_result(self, result):
        if self._state != _PENDING:
            raise exceptions.InvalidStateError('invalid state')
        self._result = result
        self._state = _FINISHED
        self.__hand_over()

    def set_exception(self, exception):
        if self._state != _PENDING:
            raise exceptions.InvalidStateError('invalid state')
        if isinstance(exception, type):
            exception = exception()
        if not isinstance(exception, BaseException):
            raise TypeError(f'exception must be a BaseException, not {type(exception).__name__}')
        if isinstance(exception, StopIteration):
            new = RuntimeError('StopIteration interacts badly with generators '
                               'and cannot be raised into a Future')
            new.__cause__ = exception
            new.__context__ = exception
            exception = new
        self._exception = exception
        self._exception_tb = exception.__traceback__
        self._state = _FINISHED
        self.__hand_over()
        self.__log_tb = True

    def __await__(self):
        if self._state == _PENDING:
            self._asyncio_future_blocking = True
            yield self
        if self._state == _PENDING:
            raise RuntimeError("await wasn't used with future")
        return self.result()

    __iter__ = __await__


try:
    import _asyncio
except ImportError:
    Future = _FallbackFuture
    Future.__name__ = Future.__qualname__ = 'Future'
else:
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
