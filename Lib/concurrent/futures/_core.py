"""Futures, the executor interface and the functions that wait on futures."""

import collections
import itertools
import threading
import time
import types

FIRST_COMPLETED = 'FIRST_COMPLETED'
FIRST_EXCEPTION = 'FIRST_EXCEPTION'
ALL_COMPLETED = 'ALL_COMPLETED'

# A future moves PENDING -> RUNNING -> FINISHED, or PENDING -> CANCELLED.
# CANCELLED becomes CANCELLED_NOTIFIED once the executor has seen it.
_PENDING = 'PENDING'
_RUNNING = 'RUNNING'
_CANCELLED = 'CANCELLED'
_CANCELLED_NOTIFIED = 'CANCELLED_AND_NOTIFIED'
_FINISHED = 'FINISHED'

_DONE_STATES = (_CANCELLED, _CANCELLED_NOTIFIED, _FINISHED)


class _DeferredLogger:
    """The package's logger, imported on first use."""

    __slots__ = ('_logger',)

    def __init__(self):
        self._logger = None

    def __getattr__(self, attr):
        if self._logger is None:
            import logging
            self._logger = logging.getLogger('concurrent.futures')
        return getattr(self._logger, attr)


_log = _DeferredLogger()


class Error(Exception):
    """Base class for the errors of this package."""


class CancelledError(Error):
    """The future was cancelled."""


TimeoutError = TimeoutError


class InvalidStateError(Error):
    """The operation does not fit the future's current state."""


class BrokenExecutor(RuntimeError):
    """The executor can no longer run work."""


class _Watch:
    """Collects futures as they finish, for wait() and as_completed()."""

    def __init__(self, mode, pending_count=0):
        self.mode = mode
        self.left = pending_count
        self.finished = []
        self.flag = threading.Event()
        self.mutex = threading.Lock()

    def note(self, fut):
        with self.mutex:
            self.finished.append(fut)
            self.left -= 1
            if self.mode == FIRST_COMPLETED or self.mode == 'each':
                self.flag.set()
            elif self.mode == FIRST_EXCEPTION and not fut.cancelled() and fut._exc is not None:
                self.flag.set()
            elif self.left <= 0:
                self.flag.set()


class Future:
    """The eventual outcome of a call run by an executor."""

    def __init__(self):
        self._cond = threading.Condition()
        self._status = _PENDING
        self._value = None
        self._exc = None
        self._done_callbacks = []
        self._watches = []

    def __repr__(self):
        with self._cond:
            st = self._status
            if st == _FINISHED:
                if self._exc is not None:
                    what = f'raised {type(self._exc).__name__}'
                else:
                    what = f'returned {type(self._value).__name__}'
                return f'<{type(self).__name__} at {id(self):#x} state=finished {what}>'
            if st == _CANCELLED_NOTIFIED:
                st = _CANCELLED
            return f'<{type(self).__name__} at {id(self):#x} state={st.lower()}>'

    def _fire_callbacks(self):
        for fn in self._done_callbacks:
            try:
                fn(self)
            except Exception:
                _log.exception('exception calling callback for %r', self)
        self._done_callbacks = []

    def cancel(self):
        """Cancel the call if it has not started; return whether it is cancelled."""
        with self._cond:
            if self._status in (_RUNNING, _FINISHED):
                return False
            if self._status in (_CANCELLED, _CANCELLED_NOTIFIED):
                return True
            self._status = _CANCELLED
            watches = list(self._watches)
            self._cond.notify_all()
        for w in watches:
            w.note(self)
        self._fire_callbacks()
        return True

    def cancelled(self):
        with self._cond:
            return self._status in (_CANCELLED, _CANCELLED_NOTIFIED)

    def running(self):
        with self._cond:
            return self._status == _RUNNING

    def done(self):
        with self._cond:
            return self._status in _DONE_STATES

    def _outcome(self):
        if self._status in (_CANCELLED, _CANCELLED_NOTIFIED):
            raise CancelledError()
        if self._exc is not None:
            try:
                raise self._exc
            finally:
                self = None
        return self._value

    def _wait_done(self, timeout):
        if self._status not in _DONE_STATES:
            self._cond.wait(timeout)
            if self._status not in _DONE_STATES:
                raise TimeoutError()

    def result(self, timeout=None):
        """Return the call's value, waiting at most timeout seconds."""
        try:
            with self._cond:
                self._wait_done(timeout)
                return self._outcome()
        finally:
            self = None

    def exception(self, timeout=None):
        """Return the call's exception (None when it returned), waiting at most timeout seconds."""
        with self._cond:
            self._wait_done(timeout)
            if self._status in (_CANCELLED, _CANCELLED_NOTIFIED):
                raise CancelledError()
            return self._exc

    def add_done_callback(self, fn):
        """Call fn(future) when the future finishes (at once if it already has)."""
        with self._cond:
            if self._status not in _DONE_STATES:
                self._done_callbacks.append(fn)
                return
        try:
            fn(self)
        except Exception:
            _log.exception('exception calling callback for %r', self)

    def set_running_or_notify_cancel(self):
        """For executors: mark the future running, or report that it was cancelled."""
        with self._cond:
            if self._status == _CANCELLED:
                self._status = _CANCELLED_NOTIFIED
                return False
            elif self._status == _PENDING:
                self._status = _RUNNING
                return True
            else:
                _log.critical('Future %s in unexpected state: %s', id(self), self._status)
                raise RuntimeError('Future in unexpected state')
    def _finish(self, value, exc):
        with self._cond:
            if self._status in (_CANCELLED, _CANCELLED_NOTIFIED, _FINISHED):
                raise InvalidStateError(f'{self._status}: {self!r}')
            self._value = value
            self._exc = exc
            self._status = _FINISHED
            watches = list(self._watches)
            self._cond.notify_all()
        for w in watches:
            w.note(self)
        self._fire_callbacks()

    def set_result(self, result):
        """For executors and tests: store the result and wake the waiters."""
        self._finish(result, None)

    def set_exception(self, exception):
        """For executors and tests: store the exception and wake the waiters."""
        self._finish(None, exception)

    __class_getitem__ = classmethod(types.GenericAlias)


