"""Locks, semaphores, conditions, events and barriers shared by processes.

Every primitive stands on a `_multiprocessing.SemLock`, a POSIX named
semaphore.  Made for the fork start method, its name is removed from the
system as soon as it exists: processes share it by inheriting it through
fork(), and nothing is left behind in /dev/shm however the program ends.
Made for spawn or forkserver, it keeps its name until the process that made
it exits, so that a child can reopen it when it unpickles its Process.
"""

# How the pieces fit.
#
# Every primitive but Event, Condition and Barrier is a thin wrapper
# (SemLock below) around one native semaphore.  The file groups them by use:
# first the locks, Lock and RLock, with the owner text their reprs share;
# then the counters, Semaphore and BoundedSemaphore; last the three built
# from those wrappers plus a shared page (`_handoff.Page`: anonymous memory
# for fork, a named shared-memory object for spawn and forkserver), so that
# a child works on the same state as its parent:
#
# * Event is a flag byte in a shared page and a gate: a counting semaphore
#   that holds one token exactly while the flag is up.  A waiter takes the
#   token and hands it straight back, so every waiter gets through while
#   the flag stays up; set() and clear() change the byte and the token
#   together under a lock of their own.
# * Condition keeps a few counters in a shared page, changed only under the
#   user's lock, and rings one counting semaphore to wake its waiters; a
#   waiter numbered after the latest notify hands back a token it caught
#   (the class docstring has the details).
# * Barrier numbers its rounds in a shared page and waits on a Condition.
#
# Pickling any of them is refused except while a Process object is pickled
# for a spawn or forkserver child (`_handoff.packing()`); semaphores and
# pages then travel by their system names.

import itertools
import os
import threading
import time
import weakref

import _multiprocessing
from _multiprocessing import SemLock as _NativeSemLock

from multiprocessing import _handoff
from multiprocessing.context import method_of

__all__ = ['Lock', 'RLock', 'Semaphore', 'BoundedSemaphore', 'Condition', 'Event',
           'Barrier']


# The two kinds of native semaphore, and the largest value one can hold.
_RECURSIVE = _NativeSemLock.RECURSIVE_MUTEX
_COUNTING = _NativeSemLock.SEMAPHORE
SEM_VALUE_MAX = _NativeSemLock.SEM_VALUE_MAX

_serial = itertools.count()
# Every wrapper made here: a forked child forgets the acquisitions
# its parent's threads had made.
_alive = weakref.WeakSet()
_alive_guard = threading.Lock()


def _forget_parent_holdings():
    for wrapper in list(_alive):
        wrapper._native._after_fork()


os.register_at_fork(after_in_child=_forget_parent_holdings)


def _fresh_name():
    return 'dz-mp-%d-%d-%s' % (os.getpid(), next(_serial), os.urandom(4).hex())


class SemLock:
    """Common base: owns one native semaphore and forwards to it."""

    def __init__(self, kind, value, maxvalue, ctx=None):
        named = _handoff.shared_by_name(method_of(ctx))
        while True:
            name = _fresh_name()
            try:
                native = _NativeSemLock(kind, value, maxvalue, name, 0 if named else 1)
            except FileExistsError:
                continue
            break
        if named:
            _handoff.own_name(name, _multiprocessing.sem_unlink)
        self._adopt(native)

    def _adopt(self, native):
        self._native = native
        with _alive_guard:
            _alive.add(self)

    def acquire(self, block=True, timeout=None):
        return self._native.acquire(block, timeout)

    def release(self):
        self._native.release()

    def __enter__(self):
        return self._native.acquire()

    def __exit__(self, exc_type, exc_value, tb):
        self._native.release()

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse(type(self).__name__)
        native = self._native
        if native.name is None:
            raise RuntimeError('%s was made for the fork start method; make it '
                               'through a spawn or forkserver context to hand it '
                               'to such a child' % type(self).__name__)
        return native.kind, native.maxvalue, native.name

    def __setstate__(self, state):
        kind, maxvalue, name = state
        self._adopt(_NativeSemLock._rebuild(0, kind, maxvalue, name))


