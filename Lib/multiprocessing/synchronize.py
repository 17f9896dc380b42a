"""Locks, semaphores, conditions and events shared by forked processes.

Every primitive stands on a `_multiprocessing.SemLock`, a POSIX named
semaphore.  The name is removed from the system as soon as the semaphore
exists: processes share one by inheriting it through fork(), and nothing is
left behind in /dev/shm however the program ends.
"""

import itertools
import os
import threading
import weakref

import _multiprocessing
from _multiprocessing import SemLock as _NativeSemLock

__all__ = ['Lock', 'RLock', 'Semaphore', 'BoundedSemaphore', 'Condition', 'Event']

RECURSIVE_MUTEX = _NativeSemLock.RECURSIVE_MUTEX
SEMAPHORE = _NativeSemLock.SEMAPHORE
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
        super().__init__(SEMAPHORE, value, SEM_VALUE_MAX)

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
        SemLock.__init__(self, SEMAPHORE, value, value)

    def __repr__(self):
        try:
            value = self._native._get_value()
        except Exception:
            value = 'unknown'
        return '<%s(value=%s, maxvalue=%s)>' % (type(self).__name__, value,
                                               self._native.maxvalue)


def _holder_text(native):
    if native._is_mine():
        from multiprocessing.process import current_process
        name = current_process().name
        if threading.current_thread().name != 'MainThread':
            name += '|' + threading.current_thread().name
        return name
    if native._get_value() == 1:
        return 'None'
    return 'SomeOtherThread' if native._count() > 0 else 'SomeOtherProcess'


class Lock(SemLock):
    """A non-recursive lock: any thread or process may release it."""

    def __init__(self):
        super().__init__(SEMAPHORE, 1, 1)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
        except Exception:
            owner = 'unknown'
        return '<%s(owner=%s)>' % (type(self).__name__, owner)


class RLock(SemLock):
    """A recursive lock owned by the thread that acquired it."""

    def __init__(self):
        super().__init__(RECURSIVE_MUTEX, 1, 1)

    def __repr__(self):
        try:
            owner = _holder_text(self._native)
            depth = self._native._count()
        except Exception:
            owner, depth = 'unknown', 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, owner, depth)


class Condition:
    """A condition variable whose waiters may live in other processes.

    Three semaphores carry it: `_asleep` counts waiters not yet accounted
    for, `_wake` lets one sleeper through, and `_left` is posted by each
    waiter as it stops waiting, woken or timed out.  notify() first writes
    off the waiters that timed out since the last call, then wakes up to n
    sleepers and waits until each of them has left.
    """

    def __init__(self, lock=None):
        self._lock = RLock() if lock is None else lock
        self._asleep = Semaphore(0)
        self._wake = Semaphore(0)
        self._left = Semaphore(0)
        self.acquire = self._lock.acquire
        self.release = self._lock.release

    def __enter__(self):
        return self._lock.__enter__()

    def __exit__(self, *exc):
        return self._lock.__exit__(*exc)

    def __getstate__(self):
        raise RuntimeError('Condition objects reach other processes by fork() '
                           'only, not by pickling')

    def __repr__(self):
        try:
            sleepers = self._asleep._native._get_value() - self._left._native._get_value()
        except Exception:
            sleepers = 'unknown'
        return '<%s(%s, %s)>' % (type(self).__name__, self._lock, sleepers)

    def wait(self, timeout=None):
        native = self._lock._native
        if native.kind == RECURSIVE_MUTEX:
            if not native._is_mine():
                raise RuntimeError("wait() needs the condition's lock held")
            depth = native._count()
        else:
            if not native._is_zero():
                raise RuntimeError("wait() needs the condition's lock held")
            depth = 1
        self._asleep.release()
        for _ in range(depth):
            native.release()
        try:
            return self._wake.acquire(True, timeout)
        finally:
            self._left.release()
            for _ in range(depth):
                native.acquire()

    def wait_for(self, predicate, timeout=None):
        result = predicate()
        if result:
            return result
        if timeout is not None:
            import time
            end = time.monotonic() + timeout
        while not result:
            if timeout is None:
                self.wait()
            else:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.wait(left)
            result = predicate()
        return result

    def notify(self, n=1):
        native = self._lock._native
        if native.kind == RECURSIVE_MUTEX:
            owned = native._is_mine()
        else:
            owned = native._is_zero()
        if not owned:
            raise RuntimeError("notify() needs the condition's lock held")
        # Waiters that timed out have left without being woken.
        while self._left.acquire(False):
            self._asleep.acquire(False)
        woken = 0
        while woken < n and self._asleep.acquire(False):
            self._wake.release()
            woken += 1
        for _ in range(woken):
            self._left.acquire()

    def notify_all(self):
        self.notify(SEM_VALUE_MAX)


class Event:
    """A flag that processes set, clear and wait for."""

    def __init__(self):
        self._cond = Condition(Lock())
        self._flag = Semaphore(0)

    def __getstate__(self):
        raise RuntimeError('Event objects reach other processes by fork() '
                           'only, not by pickling')

    def is_set(self):
        with self._cond:
            return not self._flag._native._is_zero()

    def set(self):
        with self._cond:
            self._flag.acquire(False)
            self._flag.release()
            self._cond.notify_all()

    def clear(self):
        with self._cond:
            self._flag.acquire(False)

    def wait(self, timeout=None):
        with self._cond:
            if not self._flag._native._is_zero():
                return True
            self._cond.wait(timeout)
            return not self._flag._native._is_zero()

    def __repr__(self):
        state = 'set' if self.is_set() else 'unset'
        return '<%s at %#x %s>' % (type(self).__name__, id(self), state)
