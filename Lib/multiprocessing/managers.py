"""Managers: a server process holds objects, other processes use them
through proxies.

BaseManager starts (or connects to) the server; register() adds a type of
object it can make, and a method of the same name on the manager that makes
one and returns a proxy.  SyncManager registers the usual shared types
(dict, list, Namespace, locks, queues, ...); SharedMemoryManager keeps
track of shared memory blocks and unlinks them when it shuts down.
"""

# The server (`Server`) keeps `_held`: ident -> _Entry(referent, typeid,
# exposed method names, holders).  It accepts connections with a Listener
# (checking the manager's authkey) and serves each one in its own thread, so
# a blocking call (Queue.get, Lock.acquire) blocks only its caller.
#
# A request is a tuple sent with Connection.send; the reply is (verdict,
# payload):
#   ('new', typeid, args, kwds)       make an object; ('ref', (Token, exposed))
#   ('call', ident, name, args, kwds) call an exposed method; ('ok', result),
#                                     or ('ref', ...) when the method's
#                                     results are themselves shared objects
#   ('value', ident)                  a copy of the referent
#   ('show', ident)                   repr() of the referent
#   ('hold', ident) / ('drop', [ident, ...])   count proxies
#   ('hello',) / ('stop',)
# An exception raised by the referent comes back as ('err', exception).
#
# Proxies talk over one connection per (process, thread, server address),
# kept in `_channels`.  Each proxy counts as one holder of its referent: a
# proxy made from a 'new' or 'ref' reply owns the count the server already
# gave it, an unpickled one sends 'hold'.  A proxy that is collected queues
# its ident in `_dropped`; the queue is sent before the next request, never
# from inside a collection.

import array
import os
import queue
import sys
import threading
import weakref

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


def _public_methods(obj):
    names = []
    for name in dir(obj):
        if name[0] != '_':
            try:
                if callable(getattr(obj, name)):
                    names.append(name)
            except AttributeError:
                pass
    return names


# --- the server --------------------------------------------------------


class _Entry:
    __slots__ = ('referent', 'typeid', 'exposed', 'holders')

    def __init__(self, referent, typeid, exposed):
        self.referent = referent
        self.typeid = typeid
        self.exposed = exposed
        self.holders = 1


