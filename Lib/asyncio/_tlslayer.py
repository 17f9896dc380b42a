"""TLS over a stream transport.

A `_TlsLink` is the protocol of the underlying (plain) transport: the
bytes it receives go into one MemoryBIO of an ssl.SSLObject, and the
records the SSLObject produces in the other MemoryBIO are written back to
the plain transport (the link's `carrier`).  The program's protocol sees a
`_TlsChannel`, a transport that carries clear text (the link's `face`).

The work is split by side.  The channel holds what belongs to the program:
its protocol, whether it wants data, how far it has let go (in use, ending,
dropped) and the extra info, filled in by the link as facts become known.
The link holds the TLS state and the carrier, and offers the channel a few
verbs: carry() clear text, wind_down() with close_notify, cut() the
connection, unsent_size(), and reader_back() when reading resumes.

A link is made from a TlsSettings record by one of two constructors: for a
new connection, whose protocol is told of the face after the handshake, or
for loop.start_tls(), whose protocol already counts as connected.  Openers
wait on the link's `handshake` milestone.  When the link gives up, it
aborts the plain transport through its public abort() and keeps the error
for the connection_lost() that follows.
"""

import collections

from . import protocols, transports
from ._fdstream import _Milestone
from ._log import logger

try:
    import ssl as _ssl_mod
except ImportError:          # a build without TLS
    _ssl_mod = None

_HANDSHAKE_DEFAULT = 60.0
_SHUTDOWN_DEFAULT = 30.0
_RECORD_CHUNK = 256 * 1024      # clear text encrypted per step
_READ_CHUNK = 256 * 1024        # clear text taken from TLS per step

# Link states.
_HANDSHAKING = 1
_OPEN = 2
_SHUTTING = 3
_DONE = 4


def tls_available():
    return _ssl_mod is not None


def check_timeouts(ssl, handshake_timeout, shutdown_timeout):
    """Check the TLS keyword arguments of a connection call."""
    for name, value in (('ssl_handshake_timeout', handshake_timeout),
                        ('ssl_shutdown_timeout', shutdown_timeout)):
        if value is None:
            continue
        if not ssl:
            raise ValueError(f'{name} is only meaningful with ssl')
        if value <= 0:
            raise ValueError(f'{name} should be a positive number, got {value}')


class TlsSettings:
    """What a TLS link is built from: the context, the role, the name the
    server certificate is checked against, and the two time limits (None
    for the defaults)."""

    __slots__ = ('context', 'server_side', 'hostname', 'handshake_limit',
                 'shutdown_limit')

    def __init__(self, context, server_side=False, hostname=None,
                 handshake_limit=None, shutdown_limit=None):
        self.context = context
        self.server_side = server_side
        self.hostname = hostname
        self.handshake_limit = handshake_limit or _HANDSHAKE_DEFAULT
        self.shutdown_limit = shutdown_limit or _SHUTDOWN_DEFAULT


def context_for(ssl, server_side):
    """The SSLContext for an ssl= argument: True asks for a default one."""
    if _ssl_mod is None:
        raise RuntimeError('TLS is not available in this build')
    if ssl is True:
        if server_side:
            raise ValueError('ssl=True is not valid for a server; pass an SSLContext')
        return _ssl_mod.create_default_context()
    if not isinstance(ssl, _ssl_mod.SSLContext):
        raise TypeError(f'ssl argument must be an SSLContext or None, got {ssl!r}')
    return ssl


# How far the program has let go of its channel.  The levels only rise:
# close() (or the connection ending on its own) takes it to _ENDING,
# abort() to _DROPPED.
_IN_USE = 0
_ENDING = 1
_DROPPED = 2

# What a channel knows of its socket, copied from the plain transport.
_SOCKET_FACTS = ('socket', 'sockname', 'peername')


