"""Managers: a server process holds objects, other processes use them
through proxies.

BaseManager starts (or connects to) the server; register() adds a type of
object it can make, and a method of the same name on the manager that makes
one and returns a proxy.  SyncManager registers the usual shared types
(dict, list, Namespace, locks, queues, ...); SharedMemoryManager keeps
track of shared memory blocks and unlinks them when it shuts down.
"""

# What register() records for a typeid is a `_Kind`: the callable that makes
# the object, the proxy class, the exposed method names, and which methods'
# results are shared objects themselves (typeid by method name).  The proxy
# class stays in the client: a `_Kind` pickles without it.
#
# The server (`Server`) keeps `_held`: int ident -> _Held(obj, typeid, names,
# count).  Its main thread waits on the listening socket and on a wake-up
# pipe; each accepted connection is served in a daemon thread of its own, so
# a blocking call (Queue.get, Lock.acquire) blocks only its caller.  A
# 'stop' request writes to the pipe, and serve_forever() returns.
#
# A request is the pickled tuple (released, verb, *arguments), where
# `released` lists idents whose holders went away since the last request
# on this connection.  The server looks the verb up in its table of
# handlers:
#   make typeid args kwds        a new object; answers with a _Handle
#   call ident name args kwds    an exposed method's result, or a _Handle
#                                when the method yields shared objects
#   copy ident / text ident      the object itself / its repr()
#   keep ident                   one holder more
#   stop
# The answer is the pickled result itself; a _Fault wraps an exception.
#
# `_lines` keeps this process's connections, one per (thread, server
# address); a change of pid (a forked child) starts afresh.  Each proxy
# counts as one holder: a proxy made from a _Handle owns the count
# the server gave it, an unpickled one or one first used in a forked child
# sends 'keep'.

import array
import itertools
import os
import pickle
import queue
import select
import socket
import threading
import weakref
from types import GenericAlias, MethodType

from multiprocessing import _handoff, connection, process as _proc
from multiprocessing.context import ProcessError

__all__ = ['BaseManager', 'SyncManager', 'BaseProxy', 'Token', 'Namespace',
           'RemoteError', 'SharedMemoryManager', 'Server']


class RemoteError(Exception):
    """A failure inside the manager's server that has no exception of its own
    to send back."""

    def __str__(self):
        return "the manager's server failed: %s" % (self.args[0] if self.args else "")


class Token:
    """Names one shared object: its type id, its server, its ident."""

    __slots__ = ('typeid', 'address', 'id')

    def __init__(self, typeid, address, id):
        self.typeid = typeid
        self.address = address
        self.id = id

    def __reduce__(self):
        return Token, (self.typeid, self.address, self.id)

    def __repr__(self):
        return '%s(typeid=%r, address=%r, id=%r)' % (
            type(self).__name__, self.typeid, self.address, self.id)


class _Kind:
    """One registered typeid."""

    __slots__ = ('maker', 'proxytype', 'exposed', 'yields')

    def __init__(self, maker, proxytype=None, exposed=None, yields=None):
        self.maker = maker
        self.proxytype = proxytype
        self.exposed = exposed
        self.yields = yields

    def __reduce__(self):
        # The proxy class stays behind: only the server side travels.
        return _Kind, (self.maker, None, self.exposed, self.yields)


class _Handle:
    """An answer naming a shared object the server now holds for the caller."""

    __slots__ = ('token', 'exposed')

    def __init__(self, token, exposed):
        self.token = token
        self.exposed = exposed

    def __reduce__(self):
        return _Handle, (self.token, self.exposed)


class _Fault:
    """An answer carrying the exception a request raised."""

    __slots__ = ('error',)

    def __init__(self, error):
        self.error = error

    def __reduce__(self):
        return _Fault, (self.error,)


# --- the server --------------------------------------------------------


class _Held:
    __slots__ = ('obj', 'typeid', 'names', 'count')

    def __init__(self, obj, typeid, names):
        self.obj = obj
        self.typeid = typeid
        self.names = names
        self.count = 1


# Run once when a server in this process stops serving.
_at_server_stop = []


