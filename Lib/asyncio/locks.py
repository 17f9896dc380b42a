"""Synchronisation between tasks of one loop: Lock, Event, Condition,
Semaphore, BoundedSemaphore and Barrier."""

__all__ = ('Lock', 'Event', 'Condition', 'Semaphore', 'BoundedSemaphore', 'Barrier')

# Blocked tasks sit in a _Roster, each on a future of its own, oldest
# first; calling a seat resolves its future.  Lock and Semaphore share one
# piece of bookkeeping, _Slots: a slot freed while tasks are seated is
# promised to the oldest of them, and the promise stays booked against the
# free count until that task runs again and takes the slot -- or, if it is
# cancelled first, passes the promise to the next task in line.  So a
# newcomer never overtakes a seated task, and a cancellation never loses a
# release.  Condition seats its waiters in a roster of its own and takes
# its lock back through _Slots without giving up its place on a cancel.
# The loop is bound on the first wait (_loopbound).

from . import exceptions
from ._loopbound import _BindsToLoop


class _Roster:
    """Tasks blocked in one primitive, oldest first.

    `_seats` is an ordered set (a dict of futures to None) of the futures
    still waiting to be called; calling one resolves it and moves it to
    `_called`, where it stays until its task stands up.  A seat whose
    future was cancelled is swept away the next time the roster is read.
    `blocked` counts the tasks between sit() and stand_up()."""

    __slots__ = ('_seats', '_called', 'blocked')

    def __init__(self):
        self._seats = {}
        self._called = set()
        self.blocked = 0

    def _sweep(self):
        dropped = [fut for fut in self._seats if fut.cancelled()]
        for fut in dropped:
            del self._seats[fut]

    def __len__(self):
        """Seated tasks not called yet."""
        self._sweep()
        return len(self._seats)

    def sit(self, loop):
        fut = loop.create_future()
        self._seats[fut] = None
        self.blocked += 1
        return fut

    def stand_up(self, fut):
        """Take fut's task off the roster; True if it had been called."""
        self.blocked -= 1
        self._seats.pop(fut, None)
        if fut in self._called:
            self._called.remove(fut)
            return True
        return False

    def call(self, value=None, most=1):
        """Call up to `most` seats, oldest first; return how many were
        called.  Every primitive here wakes its tasks with None: a wake-up
        only says "look again", and what it means is read from the
        primitive's own state."""
        self._sweep()
        chosen = []
        for fut in self._seats:
            if len(chosen) >= most:
                break
            chosen.append(fut)
        for fut in chosen:
            del self._seats[fut]
            self._called.add(fut)
            fut.set_result(value)
        return len(chosen)

    def call_everyone(self, value=None):
        return self.call(value, len(self._seats))

    async def sleep(self, loop):
        """Sit until called."""
        fut = self.sit(loop)
        try:
            await fut
        finally:
            self.stand_up(fut)


class _Slots:
    """A count of slots with a roster of tasks waiting for one.

    `free` counts the slots no running task holds, promised ones
    included; `promised` counts the slots booked for called tasks that
    have not run yet."""

    __slots__ = ('free', 'promised', 'line')

    def __init__(self, free):
        self.free = free
        self.promised = 0
        self.line = _Roster()

    def spare(self):
        """Free slots nobody has been promised."""
        return self.free - self.promised

    def open(self):
        """True if a newcomer may take a slot without queueing."""
        return self.free > 0 and not self.promised and not len(self.line)

    def give(self):
        self.free += 1
        self._keep_promises()

    def _keep_promises(self):
        if self.spare() > 0:
            self.promised += self.line.call(most=self.spare())

    async def take(self, loop, steadfast=False):
        """Take a slot, queueing for it if needed.  A steadfast taker that
        is cancelled keeps queueing (at the back, if it had not been called
        yet) and raises the first CancelledError once the slot is its own."""
        put_off = None
        while not self.open():
            fut = self.line.sit(loop)
            try:
                await fut
            except exceptions.CancelledError as exc:
                if not steadfast:
                    self._forfeit(fut)
                    raise
                put_off = put_off or exc
                if not self.line.stand_up(fut):
                    continue
            except BaseException:
                self._forfeit(fut)
                raise
            else:
                self.line.stand_up(fut)
            # Called: the slot was promised to this task.
            self.promised -= 1
            break
        self.free -= 1
        # Newcomers queue while any promise is out, even behind a spare
        # slot; with this one kept, the spare slots go to them.
        self._keep_promises()
        if put_off is not None:
            raise put_off

    def _forfeit(self, fut):
        # Leaving the line for good: a promise made to us goes to the next.
        if self.line.stand_up(fut):
            self.promised -= 1
        self._keep_promises()


