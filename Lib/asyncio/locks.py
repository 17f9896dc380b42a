"""Synchronisation between tasks of one loop: Lock, Event, Condition,
Semaphore, BoundedSemaphore and Barrier."""

__all__ = ('Lock', 'Event', 'Condition', 'Semaphore', 'BoundedSemaphore', 'Barrier')

# Every primitive queues its waiting tasks as futures in a deque, oldest
# first, and wakes them by setting a result.  A waiter that is woken and
# then cancelled before it runs passes its wake-up on to the next waiter,
# so a cancellation never loses a release or a notify.  The loop is bound
# on the first wait (_loopbound).

import collections

from . import exceptions
from ._loopbound import _BindsToLoop


def _with_waiters(text, waiters):
    return f'{text}, waiters:{len(waiters)}' if waiters else text


class _AsyncWith:
    """`async with` acquires on entry and releases on exit."""

    async def __aenter__(self):
        await self.acquire()
        return None

    async def __aexit__(self, exc_type, exc, tb):
        self.release()


def _state_repr(obj, state):
    plain = object.__repr__(obj)
    return f'<{plain[1:-1]} [{state}]>'


class Lock(_AsyncWith, _BindsToLoop):
    """A mutual-exclusion lock for tasks; waiters get it in FIFO order.

        async with lock:
            ...
    """

    def __init__(self):
        self._held = False
        self._queue = collections.deque()

    def __repr__(self):
        return _state_repr(self, _with_waiters('locked' if self._held else 'unlocked',
                                               self._queue))

    def locked(self):
        """True if the lock is held."""
        return self._held

    async def acquire(self):
        """Wait until the lock is free, take it, and return True."""
        if not self._held and all(w.cancelled() for w in self._queue):
            self._held = True
            return True
        turn = self._loop_in_use().create_future()
        self._queue.append(turn)
        try:
            try:
                await turn
            finally:
                self._queue.remove(turn)
        except exceptions.CancelledError:
            if not self._held:
                self._wake_next()
            raise
        self._held = True
        return True

    def release(self):
        """Free the lock and wake the longest-waiting task."""
        if not self._held:
            raise RuntimeError('Lock is not acquired.')
        self._held = False
        self._wake_next()

    def _wake_next(self):
        # The first waiter not cancelled gets the lock, unless it was woken
        # already and has yet to run.
        for waiter in self._queue:
            if not waiter.cancelled():
                if not waiter.done():
                    waiter.set_result(True)
                return


class Event(_BindsToLoop):
    """A flag that tasks can wait to see set."""

    def __init__(self):
        self._flag = False
        self._queue = collections.deque()

    def __repr__(self):
        return _state_repr(self, _with_waiters('set' if self._flag else 'unset', self._queue))

    def is_set(self):
        return self._flag

    def set(self):
        """Set the flag and wake every waiting task."""
        if self._flag:
            return
        self._flag = True
        for waiter in self._queue:
            if not waiter.done():
                waiter.set_result(True)

    def clear(self):
        """Reset the flag."""
        self._flag = False

    async def wait(self):
        """Return True once the flag is set (at once if it is)."""
        if self._flag:
            return True
        waiter = self._loop_in_use().create_future()
        self._queue.append(waiter)
        try:
            await waiter
            return True
        finally:
            self._queue.remove(waiter)


class Condition(_AsyncWith, _BindsToLoop):
    """A condition variable for tasks, over lock (a new Lock by default)."""

    def __init__(self, lock=None):
        if lock is None:
            lock = Lock()
        self._lock = lock
        self.locked = lock.locked
        self.acquire = lock.acquire
        self.release = lock.release
        self._queue = collections.deque()

    def __repr__(self):
        return _state_repr(self, _with_waiters('locked' if self.locked() else 'unlocked',
                                               self._queue))

    async def wait(self):
        """Release the lock, wait to be notified, and take the lock again
        (even when cancelled) before returning True."""
        if not self.locked():
            raise RuntimeError('cannot wait on un-acquired lock')
        waiter = self._loop_in_use().create_future()
        self.release()
        try:
            self._queue.append(waiter)
            try:
                await waiter
                return True
            finally:
                self._queue.remove(waiter)
        except BaseException:
            if waiter.done() and not waiter.cancelled():
                self._notify(1)     # we were notified but will not act on it
            raise
        finally:
            cancelled = None
            while True:
                try:
                    await self.acquire()
                    break
                except exceptions.CancelledError as exc:
                    cancelled = exc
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
        """Wake up to n waiting tasks (the lock must be held)."""
        if not self.locked():
            raise RuntimeError('cannot notify on un-acquired lock')
        self._notify(n)

    def _notify(self, n):
        woken = 0
        for waiter in self._queue:
            if woken >= n:
                break
            if not waiter.done():
                woken += 1
                waiter.set_result(False)

    def notify_all(self):
        """Wake every waiting task (the lock must be held)."""
        self.notify(len(self._queue))