class Server:
    """Holds the shared objects and answers proxies' requests."""

    def __init__(self, registry, address, authkey, serializer):
        if serializer != 'pickle':
            raise ValueError('unsupported serializer %r' % (serializer,))
        if not isinstance(authkey, bytes):
            raise TypeError('the server key must be bytes, not %s' % type(authkey).__name__)
        self._kinds = registry
        self._key = bytes(authkey)
        self._door = connection.Listener(address, backlog=socket.SOMAXCONN)
        self.address = self._door.address
        self._held = {}
        self._guard = threading.Lock()
        self._next_ident = itertools.count(1)
        self._bell_in, self._bell_out = os.pipe()
        self._stopping = False
        self._handlers = {
            'make': self._make, 'call': self._call, 'copy': self._copy,
            'text': self._text, 'keep': self._keep, 'stop': self._stop,
        }

    def serve_forever(self):
        """Serves until a manager asks this server to stop."""
        door = self._door._socket.fileno()
        try:
            while True:
                ready, _, _ = select.select([door, self._bell_in], [], [])
                if self._bell_in in ready:
                    break
                try:
                    conn = self._door.accept()
                except OSError:
                    continue      # the client gave up before we took it
                threading.Thread(target=self._converse, args=(conn,), daemon=True,
                                 name='manager-connection').start()
        finally:
            while _at_server_stop:
                try:
                    _at_server_stop.pop()()
                except Exception:
                    pass
            self._door.close()
            os.close(self._bell_in)
            os.close(self._bell_out)

    def _converse(self, conn):
        with conn:
            try:
                connection.deliver_challenge(conn, self._key)
                connection.answer_challenge(conn, self._key)
            except (Exception, EOFError):
                return
            while True:
                try:
                    data = conn.recv_bytes()
                except (EOFError, OSError):
                    return
                answer = self._answer(data)
                try:
                    encoded = pickle.dumps(answer)
                except Exception as exc:
                    encoded = pickle.dumps(_Fault(RemoteError(
                        'cannot pickle the reply: %r' % (exc,))))
                try:
                    conn.send_bytes(encoded)
                except (EOFError, OSError):
                    return

    def _answer(self, data):
        try:
            released, verb, *arguments = pickle.loads(data)
        except Exception as exc:
            return _Fault(RemoteError('cannot unpickle the request: %r' % (exc,)))
        if released:
            self._release(released)
        handler = self._handlers.get(verb)
        if handler is None:
            return _Fault(ValueError('unknown request %r' % (verb,)))
        try:
            return handler(*arguments)
        except Exception as exc:
            return _Fault(exc)

    def _find(self, ident):
        held = self._held.get(ident)
        if held is None:
            raise KeyError('no shared object with id %r (it may have been '
                           'released)' % (ident,))
        return held

    def _hold(self, typeid, obj):
        names = self._kinds[typeid].exposed
        if names is None:
            names = [n for n in dir(obj)
                     if n[:1] != '_' and callable(getattr(obj, n, None))]
        names = tuple(names)
        with self._guard:
            ident = next(self._next_ident)
            self._held[ident] = _Held(obj, typeid, names)
        return _Handle(Token(typeid, self.address, ident), names)

    def _release(self, idents):
        with self._guard:
            for ident in idents:
                held = self._held.get(ident)
                if held is not None:
                    held.count -= 1
                    if held.count <= 0:
                        del self._held[ident]

    def _make(self, typeid, args, kwds):
        return self._hold(typeid, self._kinds[typeid].maker(*args, **kwds))

    def _call(self, ident, name, args, kwds):
        held = self._find(ident)
        if name not in held.names:
            raise AttributeError('method %r of %r object is not in exposed=%r'
                                 % (name, type(held.obj), held.names))
        result = getattr(held.obj, name)(*args, **kwds)
        yields = self._kinds[held.typeid].yields
        if yields and name in yields:
            return self._hold(yields[name], result)
        return result

    def _copy(self, ident):
        return self._find(ident).obj

    def _text(self, ident):
        return repr(self._find(ident).obj)

    def _keep(self, ident):
        with self._guard:
            self._find(ident).count += 1

    def _stop(self):
        if not self._stopping:
            self._stopping = True
            os.write(self._bell_out, b'!')