def _state_repr(obj, state, blocked=0):
    if blocked:
        state = f'{state}, waiters:{blocked}'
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
        self._slots = _Slots(1)

    def __repr__(self):
        return _state_repr(self, 'locked' if self.locked() else 'unlocked',
                           self._slots.line.blocked)

    def locked(self):
        """True if a task holds the lock."""
        return self._slots.free == 0

    async def acquire(self):
        """Wait until the lock is free, take it, and return True."""
        await self._slots.take(self._loop_in_use())
        return True

    def release(self):
        """Free the lock; the longest-waiting task gets it next."""
        if not self.locked():
            raise RuntimeError('Lock is not acquired.')
        self._slots.give()


class Event(_BindsToLoop):
    """A flag that tasks can wait to see set."""

    def __init__(self):
        self._flag = False
        self._line = _Roster()

    def __repr__(self):
        return _state_repr(self, 'set' if self._flag else 'unset', self._line.blocked)

    def is_set(self):
        return self._flag

    def set(self):
        """Set the flag and wake every waiting task."""
        if not self._flag:
            self._flag = True
            self._line.call_everyone()

    def clear(self):
        """Reset the flag."""
        self._flag = False

    async def wait(self):
        """Return True once the flag is set (at once if it is)."""
        if not self._flag:
            await self._line.sleep(self._loop_in_use())
        return True


class Condition(_BindsToLoop):
    """A condition variable for tasks, over lock (a new Lock by default)."""

    __aenter__ = _acquire_on_entry
    __aexit__ = _release_on_exit

    def __init__(self, lock=None):
        self._lock = Lock() if lock is None else lock
        self._line = _Roster()

    def __repr__(self):
        return _state_repr(self, 'locked' if self.locked() else 'unlocked',
                           self._line.blocked)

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
        fut = self._line.sit(loop)
        notified = False
        try:
            try:
                await fut
            finally:
                notified = self._line.stand_up(fut)
                # Never leave without the lock; a cancel that comes while
                # it is being taken back is raised once it is held.
                await self._lock._slots.take(loop, steadfast=True)
        except BaseException:
            if notified:
                # Leaving without acting on the notice: pass it on.
                self._line.call()
            raise
        return True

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
        self._line.call(most=most)

    def notify(self, n=1):
        """Wake up to n waiting tasks (the lock must be held)."""
        self._notice(n)

    def notify_all(self):
        """Wake every waiting task (the lock must be held)."""
        self._notice(self._line.blocked)


class Semaphore(_BindsToLoop):
    """A counter of free slots: acquire() takes one, waiting while none is
    free; release() gives one back."""

    __aenter__ = _acquire_on_entry
    __aexit__ = _release_on_exit

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('Semaphore initial value must be >= 0')
        self._slots = _Slots(value)

    def __repr__(self):
        state = 'locked' if self.locked() else f'unlocked, value:{self._slots.free}'
        return _state_repr(self, state, self._slots.line.blocked)

    def locked(self):
        """True if acquire() would have to wait."""
        return not self._slots.open()

    async def acquire(self):
        """Take a slot, waiting for one if needed; return True."""
        await self._slots.take(self._loop_in_use())
        return True

    def release(self):
        """Give a slot back; the longest-waiting task gets it next."""
        self._slots.give()