# --- Locks -------------------------------------------------------------


def _holder_text(native):
    """Who holds a lock, as the Lock and RLock reprs show it."""
    if not native._is_mine():
        if native._get_value() == 1:
            return 'None'
        # The native count is per process: a positive one while we do not
        # hold the lock means another thread of this process does.
        return 'SomeOtherThread' if native._count() > 0 else 'SomeOtherProcess'
    from multiprocessing.process import current_process
    here = threading.current_thread().name
    parts = [current_process().name]
    if here != 'MainThread':
        parts.append(here)
    return '|'.join(parts)


class Lock(SemLock):
    """A non-recursive lock: any thread or process may release it."""

    def __init__(self, *, ctx=None):
        super().__init__(_COUNTING, 1, 1, ctx)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
        except Exception:
            owner = 'unknown'
        return '<%s(owner=%s)>' % (type(self).__name__, owner)


class RLock(SemLock):
    """A recursive lock owned by the thread that acquired it."""

    def __init__(self, *, ctx=None):
        super().__init__(_RECURSIVE, 1, 1, ctx)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
            depth = self._native._count()
        except Exception:
            owner, depth = 'unknown', 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, owner, depth)


# --- Counters ----------------------------------------------------------


class Semaphore(SemLock):
    """A counter that acquire() lowers and release() raises."""

    # A bounded semaphore caps its value at the one it starts with.
    _capped = False

    def __init__(self, value=1, *, ctx=None):
        if value < 0:
            raise ValueError('a semaphore cannot start below zero')
        ceiling = value if self._capped else SEM_VALUE_MAX
        super().__init__(_COUNTING, value, ceiling, ctx)

    def get_value(self):
        return self._native._get_value()

    def __repr__(self):
        try:
            shown = 'value=%s' % self.get_value()
        except Exception:
            shown = 'value=unknown'
        if self._capped:
            shown += ', maxvalue=%s' % self._native.maxvalue
        return '<%s(%s)>' % (type(self).__name__, shown)


class BoundedSemaphore(Semaphore):
    """A semaphore whose value may never rise above its start value."""

    _capped = True


# --- Built from several pieces -----------------------------------------


class Event:
    """A flag that set() raises, clear() lowers and wait() waits for.

    The flag is a byte in a shared page; the gate is a semaphore holding
    one token while the flag is up (see the comment at the top)."""

    def __init__(self, *, ctx=None):
        self._page = _handoff.Page(1, _handoff.shared_by_name(method_of(ctx)))
        self._raised = self._page.mem
        self._gate = Semaphore(0, ctx=ctx)
        self._switch = Lock(ctx=ctx)

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse('Event')
        return self._page, self._gate, self._switch

    def __setstate__(self, state):
        self._page, self._gate, self._switch = state
        self._raised = self._page.mem

    def __repr__(self):
        state = 'set' if self.is_set() else 'unset'
        return '<%s at %#x %s>' % (type(self).__name__, id(self), state)

    def is_set(self):
        return self._raised[0] == 1

    def set(self):
        with self._switch:
            if self._raised[0] == 0:
                self._raised[0] = 1
                self._gate.release()

    def clear(self):
        with self._switch:
            if self._raised[0] == 1:
                self._raised[0] = 0
                # A waiter may be passing through with the token; this
                # waits the moment until it hands the token back.
                self._gate.acquire()

    def wait(self, timeout=None):
        """Wait until the flag is up or timeout seconds pass; return whether
        it is up."""
        if self._raised[0] == 1:
            return True
        if timeout is None:
            through = self._gate.acquire()
        else:
            through = self._gate.acquire(True, max(timeout, 0))
        if not through:
            return self.is_set()
        self._gate.release()
        return True