class Semaphore(_AsyncWith, _BindsToLoop):
    """A counter of free slots: acquire() takes one, waiting while none is
    free; release() gives one back."""

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('Semaphore initial value must be >= 0')
        self._free = value
        self._queue = collections.deque()

    def __repr__(self):
        state = 'locked' if self.locked() else f'unlocked, value:{self._free}'
        return _state_repr(self, _with_waiters(state, self._queue))

    def locked(self):
        """True if acquire() would have to wait."""
        return self._free == 0 or any(not w.cancelled() for w in self._queue)

    async def acquire(self):
        """Take a slot, waiting for one if needed; return True."""
        if not self.locked():
            self._free -= 1
            return True
        slot = self._loop_in_use().create_future()
        self._queue.append(slot)
        try:
            try:
                await slot
            finally:
                self._queue.remove(slot)
        except exceptions.CancelledError:
            if slot.done() and not slot.cancelled():
                self._free += 1     # handed a slot we will not use
            raise
        finally:
            # Slots may be free while waiters queued behind others: serve them.
            while self._free > 0 and self._wake_one():
                pass
        return True

    def release(self):
        """Give a slot back and wake the longest-waiting task."""
        self._free += 1
        self._wake_one()

    def _wake_one(self):
        for waiter in self._queue:
            if not waiter.done():
                self._free -= 1
                waiter.set_result(True)
                return True
        return False


class BoundedSemaphore(Semaphore):
    """A Semaphore that refuses to be released above its initial value."""

    def __init__(self, value=1):
        self._limit = value
        super().__init__(value)

    def release(self):
        if self._free >= self._limit:
            raise ValueError('BoundedSemaphore released too many times')
        super().release()


_FILLING, _DRAINING, _RESETTING, _BROKEN = 'filling', 'draining', 'resetting', 'broken'


class Barrier(_BindsToLoop):
    """Holds tasks in wait() until `parties` of them wait, then lets them
    all go, and fills again."""

    def __init__(self, parties):
        if parties < 1:
            raise ValueError('parties must be >= 1')
        self._gate = Condition()
        self._parties = parties
        self._phase = _FILLING
        self._inside = 0        # tasks between entering and leaving wait()

    def __repr__(self):
        state = self._phase
        if not self.broken:
            state += f', waiters:{self.n_waiting}/{self.parties}'
        return _state_repr(self, state)

    async def __aenter__(self):
        return await self.wait()

    async def __aexit__(self, *exc_info):
        pass

    async def wait(self):
        """Wait for the other parties; return this task's arrival index,
        0 to parties-1.  Raises BrokenBarrierError if the barrier breaks."""
        async with self._gate:
            # Tasks of the previous round may still be leaving.
            await self._gate.wait_for(lambda: self._phase not in (_DRAINING, _RESETTING))
            if self._phase == _BROKEN:
                raise exceptions.BrokenBarrierError('Barrier aborted')
            index = self._inside
            self._inside += 1
            try:
                if index + 1 == self._parties:
                    self._phase = _DRAINING
                    self._gate.notify_all()
                else:
                    await self._gate.wait_for(lambda: self._phase != _FILLING)
                    if self._phase in (_BROKEN, _RESETTING):
                        raise exceptions.BrokenBarrierError('Barrier aborted')
                return index
            finally:
                self._inside -= 1
                if self._inside == 0 and self._phase in (_DRAINING, _RESETTING):
                    self._phase = _FILLING
                self._gate.notify_all()

    async def reset(self):
        """Return to the empty state; tasks waiting now get BrokenBarrierError."""
        async with self._gate:
            if self._inside > 0:
                if self._phase != _RESETTING:
                    self._phase = _RESETTING
            else:
                self._phase = _FILLING
            self._gate.notify_all()

    async def abort(self):
        """Break the barrier: current and later waiters get BrokenBarrierError."""
        async with self._gate:
            self._phase = _BROKEN
            self._gate.notify_all()

    @property
    def parties(self):
        return self._parties

    @property
    def n_waiting(self):
        """Tasks waiting to be let go now."""
        return self._inside if self._phase == _FILLING else 0

    @property
    def broken(self):
        return self._phase == _BROKEN
