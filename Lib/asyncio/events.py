"""The event loop interface, callback handles, and which loop is running or
current in each thread."""

__all__ = (
    '_AbstractEventLoopPolicy', 'AbstractEventLoop', 'AbstractServer',
    'Handle', 'TimerHandle',
    '_get_event_loop_policy', 'get_event_loop_policy',
    '_set_event_loop_policy', 'set_event_loop_policy',
    'get_event_loop', 'set_event_loop', 'new_event_loop',
    '_set_running_loop', 'get_running_loop', '_get_running_loop',
)

# Design
# ------
# A Handle is one scheduled call: function, arguments and the
# contextvars.Context it runs in.  Loops keep Handles in their ready queue
# and call their _run(), which hands any exception to the loop's exception
# handler; the native task-step objects offer the same _run() and
# _cancelled, so they share that queue.  TimerHandle adds the loop time at
# which the call is due and orders by it.
#
# The loop *running* in a thread is kept by the native _asyncio module.
# The loop that is merely *current* (set_event_loop / get_event_loop) is
# kept by the policy, in a threading.local.  A child made by fork() has no
# current loop: an os.register_at_fork() hook gives every policy still
# alive (they are listed weakly as they are made) a fresh threading.local
# in the child; the native module clears the running loop itself.  One
# policy is in use at a time.
#
# _describe_call() writes the 'name(arguments)' text used in reprs and
# error reports; the native step object calls it by that name.

import contextvars
import functools
import operator
import os
import reprlib
import sys
import threading
import traceback
import warnings
import weakref

from _asyncio import _get_running_loop, _set_running_loop, get_running_loop


# ---- describing callbacks ----------------------------------------------------

def _name_of(fn):
    return getattr(fn, '__qualname__', None) or getattr(fn, '__name__', None) or repr(fn)


def _argument_text(args, kwargs=None):
    parts = [reprlib.repr(a) for a in args]
    if kwargs:
        parts.extend(f'{key}={reprlib.repr(value)}' for key, value in kwargs.items())
    return ', '.join(parts)


def _describe_call(fn, args, kwargs=None):
    """'name(arg, ...)' for calling fn with args; a functools.partial shows
    the arguments it binds, then the ones it is called with."""
    if isinstance(fn, functools.partial):
        return f'{_describe_call(fn.func, fn.args, fn.keywords)}({_argument_text(args, kwargs)})'
    return f'{_name_of(fn)}({_argument_text(args, kwargs)})'


def _where_defined(fn):
    """'file:line' where the Python function behind fn starts, or None."""
    while isinstance(fn, functools.partial):
        fn = fn.func
    fn = getattr(fn, '__func__', fn)
    code = getattr(fn, '__code__', None)
    if code is None:
        return None
    return f'{code.co_filename}:{code.co_firstlineno}'


_PACKAGE_DIR = os.path.dirname(__file__)


def _caller_stack():
    """The last frames of the code that called into this package (debug
    mode keeps them to say where a handle was made)."""
    frame = sys._getframe(1)
    while (frame.f_back is not None
           and os.path.dirname(frame.f_code.co_filename) == _PACKAGE_DIR):
        frame = frame.f_back
    return traceback.extract_stack(frame, limit=10)


# ---- handles ------------------------------------------------------------------

class Handle:
    """A callback scheduled on a loop; cancel() keeps it from running."""

    __slots__ = ('_fn', '_args', '_cancelled', '_loop', '_ctx', '_origin', '__weakref__')

    def __init__(self, callback, args, loop, context=None):
        self._fn = callback
        self._args = args
        self._cancelled = False
        self._loop = loop
        self._ctx = contextvars.copy_context() if context is None else context
        self._origin = _caller_stack() if loop.get_debug() else None

    def _timing(self):
        return []

    def _words(self):
        words = [type(self).__name__]
        if self._cancelled:
            words.append('cancelled')
        words += self._timing()
        if self._fn is not None:
            words.append(_describe_call(self._fn, self._args))
        if self._origin:
            last = self._origin[-1]
            words.append(f'created at {last.filename}:{last.lineno}')
        return words

    def __repr__(self):
        return '<{}>'.format(' '.join(self._words()))

    def get_context(self):
        """Return the contextvars.Context the callback runs in."""
        return self._ctx

    def cancel(self):
        """Keep the callback from running (no effect once it has run)."""
        if self._cancelled:
            return
        self._cancelled = True
        if not self._loop.get_debug():
            # Let go of the callback and its arguments; in debug mode they
            # stay so that the repr still says what was cancelled.
            self._fn = self._args = None

    def cancelled(self):
        """Return True if the callback was cancelled."""
        return self._cancelled

    def _run(self):
        fn, args = self._fn, self._args
        try:
            self._ctx.run(fn, *args)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            report = {'message': f'Exception in callback {_describe_call(fn, args)}',
                      'exception': exc, 'handle': self}
            if self._origin:
                report['source_traceback'] = self._origin
            self._loop.call_exception_handler(report)


