"""Start-method contexts and the package's exceptions.

Three start methods exist: fork (the default here), spawn (a fresh
interpreter started from sys.executable) and forkserver (children forked
by a server process that was itself spawned).
"""

# Each method has one context object (a Flavour); it carries the factory
# functions of the package and a Process class tied to the method.  The
# module-level functions of the package go through `_default`, a Flavour
# that forwards to the chosen one; the choice is made by
# set_start_method() or, on first use, falls to fork.  Objects made through
# a context remember its method: spawn and forkserver need named kernel
# objects that a fresh interpreter can reopen.  A context class names its
# method in its class statement (`method=...`); `_served_by` keeps that.
# The factories come grouped as the package documents them: communication,
# synchronization, shared memory, then managers and pools.

import os
import sys

__all__ = ['ProcessError', 'BufferTooShort', 'AuthenticationError', 'TimeoutError',
           'get_context', 'get_start_method', 'set_start_method',
           'get_all_start_methods', 'BaseContext', 'ForkContext', 'SpawnContext',
           'ForkServerContext', 'DefaultContext']


class ProcessError(Exception):
    pass


class BufferTooShort(ProcessError):
    pass


class AuthenticationError(ProcessError):
    pass


class TimeoutError(ProcessError):
    pass


_ERRORS = (ProcessError, BufferTooShort, AuthenticationError, TimeoutError)


_METHODS = ('fork', 'spawn', 'forkserver')
_FALLBACK = 'fork'      # the method used when none was chosen
_served_by = {}        # context class -> the start method it stands for


class BaseContext:
    """The objects of the package, bound to one start method."""

    def __init_subclass__(cls, method=None, **kwargs):
        super().__init_subclass__(**kwargs)
        if method is not None:
            _served_by[cls] = method

    def _method(self):
        for cls in type(self).__mro__:
            if cls in _served_by:
                return _served_by[cls]
        return None

    @property
    def Process(self):
        from multiprocessing import process
        return process.class_for(self._method())

    def get_start_method(self, allow_none=False):
        return self._method()

    def get_context(self, method=None):
        if method is None:
            return self
        return _flavour(method)

    def set_start_method(self, method, force=False):
        raise ValueError('cannot set the start method of a fixed context')

    def get_all_start_methods(self):
        return list(_METHODS)

    def set_executable(self, executable):
        from multiprocessing import spawn
        spawn.set_executable(executable)

    def set_forkserver_preload(self, module_names):
        from multiprocessing import forkserver
        forkserver.set_forkserver_preload(module_names)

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

    def freeze_support(self):
        """Does nothing: there are no frozen executables to support."""

    def allow_connection_pickling(self):
        """Connections already pickle when handed to a child."""

    # -- communication between processes

    def Pipe(self, duplex=True):
        from multiprocessing.connection import Pipe
        return Pipe(duplex)

    def Queue(self, maxsize=0):
        from multiprocessing.queues import Queue
        return Queue(maxsize, ctx=self)

    def SimpleQueue(self):
        from multiprocessing.queues import SimpleQueue
        return SimpleQueue(ctx=self)

    def JoinableQueue(self, maxsize=0):
        from multiprocessing.queues import JoinableQueue
        return JoinableQueue(maxsize, ctx=self)

    # -- synchronization primitives

    def Barrier(self, parties, action=None, timeout=None):
        from multiprocessing.synchronize import Barrier
        return Barrier(parties, action, timeout, ctx=self)

    def BoundedSemaphore(self, value=1):
        from multiprocessing.synchronize import BoundedSemaphore
        return BoundedSemaphore(value, ctx=self)

    def Condition(self, lock=None):
        from multiprocessing.synchronize import Condition
        return Condition(lock, ctx=self)

    def Event(self):
        from multiprocessing.synchronize import Event
        return Event(ctx=self)

    def Lock(self):
        from multiprocessing.synchronize import Lock
        return Lock(ctx=self)

    def RLock(self):
        from multiprocessing.synchronize import RLock
        return RLock(ctx=self)

    def Semaphore(self, value=1):
        from multiprocessing.synchronize import Semaphore
        return Semaphore(value, ctx=self)

    # -- shared memory

    def RawArray(self, typecode_or_type, size_or_initializer):
        from multiprocessing.sharedctypes import RawArray
        return RawArray(typecode_or_type, size_or_initializer, ctx=self)

    def RawValue(self, typecode_or_type, *args):
        from multiprocessing.sharedctypes import RawValue
        return RawValue(typecode_or_type, *args, ctx=self)

    def Array(self, typecode_or_type, size_or_initializer, *, lock=True):
        from multiprocessing.sharedctypes import Array
        return Array(typecode_or_type, size_or_initializer, lock=lock, ctx=self)

    def Value(self, typecode_or_type, *args, lock=True):
        from multiprocessing.sharedctypes import Value
        return Value(typecode_or_type, *args, lock=lock, ctx=self)

    def Manager(self):
        from multiprocessing.managers import SyncManager
        m = SyncManager(ctx=self)
        m.start()
        return m

    def Pool(self, processes=None, initializer=None, initargs=(), maxtasksperchild=None):
        from multiprocessing.pool import Pool
        return Pool(processes, initializer, initargs, maxtasksperchild, context=self)

    def __repr__(self):
        return '<%s.%s object at %#x>' % (type(self).__module__, type(self).__name__, id(self))


# Every context (and the package itself, through `_default`) offers the
# exception classes as attributes.
for _error in _ERRORS:
    setattr(BaseContext, _error.__name__, _error)
del _error


class ForkContext(BaseContext, method='fork'):
    pass


class SpawnContext(BaseContext, method='spawn'):
    pass


class ForkServerContext(BaseContext, method='forkserver'):
    pass


_flavours = {'fork': ForkContext(), 'spawn': SpawnContext(),
             'forkserver': ForkServerContext()}


def _flavour(method):
    try:
        return _flavours[method]
    except (KeyError, TypeError):
        raise ValueError('cannot find context for %r' % (method,)) from None


class DefaultContext(BaseContext):
    """Forwards to the context chosen by set_start_method()."""

    def __init__(self):
        self._picked = ''          # a method name; '' while nothing is chosen

    def _settled(self):
        # The chosen method's name; the first use without a choice makes
        # the fallback the choice.
        if not self._picked:
            self._picked = _FALLBACK
        return self._picked

    def _method(self):
        return self._settled()

    def get_context(self, method=None):
        return _flavour(self._settled() if method is None else method)

    def get_start_method(self, allow_none=False):
        if allow_none and not self._picked:
            return None
        return self._settled()

    def set_start_method(self, method, force=False):
        if self._picked and not force:
            raise RuntimeError('context has already been set')
        if method is None:
            # Forced: back to "nothing chosen"; otherwise the default.
            self._picked = '' if force else _FALLBACK
        else:
            self._picked = _flavour(method)._method()

    def get_all_start_methods(self):
        return list(_METHODS)


_default = DefaultContext()


def get_context(method=None):
    return _default.get_context(method)


def get_start_method(allow_none=False):
    return _default.get_start_method(allow_none)


def set_start_method(method, force=False):
    _default.set_start_method(method, force)


def get_all_start_methods():
    return _default.get_all_start_methods()


def method_of(ctx):
    """The start method objects made with `ctx` (None: the default) serve."""
    if ctx is None:
        return _default.get_start_method()
    return ctx._method()


def adopt_start_method(method):
    """Makes `method` (a name or None) this process's choice of start method,
    as the parent's choice is in a child it spawned."""
    _default._picked = '' if method is None else _flavour(method)._method()