class _Launch:
    """What the manager's child needs to run its server."""

    def __init__(self, kinds, address, authkey, serializer, initializer, initargs):
        self.kinds = kinds
        self.address = address
        self.authkey = authkey
        self.serializer = serializer
        self.initializer = initializer
        self.initargs = initargs

    def run(self, report):
        server = Server(self.kinds, self.address, self.authkey, self.serializer)
        if self.initializer is not None:
            self.initializer(*self.initargs)
        report.send(server.address)
        report.close()
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass    # a Ctrl-C meant for the parent ends the server quietly


# --- talking to a server -----------------------------------------------


class _Lines:
    """This process's connections to manager servers: one per thread and
    server address, so a call that blocks in the server holds up only its own
    thread.  Idents a server should release wait in `_released` until the
    next request to that server carries them."""

    def __init__(self):
        self._start_afresh()

    def _start_afresh(self):
        self._pid = os.getpid()
        self._open = {}        # (thread ident, address) -> Connection
        self._released = {}    # address -> [ident, ...]
        self._dialing = threading.Lock()

    def _line(self, address, authkey):
        if self._pid != os.getpid():
            self._start_afresh()
        where = (threading.get_ident(), address)
        conn = self._open.get(where)
        if conn is None:
            conn = connection.Client(address, authkey=bytes(authkey))
            with self._dialing:
                # Connections of threads that have ended are closed here.
                alive = {t.ident for t in threading.enumerate()}
                for gone in [w for w in self._open if w[0] not in alive]:
                    self._open.pop(gone).close()
                self._open[where] = conn
        return where, conn

    def ask(self, address, authkey, verb, *arguments):
        """Sends one request and returns the answer, raising a _Fault's
        exception."""
        where, conn = self._line(address, authkey)
        pending = self._released.get(address)
        released = []
        while pending:
            released.append(pending.pop())
        try:
            data = pickle.dumps((released, verb) + arguments)
        except BaseException:
            if released:
                self._released.setdefault(address, []).extend(released)
            raise
        try:
            conn.send_bytes(data)
            answer = pickle.loads(conn.recv_bytes())
        except (OSError, EOFError):
            self._open.pop(where, None)
            conn.close()
            raise
        if isinstance(answer, _Fault):
            raise answer.error
        return answer

    def release_later(self, pid, address, ident):
        # Runs from a finalizer: no lock, only an append.
        if pid == os.getpid() and pid == self._pid:
            self._released.setdefault(address, []).append(ident)


_lines = _Lines()


# --- proxies -----------------------------------------------------------


class _Link:
    """A proxy's way to its referent: where it lives and the key to ask with."""

    __slots__ = ('token', 'authkey', 'serializer', 'exposed', 'holder')

    def __init__(self, token, authkey, serializer, exposed):
        self.token = token
        if authkey is None:
            authkey = _proc.current_process().authkey
        self.authkey = _proc.AuthenticationString(authkey)
        self.serializer = serializer
        self.exposed = exposed
        self.holder = None      # pid of the process whose count this proxy holds

    def ask(self, verb, *arguments):
        return _lines.ask(self.token.address, self.authkey, verb, *arguments)

    def __reduce__(self):
        # The key travels only to a child being started.
        key = bytes(self.authkey) if _handoff.packing() is not None else None
        return _Link, (self.token, key, self.serializer, self.exposed)


class BaseProxy:
    """Stands for an object held by a manager's server."""

    def __init__(self, token, serializer='pickle', manager=None, authkey=None,
                 exposed=None, incref=True, manager_owned=False):
        self._manager = manager
        self._link = _Link(token, authkey, serializer, exposed)
        if not manager_owned:
            self._hold(counted=not incref)

    def _hold(self, counted):
        link = self._link
        if not counted:
            link.ask('keep', link.token.id)
        link.holder = os.getpid()
        weakref.finalize(self, _lines.release_later, link.holder,
                         link.token.address, link.token.id)

    def _callmethod(self, methodname, args=(), kwds={}):
        """Calls a method of the referent and returns its result."""
        link = self._link
        if link.holder is not None and link.holder != os.getpid():
            self._hold(counted=False)     # first use in a forked child
        answer = link.ask('call', link.token.id, methodname, args, kwds)
        if isinstance(answer, _Handle):
            if self._manager is not None:
                return self._manager._proxy_from(answer)
            return AutoProxy(answer.token, link.serializer, authkey=link.authkey,
                             exposed=answer.exposed, incref=False)
        return answer

    def _apply_in_place(self, methodname, operand):
        self._callmethod(methodname, (operand,))
        return self

    def _getvalue(self):
        """A copy of the referent."""
        return self._link.ask('copy', self._link.token.id)

    def __reduce__(self):
        cls = AutoProxy if isinstance(self, AutoProxy) else type(self)
        return _revive, (cls, self._link)

    def __repr__(self):
        return '<%s object, typeid %r at %#x>' % (
            type(self).__name__, self._link.token.typeid, id(self))

    def __str__(self):
        try:
            return self._link.ask('text', self._link.token.id)
        except Exception:
            return repr(self)


