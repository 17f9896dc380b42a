"""The start-method context and the package's exceptions.

Only the fork start method exists here: there is no command line from which
a fresh interpreter could be started for spawn or forkserver.
"""

import os

__all__ = ['ProcessError', 'BufferTooShort', 'TimeoutError', 'AuthenticationError',
           'get_context', 'get_start_method', 'set_start_method',
           'get_all_start_methods', 'ForkContext']


class ProcessError(Exception):
    pass


class BufferTooShort(ProcessError):
    pass


class TimeoutError(ProcessError):
    pass


class AuthenticationError(ProcessError):
    pass


_METHODS = ('fork',)


def _check_method(method):
    if method not in _METHODS:
        if method in ('spawn', 'forkserver'):
            raise ValueError('cannot use start method %r: only fork is available' % method)
        raise ValueError('unknown start method %r' % (method,))


class ForkContext:
    """The objects of the package, bound to the fork start method."""

    _name = 'fork'

    ProcessError = ProcessError
    BufferTooShort = BufferTooShort
    TimeoutError = TimeoutError
    AuthenticationError = AuthenticationError

    @property
    def Process(self):
        from multiprocessing.process import Process
        return Process

    def get_start_method(self, allow_none=False):
        return self._name

    def get_context(self, method=None):
        if method is not None:
            _check_method(method)
        return self

    def set_start_method(self, method, force=False):
        if method is not None:
            _check_method(method)

    def get_all_start_methods(self):
        return list(_METHODS)

    def cpu_count(self):
        n = os.cpu_count()
        if n is None:
            raise NotImplementedError('cannot determine number of cpus')
        return n

    def current_process(self):
        from multiprocessing.process import current_process
        return current_process()

    def parent_process(self):
        from multiprocessing.process import parent_process
        return parent_process()

    def active_children(self):
        from multiprocessing.process import active_children
        return active_children()

    def Lock(self):
        from multiprocessing.synchronize import Lock
        return Lock()

    def RLock(self):
        from multiprocessing.synchronize import RLock
        return RLock()

    def Condition(self, lock=None):
        from multiprocessing.synchronize import Condition
        return Condition(lock)

    def Semaphore(self, value=1):
        from multiprocessing.synchronize import Semaphore
        return Semaphore(value)

    def BoundedSemaphore(self, value=1):
        from multiprocessing.synchronize import BoundedSemaphore
        return BoundedSemaphore(value)

    def Event(self):
        from multiprocessing.synchronize import Event
        return Event()

    def Pipe(self, duplex=True):
        from multiprocessing.connection import Pipe
        return Pipe(duplex)

    def Queue(self, maxsize=0):
        from multiprocessing.queues import Queue
        return Queue(maxsize)

    def JoinableQueue(self, maxsize=0):
        from multiprocessing.queues import JoinableQueue
        return JoinableQueue(maxsize)

    def SimpleQueue(self):
        from multiprocessing.queues import SimpleQueue
        return SimpleQueue()

    def Pool(self, processes=None, initializer=None, initargs=(), maxtasksperchild=None):
        from multiprocessing.pool import Pool
        return Pool(processes, initializer, initargs, maxtasksperchild)


_default = ForkContext()


def get_context(method=None):
    return _default.get_context(method)


def get_start_method(allow_none=False):
    return _default.get_start_method(allow_none)


def set_start_method(method, force=False):
    _default.set_start_method(method, force)


def get_all_start_methods():
    return _default.get_all_start_methods()