class Server:
    """Holds the shared objects and answers proxies' requests."""

    def __init__(self, kinds, address, authkey, serializer):
        if serializer != 'pickle':
            raise ValueError('unsupported serializer %r' % (serializer,))
        if not isinstance(authkey, bytes):
            raise TypeError('the server key must be bytes, not %s' % type(authkey).__name__)
        # kinds: typeid -> (callable, exposed, method_to_typeid)
        self._kinds = kinds
        self._key = bytes(authkey)
        self._door = connection.Listener(address=address, backlog=16)
        self.address = self._door.address
        self._held = {}
        self._guard = threading.Lock()
        self._numbers = iter(range(1, sys.maxsize))
        self._done = threading.Event()
        self._at_stop = []

    def serve_forever(self):
        """Serves until a 'stop' request; then ends the process."""
        global _running_server
        _running_server = self
        accepter = threading.Thread(target=self._accept_loop, daemon=True,
                                    name='ManagerAccepter')
        accepter.start()
        try:
            self._done.wait()
        except KeyboardInterrupt:
            pass
        for hook in self._at_stop:
            try:
                hook()
            except Exception:
                pass
        self._door.close()
        sys.exit(0)

    def _accept_loop(self):
        while not self._done.is_set():
            try:
                conn = self._door.accept()
            except OSError:
                if self._done.is_set():
                    return
                continue
            threading.Thread(target=self._serve_connection, args=(conn,),
                             daemon=True, name='ManagerHandler').start()

    def _serve_connection(self, conn):
        try:
            connection.deliver_challenge(conn, self._key)
            connection.answer_challenge(conn, self._key)
        except (Exception, EOFError):
            conn.close()
            return
        while not self._done.is_set():
            try:
                request = conn.recv()
            except (EOFError, OSError):
                break
            except Exception as exc:
                reply = ('err', RemoteError('cannot unpickle the request: %r' % (exc,)))
            else:
                try:
                    reply = self._answer(request)
                except Exception as exc:
                    reply = ('err', exc)
            try:
                conn.send(reply)
            except (EOFError, OSError):
                break
            except Exception as exc:
                try:
                    conn.send(('err', RemoteError('cannot pickle the reply: %r' % (exc,))))
                except Exception:
                    break
        conn.close()

    def _answer(self, request):
        op = request[0]
        if op == 'call':
            _, ident, name, args, kwds = request
            entry = self._entry(ident)
            if entry.exposed is not None and name not in entry.exposed:
                raise AttributeError('method %r of %r object is not in exposed=%r'
                                     % (name, type(entry.referent), entry.exposed))
            result = getattr(entry.referent, name)(*args, **kwds)
            into = self._kinds[entry.typeid][2]
            if into and name in into:
                return ('ref', self._store(into[name], result))
            return ('ok', result)
        if op == 'new':
            _, typeid, args, kwds = request
            maker = self._kinds[typeid][0]
            return ('ref', self._store(typeid, maker(*args, **kwds)))
        if op == 'drop':
            with self._guard:
                for ident in request[1]:
                    entry = self._held.get(ident)
                    if entry is not None:
                        entry.holders -= 1
                        if entry.holders <= 0:
                            del self._held[ident]
            return ('ok', None)
        if op == 'hold':
            with self._guard:
                self._entry(request[1]).holders += 1
            return ('ok', None)
        if op == 'value':
            return ('ok', self._entry(request[1]).referent)
        if op == 'show':
            return ('ok', repr(self._entry(request[1]).referent))
        if op == 'hello':
            return ('ok', None)
        if op == 'stop':
            self._done.set()
            return ('ok', None)
        raise ValueError('unknown request %r' % (op,))

    def _entry(self, ident):
        try:
            return self._held[ident]
        except KeyError:
            raise KeyError('no shared object with id %r (it may have been '
                           'released)' % (ident,)) from None

    def _store(self, typeid, referent):
        exposed = self._kinds[typeid][1]
        if exposed is None:
            exposed = _public_methods(referent)
        exposed = tuple(exposed)
        with self._guard:
            ident = '%x' % next(self._numbers)
            self._held[ident] = _Entry(referent, typeid, exposed)
        return Token(typeid, self.address, ident), exposed


_running_server = None   # the Server serving in this process, if any


def _server_process_main(kinds, address, authkey, serializer, report, initializer, initargs):
    if initializer is not None:
        initializer(*initargs)
    server = Server(kinds, address, authkey, serializer)
    report.send(server.address)
    report.close()
    server.serve_forever()


# --- talking to a server -----------------------------------------------

_channels = threading.local()
_dropped = []
_dropped_guard = threading.Lock()


def _forget_channels():
    global _channels
    _channels = threading.local()
    del _dropped[:]


os.register_at_fork(after_in_child=_forget_channels)


def _channel(address, authkey):
    table = getattr(_channels, 'table', None)
    if table is None:
        table = _channels.table = {}
    conn = table.get(address)
    if conn is None:
        conn = connection.Client(address, authkey=authkey)
        table[address] = conn
    return conn


def _request(address, authkey, request):
    conn = _channel(address, authkey)
    if _dropped:
        with _dropped_guard:
            idents = [ident for (where, ident) in _dropped if where == address]
            _dropped[:] = [item for item in _dropped if item[0] != address]
        if idents:
            conn.send(('drop', idents))
            conn.recv()
    conn.send(request)
    verdict, payload = conn.recv()
    if verdict == 'err':
        raise payload
    return verdict, payload


def _queue_drop(address, ident):
    with _dropped_guard:
        _dropped.append((address, ident))


def _one_shot(address, authkey, request):
    # A request on a fresh connection, closed afterwards.
    conn = connection.Client(address, authkey=authkey)
    try:
        conn.send(request)
        verdict, payload = conn.recv()
    finally:
        conn.close()
    if verdict == 'err':
        raise payload
    return payload


# --- proxies -----------------------------------------------------------


