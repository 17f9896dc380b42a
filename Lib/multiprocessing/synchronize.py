"""Locks, semaphores, conditions and events shared by forked processes.

Every primitive stands on a `_multiprocessing.SemLock`, a POSIX named
semaphore.  The name is removed from the system as soon as the semaphore
exists: processes share one by inheriting it through fork(), and nothing is
left behind in /dev/shm however the program ends.
"""

# How the pieces fit.
#
# Every primitive wraps one native semaphore (SemLock below).  Lock, RLock,
# Semaphore and BoundedSemaphore are thin wrappers.  Condition and Event are
# built here from those wrappers plus anonymous shared memory, so that a
# forked child works on the same state as its parent:
#
# * Condition keeps three counting semaphores beside the user's lock:
#   `_sleepers` counts waiters that nobody has woken yet, `_wakeups` carries
#   one token per waiter being woken, and `_receipts` lets the notifier see
#   that each token was taken.  A waiter whose timeout runs out takes its own
#   count back from `_sleepers`; when that count has already been claimed by
#   a notifier, a token is on its way and the waiter takes it instead.  The
#   notifier keeps the user's lock until every token it handed out is
#   taken, so a waiter arriving later can never take a wakeup that was meant
#   for an earlier one.
# * Event is a flag byte in a shared page, guarded by a Condition: set()
#   raises the flag and wakes everyone, wait() sleeps until the flag is up.

import itertools
import mmap
import os
import threading
import time
import weakref

import _multiprocessing
from _multiprocessing import SemLock as _NativeSemLock

__all__ = ['Lock', 'RLock', 'Semaphore', 'BoundedSemaphore', 'Condition', 'Event']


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
    """Common base: wraps one native semaphore and forwards to it."""

    def __init__(self, kind, value, maxvalue):
        while True:
            try:
                native = _NativeSemLock(kind, value, maxvalue, _fresh_name(), 1)
            except FileExistsError:
                continue
            break
        self._native = native
        with _alive_guard:
            _alive.add(self)
        self.acquire = native.acquire
        self.release = native.release

    def __enter__(self):
        return self._native.__enter__()

    def __exit__(self, *exc):
        return self._native.__exit__(*exc)

    def __getstate__(self):
        raise RuntimeError('%s objects reach other processes by fork() only, '
                           'not by pickling' % type(self).__name__)


class Semaphore(SemLock):
    """A counter that acquire() lowers and release() raises."""

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('a semaphore cannot start below zero')
        super().__init__(_COUNTING, value, SEM_VALUE_MAX)

    def get_value(self):
        return self._native._get_value()

    def __repr__(self):
        try:
            value = self._native._get_value()
        except Exception:
            value = 'unknown'
        return '<%s(value=%s)>' % (type(self).__name__, value)


class BoundedSemaphore(Semaphore):
    """A semaphore whose value may never rise above its start value."""

    def __init__(self, value=1):
        if value < 0:
            raise ValueError('a semaphore cannot start below zero')
        SemLock.__init__(self, _COUNTING, value, value)

    def __repr__(self):
        try:
            value = self._native._get_value()
        except Exception:
            value = 'unknown'
        return '<%s(value=%s, maxvalue=%s)>' % (type(self).__name__, value,
                                               self._native.maxvalue)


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

    def __init__(self):
        super().__init__(_COUNTING, 1, 1)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
        except Exception:
            owner = 'unknown'
        return '<%s(owner=%s)>' % (type(self).__name__, owner)


class RLock(SemLock):
    """A recursive lock owned by the thread that acquired it."""

    def __init__(self):
        super().__init__(_RECURSIVE, 1, 1)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
            depth = self._native._count()
        except Exception:
            owner, depth = 'unknown', 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, owner, depth)




class Condition:
    """A condition variable over a Lock or RLock (a new RLock by default)."""

    def __init__(self, lock=None):
        self._lock = RLock() if lock is None else lock
        self._sleepers = Semaphore(0)
        self._wakeups = Semaphore(0)
        self._receipts = Semaphore(0)

    def __getstate__(self):
        raise RuntimeError('Condition objects reach other processes by fork() '
                           'only, not by pickling')

    def __repr__(self):
        try:
            asleep = self._sleepers.get_value()
        except Exception:
            asleep = 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, self._lock, asleep)

    def acquire(self, block=True, timeout=None):
        return self._lock.acquire(block, timeout)

    def release(self):
        return self._lock.release()

    def __enter__(self):
        return self._lock.__enter__()

    def __exit__(self, *exc):
        return self._lock.__exit__(*exc)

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
        self._sleepers.release()
        for _ in range(depth):
            self._lock.release()
        try:
            if timeout is None:
                woken = self._wakeups.acquire()
            else:
                woken = self._wakeups.acquire(True, max(timeout, 0))
            if not woken and not self._sleepers.acquire(False):
                # A notifier claimed this waiter's count just as the time ran
                # out: its token is already released or about to be.
                woken = self._wakeups.acquire()
            if woken:
                self._receipts.release()
            return woken
        finally:
            for _ in range(depth):
                self._lock.acquire()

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
        claimed = 0
        while claimed < n and self._sleepers.acquire(False):
            claimed += 1
        for _ in range(claimed):
            self._wakeups.release()
        # Holding the lock until each token is taken keeps a later waiter
        # from taking one of them.
        for _ in range(claimed):
            self._receipts.acquire()

    def notify_all(self):
        """Wake every thread or process now waiting."""
        self.notify(SEM_VALUE_MAX)


class Event:
    """A flag that set() raises, clear() lowers and wait() waits for."""

    def __init__(self):
        self._flag = mmap.mmap(-1, 1)
        self._cond = Condition(Lock())

    def __getstate__(self):
        raise RuntimeError('Event objects reach other processes by fork() '
                           'only, not by pickling')

    def __repr__(self):
        state = 'set' if self.is_set() else 'unset'
        return '<%s at %#x %s>' % (type(self).__name__, id(self), state)

    def is_set(self):
        return self._flag[0] == 1

    def set(self):
        with self._cond:
            self._flag[0] = 1
            self._cond.notify_all()

    def clear(self):
        with self._cond:
            self._flag[0] = 0

    def wait(self, timeout=None):
        """Wait until the flag is up or timeout seconds pass; return whether
        it is up."""
        with self._cond:
            return bool(self._cond.wait_for(self.is_set, timeout))
