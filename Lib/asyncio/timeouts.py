"""Deadlines for blocks of code: timeout() and timeout_at()."""

__all__ = ('Timeout', 'timeout', 'timeout_at')

# A Timeout moves through the states below, kept as plain strings because
# the repr shows them.  While the block runs, one loop callback watches the
# deadline: it first runs on the loop's next pass and either finds the
# deadline due or sets a timer for it.  When it fires it cancels the task
# running the block ('expiring').  On leaving the block the Timeout takes
# that request back with uncancel(); if the task then has no more pending
# requests than it had when the block began, the cancellation was the
# deadline's alone and the CancelledError becomes TimeoutError.  Any other
# exception leaving an expired block goes on as it is, its context links
# showing a TimeoutError just above the deadline's CancelledError.

from _asyncio import current_task

from . import events, exceptions

_CREATED, _ACTIVE, _EXPIRING, _EXPIRED, _FINISHED = (
    'created', 'active', 'expiring', 'expired', 'finished')


def _mark_deadline(raised):
    """Point tracebacks of raised at the deadline.  raised left the block
    while the deadline's CancelledError was being handled, so somewhere down
    its __context__ links (and those of a group's members) a link reaches a
    CancelledError.  Each such link is redirected through a TimeoutError
    whose own context is that CancelledError; one TimeoutError stands for
    each CancelledError, however many links lead to it."""
    stand_ins = {}                  # id(CancelledError) -> its TimeoutError
    visited = set()
    todo = [raised]
    while todo:
        exc = todo.pop()
        if id(exc) in visited:
            continue
        visited.add(id(exc))
        if isinstance(exc, BaseExceptionGroup):
            todo.extend(exc.exceptions)
        below = exc.__context__
        if isinstance(below, exceptions.CancelledError):
            stand_in = stand_ins.get(id(below))
            if stand_in is None:
                stand_in = stand_ins[id(below)] = TimeoutError()
                stand_in.__context__ = below
            exc.__context__ = stand_in
        elif below is not None:
            todo.append(below)


class Timeout:
    """Asynchronous context manager cancelling its block at loop time `when`
    (None: no deadline); use timeout() or timeout_at() to make one."""

    def __init__(self, when):
        self._state = _CREATED
        self._when = when
        self._watch = None          # handle of the callback watching the deadline
        self._task = None
        self._pending_before = 0    # the task's cancel requests as the block began

    def when(self):
        """The deadline as a loop time, or None."""
        return self._when

    def expired(self):
        """True once the deadline has passed and the block was cancelled."""
        return self._state in (_EXPIRING, _EXPIRED)

    def __repr__(self):
        if self._state != _ACTIVE:
            return f'<Timeout [{self._state}]>'
        when = None if self._when is None else round(self._when, 3)
        return f'<Timeout [{self._state}] when={when}>'

    def reschedule(self, when):
        """Move the deadline to loop time when (None removes it)."""
        if self._state != _ACTIVE:
            raise RuntimeError('Timeout has not been entered' if self._state == _CREATED
                               else f'Cannot change state of {self._state} Timeout')
        self._when = when
        self._unwatch()
        if when is not None:
            self._watch = events.get_running_loop().call_soon(self._look)

    def _look(self):
        # A deadline already behind us fires here, on the pass after it was
        # set and ahead of anything the block schedules later.
        loop = events.get_running_loop()
        if loop.time() < self._when:
            self._watch = loop.call_at(self._when, self._fire)
        else:
            self._fire()

    def _unwatch(self):
        watch, self._watch = self._watch, None
        if watch is not None:
            watch.cancel()

    def _fire(self):
        self._watch = None
        self._state = _EXPIRING
        self._task.cancel()

    async def __aenter__(self):
        if self._state != _CREATED:
            raise RuntimeError('Timeout has already been entered')
        task = current_task()
        if task is None:
            raise RuntimeError('Timeout should be used inside a task')
        self._task = task
        self._pending_before = task.cancelling()
        self._state = _ACTIVE
        self.reschedule(self._when)
        return self

    async def __aexit__(self, exc_type, exc_val, exc_tb):
        self._unwatch()
        if self._state == _ACTIVE:
            self._state = _FINISHED
            return None
        if self._state != _EXPIRING:
            return None
        self._state = _EXPIRED
        pending_now = self._task.uncancel()
        if pending_now > self._pending_before or exc_val is None:
            return None             # another party's request: let it through
        if isinstance(exc_val, exceptions.CancelledError):
            raise TimeoutError from exc_val
        _mark_deadline(exc_val)
        return None


def timeout(delay):
    """A Timeout expiring delay seconds from now (None: never)."""
    now = events.get_running_loop().time()     # refused outside a running loop
    return Timeout(None if delay is None else now + delay)


def timeout_at(when):
    """A Timeout expiring at loop time when (None: never)."""
    return Timeout(when)