class BaseProxy:
    """Stands for an object held by a manager's server."""

    def __init__(self, token, serializer='pickle', manager=None, authkey=None,
                 exposed=None, incref=True, manager_owned=False):
        self._ticket = token
        self._ident = token.id
        self._manager = manager
        self._serializer = serializer
        self._exposed_now = exposed
        if authkey is None:
            authkey = manager._authkey if manager is not None else _proc.current_process().authkey
        self._authkey = _proc.AuthenticationString(authkey)
        if incref and not manager_owned:
            _request(token.address, self._authkey, ('hold', token.id))
        if not manager_owned:
            weakref.finalize(self, _queue_drop, token.address, token.id)

    def _callmethod(self, methodname, args=(), kwds={}):
        """Calls a method of the referent and returns its result."""
        verdict, payload = _request(self._ticket.address, self._authkey,
                                    ('call', self._ident, methodname, args, kwds))
        if verdict == 'ref':
            return self._proxy_for(*payload)
        return payload

    def _proxy_for(self, token, exposed):
        proxytype = None
        if self._manager is not None:
            entry = _kinds_of(type(self._manager)).get(token.typeid)
            if entry is not None:
                proxytype = entry[3]
        if proxytype is None:
            proxytype = AutoProxy
        return _make_proxy(proxytype, token, self._serializer, self._manager,
                           self._authkey, exposed, incref=False)

    def _getvalue(self):
        """A copy of the referent."""
        return _request(self._ticket.address, self._authkey, ('value', self._ident))[1]

    def __reduce__(self):
        key = bytes(self._authkey) if _handoff.packing() is not None else None
        kind = AutoProxy if getattr(type(self), '_is_auto', False) else type(self)
        return _proxy_from_pickle, (kind, self._ticket, self._serializer, key,
                                self._exposed_now)

    def __repr__(self):
        return '<%s object, typeid %r at %#x>' % (type(self).__name__, self._ticket.typeid, id(self))

    def __str__(self):
        try:
            return _request(self._ticket.address, self._authkey, ('show', self._ident))[1]
        except Exception:
            return repr(self)


def _make_proxy(proxytype, token, serializer, manager, authkey, exposed, incref):
    if proxytype is AutoProxy or getattr(proxytype, '_is_auto', False):
        proxytype = _auto_type(token.typeid, exposed)
    return proxytype(token, serializer, manager=manager, authkey=authkey,
                     exposed=exposed, incref=incref)


def _proxy_from_pickle(proxytype, token, serializer, authkey, exposed):
    return _make_proxy(proxytype, token, serializer, None, authkey, exposed, incref=True)


def _forwarder(name):
    def forward(self, *args, **kwds):
        return self._callmethod(name, args, kwds)
    forward.__name__ = name
    return forward


_made_types = {}


def MakeProxyType(name, exposed, _cache=_made_types):
    """A BaseProxy subclass with a forwarding method for each exposed name."""
    exposed = tuple(exposed)
    try:
        return _cache[(name, exposed)]
    except KeyError:
        pass
    namespace = {name_: _forwarder(name_) for name_ in exposed}
    namespace['_exposed_'] = exposed
    cls = type(name, (BaseProxy,), namespace)
    _cache[(name, exposed)] = cls
    return cls


def _auto_type(typeid, exposed):
    cls = MakeProxyType('AutoProxy[%s]' % typeid, exposed or ())
    cls._is_auto = True
    return cls


class AutoProxy(BaseProxy):
    """Stand-in proxy type: the real class is built from the methods the
    server exposes for the object."""


class IteratorProxy(BaseProxy):
    _exposed_ = ('__next__', 'send', 'throw', 'close')

    def __iter__(self):
        return self

    def __next__(self, *args):
        return self._callmethod('__next__', args)

    def send(self, *args):
        return self._callmethod('send', args)

    def throw(self, *args):
        return self._callmethod('throw', args)

    def close(self, *args):
        return self._callmethod('close', args)


class AcquirerProxy(BaseProxy):
    _exposed_ = ('acquire', 'release')

    def acquire(self, blocking=True, timeout=None):
        # threading's locks take no None timeout: leave it out then.
        extra = {} if timeout is None else {'timeout': timeout}
        return self._callmethod('acquire', (blocking,), extra)

    def release(self):
        return self._callmethod('release')

    def __enter__(self):
        return self._callmethod('acquire')

    def __exit__(self, exc_type, exc_val, exc_tb):
        return self._callmethod('release')