def _finished_now(fs):
    done = set()
    for f in fs:
        if f._status in _DONE_STATES:
            done.add(f)
    return done


DoneAndNotDoneFutures = collections.namedtuple('DoneAndNotDoneFutures', 'done not_done')


def wait(fs, timeout=None, return_when=ALL_COMPLETED):
    """Wait for the futures in fs; return (done, not_done) sets."""
    fs = set(fs)
    if return_when not in (FIRST_COMPLETED, FIRST_EXCEPTION, ALL_COMPLETED):
        raise ValueError(f'Invalid return condition: {return_when!r}')
    locked = []
    try:
        for f in fs:
            f._cond.acquire()
            locked.append(f)
        done = _finished_now(fs)
        pending = fs - done
        if return_when == FIRST_COMPLETED and done:
            return DoneAndNotDoneFutures(done, pending)
        if return_when == FIRST_EXCEPTION and any(
                not f.cancelled() and f._exc is not None for f in done if f._status == _FINISHED):
            return DoneAndNotDoneFutures(done, pending)
        if not pending:
            return DoneAndNotDoneFutures(done, pending)
        watch = _Watch(return_when, len(pending))
        for f in pending:
            f._watches.append(watch)
    finally:
        for f in locked:
            f._cond.release()
    try:
        watch.flag.wait(timeout)
    finally:
        for f in fs:
            with f._cond:
                try:
                    f._watches.remove(watch)
                except ValueError:
                    pass
    done = _finished_now(fs)
    return DoneAndNotDoneFutures(done, fs - done)


def as_completed(fs, timeout=None):
    """Yield the futures of fs as they finish (each once)."""
    deadline = None if timeout is None else time.monotonic() + timeout
    fs = set(fs)
    total = len(fs)
    watch = _Watch('each')
    for f in fs:
        with f._cond:
            f._watches.append(watch)
    try:
        already = _finished_now(fs)
        with watch.mutex:
            watch.finished = [f for f in watch.finished if f not in already]
        pending = fs - already
        for f in already:
            yield f
        while pending:
            if deadline is None:
                remaining = None
            else:
                remaining = deadline - time.monotonic()
                if remaining < 0:
                    raise TimeoutError(f'{len(pending)} (of {total}) futures unfinished')
            watch.flag.wait(remaining)
            with watch.mutex:
                batch = watch.finished
                watch.finished = []
                watch.flag.clear()
            for f in batch:
                if f in pending:
                    pending.discard(f)
                    yield f
    finally:
        for f in fs:
            with f._cond:
                try:
                    f._watches.remove(watch)
                except ValueError:
                    pass


class Executor:
    """Interface of the objects that run calls and hand back futures."""

    def submit(self, fn, /, *args, **kwargs):
        """Schedule fn(*args, **kwargs); return a Future for its outcome."""
        raise NotImplementedError()

    def map(self, fn, *iterables, timeout=None, chunksize=1, buffersize=None):
        """Like map(fn, *iterables), with the calls run by the executor.

        The results come back in order.  timeout bounds the wait for each
        result, counted from this call; buffersize bounds how many calls are
        submitted ahead of the consumer."""
        if buffersize is not None:
            if not isinstance(buffersize, int):
                raise TypeError('buffersize must be an integer or None')
            if buffersize < 1:
                raise ValueError('buffersize must be None or > 0')
        deadline = None if timeout is None else time.monotonic() + timeout
        args_iter = zip(*iterables)
        if buffersize is None:
            queue = collections.deque(self.submit(fn, *a) for a in args_iter)
        else:
            queue = collections.deque(
                self.submit(fn, *a) for a in itertools.islice(args_iter, buffersize))
        me = [self]
        del self

        def results():
            try:
                while queue:
                    if buffersize is not None:
                        ex = me[0]
                        nxt = next(args_iter, None)
                        if nxt is not None:
                            queue.append(ex.submit(fn, *nxt))
                    fut = queue.popleft()
                    if deadline is None:
                        yield _take(fut, None)
                    else:
                        yield _take(fut, deadline - time.monotonic())
            finally:
                for f in queue:
                    f.cancel()
        return results()

    def shutdown(self, wait=True, *, cancel_futures=False):
        """Release the executor's resources; later submits fail."""
        pass

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.shutdown(wait=True)
        return False


def _take(fut, timeout):
    try:
        return fut.result(timeout)
    finally:
        fut.cancel()
        del fut