class BoundedSemaphore(Semaphore):
    """A Semaphore that refuses to be released above its initial value."""

    def __init__(self, value=1):
        super().__init__(value)
        self._ceiling = value

    def release(self):
        if self._slots.spare() >= self._ceiling:
            raise ValueError('BoundedSemaphore released too many times')
        super().release()


class _Round:
    """One use of a Barrier: the tasks gathered for it wait in `line`.
    `end` is None while it takes arrivals, then how it ended: _PASSED when
    full, _RESET or _ABORTED.  A reset or abort that comes while the tasks
    of a full round are still leaving overrides _PASSED for those not out
    yet.  The barrier moves to a new round once the last one is out, except
    after an abort, which stays until reset()."""

    __slots__ = ('line', 'end')

    def __init__(self):
        self.line = _Roster()
        self.end = None


_PASSED, _RESET, _ABORTED = 'passed', 'reset', 'aborted'

# The state a Barrier's repr shows, by how its current round ended.
_BARRIER_STATE = {None: 'filling', _PASSED: 'draining',
                  _RESET: 'resetting', _ABORTED: 'broken'}


class Barrier(_BindsToLoop):
    """Holds tasks in wait() until `parties` of them wait, then lets them
    all go, and fills again.

    Tasks arriving while an ended round is still letting its tasks out
    wait in _lobby until a new round starts (or the barrier breaks)."""

    def __init__(self, parties):
        if parties < 1:
            raise ValueError('parties must be >= 1')
        self._parties = parties
        self._round = _Round()
        self._lobby = _Roster()

    def __repr__(self):
        state = _BARRIER_STATE[self._round.end]
        if not self.broken:
            state += f', waiters:{self.n_waiting}/{self.parties}'
        return _state_repr(self, state)

    async def __aenter__(self):
        return await self.wait()

    async def __aexit__(self, *exc_info):
        pass

    def _new_round(self):
        self._round = _Round()
        self._lobby.call_everyone()

    def _end_round(self, end):
        rnd = self._round
        rnd.end = end
        rnd.line.call_everyone()
        if not rnd.line.blocked and end is not _ABORTED:
            self._new_round()

    def _left(self, rnd):
        # A task of rnd is out of its line (let go, or cancelled).
        if rnd is self._round and not rnd.line.blocked and rnd.end in (_PASSED, _RESET):
            self._new_round()

    async def wait(self):
        """Wait for the other parties; return this task's arrival index,
        0 to parties-1.  Raises BrokenBarrierError if the barrier breaks."""
        loop = self._loop_in_use()
        while self._round.end in (_PASSED, _RESET):
            await self._lobby.sleep(loop)
        rnd = self._round
        if rnd.end is _ABORTED:
            raise exceptions.BrokenBarrierError('Barrier aborted')
        # The tasks in line so far arrived first; whoever completes the
        # round lets it go and never queues.
        index = rnd.line.blocked
        if index + 1 == self._parties:
            self._end_round(_PASSED)
            return index
        try:
            await rnd.line.sleep(loop)
        finally:
            self._left(rnd)
        if rnd.end is not _PASSED:
            raise exceptions.BrokenBarrierError('Barrier aborted')
        return index

    async def reset(self):
        """Return to the empty state; tasks waiting now get BrokenBarrierError."""
        if self._round.line.blocked:
            self._end_round(_RESET)
        else:
            self._new_round()

    async def abort(self):
        """Break the barrier: current and later waiters get BrokenBarrierError."""
        self._end_round(_ABORTED)
        self._lobby.call_everyone()

    @property
    def parties(self):
        return self._parties

    @property
    def n_waiting(self):
        """Tasks waiting to be let go now."""
        return self._round.line.blocked if self._round.end is None else 0

    @property
    def broken(self):
        return self._round.end is _ABORTED