class ConditionProxy(AcquirerProxy):
    _exposed_ = ('acquire', 'release', 'wait', 'notify', 'notify_all')

    def wait(self, timeout=None):
        return self._callmethod('wait', (timeout,))

    def notify(self, n=1):
        return self._callmethod('notify', (n,))

    def notify_all(self):
        return self._callmethod('notify_all')

    def wait_for(self, predicate, timeout=None):
        result = predicate()
        if result:
            return result
        if timeout is not None:
            import time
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


class EventProxy(BaseProxy):
    _exposed_ = ('is_set', 'set', 'clear', 'wait')

    def is_set(self):
        return self._callmethod('is_set')

    def set(self):
        return self._callmethod('set')

    def clear(self):
        return self._callmethod('clear')

    def wait(self, timeout=None):
        return self._callmethod('wait', (timeout,))


class BarrierProxy(BaseProxy):
    _exposed_ = ('__getattribute__', 'wait', 'abort', 'reset')

    def wait(self, timeout=None):
        return self._callmethod('wait', (timeout,))

    def abort(self):
        return self._callmethod('abort')

    def reset(self):
        return self._callmethod('reset')

    @property
    def parties(self):
        return self._callmethod('__getattribute__', ('parties',))

    @property
    def n_waiting(self):
        return self._callmethod('__getattribute__', ('n_waiting',))

    @property
    def broken(self):
        return self._callmethod('__getattribute__', ('broken',))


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


class _SharedValue:
    """What a manager's Value() holds: a typecode and a value."""

    def __init__(self, typecode, value, lock=True):
        self._typecode = typecode
        self._value = value

    def get(self):
        return self._value

    def set(self, value):
        self._value = value

    def __repr__(self):
        return '%s(%r, %r)' % (type(self).__name__, self._typecode, self._value)

    value = property(get, set)


class ValueProxy(BaseProxy):
    _exposed_ = ('get', 'set')

    def get(self):
        return self._callmethod('get')

    def set(self, value):
        return self._callmethod('set', (value,))

    value = property(get, set)

    __class_getitem__ = classmethod(__import__('types').GenericAlias)


def _shared_array(typecode, sequence, lock=True):
    return array.array(typecode, sequence)


BaseListProxy = MakeProxyType('BaseListProxy', (
    '__add__', '__contains__', '__delitem__', '__getitem__', '__imul__', '__len__',
    '__mul__', '__reversed__', '__rmul__', '__setitem__', 'append', 'count',
    'extend', 'index', 'insert', 'pop', 'remove', 'reverse', 'sort'))


class ListProxy(BaseListProxy):
    def __iadd__(self, value):
        self._callmethod('extend', (value,))
        return self

    def __imul__(self, value):
        self._callmethod('__imul__', (value,))
        return self

    def __iter__(self):
        return iter(self._callmethod('__getitem__', (slice(None),)))

    __class_getitem__ = classmethod(__import__('types').GenericAlias)


class _ListingDict(dict):
    """The dict a manager holds: keys(), values() and items() answer with
    lists, which can travel back to the caller."""

    def keys(self):
        return list(super().keys())

    def values(self):
        return list(super().values())

    def items(self):
        return list(super().items())


def _shared_dict(*args, **kwds):
    return _ListingDict(*args, **kwds)


_DICT_EXPOSED = ('__contains__', '__delitem__', '__getitem__', '__ior__', '__iter__',
                 '__len__', '__or__', '__reversed__', '__ror__', '__setitem__',
                 'clear', 'copy', 'fromkeys', 'get', 'items', 'keys', 'pop',
                 'popitem', 'setdefault', 'update', 'values')


class DictProxy(MakeProxyType('BaseDictProxy', _DICT_EXPOSED)):
    _method_to_typeid_ = {'__iter__': 'Iterator'}

    def __ior__(self, value):
        self._callmethod('__ior__', (value,))
        return self

    __class_getitem__ = classmethod(__import__('types').GenericAlias)


ArrayProxy = MakeProxyType('ArrayProxy', ('__len__', '__getitem__', '__setitem__'))


# --- managers ----------------------------------------------------------

# What register() recorded, by manager class; a class also has what its
# bases registered (`_kinds_of`).
_registrations = {}