class TimerHandle(Handle):
    """A callback due at a given loop time.  Timer handles order by that
    time; two of them are equal only when they are the same handle."""

    __slots__ = ('_due',)

    def __init__(self, when, callback, args, loop, context=None):
        super().__init__(callback, args, loop, context)
        self._due = when

    def _timing(self):
        return [f'when={self._due}']

    def when(self):
        """Return the loop time at which the callback is due."""
        return self._due

    def _compare(self, other, test):
        if not isinstance(other, TimerHandle):
            return NotImplemented
        return test(self._due, other._due)

    def __lt__(self, other):
        return self._compare(other, operator.lt)

    def __le__(self, other):
        return self._compare(other, operator.le)

    def __gt__(self, other):
        return self._compare(other, operator.gt)

    def __ge__(self, other):
        return self._compare(other, operator.ge)


# ---- the interfaces ---------------------------------------------------------------

class AbstractServer:
    """What a server made by loop.create_server() offers."""

    def close(self):
        """Stop listening; connections already accepted stay open."""
        raise NotImplementedError

    def close_clients(self):
        raise NotImplementedError

    def abort_clients(self):
        raise NotImplementedError

    def get_loop(self):
        raise NotImplementedError

    async def start_serving(self):
        raise NotImplementedError

    async def serve_forever(self):
        raise NotImplementedError

    def is_serving(self):
        raise NotImplementedError

    async def wait_closed(self):
        raise NotImplementedError

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc_info):
        self.close()
        await self.wait_closed()


class AbstractEventLoop:
    """The methods every event loop provides, grouped as the asyncio
    documentation presents them; each one here only raises
    NotImplementedError."""

    # Running and stopping the loop.
    def run_until_complete(self, future): raise NotImplementedError
    def run_forever(self): raise NotImplementedError
    def stop(self): raise NotImplementedError
    def is_running(self): raise NotImplementedError
    def is_closed(self): raise NotImplementedError
    def close(self): raise NotImplementedError
    async def shutdown_asyncgens(self): raise NotImplementedError
    async def shutdown_default_executor(self, timeout=None): raise NotImplementedError

    # Callbacks, now or later, and the loop's clock.
    def call_soon(self, callback, *args, context=None): raise NotImplementedError
    def call_soon_threadsafe(self, callback, *args, context=None): raise NotImplementedError
    def call_later(self, delay, callback, *args, context=None): raise NotImplementedError
    def call_at(self, when, callback, *args, context=None): raise NotImplementedError
    def time(self): raise NotImplementedError

    # Futures and tasks.
    def create_future(self): raise NotImplementedError
    def create_task(self, coro, **kwargs): raise NotImplementedError
    def set_task_factory(self, factory): raise NotImplementedError
    def get_task_factory(self): raise NotImplementedError

    # Opening connections.
    async def create_connection(self, protocol_factory, host=None, port=None, **kwargs):
        raise NotImplementedError
    async def create_datagram_endpoint(self, protocol_factory, local_addr=None,
                                       remote_addr=None, **kwargs):
        raise NotImplementedError
    async def create_unix_connection(self, protocol_factory, path=None, **kwargs):
        raise NotImplementedError

    # Servers.
    async def create_server(self, protocol_factory, host=None, port=None, **kwargs):
        raise NotImplementedError
    async def create_unix_server(self, protocol_factory, path=None, **kwargs):
        raise NotImplementedError
    async def connect_accepted_socket(self, protocol_factory, sock, **kwargs):
        raise NotImplementedError

    # Files over transports, and TLS on an existing connection.
    async def sendfile(self, transport, file, offset=0, count=None, *, fallback=True):
        raise NotImplementedError
    async def start_tls(self, transport, protocol, sslcontext, **kwargs):
        raise NotImplementedError

    # Watching file descriptors.
    def add_reader(self, fd, callback, *args): raise NotImplementedError
    def remove_reader(self, fd): raise NotImplementedError
    def add_writer(self, fd, callback, *args): raise NotImplementedError
    def remove_writer(self, fd): raise NotImplementedError

    # Socket objects used directly.
    async def sock_recv(self, sock, nbytes): raise NotImplementedError
    async def sock_recv_into(self, sock, buf): raise NotImplementedError
    async def sock_recvfrom(self, sock, bufsize): raise NotImplementedError
    async def sock_recvfrom_into(self, sock, buf, nbytes=0): raise NotImplementedError
    async def sock_sendall(self, sock, data): raise NotImplementedError
    async def sock_sendto(self, sock, data, address): raise NotImplementedError
    async def sock_connect(self, sock, address): raise NotImplementedError
    async def sock_accept(self, sock): raise NotImplementedError
    async def sock_sendfile(self, sock, file, offset=0, count=None, *, fallback=True):
        raise NotImplementedError

    # Name resolution.
    async def getaddrinfo(self, host, port, *, family=0, type=0, proto=0, flags=0):
        raise NotImplementedError
    async def getnameinfo(self, sockaddr, flags=0): raise NotImplementedError

    # Pipes.
    async def connect_read_pipe(self, protocol_factory, pipe): raise NotImplementedError
    async def connect_write_pipe(self, protocol_factory, pipe): raise NotImplementedError

    # Unix signals.
    def add_signal_handler(self, sig, callback, *args): raise NotImplementedError
    def remove_signal_handler(self, sig): raise NotImplementedError

    # Thread and process pools.
    def run_in_executor(self, executor, func, *args): raise NotImplementedError
    def set_default_executor(self, executor): raise NotImplementedError

    # Error handling.
    def set_exception_handler(self, handler): raise NotImplementedError
    def get_exception_handler(self): raise NotImplementedError
    def default_exception_handler(self, context): raise NotImplementedError
    def call_exception_handler(self, context): raise NotImplementedError

    # Debug mode.
    def get_debug(self): raise NotImplementedError
    def set_debug(self, enabled): raise NotImplementedError

    # Subprocesses.
    async def subprocess_exec(self, protocol_factory, *args, **kwargs):
        raise NotImplementedError
    async def subprocess_shell(self, protocol_factory, cmd, **kwargs):
        raise NotImplementedError


