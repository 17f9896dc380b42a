"""Synchronisation between tasks: Lock, Event, Condition, Semaphore,
BoundedSemaphore and Barrier.  None of them is safe across threads."""

__all__ = ('Lock', 'Event', 'Condition', 'Semaphore', 'BoundedSemaphore', 'Barrier')

import collections
import enum

from . import exceptions
from ._loopbound import _BindsToLoop


def _wake_first(waiters):
    for fut in waiters:
        if not fut.done():
            fut.set_result(True)
            return True
    return False


class _AsyncWith:
    async def __aenter__(self):
        await self.acquire()
        return None

    async def __aexit__(self, exc_type, exc, tb):
        self.release()


class Lock(_AsyncWith, _BindsToLoop):
    """A mutual-exclusion lock for tasks; waiters get it in FIFO order."""

    def __init__(self):
        self._waiters = None
        self._locked = False

    def __repr__(self):
        text = super().__repr__()[1:-1]
        extra = 'locked' if self._locked else 'unlocked'
        if self._waiters:
            extra += f', waiters:{len(self._waiters)}'
        return f'<{text} [{extra}]>'

    def locked(self):
        return self._locked

    async def acquire(self):
        """Wait until the lock is free, then take it; returns True."""
        if not self._locked and (self._waiters is None
                                 or all(w.cancelled() for w in self._waiters)):
            self._locked = True
            return True
        if self._waiters is None:
            self._waiters = collections.deque()
        fut = self._get_loop().create_future()
        self._waiters.append(fut)
        try:
            try:
                await fut
            finally:
                self._waiters.remove(fut)
        except exceptions.CancelledError:
            # A waiter woken and then cancelled passes the turn on.
            if not self._locked:
                _wake_first(self._waiters)
            raise
        self._locked = True
        return True

    def release(self):
        """Free the lock and wake the first waiter."""
        if not self._locked:
            raise RuntimeError('Lock is not acquired.')
        self._locked = False
        if self._waiters:
            _wake_first(self._waiters)


class Event(_BindsToLoop):
    """A flag tasks can wait for."""

    def __init__(self):
        self._waiters = collections.deque()
        self._value = False

    def __repr__(self):
        text = super().__repr__()[1:-1]
        extra = 'set' if self._value else 'unset'
        if self._waiters:
            extra += f', waiters:{len(self._waiters)}'
        return f'<{text} [{extra}]>'

    def is_set(self):
        return self._value

    def set(self):
        """Set the flag and wake every waiter."""
        if not self._value:
            self._value = True
            for fut in self._waiters:
                if not fut.done():
                    fut.set_result(True)

    def clear(self):
        self._value = False

    async def wait(self):
        """Wait until the flag is set; returns True."""
        if self._value:
            return True
        fut = self._get_loop().create_future()
        self._waiters.append(fut)
        try:
            await fut
            return True
        finally:
            self._waiters.remove(fut)


class Condition(_AsyncWith, _BindsToLoop):
    """A condition variable for tasks, over a Lock (a new one by default)."""

    def __init__(self, lock=None):
        if lock is None:
            lock = Lock()
        self._lock = lock
        self.locked = lock.locked
        self.acquire = lock.acquire
        self.release = lock.release
        self._waiters = collections.deque()

    def __repr__(self):
        text = super().__repr__()[1:-1]
        extra = 'locked' if self.locked() else 'unlocked'
        if self._waiters:
            extra += f', waiters:{len(self._waiters)}'
        return f'<{text} [{extra}]>'

    async def wait(self):
        """Release the lock, wait for a notify, and take the lock again."""
        if not self.locked():
            raise RuntimeError('cannot wait on un-acquired lock')
        self._get_loop()
        self.release()
        try:
            fut = self._get_loop().create_future()
            self._waiters.append(fut)
            try:
                await fut
                return True
            finally:
                self._waiters.remove(fut)
        finally:
            # The lock is always held again on return, even when cancelled.
            cancelled = None
            while True:
                try:
                    await self.acquire()
                    break
                except exceptions.CancelledError as err:
                    cancelled = err
            if cancelled is not None:
                try:
                    raise cancelled
                finally:
                    cancelled = None

    async def wait_for(self, predicate):
        """Wait until predicate() is true; return its last value."""
        result = predicate()
        while not result:
            await self.wait()
            result = predicate()
        return result

    def notify(self, n=1):
        """Wake up to n waiting tasks."""
        if not self.locked():
            raise RuntimeError('cannot notify on un-acquired lock')
        woken = 0
        for fut in self._waiters:
            if woken >= n:
                break
            if not fut.done():
                woken += 1
                fut.set_result(False)

    def notify_all(self):
        """Wake every waiting task."""
        self.notify(len(self._waiters))


