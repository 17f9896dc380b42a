"""Future, the Executor base class, and wait() / as_completed().

Shared by every executor of the package; the package re-exports the
public names.
"""

# How this module is built
# ------------------------
# A Future keeps its whole state behind one lock:
#   _phase     'PENDING', 'RUNNING', 'CANCELLED' or 'FINISHED' (these words
#              appear in InvalidStateError messages);
#   _told      set once an executor asked set_running_or_notify_cancel()
#              about a cancelled future (the message then says
#              'CANCELLED_AND_NOTIFIED');
#   _outcome   (True, value) or (False, exception) once finished;
#   _callbacks the done callbacks not yet run;
#   _watchers  _Arrivals boxes of wait()/as_completed() calls in progress.
# Whoever moves a future into a final phase (finished or cancelled) takes the
# callbacks and the watchers out under the lock and serves them after
# releasing it, so each runs exactly once and never under the lock.
#
# wait() and as_completed() both watch a set of futures through one
# _Arrivals box: every watched future drops itself into the box when it
# ends, and the caller sleeps on the box, not on the futures.
#
# Executor.map returns a _Results iterator: a queue of futures plus, when
# buffersize is given, the argument stream it keeps refilling from.  Ending
# it early (an error, a timeout, close(), or dropping it) cancels what it
# still holds.

import collections
import itertools
import threading
import time
import types

FIRST_COMPLETED = 'FIRST_COMPLETED'
FIRST_EXCEPTION = 'FIRST_EXCEPTION'
ALL_COMPLETED = 'ALL_COMPLETED'

_ENDED = ('CANCELLED', 'FINISHED')


def _package_logger():
    # logging is heavy; it is imported only when something must be reported.
    import logging
    return logging.getLogger('concurrent.futures')


class Error(Exception):
    """Root of the errors raised by this package."""


class CancelledError(Error):
    """The future was cancelled before it produced an outcome."""


TimeoutError = TimeoutError


class InvalidStateError(Error):
    """The future is not in a state that allows the operation."""


class BrokenExecutor(RuntimeError):
    """The executor failed and accepts no more work."""


DoneAndNotDoneFutures = collections.namedtuple('DoneAndNotDoneFutures', 'done not_done')


class _Arrivals:
    """A box that watched futures drop themselves into when they end."""

    __slots__ = ('_cond', '_landed')

    def __init__(self):
        self._cond = threading.Condition(threading.Lock())
        self._landed = []

    def put(self, fut):
        with self._cond:
            self._landed.append(fut)
            self._cond.notify()

    def take(self, deadline):
        """Return the futures that arrived, waiting for at least one until
        the monotonic deadline (forever when None); [] when it passed."""
        with self._cond:
            while not self._landed:
                if deadline is None:
                    self._cond.wait()
                else:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        return []
                    self._cond.wait(left)
            got, self._landed = self._landed, []
            return got


