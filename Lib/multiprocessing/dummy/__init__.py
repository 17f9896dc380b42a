"""The multiprocessing API over threads of this process.

Process is a thread, the queues are queue.Queue, the locks are threading's,
Pool is multiprocessing.pool.ThreadPool, and nothing needs pickling.
"""

# "The current process" is the calling thread: active_children() lists the
# still-running Processes that the calling thread started.  A Process keeps
# the outcome of its run(): exitcode is 0 after a normal return, 1 after an
# exception (as for a real child), None before the thread has ended.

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


# --- shared state: ordinary objects, since threads share memory -----------

dict = dict
list = list
JoinableQueue = Queue


class Value:
    """A typed value like multiprocessing.Value's (nothing to share here:
    `value` is a plain attribute)."""

    def __init__(self, typecode, value, lock=True):
        self._code = typecode
        self.value = value

    def __repr__(self):
        return '<%s(%r, %r)>' % (type(self).__name__, self._code, self.value)


def Array(typecode, sequence, lock=True):
    return array.array(typecode, sequence)


def Manager():
    """This module: its factories already make objects all threads share."""
    return sys.modules[__name__]


def shutdown():
    pass


# --- processes are threads -------------------------------------------------

_running = weakref.WeakSet()       # started DummyProcess threads


class DummyProcess(threading.Thread):
    """A thread with the extra parts of the Process interface."""

    _outcome = None
    _launcher = None

    def start(self):
        self._launcher = threading.current_thread()
        super().start()
        _running.add(self)

    def run(self):
        self._outcome = 1
        super().run()
        self._outcome = 0

    @property
    def exitcode(self):
        """None until the thread has ended; then 0, or 1 if run() raised."""
        if self._launcher is None or self.is_alive():
            return None
        return self._outcome


Process = DummyProcess
current_process = threading.current_thread


def active_children():
    """The running Processes that the calling thread started."""
    me = threading.current_thread()
    return [t for t in list(_running) if t._launcher is me and t.is_alive()]


def Pool(processes=None, initializer=None, initargs=()):
    from multiprocessing.pool import ThreadPool
    return ThreadPool(processes, initializer, initargs)


def freeze_support():
    pass