class Semaphore(_AsyncWith, _BindsToLoop):
    """A counter of free slots; acquire() waits while it is zero."""

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('Semaphore initial value must be >= 0')
        self._waiters = None
        self._value = value

    def __repr__(self):
        text = super().__repr__()[1:-1]
        extra = 'locked' if self.locked() else f'unlocked, value:{self._value}'
        if self._waiters:
            extra += f', waiters:{len(self._waiters)}'
        return f'<{text} [{extra}]>'

    def locked(self):
        """True when acquire() would wait."""
        return self._value == 0 or any(not w.cancelled() for w in (self._waiters or ()))

    async def acquire(self):
        """Take a slot, waiting for one if needed; returns True."""
        if not self.locked():
            self._value -= 1
            return True
        if self._waiters is None:
            self._waiters = collections.deque()
        fut = self._get_loop().create_future()
        self._waiters.append(fut)
        try:
            try:
                await fut
            finally:
                self._waiters.remove(fut)
        except exceptions.CancelledError:
            if fut.done() and not fut.cancelled():
                # Woken and cancelled at once: the slot goes back.
                self._value += 1
            self._hand_over()
            raise
        self._hand_over()
        return True

    def _hand_over(self):
        while self._value > 0 and self._waiters:
            if not _wake_first(self._waiters):
                return
            self._value -= 1

    def release(self):
        """Give a slot back and wake one waiter."""
        self._value += 1
        self._hand_over()


class BoundedSemaphore(Semaphore):
    """A Semaphore that refuses to be released above its initial value."""

    def __init__(self, value=1):
        self._bound = value
        super().__init__(value)

    def release(self):
        if self._value >= self._bound:
            raise ValueError('BoundedSemaphore released too many times')
        super().release()


class _BarrierPhase(enum.Enum):
    FILLING = 'filling'
    DRAINING = 'draining'
    RESETTING = 'resetting'
    BROKEN = 'broken'


class Barrier(_BindsToLoop):
    """Blocks tasks until parties of them are waiting, then lets them all go."""

    def __init__(self, parties):
        if parties < 1:
            raise ValueError('parties must be >= 1')
        self._cond = Condition()
        self._parties = parties
        self._phase = _BarrierPhase.FILLING
        self._count = 0

    def __repr__(self):
        text = super().__repr__()[1:-1]
        extra = f'{self._phase.value}'
        if not self.broken:
            extra += f', waiters:{self.n_waiting}/{self.parties}'
        return f'<{text} [{extra}]>'

    async def __aenter__(self):
        return await self.wait()

    async def __aexit__(self, *args):
        pass

    async def wait(self):
        """Wait for the others; returns this task's index in 0..parties-1."""
        async with self._cond:
            await self._wait_for_filling()
            try:
                index = self._count
                self._count += 1
                if index + 1 == self._parties:
                    self._phase = _BarrierPhase.DRAINING
                    self._cond.notify_all()
                else:
                    await self._cond.wait_for(lambda: self._phase is not _BarrierPhase.FILLING)
                    if self._phase in (_BarrierPhase.BROKEN, _BarrierPhase.RESETTING):
                        raise exceptions.BrokenBarrierError('Barrier aborted')
                return index
            finally:
                self._count -= 1
                if self._count == 0 and self._phase in (_BarrierPhase.RESETTING,
                                                        _BarrierPhase.DRAINING):
                    self._phase = _BarrierPhase.FILLING
                self._cond.notify_all()

    async def _wait_for_filling(self):
        await self._cond.wait_for(lambda: self._phase in (_BarrierPhase.FILLING,
                                                          _BarrierPhase.BROKEN))
        if self._phase is _BarrierPhase.BROKEN:
            raise exceptions.BrokenBarrierError('Barrier aborted')

    async def reset(self):
        """Return to the empty state; current waiters get BrokenBarrierError."""
        async with self._cond:
            if self._count > 0:
                if self._phase is not _BarrierPhase.RESETTING:
                    self._phase = _BarrierPhase.RESETTING
            else:
                self._phase = _BarrierPhase.FILLING
            self._cond.notify_all()

    async def abort(self):
        """Break the barrier: current and future waiters get BrokenBarrierError."""
        async with self._cond:
            self._phase = _BarrierPhase.BROKEN
            self._cond.notify_all()

    @property
    def parties(self):
        return self._parties

    @property
    def n_waiting(self):
        return self._count if self._phase is _BarrierPhase.FILLING else 0

    @property
    def broken(self):
        return self._phase is _BarrierPhase.BROKEN