class Future:
    """The outcome, still to come, of one call."""

    __class_getitem__ = classmethod(types.GenericAlias)

    def __init__(self):
        """Make a pending future (executors make them; so may tests)."""
        self._lock = threading.Lock()
        self._settled = threading.Condition(self._lock)
        self._phase = 'PENDING'
        self._told = False
        self._outcome = None
        self._callbacks = []
        self._watchers = []

    def __repr__(self):
        head = f'<{type(self).__name__} at {id(self):#x} state='
        outcome = self._outcome
        if self._phase == 'FINISHED' and outcome is not None:
            verb = 'returned' if outcome[0] else 'raised'
            return f'{head}finished {verb} {type(outcome[1]).__name__}>'
        return f'{head}{self._phase.lower()}>'

    # -- questions --------------------------------------------------------

    def cancelled(self):
        """True when the future was cancelled."""
        return self._phase == 'CANCELLED'

    def running(self):
        """True while the call is being run."""
        return self._phase == 'RUNNING'

    def done(self):
        """True once the future was cancelled or has its outcome."""
        return self._phase in _ENDED

    def _phase_name(self):
        # The state word used in error messages.
        if self._phase == 'CANCELLED' and self._told:
            return 'CANCELLED_AND_NOTIFIED'
        return self._phase

    def _await_end(self, timeout):
        # Block until the future ended; return its outcome (None when it
        # was cancelled).  Call with the lock held.
        if self._phase not in _ENDED:
            self._settled.wait_for(lambda: self._phase in _ENDED, timeout)
            if self._phase not in _ENDED:
                raise TimeoutError()
        if self._phase == 'CANCELLED':
            raise CancelledError()
        return self._outcome

    def result(self, timeout=None):
        """Return the call's value, waiting up to timeout seconds (None: no
        limit).  Raises CancelledError, TimeoutError, or the call's own
        exception."""
        with self._lock:
            ok, value = self._await_end(timeout)
        if ok:
            return value
        raise value

    def exception(self, timeout=None):
        """Return the exception the call raised, or None when it returned,
        waiting up to timeout seconds.  Raises CancelledError or
        TimeoutError."""
        with self._lock:
            ok, value = self._await_end(timeout)
        return None if ok else value

    # -- callbacks ----------------------------------------------------------

    def add_done_callback(self, fn):
        """Arrange fn(future) to be called when the future ends; it is called
        at once, in this thread, if the future has already ended."""
        with self._lock:
            if self._phase not in _ENDED:
                self._callbacks.append(fn)
                return
        self._call_back(fn)

    def _call_back(self, fn):
        try:
            fn(self)
        except Exception:
            _package_logger().exception('exception calling callback for %r', self)

    def _end_locked(self, phase, outcome):
        # Move into a final phase and wake the waiters; return the watchers
        # and callbacks, which the caller serves once it released the lock.
        self._outcome = outcome
        self._phase = phase
        self._settled.notify_all()
        watchers, self._watchers = self._watchers, []
        callbacks, self._callbacks = self._callbacks, []
        return watchers, callbacks

    def _serve(self, watchers, callbacks):
        for box in watchers:
            box.put(self)
        for fn in callbacks:
            self._call_back(fn)

    # -- changing the state ---------------------------------------------------

    def cancel(self):
        """Cancel the call unless it is running or done; return True when
        the future is (now or already) cancelled."""
        with self._lock:
            if self._phase == 'CANCELLED':
                return True
            if self._phase != 'PENDING':
                return False
            to_serve = self._end_locked('CANCELLED', None)
        self._serve(*to_serve)
        return True

    def set_running_or_notify_cancel(self):
        """For executors, before running the call: mark the future running
        and return True, or return False when it was cancelled (the call
        must then not run).  RuntimeError when already running or done."""
        with self._lock:
            if self._phase == 'PENDING':
                self._phase = 'RUNNING'
                return True
            if self._phase == 'CANCELLED':
                self._told = True
                return False
            phase = self._phase
        _package_logger().critical('Future %s in unexpected state: %s', id(self), phase)
        raise RuntimeError('Future in unexpected state')

    def _settle(self, ok, value):
        with self._lock:
            if self._phase in _ENDED:
                raise InvalidStateError(f'{self._phase_name()}: {self!r}')
            to_serve = self._end_locked('FINISHED', (ok, value))
        self._serve(*to_serve)

    def set_result(self, result):
        """For executors and tests: finish the future with this value."""
        self._settle(True, result)

    def set_exception(self, exception):
        """For executors and tests: finish the future with this exception."""
        self._settle(False, exception)

    # -- watching, for wait() and as_completed() -------------------------------

    def _watch(self, box):
        # Register box to receive this future when it ends; False (and no
        # registration) when it already has.
        with self._lock:
            if self._phase in _ENDED:
                return False
            self._watchers.append(box)
            return True

    def _unwatch(self, box):
        with self._lock:
            try:
                self._watchers.remove(box)
            except ValueError:
                pass


def _deadline(timeout):
    return None if timeout is None else time.monotonic() + timeout


def _raised(fut):
    # A future that ended with an exception (a cancelled one does not count).
    return not fut.cancelled() and fut.exception() is not None


