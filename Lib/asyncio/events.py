"""Event loop interface, callback handles and the per-thread current loop."""

__all__ = (
    '_AbstractEventLoopPolicy',
    'AbstractEventLoop', 'AbstractServer',
    'Handle', 'TimerHandle',
    '_get_event_loop_policy', 'get_event_loop_policy',
    '_set_event_loop_policy', 'set_event_loop_policy',
    'get_event_loop', 'set_event_loop', 'new_event_loop',
    '_set_running_loop', 'get_running_loop', '_get_running_loop',
)

import functools
import os
import reprlib
import threading
import warnings

from . import _ctxshim

_copy_context = _ctxshim.copy_context


def _describe_callable(fn):
    """Short text naming a callback, as shown in reprs and error reports."""
    if isinstance(fn, functools.partial):
        inner = _describe_callable(fn.func)
        return f'{inner}' if not (fn.args or fn.keywords) else \
            f'functools.partial({inner}, {_describe_args(fn.args, fn.keywords)})'
    name = getattr(fn, '__qualname__', None) or getattr(fn, '__name__', None)
    return name if name is not None else repr(fn)


def _describe_args(args, kwargs=None):
    parts = [reprlib.repr(a) for a in args]
    if kwargs:
        parts.extend(f'{k}={reprlib.repr(v)}' for k, v in kwargs.items())
    return ', '.join(parts)


def _describe_call(fn, args, kwargs=None):
    return f'{_describe_callable(fn)}({_describe_args(args, kwargs)})'


def _where_defined(fn):
    code = getattr(fn, '__code__', None)
    if code is None:
        return None
    return f'{code.co_filename}:{code.co_firstlineno}'


class Handle:
    """A callback registered with a loop; cancel() stops it from running."""

    __slots__ = ('_callback', '_args', '_cancelled', '_loop', '_source_traceback',
                 '_repr', '_context', '__weakref__')

    def __init__(self, callback, args, loop, context=None):
        if context is None:
            context = _copy_context()
        self._context = context
        self._loop = loop
        self._callback = callback
        self._args = args
        self._cancelled = False
        self._repr = None
        try:
            debug = loop._debug
        except AttributeError:
            debug = loop.get_debug()
        if debug:
            import traceback
            self._source_traceback = traceback.extract_stack()[:-2]
        else:
            self._source_traceback = None

    def _words(self):
        words = [type(self).__name__]
        if self._cancelled:
            words.append('cancelled')
        if self._callback is not None:
            words.append(_describe_call(self._callback, self._args))
        if self._source_traceback:
            frame = self._source_traceback[-1]
            words.append(f'created at {frame[0]}:{frame[1]}')
        return words

    def __repr__(self):
        if self._repr is not None:
            return self._repr
        return '<{}>'.format(' '.join(self._words()))

    def get_context(self):
        """Return the context the callback runs in."""
        return self._context

    def cancel(self):
        """Keep the callback from running; no effect once it has run."""
        if not self._cancelled:
            self._cancelled = True
            if self._loop.get_debug():
                self._repr = repr(self)
            self._callback = None
            self._args = None

    def cancelled(self):
        """Return True if the callback was cancelled."""
        return self._cancelled

    def _run(self):
        args = self._args
        try:
            # Fixed-arity calls for the common cases: cheaper than unpacking.
            if not args:
                self._context.run(self._callback)
            elif len(args) == 1:
                self._context.run(self._callback, args[0])
            else:
                self._context.run(self._callback, *args)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            details = {
                'message': f'Exception in callback {_describe_call(self._callback, self._args)}',
                'exception': exc,
                'handle': self,
            }
            if self._source_traceback:
                details['source_traceback'] = self._source_traceback
            self._loop.call_exception_handler(details)
        self = None