def _kinds_of(cls):
    merged = {}
    for klass in reversed(cls.__mro__):
        merged.update(_registrations.get(klass, ()))
    return merged


_INITIAL, _STARTED, _SHUTDOWN = 'initial', 'started', 'shutdown'
_started_here = weakref.WeakSet()


def _stop_started_managers():
    for manager in list(_started_here):
        if manager._starter == os.getpid() and manager._phase == _STARTED:
            try:
                manager.shutdown()
            except Exception:
                pass


_proc._exit_hooks.append(_stop_started_managers)


class BaseManager:
    """Starts or connects to a server that holds shared objects."""

    def __init__(self, address=None, authkey=None, serializer='pickle', ctx=None,
                 *, shutdown_timeout=1.0):
        if authkey is None:
            authkey = _proc.current_process().authkey
        self._address = address
        self._authkey = _proc.AuthenticationString(authkey)
        self._serializer = serializer
        if serializer != 'pickle':
            raise ValueError('unsupported serializer %r' % (serializer,))
        if ctx is None:
            from multiprocessing import context
            ctx = context.get_context()
        self._context = ctx
        self._patience = shutdown_timeout
        self._phase = _INITIAL
        self._process = None
        self._starter = None

    @property
    def address(self):
        return self._address

    def _kinds_for_server(self):
        # What the server needs of each kind: maker, exposed names, and
        # which methods return shared objects.
        return {typeid: entry[:3] for typeid, entry in _kinds_of(type(self)).items()}

    def get_server(self):
        """A Server object to run in this process with serve_forever()."""
        if self._phase != _INITIAL:
            raise ProcessError('cannot get the server of a manager that was started')
        return Server(self._kinds_for_server(), self._address, self._authkey, self._serializer)

    def connect(self):
        """Connects to a server that is already running at self.address."""
        _one_shot(self._address, self._authkey, ('hello',))
        self._phase = _STARTED

    def start(self, initializer=None, initargs=()):
        """Starts the server in a child process."""
        if self._phase == _STARTED:
            raise ProcessError('Already started server')
        if self._phase == _SHUTDOWN:
            raise ProcessError('Manager has shut down')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        reader, writer = connection.Pipe(duplex=False)
        self._process = self._context.Process(
            target=_server_process_main,
            args=(self._kinds_for_server(), self._address, bytes(self._authkey),
                  self._serializer, writer, initializer, initargs))
        self._process.name = type(self).__name__ + '-' + self._process.name.split('-', 1)[-1]
        self._process.start()
        writer.close()
        try:
            self._address = reader.recv()
        except EOFError:
            self._process.join()
            raise ProcessError('the manager process ended before serving') from None
        finally:
            reader.close()
        self._phase = _STARTED
        self._starter = os.getpid()
        _started_here.add(self)

    def join(self, timeout=None):
        """Waits for the server process to end."""
        if self._process is not None:
            self._process.join(timeout)

    def shutdown(self):
        """Stops the server process (a manager that was started)."""
        if self._phase != _STARTED or self._process is None:
            return
        try:
            _one_shot(self._address, self._authkey, ('stop',))
        except (OSError, EOFError):
            pass
        self._process.join(self._patience)
        if self._process.is_alive():
            self._process.terminate()
            self._process.join(self._patience)
            if self._process.is_alive():
                self._process.kill()
                self._process.join()
        self._phase = _SHUTDOWN

    def _make_remote(self, typeid, /, *args, **kwds):
        if self._phase != _STARTED:
            raise ProcessError('Manager has not been started' if self._phase == _INITIAL
                               else 'Manager has shut down')
        return _request(self._address, self._authkey, ('new', typeid, args, kwds))[1]

    def __enter__(self):
        if self._phase == _INITIAL:
            self.start()
        if self._phase != _STARTED:
            raise ProcessError('Unable to start server')
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.shutdown()

    def __reduce__(self):
        raise TypeError('a manager cannot be pickled; pass its proxies instead')

    @classmethod
    def register(cls, typeid, callable=None, proxytype=None, exposed=None,
                 method_to_typeid=None, create_method=True):
        """Adds a type of shared object this manager class can make."""
        if proxytype is None:
            proxytype = AutoProxy
        if exposed is None:
            exposed = getattr(proxytype, '_exposed_', None)
        if method_to_typeid is None:
            method_to_typeid = getattr(proxytype, '_method_to_typeid_', None)
        if method_to_typeid:
            for key, value in method_to_typeid.items():
                if not isinstance(key, str) or not isinstance(value, str):
                    raise TypeError('%r is not a string' % ((key, value),))
        _registrations.setdefault(cls, {})[typeid] = (callable, exposed, method_to_typeid, proxytype)
        if create_method:
            def make(self, /, *args, **kwds):
                token, exposed_now = self._make_remote(typeid, *args, **kwds)
                return _make_proxy(proxytype, token, self._serializer, self,
                                   self._authkey, exposed_now, incref=False)
            make.__name__ = typeid
            setattr(cls, typeid, make)