def wait(fs, timeout=None, return_when=ALL_COMPLETED):
    """Wait for the futures in fs (up to timeout seconds) until return_when:
    FIRST_COMPLETED, FIRST_EXCEPTION or ALL_COMPLETED.  Returns the named
    pair of sets (done, not_done)."""
    if return_when not in (FIRST_COMPLETED, FIRST_EXCEPTION, ALL_COMPLETED):
        raise ValueError(f'Invalid return condition: {return_when!r}')
    until = _deadline(timeout)
    box = _Arrivals()
    pending = set()
    done = set()
    for fut in set(fs):
        (pending if fut._watch(box) else done).add(fut)

    def satisfied(ended):
        if not pending:
            return True
        if return_when == FIRST_COMPLETED:
            return bool(done)
        if return_when == FIRST_EXCEPTION:
            return any(_raised(f) for f in ended)
        return False

    try:
        ended = done
        while not satisfied(ended):
            ended = [f for f in box.take(until) if f in pending]
            if not ended:   # the deadline passed
                break
            pending.difference_update(ended)
            done.update(ended)
    finally:
        for fut in pending:
            fut._unwatch(box)
    return DoneAndNotDoneFutures(done, pending)


def as_completed(fs, timeout=None):
    """Return an iterator over the futures of fs (each once) in the order
    they end, those already ended first.  Its next() raises TimeoutError
    once timeout seconds have passed since this call."""
    unique = list(dict.fromkeys(fs))
    return _in_finishing_order(unique, _deadline(timeout))


def _in_finishing_order(futures, until):
    box = _Arrivals()
    total = len(futures)
    pending = set()
    ready = []
    for fut in futures:
        if fut._watch(box):
            pending.add(fut)
        else:
            ready.append(fut)
    try:
        yield from ready
        del ready
        while pending:
            ended = [f for f in box.take(until) if f in pending]
            if not ended:
                raise TimeoutError(f'{len(pending)} (of {total}) futures unfinished')
            for fut in ended:
                pending.discard(fut)
                yield fut
    finally:
        for fut in pending:
            fut._unwatch(box)


class _Results:
    """The iterator Executor.map returns: the values of its futures, in
    order, submitting more as it goes when a buffer size bounds it."""

    def __init__(self, queued, refill, until):
        self._queued = queued      # deque of futures not yet read
        self._refill = refill      # callable submitting one more, or None
        self._until = until

    def __iter__(self):
        return self

    def __next__(self):
        if not self._queued:
            self._refill = None
            raise StopIteration
        fut = self._queued.popleft()
        try:
            if self._refill is not None and not self._refill():
                self._refill = None
            if self._until is None:
                return fut.result()
            return fut.result(self._until - time.monotonic())
        except BaseException:
            self.close()
            raise

    def close(self):
        """Stop early: cancel the calls not yet read."""
        self._refill = None
        queued = self._queued
        while queued:
            queued.pop().cancel()

    def __del__(self):
        self.close()


class Executor:
    """Base of the executors: submit() runs a call somewhere and returns its
    Future; map() and the context manager are built on it."""

    def submit(self, fn, /, *args, **kwargs):
        """Arrange for fn(*args, **kwargs) to be run; return the Future of
        the call."""
        raise NotImplementedError()

    def map(self, fn, *iterables, timeout=None, chunksize=1, buffersize=None):
        """Like map(fn, *iterables), the calls made through submit().

        The iterables are read at once, unless buffersize bounds how many
        calls may be submitted ahead of the values read.  The iterator's
        next() raises TimeoutError when its value is not ready timeout
        seconds after this call, and raises what a call raised; either
        cancels the calls still queued.  chunksize matters only to
        ProcessPoolExecutor.
        """
        if buffersize is not None:
            if not isinstance(buffersize, int):
                raise TypeError('buffersize must be an integer or None')
            if buffersize < 1:
                raise ValueError('buffersize must be None or > 0')
        until = _deadline(timeout)
        arguments = zip(*iterables)
        submit = self.submit
        if buffersize is None:
            return _Results(collections.deque(submit(fn, *a) for a in arguments), None, until)
        queued = collections.deque(submit(fn, *a) for a in itertools.islice(arguments, buffersize))

        def refill():
            for a in arguments:
                queued.append(submit(fn, *a))
                return True
            return False
        return _Results(queued, refill, until)

    def shutdown(self, wait=True, *, cancel_futures=False):
        """Free the executor's resources once the submitted calls are done;
        with wait, return only then.  cancel_futures cancels the calls not
        started yet.  Later submit() calls raise RuntimeError."""
        pass

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.shutdown(wait=True)
        return False
