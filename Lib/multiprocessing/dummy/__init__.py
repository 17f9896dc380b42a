"""The multiprocessing API over threads of this process.

Process is a thread, the queues are queue.Queue, the locks are threading's,
Pool is multiprocessing.pool.ThreadPool, and nothing needs pickling.
"""

import array
import queue
import sys
import threading
import weakref

from threading import (Lock, RLock, Semaphore, BoundedSemaphore, Condition,
                       Event, Barrier)
from queue import Queue

from multiprocessing.dummy.connection import Pipe
from multiprocessing.managers import Namespace

__all__ = [
    'Process', 'current_process', 'active_children', 'freeze_support',
    'Lock', 'RLock', 'Semaphore', 'BoundedSemaphore', 'Condition',
    'Event', 'Barrier', 'Queue', 'Manager', 'Pipe', 'Pool', 'JoinableQueue',
]

JoinableQueue = Queue

# Threads started with Process.start(), by the thread that started them.
_started_by = weakref.WeakKeyDictionary()


class DummyProcess(threading.Thread):
    """A thread with the extra parts of the Process interface."""

    def __init__(self, group=None, target=None, name=None, args=(), kwargs=None):
        super().__init__(group, target, name, args, kwargs or {})
        self._starter = threading.current_thread()

    def start(self):
        if self._starter is not threading.current_thread():
            raise RuntimeError('only the thread that made a Process can start it')
        super().start()
        _started_by.setdefault(self._starter, weakref.WeakSet()).add(self)

    @property
    def exitcode(self):
        """0 once the thread has ended, else None."""
        if self.ident is not None and not self.is_alive():
            return 0
        return None


Process = DummyProcess
current_process = threading.current_thread


def active_children():
    """The threads the calling thread started that are still running."""
    mine = _started_by.get(threading.current_thread(), ())
    return [t for t in list(mine) if t.is_alive()]


def freeze_support():
    pass


class Value:
    """A value with a typecode, as multiprocessing.Value has (no sharing is
    needed between threads)."""

    def __init__(self, typecode, value, lock=True):
        self._typecode = typecode
        self._value = value

    @property
    def value(self):
        return self._value

    @value.setter
    def value(self, new):
        self._value = new

    def __repr__(self):
        return '<%s(%r, %r)>' % (type(self).__name__, self._typecode, self._value)


def Array(typecode, sequence, lock=True):
    return array.array(typecode, sequence)


def Manager():
    """This module: its factories already make objects all threads share."""
    return sys.modules[__name__]


def shutdown():
    pass


def Pool(processes=None, initializer=None, initargs=()):
    from multiprocessing.pool import ThreadPool
    return ThreadPool(processes, initializer, initargs)


dict = dict
list = list
