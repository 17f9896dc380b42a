"""Deadlines for blocks of code: timeout() and timeout_at()."""

__all__ = ('Timeout', 'timeout', 'timeout_at')

import enum

from . import events, exceptions, tasks


class _Phase(enum.Enum):
    CREATED = 'created'
    ENTERED = 'active'
    EXPIRING = 'expiring'
    EXPIRED = 'expired'
    EXITED = 'finished'


class Timeout:
    """Async context manager that cancels the enclosing task at a loop
    time and turns that cancellation into TimeoutError on exit.  Use
    timeout() or timeout_at() to make one."""

    def __init__(self, when):
        self._phase = _Phase.CREATED
        self._when = when
        self._timer = None
        self._task = None
        self._cancels_before = 0

    def when(self):
        """The deadline as a loop time, or None for no deadline."""
        return self._when

    def reschedule(self, when):
        """Move the deadline (None removes it)."""
        if self._phase is not _Phase.ENTERED:
            if self._phase is _Phase.CREATED:
                raise RuntimeError('Timeout has not been entered')
            raise RuntimeError(f'Cannot change state of {self._phase.value} Timeout')
        self._when = when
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
        """True once the deadline has passed and the task was cancelled."""
        return self._phase in (_Phase.EXPIRING, _Phase.EXPIRED)

    def __repr__(self):
        extra = f' when={self._when}' if self._phase is _Phase.ENTERED else ''
        return f'<Timeout [{self._phase.value}]{extra}>'

    async def __aenter__(self):
        if self._phase is not _Phase.CREATED:
            raise RuntimeError('Timeout has already been entered')
        task = tasks.current_task()
        if task is None:
            raise RuntimeError('Timeout should be used inside a task')
        self._phase = _Phase.ENTERED
        self._task = task
        self._cancels_before = task.cancelling()
        self.reschedule(self._when)
        return self

    async def __aexit__(self, exc_type, exc_val, exc_tb):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        if self._phase is _Phase.EXPIRING:
            self._phase = _Phase.EXPIRED
            if self._task.uncancel() <= self._cancels_before and exc_type is not None:
                if issubclass(exc_type, exceptions.CancelledError):
                    raise TimeoutError from exc_val
                if isinstance(exc_val, BaseExceptionGroup):
                    # A cancelled task group: its CancelledError is hidden
                    # in the group; report the timeout beside it.
                    if exc_val.subgroup(exceptions.CancelledError) is not None:
                        raise TimeoutError from exc_val
        elif self._phase is _Phase.ENTERED:
            self._phase = _Phase.EXITED
        return None

    def _fire(self):
        self._task.cancel()
        self._phase = _Phase.EXPIRING
        self._timer = None


def timeout(delay):
    """Timeout that expires delay seconds from now (None: never)."""
    loop = events.get_running_loop()
    return Timeout(loop.time() + delay if delay is not None else None)


def timeout_at(when):
    """Timeout that expires at loop time when (None: never)."""
    return Timeout(when)
