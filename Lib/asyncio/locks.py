"""Synchronisation between tasks of one loop: Lock, Event, Condition,
Semaphore, BoundedSemaphore and Barrier."""

__all__ = ('Lock', 'Event', 'Condition', 'Semaphore', 'BoundedSemaphore', 'Barrier')

# Each primitive keeps its waiting tasks in a _Line: every waiter holds a
# ticket future, and admitting a ticket sets its result.  A primitive has
# one rule saying whom to admit, and calls it after everything that can
# free it up: a release, or a waiter leaving the line.  A waiter that was
# admitted but cancelled before it ran therefore hands its turn on, and a
# cancellation never loses a release or a notify.  The loop is bound on
# the first wait (_loopbound).

import collections

from . import exceptions
from ._loopbound import _BindsToLoop


class _Line:
    """Waiting tasks, oldest first, each represented by its ticket."""

    __slots__ = ('_tickets',)

    def __init__(self):
        self._tickets = collections.deque()

    def __len__(self):
        return len(self._tickets)

    def anyone(self):
        """True if a ticket is still in play (waiting or admitted)."""
        return any(not t.cancelled() for t in self._tickets)

    def admitted_in_transit(self):
        """True if a ticket was admitted whose task has yet to run."""
        return any(t.done() and not t.cancelled() for t in self._tickets)

    def admit(self, value, most=1):
        """Admit up to `most` waiting tickets from the front, handing them
        value; return how many were admitted."""
        count = 0
        for ticket in self._tickets:
            if count == most:
                break
            if not ticket.done():
                ticket.set_result(value)
                count += 1
        return count

    def admit_all(self, value):
        return self.admit(value, len(self._tickets))

    async def join(self, loop, on_leaving=None):
        """Wait in line until admitted; return the admitted value.  If the
        wait ends in an exception, on_leaving(was_admitted) runs first,
        with this ticket already out of the line."""
        ticket = loop.create_future()
        self._tickets.append(ticket)
        try:
            value = await ticket
        except BaseException:
            self._tickets.remove(ticket)
            if on_leaving is not None:
                on_leaving(ticket.done() and not ticket.cancelled())
            raise
        self._tickets.remove(ticket)
        return value


def _state_repr(obj, state, line=None):
    if line:
        state = f'{state}, waiters:{len(line)}'
    plain = object.__repr__(obj)
    return f'<{plain[1:-1]} [{state}]>'


# `async with` on a Lock, Condition or Semaphore: acquire() on the way in,
# release() on the way out; the target of `as` is None.
async def _acquire_on_entry(self):
    await self.acquire()


async def _release_on_exit(self, exc_type, exc, tb):
    self.release()


class Lock(_BindsToLoop):
    """A mutual-exclusion lock for tasks; waiters get it in FIFO order.

        async with lock:
            ...
    """

    __aenter__ = _acquire_on_entry
    __aexit__ = _release_on_exit

    def __init__(self):
        self._held = False
        self._line = _Line()

    def __repr__(self):
        return _state_repr(self, 'locked' if self._held else 'unlocked', self._line)

    def locked(self):
        """True if the lock is held."""
        return self._held

    async def acquire(self):
        """Wait until the lock is free, take it, and return True."""
        # Taken at once only when nobody is queued ahead.
        if self._held or self._line.anyone():
            await self._line.join(self._loop_in_use(), self._hand_on)
        self._held = True
        return True

    def release(self):
        """Free the lock and wake the longest-waiting task."""
        if not self._held:
            raise RuntimeError('Lock is not acquired.')
        self._held = False
        self._hand_on()

    def _hand_on(self, _admitted=None):
        # At most one task is on its way to take a free lock.
        if not self._held and not self._line.admitted_in_transit():
            self._line.admit(True)


class Event(_BindsToLoop):
    """A flag that tasks can wait to see set."""

    def __init__(self):
        self._flag = False
        self._line = _Line()

    def __repr__(self):
        return _state_repr(self, 'set' if self._flag else 'unset', self._line)

    def is_set(self):
        return self._flag

    def set(self):
        """Set the flag and wake every waiting task."""
        if not self._flag:
            self._flag = True
            self._line.admit_all(True)

    def clear(self):
        """Reset the flag."""
        self._flag = False

    async def wait(self):
        """Return True once the flag is set (at once if it is)."""
        if not self._flag:
            await self._line.join(self._loop_in_use())
        return True