def _revive(cls, link):
    return cls(link.token, link.serializer, authkey=link.authkey, exposed=link.exposed)


def _forwarder(name):
    def forward(self, /, *args, **kwds):
        return self._callmethod(name, args, kwds)
    forward.__name__ = forward.__qualname__ = name
    return forward


def _forwarding(*names):
    """Class decorator: sets `_exposed_` to the names and gives the class a
    forwarding method for each name it does not define (or inherit from
    another proxy class) itself."""
    def finish(cls):
        own = [k for k in cls.__mro__ if k not in (BaseProxy, AutoProxy, object)]
        for name in names:
            if not any(name in k.__dict__ for k in own):
                setattr(cls, name, _forwarder(name))
        cls._exposed_ = tuple(sorted(names))
        return cls
    return finish


_forwarding_classes = {}


def _forwarding_class(base, name, names):
    made = _forwarding_classes.get((base, name, names))
    if made is None:
        made = _forwarding(*names)(type(name, (base,), {}))
        made._exposed_ = names
        made = _forwarding_classes.setdefault((base, name, names), made)
    return made


def MakeProxyType(name, exposed):
    """A BaseProxy subclass named `name` with a method for each exposed name
    that calls the referent's method of that name."""
    return _forwarding_class(BaseProxy, name, tuple(exposed))


class AutoProxy(BaseProxy):
    """A proxy whose methods are the ones the server exposes for its
    referent.  Making one makes an instance of a subclass named
    'AutoProxy[typeid]' with those methods."""

    def __new__(cls, token, serializer='pickle', manager=None, authkey=None,
                exposed=None, incref=True, manager_owned=False):
        if cls is AutoProxy:
            cls = _forwarding_class(AutoProxy, 'AutoProxy[%s]' % token.typeid,
                                    tuple(exposed or ()))
        return super().__new__(cls)


@_forwarding('__next__', 'close', 'send', 'throw')
class IteratorProxy(BaseProxy):
    def __iter__(self):
        return self


@_forwarding('acquire', 'release')
class AcquirerProxy(BaseProxy):
    def acquire(self, blocking=True, timeout=None):
        # threading's locks take no None timeout: leave it out then.
        kwds = {} if timeout is None else {'timeout': timeout}
        return self._callmethod('acquire', (blocking,), kwds)

    def __enter__(self):
        return self.acquire()

    def __exit__(self, *exc_info):
        self.release()


@_forwarding('acquire', 'notify', 'notify_all', 'release', 'wait')
class ConditionProxy(AcquirerProxy):
    def wait_for(self, predicate, timeout=None):
        """Waits until predicate() is true or `timeout` seconds have passed;
        returns the predicate's last value."""
        import time
        give_up = None if timeout is None else time.monotonic() + timeout
        while True:
            outcome = predicate()
            if outcome:
                return outcome
            if give_up is None:
                self.wait()
                continue
            remaining = give_up - time.monotonic()
            if remaining <= 0:
                return outcome
            self.wait(remaining)


@_forwarding('clear', 'is_set', 'set', 'wait')
class EventProxy(BaseProxy):
    pass


class _Barrier(threading.Barrier):
    """The barrier a SyncManager holds: figures() gives its three
    attributes in one call."""

    def figures(self):
        return {'parties': self.parties, 'n_waiting': self.n_waiting,
                'broken': self.broken}


def _barrier_figure(name):
    return property(lambda self: self._callmethod('figures')[name])


@_forwarding('abort', 'figures', 'reset', 'wait')
class BarrierProxy(BaseProxy):
    parties = _barrier_figure('parties')
    n_waiting = _barrier_figure('n_waiting')
    broken = _barrier_figure('broken')