# The words of a Condition's shared page (see Condition).
_NEXT_TICKET, _CUTOFF, _UNCALLED, _OWED, _SPARE = range(5)


class Condition:
    """A condition variable over a Lock or RLock (a new RLock by default).

    State lives in a shared page that every process forked off sees, and
    only changes while the condition's lock is held:

    * each wait() draws a ticket; notify() records the next ticket not yet
      drawn as the cutoff, so the waiters it may wake are those whose
      ticket lies below it;
    * `_UNCALLED` counts waiters nobody has called yet, `_OWED` the calls
      made but not yet answered, and `_SPARE` tokens on the bell that
      nobody is owed any more (a waiter whose time ran out as it was
      called answers without its token);
    * the bell is one counting semaphore holding a token per call (plus
      the spare ones).  Whoever takes a token settles it under the lock:
      a spare one is dropped, a waiter below the cutoff answers a call,
      and a waiter that came after the cutoff puts the token back, lets
      the others have a moment, and goes on waiting.
    """

    def __init__(self, lock=None, *, ctx=None):
        self._lock = RLock(ctx=ctx) if lock is None else lock
        self._page = _handoff.Page(8 * 5, _handoff.shared_by_name(method_of(ctx)))
        self._words = memoryview(self._page.mem).cast('q')
        self._bell = Semaphore(0, ctx=ctx)

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse('Condition')
        return self._lock, self._page, self._bell

    def __setstate__(self, state):
        self._lock, self._page, self._bell = state
        self._words = memoryview(self._page.mem).cast('q')

    def __repr__(self):
        try:
            waiting = self._words[_UNCALLED]
        except Exception:
            waiting = 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, self._lock, waiting)

    def acquire(self, block=True, timeout=None):
        return self._lock.acquire(block, timeout)

    def release(self):
        return self._lock.release()

    def __enter__(self):
        return self._lock.__enter__()

    def __exit__(self, exc_type, exc_value, tb):
        return self._lock.__exit__(exc_type, exc_value, tb)

    def _depth_held(self, operation):
        # How many times the calling thread holds the lock; an error when it
        # does not hold it at all.
        native = getattr(self._lock, '_native', None)
        if native is None:
            return 1
        if not native._is_mine():
            raise RuntimeError("%s() needs the condition's lock held" % operation)
        return native._count() if native.kind == _RECURSIVE else 1

    def wait(self, timeout=None):
        """Release the lock, sleep until notified or until timeout seconds
        pass, take the lock back; False means the time ran out."""
        depth = self._depth_held('wait')
        words = self._words
        ticket = words[_NEXT_TICKET]
        words[_NEXT_TICKET] = ticket + 1
        words[_UNCALLED] += 1
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            for _ in range(depth):
                self._lock.release()
            try:
                if deadline is None:
                    rang = self._bell.acquire()
                else:
                    rang = self._bell.acquire(
                        True, max(deadline - time.monotonic(), 0))
            finally:
                for _ in range(depth):
                    self._lock.acquire()
            called = ticket < words[_CUTOFF] and words[_OWED] > 0
            if not rang:
                if called:
                    # Called just as the time ran out: answer the call and
                    # leave its token behind as a spare.
                    words[_OWED] -= 1
                    words[_SPARE] += 1
                    return True
                words[_UNCALLED] -= 1
                return False
            if words[_SPARE] > 0:
                words[_SPARE] -= 1
            elif called:
                words[_OWED] -= 1
                return True
            else:
                # The token answers a call made before this waiter came.
                self._bell.release()
                time.sleep(0.001)

    def wait_for(self, predicate, timeout=None):
        """Wait until predicate() is true or timeout seconds pass; return the
        predicate's last result."""
        result = predicate()
        if timeout is not None:
            deadline = time.monotonic() + timeout
        while not result:
            if timeout is None:
                self.wait()
            else:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.wait(left)
            result = predicate()
        return result

    def notify(self, n=1):
        """Wake at most n of the threads or processes now waiting."""
        self._depth_held('notify')
        words = self._words
        calls = min(n, words[_UNCALLED])
        words[_CUTOFF] = words[_NEXT_TICKET]
        if calls <= 0:
            return
        words[_UNCALLED] -= calls
        words[_OWED] += calls
        for _ in range(calls):
            self._bell.release()

    def notify_all(self):
        """Wake every thread or process now waiting."""
        self.notify(self._words[_UNCALLED])