class TimerHandle(Handle):
    """A callback scheduled for a given loop time."""

    __slots__ = ('_scheduled', '_when')

    def __init__(self, when, callback, args, loop, context=None):
        super().__init__(callback, args, loop, context)
        if self._source_traceback:
            del self._source_traceback[-1]
        self._when = when
        self._scheduled = False

    def _words(self):
        words = super()._words()
        words.insert(2 if self._cancelled else 1, f'when={self._when}')
        return words

    def __hash__(self):
        return hash(self._when)

    def __lt__(self, other):
        if isinstance(other, TimerHandle):
            return self._when < other._when
        return NotImplemented

    def __le__(self, other):
        if isinstance(other, TimerHandle):
            return self._when < other._when or self.__eq__(other)
        return NotImplemented

    def __gt__(self, other):
        if isinstance(other, TimerHandle):
            return self._when > other._when
        return NotImplemented

    def __ge__(self, other):
        if isinstance(other, TimerHandle):
            return self._when > other._when or self.__eq__(other)
        return NotImplemented

    def __eq__(self, other):
        if isinstance(other, TimerHandle):
            return (self._when == other._when and self._callback == other._callback
                    and self._args == other._args and self._cancelled == other._cancelled)
        return NotImplemented

    def cancel(self):
        if not self._cancelled:
            self._loop._timer_handle_cancelled(self)
        super().cancel()

    def when(self):
        """Return the loop time at which the callback is due."""
        return self._when


class AbstractServer:
    """What a server created by a loop offers."""

    def close(self):
        """Stop listening; connections already accepted stay open."""
        raise NotImplementedError

    def close_clients(self):
        raise NotImplementedError

    def abort_clients(self):
        raise NotImplementedError

    def get_loop(self):
        raise NotImplementedError

    def is_serving(self):
        raise NotImplementedError

    async def start_serving(self):
        raise NotImplementedError

    async def serve_forever(self):
        raise NotImplementedError

    async def wait_closed(self):
        raise NotImplementedError

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc):
        self.close()
        await self.wait_closed()


def _abstract(name, is_async=False):
    if is_async:
        async def method(self, *args, **kwargs):
            raise NotImplementedError
    else:
        def method(self, *args, **kwargs):
            raise NotImplementedError
    method.__name__ = name
    method.__qualname__ = 'AbstractEventLoop.' + name
    return method


class AbstractEventLoop:
    """The interface of event loops."""


for _name in ('run_forever', 'run_until_complete', 'stop', 'is_running', 'is_closed',
              'close', 'call_soon', 'call_later', 'call_at', 'time', 'create_future',
              'create_task', 'call_soon_threadsafe', 'set_default_executor',
              'add_reader', 'remove_reader', 'add_writer', 'remove_writer',
              'add_signal_handler', 'remove_signal_handler', 'set_task_factory',
              'get_task_factory', 'get_exception_handler', 'set_exception_handler',
              'default_exception_handler', 'call_exception_handler', 'get_debug',
              'set_debug', 'run_in_executor'):
    setattr(AbstractEventLoop, _name, _abstract(_name))
for _name in ('shutdown_asyncgens', 'shutdown_default_executor', 'getaddrinfo',
              'getnameinfo', 'create_connection', 'create_server', 'sendfile',
              'start_tls', 'create_unix_connection', 'create_unix_server',
              'connect_accepted_socket', 'create_datagram_endpoint',
              'connect_read_pipe', 'connect_write_pipe', 'subprocess_shell',
              'subprocess_exec', 'sock_recv', 'sock_recv_into', 'sock_recvfrom',
              'sock_recvfrom_into', 'sock_sendall', 'sock_sendto', 'sock_connect',
              'sock_accept', 'sock_sendfile'):
    setattr(AbstractEventLoop, _name, _abstract(_name, True))
del _name


# -- the running loop of each thread ---------------------------------------

class _ThreadLoop(threading.local):
    loop = None
    pid = None


_running = _ThreadLoop()


def _get_running_loop():
    """Return the loop running in this thread, or None."""
    loop = _running.loop
    if loop is not None and _running.pid == os.getpid():
        return loop
    return None


def _set_running_loop(loop):
    """Record loop (or None) as this thread's running loop."""
    _running.loop = loop
    _running.pid = os.getpid()