class Condition(_BindsToLoop):
    """A condition variable for tasks, over lock (a new Lock by default)."""

    __aenter__ = _acquire_on_entry
    __aexit__ = _release_on_exit

    def __init__(self, lock=None):
        self._lock = Lock() if lock is None else lock
        self._line = _Line()

    def __repr__(self):
        return _state_repr(self, 'locked' if self.locked() else 'unlocked', self._line)

    def locked(self):
        return self._lock.locked()

    async def acquire(self):
        return await self._lock.acquire()

    def release(self):
        self._lock.release()

    async def wait(self):
        """Release the lock, wait to be notified, and take the lock again
        (even when cancelled) before returning True."""
        if not self.locked():
            raise RuntimeError('cannot wait on un-acquired lock')
        loop = self._loop_in_use()
        self.release()
        try:
            await self._line.join(loop, self._pass_notice)
        finally:
            interrupted = await self._take_back()
            if interrupted is not None:
                raise interrupted
        return True

    def _pass_notice(self, admitted):
        # Notified, but leaving without acting on it: notify someone else.
        if admitted:
            self._line.admit(False)

    async def _take_back(self):
        """Acquire the lock whatever happens: wait() never returns or raises
        without it.  A cancellation that comes meanwhile is returned, to be
        raised once the lock is held."""
        interrupted = None
        holding = False
        while not holding:
            try:
                holding = await self.acquire()
            except exceptions.CancelledError as exc:
                interrupted = exc
        return interrupted

    async def wait_for(self, predicate):
        """Wait until predicate() is true; return its last value."""
        while True:
            verdict = predicate()
            if verdict:
                return verdict
            await self.wait()

    def _notice(self, most):
        if not self.locked():
            raise RuntimeError('cannot notify on un-acquired lock')
        self._line.admit(False, most)

    def notify(self, n=1):
        """Wake up to n waiting tasks (the lock must be held)."""
        self._notice(n)

    def notify_all(self):
        """Wake every waiting task (the lock must be held)."""
        self._notice(len(self._line))


class Semaphore(_BindsToLoop):
    """A counter of free slots: acquire() takes one, waiting while none is
    free; release() gives one back."""

    __aenter__ = _acquire_on_entry
    __aexit__ = _release_on_exit

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('Semaphore initial value must be >= 0')
        self._free = value
        self._line = _Line()

    def __repr__(self):
        state = 'locked' if self.locked() else f'unlocked, value:{self._free}'
        return _state_repr(self, state, self._line)

    def locked(self):
        """True if acquire() would have to wait."""
        return self._free == 0 or self._line.anyone()

    async def acquire(self):
        """Take a slot, waiting for one if needed; return True."""
        if not self.locked():
            self._free -= 1
            return True
        # A waiter's slot is taken off the count when it is admitted.
        try:
            await self._line.join(self._loop_in_use(), self._give_back)
        finally:
            self._hand_out()
        return True

    def _give_back(self, admitted):
        if admitted:
            self._free += 1

    def _hand_out(self):
        # Free slots go to waiters, front first, until either runs out.
        while self._free > 0 and self._line.admit(True):
            self._free -= 1

    def release(self):
        """Give a slot back and wake the longest-waiting task."""
        self._free += 1
        self._hand_out()


class BoundedSemaphore(Semaphore):
    """A Semaphore that refuses to be released above its initial value."""

    def __init__(self, value=1):
        super().__init__(value)
        self._ceiling = value

    def release(self):
        if self._free >= self._ceiling:
            raise ValueError('BoundedSemaphore released too many times')
        super().release()


# What a Barrier is doing, as its repr shows it: taking arrivals; letting a
# full round out; letting a reset round out; out of use.
_FILLING, _DRAINING, _RESETTING, _BROKEN = 'filling', 'draining', 'resetting', 'broken'


class Barrier(_BindsToLoop):
    """Holds tasks in wait() until `parties` of them wait, then lets them
    all go, and fills again.

    Arrivals of a round queue in _round.  When the round ends (full, reset
    or aborted) its tasks are admitted and leave one by one; _inside counts
    the tasks of the round not yet out.  Tasks arriving while an ended round
    is still leaving queue in _lobby until the barrier is filling again."""

    def __init__(self, parties):
        if parties < 1:
            raise ValueError('parties must be >= 1')
        self._parties = parties
        self._phase = _FILLING
        self._inside = 0
        self._round = _Line()
        self._lobby = _Line()

    def __repr__(self):
        state = self._phase
        if not self.broken:
            state += f', waiters:{self.n_waiting}/{self.parties}'
        return _state_repr(self, state)

    async def __aenter__(self):
        return await self.wait()

    async def __aexit__(self, *exc_info):
        pass

    def _switch(self, phase):
        self._phase = phase
        if phase in (_DRAINING, _RESETTING, _BROKEN):
            self._round.admit_all(None)
        if phase in (_FILLING, _BROKEN):
            self._lobby.admit_all(None)

    async def wait(self):
        """Wait for the other parties; return this task's arrival index,
        0 to parties-1.  Raises BrokenBarrierError if the barrier breaks."""
        loop = self._loop_in_use()
        while self._phase in (_DRAINING, _RESETTING):
            await self._lobby.join(loop)
        if self._phase == _BROKEN:
            raise exceptions.BrokenBarrierError('Barrier aborted')
        index = self._inside
        self._inside += 1
        try:
            if self._inside == self._parties:
                self._switch(_DRAINING)
            else:
                await self._round.join(loop)
                # The round may have been reset or aborted after it was let go.
                if self._phase in (_RESETTING, _BROKEN):
                    raise exceptions.BrokenBarrierError('Barrier aborted')
            return index
        finally:
            self._inside -= 1
            if self._inside == 0 and self._phase in (_DRAINING, _RESETTING):
                self._switch(_FILLING)

    async def reset(self):
        """Return to the empty state; tasks waiting now get BrokenBarrierError."""
        self._switch(_RESETTING if self._inside else _FILLING)

    async def abort(self):
        """Break the barrier: current and later waiters get BrokenBarrierError."""
        self._switch(_BROKEN)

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