class Namespace:
    """A plain object whose attributes are its contents."""

    def __init__(self, /, **kwds):
        self.__dict__.update(kwds)

    def __repr__(self):
        public = sorted('%s=%r' % (k, v) for k, v in vars(self).items() if k[:1] != '_')
        return '%s(%s)' % (type(self).__name__, ', '.join(public))


class NamespaceProxy(BaseProxy):
    _exposed_ = ('__delattr__', '__getattribute__', '__setattr__')

    # __getattr__ runs only for names the proxy itself lacks: the referent's
    # attributes.  Names with a leading underscore belong to the proxy.
    def __getattr__(self, key):
        if key.startswith('_'):
            raise AttributeError(key)
        return self._callmethod('__getattribute__', (key,))

    def __setattr__(self, key, value):
        if key.startswith('_'):
            super().__setattr__(key, value)
        else:
            self._callmethod('__setattr__', (key, value))

    def __delattr__(self, key):
        if key.startswith('_'):
            super().__delattr__(key)
        else:
            self._callmethod('__delattr__', (key,))


class _Cell:
    """What a manager's Value() holds: a typecode and a value."""

    __slots__ = ('typecode', 'value')

    def __init__(self, typecode, value):
        self.typecode = typecode
        self.value = value

    def __repr__(self):
        return 'Value(%r, %r)' % (self.typecode, self.value)


class ValueProxy(BaseProxy):
    # The referent's `value` attribute is read and written through the
    # server's attribute access; get() and set() are local spellings of it.
    _exposed_ = ('__getattribute__', '__setattr__')
    __class_getitem__ = classmethod(GenericAlias)

    @property
    def value(self):
        return self._callmethod('__getattribute__', ('value',))

    @value.setter
    def value(self, new):
        self._callmethod('__setattr__', ('value', new))

    def get(self):
        return self.value

    def set(self, value):
        self.value = value


@_forwarding('__getitem__', '__len__', '__setitem__')
class ArrayProxy(BaseProxy):
    pass


def _public_names(cls):
    return tuple(n for n in dir(cls) if not n.startswith('_'))


@_forwarding('__add__', '__contains__', '__delitem__', '__getitem__', '__imul__',
             '__len__', '__mul__', '__reversed__', '__rmul__', '__setitem__',
             *_public_names(list))
class ListProxy(BaseProxy):
    __class_getitem__ = classmethod(GenericAlias)

    def __iadd__(self, other):
        return self._apply_in_place('extend', other)

    def __imul__(self, times):
        return self._apply_in_place('__imul__', times)

    def __iter__(self):
        return iter(self._callmethod('__getitem__', (slice(None),)))

    def __reversed__(self):
        return reversed(self._callmethod('__getitem__', (slice(None),)))


class _ListingDict(dict):
    """The dict a manager holds: keys(), values() and items() answer with
    lists, which can travel back to the caller."""

    def keys(self):
        return list(super().keys())

    def values(self):
        return list(super().values())

    def items(self):
        return list(super().items())


@_forwarding('__contains__', '__delitem__', '__getitem__', '__ior__', '__len__',
             '__or__', '__ror__', '__setitem__', *_public_names(dict))
class DictProxy(BaseProxy):
    __class_getitem__ = classmethod(GenericAlias)

    # Iteration walks a snapshot of the keys.
    def __iter__(self):
        return iter(self._callmethod('keys'))

    def __reversed__(self):
        return reversed(self._callmethod('keys'))

    def __ior__(self, other):
        return self._apply_in_place('__ior__', other)


# --- managers ----------------------------------------------------------

# typeid -> _Kind, by the manager class that called register(); a class
# also has what its bases registered.
_registry = {}


def _kind_for(cls, typeid):
    for klass in cls.__mro__:
        kind = _registry.get(klass, {}).get(typeid)
        if kind is not None:
            return kind
    return None


def _all_kinds(cls):
    table = {}
    for klass in cls.__mro__:
        for typeid, kind in _registry.get(klass, {}).items():
            table.setdefault(typeid, kind)
    return table


class _Creator:
    """The method register() adds to a manager class: calling it makes a
    shared object of its typeid and returns a proxy for it."""

    def __init__(self, typeid):
        self.__name__ = typeid
        self._typeid = typeid

    def __get__(self, manager, owner=None):
        if manager is None:
            return self
        return MethodType(self, manager)

    def __call__(self, manager, /, *args, **kwds):
        return manager._new_shared(self._typeid, args, kwds)