class SyncManager(BaseManager):
    """A manager with the usual shared types registered."""


for _typeid, _maker, _proxy in (
        ('Queue', queue.Queue, None),
        ('JoinableQueue', queue.Queue, None),
        ('Event', threading.Event, EventProxy),
        ('Lock', threading.Lock, AcquirerProxy),
        ('RLock', threading.RLock, AcquirerProxy),
        ('Semaphore', threading.Semaphore, AcquirerProxy),
        ('BoundedSemaphore', threading.BoundedSemaphore, AcquirerProxy),
        ('Condition', threading.Condition, ConditionProxy),
        ('Barrier', threading.Barrier, BarrierProxy),
        ('list', list, ListProxy),
        ('dict', _shared_dict, DictProxy),
        ('Value', _SharedValue, ValueProxy),
        ('Array', _shared_array, ArrayProxy),
        ('Namespace', Namespace, NamespaceProxy)):
    SyncManager.register(_typeid, _maker, _proxy)
SyncManager.register('Iterator', proxytype=IteratorProxy, create_method=False)
del _typeid, _maker, _proxy


# --- shared memory -----------------------------------------------------


class _SegmentBook:
    """Server side of a SharedMemoryManager: the names of the blocks made
    through it, unlinked when the server stops."""

    def __init__(self):
        self.names = []
        if _running_server is not None:
            _running_server._at_stop.append(self.unlink_all)

    def add(self, name):
        self.names.append(name)

    def remove(self, name):
        if name in self.names:
            self.names.remove(name)

    def listing(self):
        return list(self.names)

    def unlink_all(self):
        from multiprocessing.shared_memory import SharedMemory
        for name in self.names:
            try:
                SharedMemory(name).unlink()
            except OSError:
                pass
        self.names = []


class SharedMemoryManager(BaseManager):
    """A manager whose SharedMemory and ShareableList blocks are unlinked
    when it shuts down."""

    def start(self, initializer=None, initargs=()):
        super().start(initializer, initargs)
        token, exposed = self._make_remote('_segment_book')
        self._book = _make_proxy(AutoProxy, token, self._serializer, self,
                                 self._authkey, exposed, incref=False)

    def connect(self):
        super().connect()
        token, exposed = self._make_remote('_segment_book')
        self._book = _make_proxy(AutoProxy, token, self._serializer, self,
                                 self._authkey, exposed, incref=False)

    def get_server(self):
        return super().get_server()

    def SharedMemory(self, size):
        """A new SharedMemory block of `size` bytes, tracked by the manager."""
        from multiprocessing.shared_memory import SharedMemory
        block = SharedMemory(None, create=True, size=size, track=False)
        try:
            self._book.add(block.name)
        except BaseException:
            block.unlink()
            raise
        return block

    def ShareableList(self, sequence):
        """A new ShareableList, tracked by the manager."""
        from multiprocessing.shared_memory import ShareableList
        made = ShareableList(sequence)
        _handoff.disown_name('/' + made.shm.name)
        try:
            self._book.add(made.shm.name)
        except BaseException:
            made.shm.unlink()
            raise
        return made


_book_in_server = None


def _segment_book():
    global _book_in_server
    if _book_in_server is None:
        _book_in_server = _SegmentBook()
    return _book_in_server


SharedMemoryManager.register('_segment_book', _segment_book, create_method=False)