class _TlsChannel(transports.Transport):
    """The clear-text transport the program's protocol talks to.

    The channel keeps the program's side of the connection: its protocol,
    whether it wants data now, how far it has let go, and the extra info,
    which the link fills in as it learns it (the socket's facts when the
    plain transport arrives, the TLS facts after the handshake).  All TLS
    work is the link's."""

    __slots__ = ('_link', '_app', '_wants_data', '_use')

    def __init__(self, link, protocol):
        super().__init__({})
        self._link = link
        self._app = protocol
        self._wants_data = True
        self._use = _IN_USE

    def __repr__(self):
        return f'<TLS transport {"open" if self._use == _IN_USE else "closing"}>'

    # -- clear text out ------------------------------------------------------

    def write(self, data):
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f'data: expecting a bytes-like instance, '
                            f'got {type(data).__name__}')
        if data:
            self._link.carry(data)

    def can_write_eof(self):
        # TLS has no half-close: close_notify ends both directions.
        return False

    def write_eof(self):
        raise NotImplementedError('TLS connections cannot be half-closed')

    def get_write_buffer_size(self):
        return self._link.unsent_size()

    # The plain transport's buffer is the only one that fills up, so its
    # limits are the channel's.
    def set_write_buffer_limits(self, high=None, low=None):
        carrier = self._link.carrier
        if carrier is not None:
            carrier.set_write_buffer_limits(high, low)

    def get_write_buffer_limits(self):
        carrier = self._link.carrier
        if carrier is None:
            return (0, 0)
        return carrier.get_write_buffer_limits()

    # Lets loop.sendfile() wait for room like it does on plain sockets.
    async def _room_to_write(self):
        carrier = self._link.carrier
        if carrier is None or self._use != _IN_USE:
            raise ConnectionError('Connection lost')
        await carrier._room_to_write()

    # -- clear text in -------------------------------------------------------

    def is_reading(self):
        return self._wants_data

    def pause_reading(self):
        self._wants_data = False

    def resume_reading(self):
        if self._wants_data:
            return
        self._wants_data = True
        # What arrived while paused is still inside TLS.
        self._link.reader_back()

    # -- who is listening ----------------------------------------------------

    def get_protocol(self):
        return self._app

    def set_protocol(self, protocol):
        self._app = protocol

    def _learn(self, facts):
        self._extra.update(facts)

    # -- letting go ----------------------------------------------------------

    def is_closing(self):
        return self._use != _IN_USE

    def close(self):
        """Send close_notify once the queued data is out, then close."""
        self._let_go(_ENDING)

    def abort(self):
        """Drop the connection at once, without close_notify."""
        self._let_go(_DROPPED)

    def _let_go(self, level):
        if self._use >= level:
            return
        self._use = level
        if level == _DROPPED:
            self._link.cut()
        else:
            self._link.wind_down()

    def _ended(self):
        # The link saw the connection end (peer, error or socket gone).
        self._use = max(self._use, _ENDING)


