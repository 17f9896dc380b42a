"""Deadlines for blocks of code: timeout() and timeout_at()."""

__all__ = ('Timeout', 'timeout', 'timeout_at')

# A Timeout moves through the phases below, kept as plain strings because
# the repr shows them.  When its deadline comes while the block runs, it
# cancels the task running the block ('expiring'); on leaving the block it
# takes that cancellation back with uncancel() and, if no other cancel
# request is pending, turns the CancelledError into TimeoutError.

from _asyncio import current_task

from . import events, exceptions

_CREATED, _ACTIVE, _EXPIRING, _EXPIRED, _FINISHED = (
    'created', 'active', 'expiring', 'expired', 'finished')


class Timeout:
    """Asynchronous context manager cancelling its block at loop time `when`
    (None: no deadline); use timeout() or timeout_at() to make one."""

    def __init__(self, when):
        self._phase = _CREATED
        self._deadline = when
        self._timer = None
        self._owner = None
        self._cancels_before = 0

    def when(self):
        """The deadline as a loop time, or None."""
        return self._deadline

    def reschedule(self, when):
        """Move the deadline to loop time when (None removes it)."""
        if self._phase == _CREATED:
            raise RuntimeError('Timeout has not been entered')
        if self._phase != _ACTIVE:
            raise RuntimeError(f'Cannot change state of {self._phase} Timeout')
        self._deadline = when
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        if when is not None:
            loop = events.get_running_loop()
            if when <= loop.time():
                self._timer = loop.call_soon(self._fire)
            else:
                self._timer = loop.call_at(when, self._fire)

    def expired(self):
        """True once the deadline has passed and the block was cancelled."""
        return self._phase in (_EXPIRING, _EXPIRED)

    def __repr__(self):
        when = ''
        if self._phase == _ACTIVE:
            when = f' when={None if self._deadline is None else round(self._deadline, 3)}'
        return f'<Timeout [{self._phase}]{when}>'

    async def __aenter__(self):
        if self._phase != _CREATED:
            raise RuntimeError('Timeout has already been entered')
        task = current_task()
        if task is None:
            raise RuntimeError('Timeout should be used inside a task')
        self._owner = task
        self._cancels_before = task.cancelling()
        self._phase = _ACTIVE
        self.reschedule(self._deadline)
        return self

    async def __aexit__(self, exc_type, exc_val, exc_tb):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        if self._phase == _ACTIVE:
            self._phase = _FINISHED
            return None
        if self._phase != _EXPIRING:
            return None
        self._phase = _EXPIRED
        if self._owner.uncancel() > self._cancels_before or exc_type is None:
            return None         # someone else cancelled the task too: not ours
        if issubclass(exc_type, exceptions.CancelledError):
            raise TimeoutError from exc_val
        if exc_val is not None:
            # Another error replaced the cancellation: show the timeout in
            # its context chain where the CancelledError was.
            _mark_timeout(exc_val)
            if isinstance(exc_val, BaseExceptionGroup):
                for inner in exc_val.exceptions:
                    _mark_timeout(inner)
        return None

    def _fire(self):
        self._owner.cancel()
        self._phase = _EXPIRING


def _mark_timeout(exc):
    while exc is not None:
        below = exc.__context__
        if isinstance(below, exceptions.CancelledError):
            marker = TimeoutError()
            marker.__context__ = below
            exc.__context__ = marker
            return
        exc = below


def timeout(delay):
    """A Timeout expiring delay seconds from now (None: never)."""
    loop = events.get_running_loop()
    return Timeout(loop.time() + delay if delay is not None else None)


def timeout_at(when):
    """A Timeout expiring at loop time when (None: never)."""
    return Timeout(when)