# Managers this process started, shut down when it exits.
_started_here = weakref.WeakSet()


def _stop_started_managers():
    for manager in list(_started_here):
        if manager._owner_pid == os.getpid():
            try:
                manager.shutdown()
            except Exception:
                pass


_proc._exit_hooks.append(_stop_started_managers)


class BaseManager:
    """Starts or connects to a server that holds shared objects."""

    def __init__(self, address=None, authkey=None, serializer='pickle', ctx=None,
                 *, shutdown_timeout=1.0):
        if serializer != 'pickle':
            raise ValueError('unsupported serializer %r' % (serializer,))
        if authkey is None:
            authkey = _proc.current_process().authkey
        if ctx is None:
            from multiprocessing import context
            ctx = context.get_context()
        self._address = address
        self._authkey = _proc.AuthenticationString(authkey)
        self._serializer = serializer
        self._context = ctx
        self._patience = shutdown_timeout
        self._child = None         # the process running our server, after start()
        self._owner_pid = None     # the process that called start()
        self._running = False      # a server is there to ask
        self._closed = False       # shutdown() has run

    @property
    def address(self):
        return self._address

    def _kinds_for_server(self):
        return _all_kinds(type(self))

    def get_server(self):
        """A Server object to run in this process with serve_forever()."""
        if self._running or self._closed:
            raise ProcessError('cannot get the server of a manager that was started')
        return Server(self._kinds_for_server(), self._address, self._authkey,
                      self._serializer)

    def connect(self):
        """Connects to a server that is already running at self.address."""
        # Passing the key check both ways is the proof a server is there.
        connection.Client(self._address, authkey=bytes(self._authkey)).close()
        self._running = True

    def start(self, initializer=None, initargs=()):
        """Starts the server in a child process."""
        if self._closed:
            raise ProcessError('Manager has shut down')
        if self._running:
            raise ProcessError('Already started server')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        launch = _Launch(self._kinds_for_server(), self._address, bytes(self._authkey),
                         self._serializer, initializer, initargs)
        ours, theirs = connection.Pipe()
        child = self._context.Process(target=launch.run, args=(theirs,))
        # 'Process-3' becomes 'SyncManager-3'.
        child.name = type(self).__name__ + child.name[child.name.rfind('-'):]
        child.start()
        theirs.close()
        with ours:
            try:
                self._address = ours.recv()
            except EOFError:
                child.join()
                raise ProcessError('the manager process ended before serving') from None
        self._child = child
        self._owner_pid = os.getpid()
        self._running = True
        _started_here.add(self)

    def join(self, timeout=None):
        """Waits for the server process to end."""
        if self._child is not None:
            self._child.join(timeout)

    def shutdown(self):
        """Stops the server process (a manager that was started)."""
        child = self._child
        if not self._running or child is None:
            return
        self._running = False
        self._closed = True
        try:
            _lines.ask(self._address, self._authkey, 'stop')
        except (OSError, EOFError):
            pass
        # Asked, then told, then forced.
        for end in (None, child.terminate, child.kill):
            if end is not None:
                end()
            child.join(self._patience)
            if not child.is_alive():
                break
        else:
            child.join()

    def _new_shared(self, typeid, args, kwds):
        if not self._running:
            raise ProcessError('Manager has shut down' if self._closed
                               else 'Manager has not been started')
        return self._proxy_from(_lines.ask(self._address, self._authkey,
                                           'make', typeid, args, kwds))

    def _proxy_from(self, handle):
        kind = _kind_for(type(self), handle.token.typeid)
        proxytype = kind.proxytype if kind is not None else AutoProxy
        return proxytype(handle.token, self._serializer, manager=self,
                         authkey=self._authkey, exposed=handle.exposed, incref=False)

    def __enter__(self):
        if not self._running:
            self.start()
        return self

    def __exit__(self, *exc_info):
        self.shutdown()

    def __reduce__(self):
        raise TypeError('a manager cannot be pickled; pass its proxies instead')

    @classmethod
    def register(cls, typeid, callable=None, proxytype=None, exposed=None,
                 method_to_typeid=None, create_method=True):
        """Adds a type of shared object this manager class can make."""
        proxytype = proxytype or AutoProxy
        if exposed is None:
            exposed = getattr(proxytype, '_exposed_', None)
        yields = method_to_typeid
        if yields is None:
            yields = getattr(proxytype, '_method_to_typeid_', None)
        _registry.setdefault(cls, {})[typeid] = _Kind(
            callable, proxytype, None if exposed is None else tuple(exposed),
            _typeids_by_method(yields))
        if create_method:
            setattr(cls, typeid, _Creator(typeid))