class _TlsLink(protocols.Protocol):
    """Drives one SSLObject between a plain transport (the carrier) and the
    channel the program's protocol uses."""

    def __init__(self, loop, app_protocol, settings, after_handshake):
        # Built through one of the two constructors below.
        self._loop = loop
        self._settings = settings
        self._after_handshake = after_handshake
        self.handshake = _Milestone()        # reached when the handshake is over
        self._failure = None                 # why the link aborted its carrier
        self._inbox = _ssl_mod.MemoryBIO()
        self._outbox = _ssl_mod.MemoryBIO()
        self._tls = None
        self.carrier = None                  # the plain transport, until it is lost
        self._state = _HANDSHAKING
        self._timer = None
        self._queued = collections.deque()   # clear text waiting for the handshake
        self._queued_size = 0
        self._app_told = False               # app connection_made() was called
        self._app_lost = False
        self._write_paused = False
        self.face = _TlsChannel(self, app_protocol)

    @classmethod
    def for_new_connection(cls, loop, app_protocol, settings):
        """A link under a fresh connection: the program's protocol is told
        of the clear-text transport once the handshake is over."""
        return cls(loop, app_protocol, settings, cls._introduce_face)

    @classmethod
    def for_upgrade(cls, loop, app_protocol, settings):
        """A link for loop.start_tls(): the program's protocol already knows
        it is connected and goes on over the clear-text transport."""
        return cls(loop, app_protocol, settings, None)

    @property
    def _app(self):
        # The channel owns the protocol: set_protocol() may change it.
        return self.face.get_protocol()

    def _introduce_face(self):
        self._app.connection_made(self.face)

    # -- what the channel asks of its link ---------------------------------

    def carry(self, data):
        """Encrypt and send clear text, or keep it until the handshake is
        over.  Text written after close() is dropped."""
        if self._state == _HANDSHAKING:
            self._queued.append(bytes(data))
            self._queued_size += len(data)
        elif self._state == _OPEN and not self.face.is_closing():
            self._encrypt(data)

    def unsent_size(self):
        size = self._queued_size
        if self.carrier is not None:
            size += self.carrier.get_write_buffer_size()
        return size

    def reader_back(self):
        """The program reads again: hand it what TLS holds, on a later turn."""
        if self._state == _OPEN:
            self._loop.call_soon(self._deliver)

    def wind_down(self):
        """The program closed its channel: send close_notify now, or once
        the handshake is over (queued text goes first)."""
        if self._state == _OPEN:
            self._begin_shutdown()
        elif self._state == _HANDSHAKING and self._tls is None:
            self.cut()           # nothing started yet: nothing to finish

    def cut(self):
        """Drop the connection now, without close_notify."""
        self._cancel_timer()
        if self.carrier is not None:
            self.carrier.abort()
        elif self._state != _DONE:
            self._state = _DONE
            self.handshake.reach(ConnectionAbortedError('TLS connection aborted'))

    # -- the plain transport's callbacks ---------------------------------

    def connection_made(self, transport):
        self.carrier = transport
        self.face._learn({key: transport.get_extra_info(key) for key in _SOCKET_FACTS})
        try:
            tls_settings = self._settings
            self._tls = tls_settings.context.wrap_bio(
                self._inbox, self._outbox, server_side=tls_settings.server_side,
                server_hostname=tls_settings.hostname)
        except Exception as exc:
            self._fail_handshake(exc)
            return
        self.face._learn({'sslcontext': self._settings.context})
        self._timer = self._loop.call_later(self._settings.handshake_limit, self._handshake_expired)
        self._step_handshake()

    def data_received(self, data):
        if self._state == _DONE:
            return
        self._inbox.write(data)
        if self._state == _HANDSHAKING:
            self._step_handshake()
        elif self._state == _OPEN:
            self._deliver()
        else:
            self._step_shutdown()

    def eof_received(self):
        # The peer closed its side of the socket (with or without close_notify).
        self._inbox.write_eof()
        if self._state == _HANDSHAKING:
            self._fail_handshake(ConnectionResetError(
                'Connection lost during the TLS handshake'))
        elif self._state == _OPEN:
            self._deliver()   # ends in eof_received(), now or once resumed
        elif self._state == _SHUTTING:
            self._close_carrier()
        return True

    def connection_lost(self, exc):
        if exc is None:
            exc = self._failure
        self._cancel_timer()
        state, self._state = self._state, _DONE
        self._queued.clear()
        self._queued_size = 0
        self.carrier = None
        if state == _HANDSHAKING:
            self.handshake.reach(exc or ConnectionResetError(
                'Connection lost during the TLS handshake'))
        if self._app_told and not self._app_lost:
            self._app_lost = True
            self._app.connection_lost(exc)
        self.face._ended()

    def pause_writing(self):
        if not self._write_paused:
            self._write_paused = True
            if self._app_told:
                self._app.pause_writing()

    def resume_writing(self):
        if self._write_paused:
            self._write_paused = False
            if self._app_told:
                self._app.resume_writing()

    # -- handshake --------------------------------------------------------

    def _step_handshake(self):
        try:
            self._tls.do_handshake()
        except _ssl_mod.SSLWantReadError:
            self._flush()
            return
        except _ssl_mod.SSLWantWriteError:
            self._flush()
            return
        except Exception as exc:
            self._flush()        # the alert, if TLS made one
            self._fail_handshake(exc)
            return
        self._cancel_timer()
        self._flush()
        tls = self._tls
        try:
            peercert = tls.getpeercert()
        except ValueError:
            peercert = None
        self.face._learn({'ssl_object': tls, 'peercert': peercert,
                          'cipher': tls.cipher(), 'compression': tls.compression()})
        self._state = _OPEN
        self._app_told = True
        if self._after_handshake is not None:
            self._after_handshake(self)
        self.handshake.reach()
        if self._write_paused:
            self._app.pause_writing()
        while self._queued and self._state == _OPEN:
            data = self._queued.popleft()
            self._queued_size -= len(data)
            self._encrypt(data)
        if self._state == _OPEN and self.face.is_closing():
            self._begin_shutdown()
        elif self._state == _OPEN:
            self._deliver()

    def _handshake_expired(self):
        self._timer = None
        if self._state == _HANDSHAKING:
            self._fail_handshake(ConnectionAbortedError(
                f'TLS handshake did not finish within {self._settings.handshake_limit} seconds; '
                f'connection aborted'))

    def _fail_handshake(self, exc):
        self._cancel_timer()
        self._state = _DONE
        if self._loop.get_debug() and isinstance(exc, OSError):
            logger.debug('%r: TLS handshake failed', self, exc_info=exc)
        self.handshake.reach(exc)
        carrier, self.carrier = self.carrier, None
        if carrier is not None:
            carrier.close()
        if self._app_told and not self._app_lost:
            self._app_lost = True
            self._loop.call_soon(self._app.connection_lost, exc)

    def _cancel_timer(self):
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None

    # -- data ---------------------------------------------------------------

    def _flush(self):
        if self._outbox.pending and self.carrier is not None:
            self.carrier.write(self._outbox.read())

    def _encrypt(self, data):
        view = memoryview(data).cast('B')
        try:
            start, end = 0, len(view)
            while start < end:
                start += self._tls.write(view[start:start + _RECORD_CHUNK])
                self._flush()
        except Exception as exc:
            self._fatal(exc, 'Fatal error on TLS transport')

    def _deliver(self):
        """Hand the clear text TLS has to the application protocol."""
        while self._state == _OPEN and self.face.is_reading():
            app = self._app
            into_buffer = isinstance(app, protocols.BufferedProtocol)
            try:
                if into_buffer:
                    buf = app.get_buffer(_READ_CHUNK)
                    if not len(buf):
                        raise RuntimeError('get_buffer() returned an empty buffer')
                    data = self._tls.read(len(buf), buf)    # a count here
                else:
                    data = self._tls.read(_READ_CHUNK)
            except (_ssl_mod.SSLWantReadError, _ssl_mod.SSLWantWriteError):
                self._flush()
                if self._inbox.eof:
                    self._peer_finished()
                return
            except (_ssl_mod.SSLZeroReturnError, _ssl_mod.SSLEOFError):
                # close_notify, or the socket ended without one: both end
                # the stream once everything before them was delivered.
                self._flush()
                self._peer_finished()
                return
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._fatal(exc, 'Fatal error on TLS transport')
                return
            self._flush()
            if not data:
                self._peer_finished()
                return
            try:
                if into_buffer:
                    app.buffer_updated(data)
                else:
                    app.data_received(data)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._fatal(exc, 'Fatal error: protocol.data_received() call failed.')
                return

    def _peer_finished(self):
        # close_notify (or a bare end of stream) from the peer.
        try:
            self._app.eof_received()   # a true result cannot keep TLS half-open
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._fatal(exc, 'Error calling eof_received()')
            return
        self.face._ended()
        self._begin_shutdown()

    # -- closing --------------------------------------------------------------

    def _begin_shutdown(self):
        if self._state != _OPEN:
            return
        self._state = _SHUTTING
        self._cancel_timer()
        self._timer = self._loop.call_later(self._settings.shutdown_limit, self._shutdown_expired)
        self._step_shutdown()

    def _step_shutdown(self):
        try:
            self._tls.unwrap()
        except (_ssl_mod.SSLWantReadError, _ssl_mod.SSLWantWriteError):
            self._flush()
            if self._inbox.eof:
                self._close_carrier()
            return
        except (_ssl_mod.SSLError, OSError, ValueError):
            # A peer that vanished or broke the shutdown: close anyway.
            self._flush()
            self._close_carrier()
            return
        self._flush()
        self._close_carrier()

    def _shutdown_expired(self):
        self._timer = None
        if self._state == _SHUTTING:
            self.cut()

    def _close_carrier(self):
        self._cancel_timer()
        carrier = self.carrier
        if carrier is not None and not carrier.is_closing():
            carrier.close()

    def _fatal(self, exc, message):
        if not isinstance(exc, OSError):
            self._loop.call_exception_handler({
                'message': message, 'exception': exc,
                'transport': self.face, 'protocol': self._app})
        self.face._ended()
        self._state = _DONE
        self._cancel_timer()
        carrier = self.carrier
        if carrier is not None:
            # The carrier's connection_lost() then carries this error
            # to the program's protocol.
            self._failure = exc
            carrier.abort()
