"""Deadlines for blocks of code: timeout() and timeout_at()."""

__all__ = ('Timeout', 'timeout', 'timeout_at')

# A Timeout moves through the states below, kept as plain strings because
# the repr shows them.  When its deadline comes while the block runs, it
# cancels the task running the block ('expiring'); on leaving the block it
# takes that cancellation back with uncancel() and, if no other cancel
# request is pending, turns the CancelledError into TimeoutError.

from _asyncio import current_task

from . import events, exceptions

_CREATED, _ACTIVE, _EXPIRING, _EXPIRED, _FINISHED = (
    'created', 'active', 'expiring', 'expired', 'finished')


def _context_links(exc):
    """exc, then each exception in its __context__ chain (a looping chain
    is followed once round)."""
    seen = set()
    while exc is not None and id(exc) not in seen:
        seen.add(id(exc))
        yield exc
        exc = exc.__context__


def _note_timeout_in(exc):
    """Put a TimeoutError into exc's context chain just above the first
    CancelledError, where the deadline's cancellation was replaced."""
    for link in _context_links(exc):
        cause = link.__context__
        if isinstance(cause, exceptions.CancelledError):
            marker = TimeoutError()
            marker.__context__ = cause
            link.__context__ = marker
            return


class Timeout:
    """Asynchronous context manager cancelling its block at loop time `when`
    (None: no deadline); use timeout() or timeout_at() to make one."""

    def __init__(self, when):
        self._state = _CREATED
        self._when = when
        self._alarm = None          # the loop handle that fires the deadline
        self._task = None
        self._cancels_on_entry = 0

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
        self._disarm()
        if when is not None:
            self._alarm = self._arm(events.get_running_loop(), when)

    def _arm(self, loop, when):
        # A deadline already behind us fires on the loop's next pass over
        # its ready callbacks, ahead of anything the block schedules later.
        if loop.time() < when:
            return loop.call_at(when, self._expire)
        return loop.call_soon(self._expire)

    def _disarm(self):
        alarm, self._alarm = self._alarm, None
        if alarm is not None:
            alarm.cancel()

    def _expire(self):
        self._state = _EXPIRING
        self._task.cancel()

    async def __aenter__(self):
        if self._state != _CREATED:
            raise RuntimeError('Timeout has already been entered')
        task = current_task()
        if task is None:
            raise RuntimeError('Timeout should be used inside a task')
        self._task = task
        self._cancels_on_entry = task.cancelling()
        self._state = _ACTIVE
        self.reschedule(self._when)
        return self

    async def __aexit__(self, exc_type, exc_val, exc_tb):
        self._disarm()
        fired = self._state == _EXPIRING
        if self._state == _ACTIVE:
            self._state = _FINISHED
        elif fired:
            self._state = _EXPIRED
        if not fired:
            return None
        # Ours only if no other cancel request is left once ours is taken back.
        ours = self._task.uncancel() <= self._cancels_on_entry
        if not ours or exc_val is None:
            return None
        if isinstance(exc_val, exceptions.CancelledError):
            raise TimeoutError from exc_val
        # Another error replaced the cancellation: show the timeout in its
        # context chain (and in those of a group's members).
        _note_timeout_in(exc_val)
        if isinstance(exc_val, BaseExceptionGroup):
            for member in exc_val.exceptions:
                _note_timeout_in(member)
        return None


def timeout(delay):
    """A Timeout expiring delay seconds from now (None: never)."""
    now = events.get_running_loop().time()     # refused outside a running loop
    return Timeout(None if delay is None else now + delay)


def timeout_at(when):
    """A Timeout expiring at loop time when (None: never)."""
    return Timeout(when)