def get_running_loop():
    """Return the loop running in this thread; RuntimeError if there is none."""
    loop = _get_running_loop()
    if loop is None:
        raise RuntimeError('no running event loop')
    return loop


try:
    import _asyncio
except ImportError:
    pass
else:
    _get_running_loop = _asyncio._get_running_loop
    _set_running_loop = _asyncio._set_running_loop
    get_running_loop = _asyncio.get_running_loop


# -- policies ---------------------------------------------------------------

class _AbstractEventLoopPolicy:
    """Decides which loop get_event_loop() and new_event_loop() give."""

    def get_event_loop(self):
        raise NotImplementedError

    def set_event_loop(self, loop):
        raise NotImplementedError

    def new_event_loop(self):
        raise NotImplementedError


class _PerThreadPolicy(_AbstractEventLoopPolicy):
    """Keeps one current loop per thread; new loops are selector loops."""

    _loop_factory = None

    class _Slot(threading.local):
        loop = None

    def __init__(self):
        self._slot = self._Slot()

    def get_event_loop(self):
        loop = self._slot.loop
        if loop is None:
            raise RuntimeError(
                f'There is no current event loop in thread {threading.current_thread().name!r}.')
        return loop

    def set_event_loop(self, loop):
        if loop is not None and not isinstance(loop, AbstractEventLoop):
            raise TypeError(f"loop must be an instance of AbstractEventLoop or None, "
                            f"not '{type(loop).__name__}'")
        self._slot.loop = loop

    def new_event_loop(self):
        factory = self._loop_factory
        if factory is None:
            from . import _eventloop
            factory = _eventloop.SelectorEventLoop
        return factory()


_policy = None
_policy_lock = threading.Lock()


def _get_event_loop_policy():
    global _policy
    if _policy is None:
        with _policy_lock:
            if _policy is None:
                _policy = _PerThreadPolicy()
    return _policy


def get_event_loop_policy():
    """Return the current event loop policy (deprecated)."""
    warnings.warn('asyncio.get_event_loop_policy() is deprecated and slated for '
                  'removal in Python 3.16', DeprecationWarning, stacklevel=2)
    return _get_event_loop_policy()


def _set_event_loop_policy(policy):
    global _policy
    if policy is not None and not isinstance(policy, _AbstractEventLoopPolicy):
        raise TypeError(f"policy must be an instance of AbstractEventLoopPolicy or None, "
                        f"not '{type(policy).__name__}'")
    _policy = policy


def set_event_loop_policy(policy):
    """Replace the event loop policy; None restores the default (deprecated)."""
    warnings.warn('asyncio.set_event_loop_policy() is deprecated and slated for '
                  'removal in Python 3.16', DeprecationWarning, stacklevel=2)
    _set_event_loop_policy(policy)


def get_event_loop():
    """Return the running loop, else this thread's current loop."""
    loop = _get_running_loop()
    if loop is not None:
        return loop
    return _get_event_loop_policy().get_event_loop()


def set_event_loop(loop):
    """Make loop this thread's current loop."""
    _get_event_loop_policy().set_event_loop(loop)


def new_event_loop():
    """Return a new event loop."""
    return _get_event_loop_policy().new_event_loop()


def _after_fork_in_child():
    # The loop of the parent is not usable in the child.
    if _policy is not None and isinstance(_policy, _PerThreadPolicy):
        _policy._slot = _PerThreadPolicy._Slot()
    _set_running_loop(None)


if hasattr(os, 'register_at_fork'):
    os.register_at_fork(after_in_child=_after_fork_in_child)


_deprecated_names = {
    'AbstractEventLoopPolicy': '_AbstractEventLoopPolicy',
    'DefaultEventLoopPolicy': '_PerThreadPolicy',
}


def __getattr__(name):
    target = _deprecated_names.get(name)
    if target is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    warnings.warn(f'asyncio.{name} is deprecated and slated for removal in Python 3.16',
                  DeprecationWarning, stacklevel=2)
    return globals()[target]