# The words of a Barrier's shared page (see Barrier).
_ROUND, _ARRIVED, _BROKEN, _CANCELLED_ROUND = range(4)


class Barrier:
    """threading.Barrier for processes: `parties` callers of wait() meet.

    A shared page numbers the rounds and counts the callers that arrived in
    the current one; the last to arrive runs the action and starts the next
    round, which releases the others.  reset() also starts a new round but
    records it as cancelled, so the callers it releases raise
    BrokenBarrierError; abort() and a timed-out wait() mark the barrier
    broken until reset().
    """

    def __init__(self, parties, action=None, timeout=None, *, ctx=None):
        if parties < 1:
            raise ValueError('parties must be >= 1')
        self._parties = parties
        self._action = action
        self._timeout = timeout
        self._cond = Condition(Lock(ctx=ctx), ctx=ctx)
        self._page = _handoff.Page(8 * 4, _handoff.shared_by_name(method_of(ctx)))
        self._words = memoryview(self._page.mem).cast('q')
        self._words[_CANCELLED_ROUND] = -1

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse('Barrier')
        return self._parties, self._action, self._timeout, self._cond, self._page

    def __setstate__(self, state):
        self._parties, self._action, self._timeout, self._cond, self._page = state
        self._words = memoryview(self._page.mem).cast('q')

    def wait(self, timeout=None):
        """Wait for the other parties; returns this caller's arrival index
        (0 to parties - 1)."""
        if timeout is None:
            timeout = self._timeout
        words = self._words
        with self._cond:
            if words[_BROKEN]:
                raise threading.BrokenBarrierError
            this_round = words[_ROUND]
            index = words[_ARRIVED]
            words[_ARRIVED] = index + 1
            if index + 1 == self._parties:
                if self._action is not None:
                    try:
                        self._action()
                    except BaseException:
                        self._break()
                        raise
                words[_ARRIVED] = 0
                words[_ROUND] = this_round + 1
                self._cond.notify_all()
                return index
            released = self._cond.wait_for(
                lambda: words[_ROUND] != this_round or words[_BROKEN], timeout)
            if words[_ROUND] != this_round:
                if words[_CANCELLED_ROUND] == this_round:
                    raise threading.BrokenBarrierError
                return index
            if not released:
                self._break()
            raise threading.BrokenBarrierError

    def _break(self):
        self._words[_BROKEN] = 1
        self._cond.notify_all()

    def reset(self):
        """Return to the empty state; callers waiting now get
        BrokenBarrierError."""
        words = self._words
        with self._cond:
            if words[_ARRIVED] or words[_BROKEN]:
                words[_CANCELLED_ROUND] = words[_ROUND]
                words[_ROUND] += 1
                words[_ARRIVED] = 0
            words[_BROKEN] = 0
            self._cond.notify_all()

    def abort(self):
        """Break the barrier: waiting and future callers of wait() get
        BrokenBarrierError until reset()."""
        with self._cond:
            self._break()

    @property
    def parties(self):
        return self._parties

    @property
    def n_waiting(self):
        words = self._words
        return 0 if words[_BROKEN] else words[_ARRIVED]

    @property
    def broken(self):
        return bool(self._words[_BROKEN])

    def __repr__(self):
        if self.broken:
            return '<%s.%s at %#x: broken>' % (type(self).__module__, type(self).__qualname__, id(self))
        return '<%s.%s at %#x: waiters=%d/%d>' % (
            type(self).__module__, type(self).__qualname__, id(self), self.n_waiting, self._parties)