def _typeids_by_method(table):
    # register()'s method_to_typeid as the server reads it: a dict from
    # method name to the typeid its results are held under, or None.  Both
    # sides are looked up by string later, so anything else fails here.
    if not table:
        return None
    table = dict(table)
    for method, typeid in table.items():
        if not isinstance(method, str):
            raise TypeError('method_to_typeid is keyed by method name (str), '
                            'not by %s' % type(method).__name__)
        if not isinstance(typeid, str):
            raise TypeError('method_to_typeid[%r] must be a typeid (str), not %s'
                            % (method, type(typeid).__name__))
    return table


class SyncManager(BaseManager):
    """A manager with the usual shared types registered."""


for _typeid, _maker, _proxytype in (
        ('Barrier', _Barrier, BarrierProxy),
        ('BoundedSemaphore', threading.BoundedSemaphore, AcquirerProxy),
        ('Condition', threading.Condition, ConditionProxy),
        ('Event', threading.Event, EventProxy),
        ('Lock', threading.Lock, AcquirerProxy),
        ('Namespace', Namespace, NamespaceProxy),
        ('Queue', queue.Queue, None),
        ('JoinableQueue', queue.Queue, None),
        ('RLock', threading.RLock, AcquirerProxy),
        ('Semaphore', threading.Semaphore, AcquirerProxy),
        ('Array', array.array, ArrayProxy),
        ('Value', _Cell, ValueProxy),
        ('dict', _ListingDict, DictProxy),
        ('list', list, ListProxy)):
    SyncManager.register(_typeid, _maker, _proxytype)
del _typeid, _maker, _proxytype
# For method_to_typeid tables of the user's own types.
SyncManager.register('Iterator', proxytype=IteratorProxy, create_method=False)


# --- shared memory -----------------------------------------------------


class _SegmentBook:
    """Server side of a SharedMemoryManager: makes the blocks, keeps
    their names, and unlinks them all when the server stops.  One per
    server process."""

    _the_book = None

    @classmethod
    def shared(cls):
        if cls._the_book is None:
            cls._the_book = cls()
            _at_server_stop.append(cls._the_book.unlink_all)
        return cls._the_book

    def __init__(self):
        self.names = []

    def new_block(self, size):
        from multiprocessing.shared_memory import SharedMemory
        block = SharedMemory(create=True, size=size, track=False)
        self.names.append(block.name)
        block.close()
        return block.name

    def new_list(self, sequence):
        from multiprocessing.shared_memory import ShareableList
        made = ShareableList(sequence)
        name = made.shm.name
        _handoff.disown_name('/' + name)
        self.names.append(name)
        made.shm.close()
        return name

    def unlink_all(self):
        from multiprocessing.shared_memory import SharedMemory
        names, self.names = self.names, []
        for name in names:
            try:
                SharedMemory(name).unlink()
            except OSError:
                pass


class SharedMemoryManager(BaseManager):
    """A manager whose SharedMemory and ShareableList blocks are unlinked
    when it shuts down.  The server makes each block, so a block is on its
    list from the moment it exists."""

    def start(self, initializer=None, initargs=()):
        super().start(initializer, initargs)
        self._book = self._new_shared('_segment_book', (), {})

    def connect(self):
        super().connect()
        self._book = self._new_shared('_segment_book', (), {})

    def SharedMemory(self, size):
        """Make a block of `size` bytes that the server unlinks at shutdown."""
        from multiprocessing.shared_memory import SharedMemory
        return SharedMemory(self._book.new_block(size))

    def ShareableList(self, sequence):
        """Make a ShareableList of `sequence` whose block the server unlinks
        at shutdown."""
        from multiprocessing.shared_memory import ShareableList
        return ShareableList(name=self._book.new_list(sequence))


SharedMemoryManager.register('_segment_book', _SegmentBook.shared, create_method=False)