# ---- the current loop of each thread ---------------------------------------------

class _AbstractEventLoopPolicy:
    """Decides what get_event_loop(), set_event_loop() and new_event_loop() do."""

    def get_event_loop(self):
        raise NotImplementedError

    def set_event_loop(self, loop):
        raise NotImplementedError

    def new_event_loop(self):
        raise NotImplementedError


# Weak references to the _ThreadLoopPolicy objects alive; each one takes
# itself off the list when its policy goes.  In a child made by fork()
# they all lose their per-thread state (_ThreadLoopPolicy._after_fork).
_policies_alive = []


def _clear_policies_in_child():
    for ref in list(_policies_alive):
        policy = ref()
        if policy is not None:
            policy._after_fork()


if hasattr(os, 'register_at_fork'):
    os.register_at_fork(after_in_child=_clear_policies_in_child)


class _ThreadLoopPolicy(_AbstractEventLoopPolicy):
    """One current loop per thread, none until set; new loops are
    SelectorEventLoops.  A child made by fork() starts with no current
    loop in any policy."""

    def __init__(self):
        self._slots = threading.local()
        _policies_alive.append(weakref.ref(self, _policies_alive.remove))

    def _after_fork(self):
        # The loop belongs to the parent: its selector, bell and callbacks
        # are the parent's, so the child begins without one.
        self._slots = threading.local()

    def get_event_loop(self):
        loop = getattr(self._slots, 'loop', None)
        if loop is None:
            raise RuntimeError('There is no current event loop in thread '
                               f'{threading.current_thread().name!r}.')
        return loop

    def set_event_loop(self, loop):
        if loop is not None and not isinstance(loop, AbstractEventLoop):
            raise TypeError(f"loop must be an instance of AbstractEventLoop or None, "
                            f"not '{type(loop).__name__}'")
        self._slots.loop = loop

    def new_event_loop(self):
        from ._eventloop import SelectorEventLoop
        return SelectorEventLoop()


_policy = _ThreadLoopPolicy()


def _get_event_loop_policy():
    """Return the event loop policy in use."""
    return _policy


def _set_event_loop_policy(policy):
    """Replace the event loop policy; None puts back a fresh default one."""
    global _policy
    if policy is not None and not isinstance(policy, _AbstractEventLoopPolicy):
        raise TypeError(f"policy must be an instance of AbstractEventLoopPolicy or None, "
                        f"not '{type(policy).__name__}'")
    _policy = _ThreadLoopPolicy() if policy is None else policy


def get_event_loop_policy():
    """Return the event loop policy in use (deprecated)."""
    warnings.warn('asyncio.get_event_loop_policy() is deprecated and slated for '
                  'removal in Python 3.16', DeprecationWarning, stacklevel=2)
    return _get_event_loop_policy()


def set_event_loop_policy(policy):
    """Replace the event loop policy (deprecated)."""
    warnings.warn('asyncio.set_event_loop_policy() is deprecated and slated for '
                  'removal in Python 3.16', DeprecationWarning, stacklevel=2)
    _set_event_loop_policy(policy)


def get_event_loop():
    """Return the running loop; outside one, this thread's current loop."""
    running = _get_running_loop()
    if running is not None:
        return running
    return _policy.get_event_loop()


def set_event_loop(loop):
    """Make loop (or None) the current loop of this thread."""
    _policy.set_event_loop(loop)


def new_event_loop():
    """Return a new event loop made by the policy."""
    return _policy.new_event_loop()


_DEPRECATED_NAMES = {'AbstractEventLoopPolicy': _AbstractEventLoopPolicy,
                     'DefaultEventLoopPolicy': _ThreadLoopPolicy}


def __getattr__(name):
    if name not in _DEPRECATED_NAMES:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    warnings.warn(f"'asyncio.{name}' is deprecated and slated for removal in Python 3.16",
                  DeprecationWarning, stacklevel=2)
    return _DEPRECATED_NAMES[name]
