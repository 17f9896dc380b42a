"""Sockets for the event loop: stream connections and servers (TCP and
Unix), datagram endpoints, name resolution, loop.sendfile() and
loop.start_tls()."""

# Layout
# ------
# _NetworkMixin is mixed into SelectorEventLoop; its coroutines build
# sockets and then give each connected one to _plug_in(), which puts a
# _SocketTransport (the descriptor transport of _fdstream with socket calls
# plugged in) under the program's protocol.  With TLS a _tlslayer._TlsLink
# sits between the two and the program talks to the link's face.
# _plug_in() returns both ends, the socket transport (which a server counts
# and closes) and the face the program sees, and a coroutine function for
# the opener: the wait on the transport's "introduced" milestone, or on the
# link's handshake.  A failed or cancelled wait closes what it waited on,
# so an opening never leaks.  The caller of _plug_in() also names the
# peer: a server passes the address accept() gave, a client asks its own
# socket, and the transport's extra info is built from that in one go.
#
# A Server is in one of three phases (built, accepting, shut).  Its
# listening sockets stay in one tuple for its whole life; the live
# connections are a dict, and each socket transport runs the server's
# goodbye hook when its socket closes.  Two asyncio Events carry the news
# out: `_shut_down` wakes serve_forever() and `_emptied` wakes
# wait_closed().  A readable listener is drained by accepting until the
# kernel has nothing queued (at most _ACCEPT_BATCH at a time); when accept()
# fails for a reason that is not the peer's, the server stops listening
# for a while that doubles while the failures go on.
#
# _DatagramTransport is separate: datagrams are never split, so it keeps
# a queue of (payload, destination) pairs instead of a byte buffer, and
# every datagram goes through that queue.

import collections
import errno
import os
import socket
import stat

from . import events, exceptions, locks, tasks, transports
from . import _tlslayer
from ._fdstream import _FdStream, _Milestone

# Connections taken from one listener per readiness report.
_ACCEPT_BATCH = 32
# Rest of a listener after accept() failed: first and longest, in seconds.
_REST_FIRST = 0.25
_REST_LONGEST = 4.0

# Datagrams taken per readiness report, and the flow-control marks of
# the datagram send queue.
_DATAGRAM_BATCH = 8
_DATAGRAM_HIGH = 64 * 1024
_DATAGRAM_LOW = 16 * 1024


def _datagram_read_size(sock):
    """Room for the largest datagram sock can bring: UDP payloads end
    below 64 KiB, Unix datagrams may be larger."""
    if sock.family in (socket.AF_INET, socket.AF_INET6):
        return 1 << 16
    return 1 << 18


# ---- stream transport over a socket ------------------------------------------

class _SocketTransport(_FdStream, transports.Transport):
    """A connected stream socket."""

    def __init__(self, loop, sock, protocol, peer):
        # peer is the address at the other end, as whoever made the
        # connection learnt it (see _plug_in()).
        transports.Transport.__init__(self, {
            'socket': sock, 'sockname': _address_or_none(sock.getsockname),
            'peername': peer})
        if sock.family in (socket.AF_INET, socket.AF_INET6):
            try:
                # Small writes (requests, lines) should leave at once.
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
        self._sock = sock
        self._goodbyes = []     # called, once, after the socket is closed
        _FdStream.__init__(self, loop, sock.fileno(), protocol)

    def _raw_read(self, n):
        return self._sock.recv(n)

    def _raw_readinto(self, buf):
        return self._sock.recv_into(buf)

    def _raw_write(self, data):
        return self._sock.send(data)

    def _half_close(self):
        try:
            self._sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def _release(self):
        sock, self._sock = self._sock, None
        if sock is None:
            return
        sock.close()
        goodbyes, self._goodbyes = self._goodbyes, []
        for goodbye in goodbyes:
            goodbye(self)


def _address_or_none(getter):
    try:
        return getter()
    except OSError:
        return None


def _plug_in(loop, sock, protocol, peer, tls=None):
    """Drive protocol from the connected socket sock, whose far end is at
    peer.  Returns (the socket transport, the transport protocol talks to,
    what the opener awaits); the first two differ under TLS, where tls
    holds the TlsSettings and the wait lasts until the handshake is over."""
    if tls is None:
        transport = _SocketTransport(loop, sock, protocol, peer)
        return transport, transport, transport._until_introduced
    link = _tlslayer._TlsLink.for_new_connection(loop, protocol, tls)
    face = link.face
    return (_SocketTransport(loop, sock, link, peer), face,
            lambda: link.handshake.wait(loop, face.close))


async def _serve_socket(loop, sock, protocol_factory, tls=None):
    # A socket this side connected (or was handed): it knows its peer.
    protocol = protocol_factory()
    peer = _address_or_none(sock.getpeername)
    _, face, until_ready = _plug_in(loop, sock, protocol, peer, tls)
    await until_ready()
    return face, protocol


def _tls_options(ssl, server_side, hostname, handshake_timeout, shutdown_timeout):
    if not ssl:
        return None
    return _tlslayer.TlsSettings(_tlslayer.context_for(ssl, server_side), server_side,
                                 hostname, handshake_timeout, shutdown_timeout)


def _client_hostname(ssl, server_hostname, host):
    """The name a TLS client checks the certificate against."""
    if server_hostname is not None and not ssl:
        raise ValueError('server_hostname is only meaningful with ssl')
    if ssl and server_hostname is None:
        if not host:
            raise ValueError('You must set server_hostname when using ssl without a host')
        return host
    return server_hostname


def _check_send_window(offset, count):
    """Refuse a sendfile offset or count that cannot name a part of a file."""
    if not isinstance(offset, int):
        raise TypeError(f'offset must be a non-negative integer (got {offset!r})')
    if offset < 0:
        raise ValueError(f'offset must be a non-negative integer (got {offset!r})')
    if count is None:
        return
    if not isinstance(count, int):
        raise TypeError(f'count must be a positive integer (got {count!r})')
    if count <= 0:
        raise ValueError(f'count must be a positive integer (got {count!r})')


def _bind_failure(exc, address):
    return OSError(exc.errno, f'error while attempting to bind on address '
                              f'{address!r}: {str(exc.strerror).lower()}')


# ---- servers ------------------------------------------------------------------

_BUILT, _ACCEPTING, _SHUT = 'built', 'accepting', 'shut'


class Server(events.AbstractServer):
    """Listening sockets and the connections accepted on them."""

    def __init__(self, loop, sockets, protocol_factory, backlog, tls=None, on_shut=()):
        self._loop = loop
        self._listening = tuple(sockets)
        self._factory = protocol_factory
        self._backlog = backlog
        self._tls = tls
        self._on_shut = list(on_shut)     # run once the listeners are closed
        self._phase = _BUILT
        self._live = {}                   # socket transport -> None, oldest first
        self._shut_down = locks.Event()
        self._emptied = locks.Event()
        self._forever_owner = None        # the task inside serve_forever()
        self._rest_timer = None           # pending call that listens again
        self._rest_seconds = 0            # last rest; 0 once accept() works again

    def __repr__(self):
        return f'<{type(self).__name__} sockets={self.sockets!r}>'

    def get_loop(self):
        return self._loop

    @property
    def sockets(self):
        return () if self._phase is _SHUT else self._listening

    def is_serving(self):
        return self._phase is _ACCEPTING

    # -- accepting -----------------------------------------------------------

    def _open_doors(self):
        """Listen on every socket and accept what comes; once only."""
        if self._phase is not _BUILT:
            return
        self._phase = _ACCEPTING
        for sock in self._listening:
            sock.listen(self._backlog)
        self._watch_listeners()

    def _watch_listeners(self):
        for sock in self._listening:
            self._loop._watch(sock.fileno(), True, self._drain_backlog, (sock,))

    def _unwatch_listeners(self):
        for sock in self._listening:
            self._loop._drop_interest(sock.fileno(), True)

    def _drain_backlog(self, listener):
        for _ in range(_ACCEPT_BATCH):
            try:
                conn, peer = listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except ConnectionError:
                continue        # that peer gave up before we took it
            except OSError as exc:
                # Not the peer's doing (out of descriptors or memory):
                # accepting again at once would fail the same way.
                self._pause_accepting(listener, exc)
                return
            self._rest_seconds = 0
            self._admit(conn, peer)
            if self._phase is not _ACCEPTING:
                return

    def _pause_accepting(self, listener, exc):
        self._loop.call_exception_handler({
            'message': 'socket.accept() out of system resource',
            'exception': exc, 'socket': listener})
        self._rest_seconds = min(self._rest_seconds * 2, _REST_LONGEST) or _REST_FIRST
        self._unwatch_listeners()
        if self._rest_timer is not None:
            self._rest_timer.cancel()
        self._rest_timer = self._loop.call_later(self._rest_seconds, self._end_rest)

    def _end_rest(self):
        # The pause length is kept until an accept() succeeds, so a
        # failure right after this rest rests longer.
        self._rest_timer = None
        if self._phase is _ACCEPTING:
            self._watch_listeners()

    def _admit(self, conn, peer):
        conn.setblocking(False)
        try:
            protocol = self._factory()
        except (SystemExit, KeyboardInterrupt):
            conn.close()
            raise
        except BaseException as exc:
            conn.close()
            self._loop.call_exception_handler({
                'message': 'Error in protocol factory', 'exception': exc})
            return
        # accept() already said who the peer is.
        transport = _plug_in(self._loop, conn, protocol, peer, self._tls)[0]
        self._live[transport] = None
        transport._goodbyes.append(self._connection_ended)

    def _connection_ended(self, transport):
        self._live.pop(transport, None)
        self._note_if_empty()

    def _note_if_empty(self):
        if self._phase is _SHUT and not self._live:
            self._emptied.set()

    # -- ending --------------------------------------------------------------

    def close(self):
        """Stop listening; the open connections stay until they end."""
        if self._phase is _SHUT:
            return
        was_accepting = self._phase is _ACCEPTING
        self._phase = _SHUT
        if self._rest_timer is not None:
            self._rest_timer.cancel()
            self._rest_timer = None
        if was_accepting:
            self._unwatch_listeners()
        for sock in self._listening:
            sock.close()
        hooks, self._on_shut = self._on_shut, []
        for hook in hooks:
            hook()
        self._shut_down.set()
        self._note_if_empty()

    def close_clients(self):
        for transport in tuple(self._live):
            transport.close()

    def abort_clients(self):
        for transport in tuple(self._live):
            transport.abort()

    async def start_serving(self):
        self._open_doors()

    async def serve_forever(self):
        """Accept connections until close() or cancellation; then wait for
        the connections to end and raise CancelledError."""
        if self._forever_owner is not None:
            raise RuntimeError(f'server {self!r} is already being awaited on serve_forever()')
        if self._phase is _SHUT:
            raise RuntimeError(f'server {self!r} is closed')
        self._open_doors()
        self._forever_owner = tasks.current_task()
        try:
            await self._shut_down.wait()
        finally:
            # Ended by close() or by cancellation: either way the server
            # is shut and its connections are waited for.
            self._forever_owner = None
            self.close()
            await self.wait_closed()
        raise exceptions.CancelledError()

    async def wait_closed(self):
        """Wait until the server is closed and its connections have ended."""
        await self._emptied.wait()


# ---- datagrams ------------------------------------------------------------------

class _DatagramTransport(transports.DatagramTransport):
    """A datagram socket; every datagram passes through a send queue."""

    def __init__(self, loop, sock, protocol, peer):
        info = {'socket': sock, 'sockname': _address_or_none(sock.getsockname)}
        if peer is not None:
            info['peername'] = peer
        super().__init__(info)
        self._loop = loop
        self._sock = sock
        self._fd = sock.fileno()
        self._protocol = protocol
        self._peer = peer
        self._read_size = _datagram_read_size(sock)
        self._queue = collections.deque()     # (payload, destination or None)
        self._queued_bytes = 0
        self._sending_blocked = False         # waiting for the socket to be writable
        self._flow_held = False               # protocol.pause_writing() was called
        self._state = 'open'                  # then 'closing', then 'closed'
        self._introduced = _Milestone()
        loop._fd_transports[self._fd] = self
        loop.call_soon(self._introduce)

    def __repr__(self):
        return f'<{type(self).__name__} fd={self._fd} {self._state}>'

    def _introduce(self):
        self._protocol.connection_made(self)
        if self._state == 'open':
            self._loop._watch(self._fd, True, self._take_datagrams, ())
        self._introduced.reach()

    def get_protocol(self):
        return self._protocol

    def set_protocol(self, protocol):
        self._protocol = protocol

    def is_closing(self):
        return self._state != 'open'

    def get_write_buffer_size(self):
        return self._queued_bytes

    def _socket_trouble(self, exc, action):
        """Handle exc raised by a socket call.  True means the socket was
        only not ready; an OSError goes to the protocol's error_received()
        and anything else fails the transport."""
        if isinstance(exc, (BlockingIOError, InterruptedError)):
            return True
        if isinstance(exc, OSError):
            self._protocol.error_received(exc)
        else:
            self._fail(exc, f'Fatal {action} error on datagram transport')
        return False

    # -- receiving --------------------------------------------------------------

    def _take_datagrams(self):
        for _ in range(_DATAGRAM_BATCH):
            if self._state == 'closed':
                return
            try:
                data, source = self._sock.recvfrom(self._read_size)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._socket_trouble(exc, 'read')
                return
            self._protocol.datagram_received(data, source)
            if self._state != 'open':
                return

    # -- sending ----------------------------------------------------------------

    def sendto(self, data, addr=None):
        """Send one datagram to addr (to the connected peer when None)."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f'data argument must be a bytes-like object, '
                            f'not {type(data).__name__!r}')
        if self._peer is not None:
            if addr not in (None, self._peer):
                raise ValueError(f'Invalid address: must be None or {self._peer}')
            addr = None
        if self._state != 'open':
            return
        self._queue.append((bytes(data), addr))
        self._queued_bytes += len(data)
        if not self._sending_blocked:
            self._send_queued()
        if not self._flow_held and self._queued_bytes > _DATAGRAM_HIGH:
            self._flow_held = True
            self._protocol.pause_writing()

    def _send_queued(self):
        """Send from the head of the queue until it is empty or the socket
        is full; a datagram the kernel refused with an error is dropped."""
        queue = self._queue
        while queue:
            payload, destination = queue[0]
            try:
                if destination is None:
                    self._sock.send(payload)
                else:
                    self._sock.sendto(payload, destination)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                if self._socket_trouble(exc, 'write'):
                    self._wait_for_room()
                    return
                if self._state == 'closed' or not queue:
                    return      # failed: the queue is gone
            queue.popleft()
            self._queued_bytes -= len(payload)
        if self._sending_blocked:
            self._sending_blocked = False
            self._loop._drop_interest(self._fd, False)
        if self._flow_held and self._queued_bytes <= _DATAGRAM_LOW:
            self._flow_held = False
            self._protocol.resume_writing()
        if self._state == 'closing':
            self._loop.call_soon(self._finish, None)

    def _wait_for_room(self):
        if not self._sending_blocked:
            self._sending_blocked = True
            self._loop._watch(self._fd, False, self._send_queued, ())

    # -- ending -----------------------------------------------------------------

    def close(self):
        if self._state != 'open':
            return
        self._state = 'closing'
        self._loop._drop_interest(self._fd, True)
        if not self._queue:
            self._loop.call_soon(self._finish, None)

    def abort(self):
        self._drop_everything(None)

    def _fail(self, exc, message):
        self._loop.call_exception_handler({
            'message': message, 'exception': exc,
            'transport': self, 'protocol': self._protocol})
        self._drop_everything(exc)

    def _drop_everything(self, exc):
        self._queue.clear()
        self._queued_bytes = 0
        self._sending_blocked = False
        self._loop._drop_interest(self._fd, False)
        self._loop._drop_interest(self._fd, True)
        if self._state != 'closed':
            self._state = 'closing'
        self._loop.call_soon(self._finish, exc)

    def _finish(self, exc):
        if self._state == 'closed':
            return
        self._state = 'closed'
        try:
            self._protocol.connection_lost(exc)
        finally:
            self._loop._fd_transports.pop(self._fd, None)
            self._sock.close()


# ---- the loop's network methods --------------------------------------------------

class _NetworkMixin:
    """Connections, servers, datagram endpoints, resolution, sendfile()
    and start_tls() for SelectorEventLoop."""

    # -- names --------------------------------------------------------------

    async def getaddrinfo(self, host, port, *, family=0, type=0, proto=0, flags=0):
        """socket.getaddrinfo() without blocking the loop: a numeric host
        is resolved in place, a name in the default executor."""
        if host is None or isinstance(host, (str, bytes)):
            try:
                return socket.getaddrinfo(host, port, family, type, proto,
                                          flags | (socket.AI_NUMERICHOST if host else 0))
            except (socket.gaierror, UnicodeError):
                if host is None:
                    raise
        return await self.run_in_executor(None, socket.getaddrinfo,
                                          host, port, family, type, proto, flags)

    async def getnameinfo(self, sockaddr, flags=0):
        return await self.run_in_executor(None, socket.getnameinfo, sockaddr, flags)

    async def _resolve(self, address, family, type, proto, flags):
        found = await self.getaddrinfo(address[0], address[1], family=family, type=type,
                                       proto=proto, flags=flags)
        if not found:
            raise OSError('getaddrinfo() returned empty list')
        return found

    # -- stream clients --------------------------------------------------------

    async def create_connection(self, protocol_factory, host=None, port=None, *,
                                ssl=None, family=0, proto=0, flags=0, sock=None,
                                local_addr=None, server_hostname=None,
                                ssl_handshake_timeout=None, ssl_shutdown_timeout=None,
                                happy_eyeballs_delay=None, interleave=None,
                                all_errors=False):
        """Connect a stream socket to host:port (or use sock); return
        (transport, protocol)."""
        hostname = _client_hostname(ssl, server_hostname, host)
        _tlslayer.check_timeouts(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if host is not None or port is not None:
            if sock is not None:
                raise ValueError('host/port and sock can not be specified at the same time')
            targets = await self._resolve((host, port), family, socket.SOCK_STREAM,
                                          proto, flags)
            if interleave:
                targets = _alternate_families(targets, interleave)
            local = None
            if local_addr is not None:
                local = await self._resolve(local_addr, family, socket.SOCK_STREAM,
                                            proto, flags)
            sock = await self._first_connected(targets, local, all_errors)
        else:
            if sock is None:
                raise ValueError('host and port was not specified and no sock specified')
            if sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
        return await self._client_on(sock, protocol_factory, ssl, hostname,
                                     ssl_handshake_timeout, ssl_shutdown_timeout)

    async def _client_on(self, sock, protocol_factory, ssl, hostname,
                         handshake_timeout, shutdown_timeout):
        # A connected client socket gets its transport (through TLS if asked);
        # the socket is closed if that fails.
        tls = _tls_options(ssl, False, hostname, handshake_timeout, shutdown_timeout)
        try:
            return await _serve_socket(self, sock, protocol_factory, tls)
        except BaseException:
            sock.close()
            raise

    async def _first_connected(self, targets, local, all_errors):
        """Try each resolved address in turn; the first socket that
        connects is returned, else the failures are raised."""
        failures = []
        for fam, type_, proto, _, address in targets:
            try:
                return await _opened_socket(
                    fam, type_, proto, self._client_setup(fam, local, address))
            except OSError as exc:
                failures.append(exc)
        if all_errors:
            raise ExceptionGroup('create_connection failed', failures)
        first = failures[0]
        if all(str(exc) == str(first) for exc in failures[1:]):
            raise first
        raise OSError('Multiple exceptions: {}'.format(', '.join(str(e) for e in failures)))

    def _client_setup(self, fam, local, address):
        async def setup(sock):
            if local is not None:
                _bind_local(sock, fam, local)
            await self._connect_to(sock, address)
        return setup

    async def create_unix_connection(self, protocol_factory, path=None, *, ssl=None,
                                     sock=None, server_hostname=None,
                                     ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Connect to the Unix socket at path (or use sock)."""
        hostname = _client_hostname(ssl, server_hostname, None)
        _tlslayer.check_timeouts(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if path is not None:
            if sock is not None:
                raise ValueError('path and sock can not be specified at the same time')
            target = os.fspath(path)

            async def setup(fresh):
                await self._connect_to(fresh, target)
            sock = await _opened_socket(socket.AF_UNIX, socket.SOCK_STREAM, 0, setup)
        else:
            if sock is None:
                raise ValueError('no path and sock were specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
        return await self._client_on(sock, protocol_factory, ssl, hostname,
                                     ssl_handshake_timeout, ssl_shutdown_timeout)

    async def connect_accepted_socket(self, protocol_factory, sock, *, ssl=None,
                                      ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Serve one already accepted connection with a protocol."""
        if sock.type != socket.SOCK_STREAM:
            raise ValueError(f'A Stream Socket was expected, got {sock!r}')
        _tlslayer.check_timeouts(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        sock.setblocking(False)
        tls = _tls_options(ssl, True, None, ssl_handshake_timeout, ssl_shutdown_timeout)
        return await _serve_socket(self, sock, protocol_factory, tls)

    # -- stream servers -------------------------------------------------------------

    def _server_tls(self, ssl, handshake_timeout, shutdown_timeout):
        if isinstance(ssl, bool):
            raise TypeError('ssl argument must be an SSLContext or None')
        _tlslayer.check_timeouts(ssl, handshake_timeout, shutdown_timeout)
        return _tls_options(ssl, True, None, handshake_timeout, shutdown_timeout)

    def _new_server(self, listeners, protocol_factory, backlog, tls, start_serving,
                    on_shut=()):
        server = Server(self, listeners, protocol_factory, backlog, tls, on_shut)
        if start_serving:
            server._open_doors()
        return server

    async def create_server(self, protocol_factory, host=None, port=None, *,
                            family=socket.AF_UNSPEC, flags=socket.AI_PASSIVE, sock=None,
                            backlog=100, ssl=None, reuse_address=None, reuse_port=None,
                            keep_alive=None, ssl_handshake_timeout=None,
                            ssl_shutdown_timeout=None, start_serving=True):
        """Listen on host:port (every address it resolves to; a list of
        hosts is allowed) or on sock; return a Server."""
        tls = self._server_tls(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if host is None and port is None:
            if sock is None:
                raise ValueError('Neither host/port nor sock were specified')
            if sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
            return self._new_server([sock], protocol_factory, backlog, tls, start_serving)
        if sock is not None:
            raise ValueError('host/port and sock can not be specified at the same time')
        if host == '' or host is None:
            hosts = [None]
        elif isinstance(host, (str, bytes)) or not hasattr(host, '__iter__'):
            hosts = [host]
        else:
            hosts = list(host)
        found = await tasks.gather(*(self._resolve((h, port), family, socket.SOCK_STREAM,
                                                   0, flags) for h in hosts))
        # Each distinct address once, in the order the names gave them.
        targets = list(dict.fromkeys(entry for entries in found for entry in entries))
        if reuse_address is None:
            reuse_address = os.name == 'posix'
        listeners = _listening_sockets(targets, reuse_address, reuse_port, keep_alive)
        return self._new_server(listeners, protocol_factory, backlog, tls, start_serving)

    async def create_unix_server(self, protocol_factory, path=None, *, sock=None,
                                 backlog=100, ssl=None, ssl_handshake_timeout=None,
                                 ssl_shutdown_timeout=None, start_serving=True,
                                 cleanup_socket=True):
        """Listen on the Unix socket path (or on sock); return a Server.
        A socket file left at path by a server that is gone is replaced."""
        tls = self._server_tls(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if path is None:
            if sock is None:
                raise ValueError('path was not specified, and no sock specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
            return self._new_server([sock], protocol_factory, backlog, tls, start_serving)
        if sock is not None:
            raise ValueError('path and sock can not be specified at the same time')
        path = os.fspath(path)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            _bind_unix_path(sock, path)
            sock.setblocking(False)
            on_shut = ()
            if cleanup_socket and _names_a_file(path):
                on_shut = (_remover_of(path),)
        except BaseException:
            sock.close()
            raise
        return self._new_server([sock], protocol_factory, backlog, tls, start_serving,
                                on_shut)

    # -- datagrams -------------------------------------------------------------------

    async def create_datagram_endpoint(self, protocol_factory, local_addr=None,
                                       remote_addr=None, *, family=0, proto=0, flags=0,
                                       reuse_port=None, allow_broadcast=None, sock=None):
        """Open a datagram socket bound to local_addr and/or connected to
        remote_addr (or use sock); return (transport, protocol)."""
        peer = None
        if sock is not None:
            if sock.type != socket.SOCK_DGRAM:
                raise ValueError(f'A datagram socket was expected, got {sock!r}')
            if (local_addr or remote_addr or family or proto or flags
                    or reuse_port or allow_broadcast):
                raise ValueError('socket modifier keyword arguments can not be used '
                                 'when sock is specified.')
            sock.setblocking(False)
        else:
            sock, peer = await self._datagram_socket(local_addr, remote_addr, family, proto,
                                                     flags, reuse_port, allow_broadcast)
        protocol = protocol_factory()
        transport = _DatagramTransport(self, sock, protocol, peer)
        await transport._introduced.wait(self, transport.close)
        return transport, protocol

    async def _datagram_socket(self, local_addr, remote_addr, family, proto, flags,
                               reuse_port, allow_broadcast):
        """A datagram socket bound to local_addr and/or connected to
        remote_addr, and the peer it is connected to (or None)."""
        if local_addr is None and remote_addr is None:
            if family == 0:
                raise ValueError('unexpected address family')
            attempts = [(family, proto, None, None)]
        elif family == getattr(socket, 'AF_UNIX', None):
            attempts = [(family, proto, local_addr, remote_addr)]
        else:
            sides = []
            for address in (local_addr, remote_addr):
                sides.append(None if address is None else await self._resolve(
                    address, family, socket.SOCK_DGRAM, proto, flags))
            attempts = _datagram_attempts(*sides)
            if not attempts:
                raise ValueError('can not get address information')
        failure = None
        for fam, prot, local, remote in attempts:
            async def setup(sock, local=local, remote=remote):
                _datagram_options(sock, reuse_port, allow_broadcast)
                if local is not None:
                    sock.bind(local)
                if remote is not None:
                    await self._connect_to(sock, remote)
            try:
                return await _opened_socket(fam, socket.SOCK_DGRAM, prot, setup), remote
            except OSError as exc:
                failure = exc
        raise failure

    # -- sendfile and TLS upgrade ----------------------------------------------------------

    async def sendfile(self, transport, file, offset=0, count=None, *, fallback=True):
        """Send file (from offset, count bytes or to its end) through
        transport; return the number of bytes sent."""
        if transport.is_closing():
            raise RuntimeError('Transport is closing')
        _check_send_window(offset, count)
        if not hasattr(transport, '_room_to_write'):
            raise NotImplementedError(f'sendfile is not supported for transport {transport!r}')
        # Every transport here is served by reading the file and writing
        # the blocks: there is no zero-copy path to refuse to.
        if not fallback:
            raise exceptions.SendfileNotAvailableError(
                f'fallback is disabled and native sendfile is not supported '
                f'for transport {transport!r}')
        if 'b' not in getattr(file, 'mode', 'b'):
            raise ValueError('file should be opened in binary mode')
        sent = 0
        file.seek(offset)
        try:
            while count is None or sent < count:
                block = file.read(65536 if count is None else min(65536, count - sent))
                if not block:
                    break
                await transport._room_to_write()
                transport.write(block)
                sent += len(block)
            return sent
        finally:
            file.seek(offset + sent)

    async def start_tls(self, transport, protocol, sslcontext, *, server_side=False,
                        server_hostname=None, ssl_handshake_timeout=None,
                        ssl_shutdown_timeout=None):
        """Run a TLS handshake over transport and return the new transport
        that carries protocol's clear text."""
        if not _tlslayer.tls_available():
            raise RuntimeError('Python ssl module is not available')
        import ssl as ssl_module
        if not isinstance(sslcontext, ssl_module.SSLContext):
            raise TypeError(f'sslcontext is expected to be an instance of ssl.SSLContext, '
                            f'got {sslcontext!r}')
        if not isinstance(transport, _SocketTransport):
            raise TypeError(f'transport {transport!r} is not supported by start_tls()')
        if transport.is_closing():
            raise RuntimeError('Transport is closing')
        link = _tlslayer._TlsLink.for_upgrade(self, protocol, _tlslayer.TlsSettings(
            sslcontext, server_side, server_hostname, ssl_handshake_timeout,
            ssl_shutdown_timeout))
        # Both calls happen in one go, so no bytes can reach the old
        # protocol in between.  The handshake needs to read even when the
        # program had paused reading.
        transport.set_protocol(link)
        link.connection_made(transport)
        if not transport.is_reading():
            transport.resume_reading()
        await link.handshake.wait(self, transport.close)
        return link.face


# ---- making sockets -----------------------------------------------------------------

async def _opened_socket(family, type_, proto, setup):
    """A new non-blocking socket on which `await setup(sock)` succeeded;
    the socket is closed again if it did not."""
    sock = socket.socket(family, type_, proto)
    try:
        sock.setblocking(False)
        await setup(sock)
    except BaseException:
        sock.close()
        raise
    return sock


def _bind_local(sock, fam, local):
    """Bind a client socket to the first of the resolved local addresses
    of its family that it can have."""
    candidates = [entry[4] for entry in local if entry[0] == fam]
    if not candidates:
        raise OSError(f'no matching local address with family={fam} found')
    failure = None
    for address in candidates:
        try:
            sock.bind(address)
            return
        except OSError as exc:
            failure = _bind_failure(exc, address)
    raise failure


def _reuse_port(sock):
    if not hasattr(socket, 'SO_REUSEPORT'):
        raise ValueError('reuse_port not supported by socket module')
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, True)


def _datagram_options(sock, reuse_port, allow_broadcast):
    if reuse_port:
        _reuse_port(sock)
    if allow_broadcast:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, True)


def _datagram_attempts(local, remote):
    """The (family, proto, local address, remote address) combinations a
    datagram endpoint tries in turn, from the getaddrinfo() entries of
    each side (None for a side that was not given).

    Every local entry is paired with every remote entry of the same
    family, in the order the local side resolved and then the remote
    side; a side that was not given matches any entry of the other.  The
    socket is made with the family and protocol of the local entry when
    there is one.  A combination that repeats an earlier one is left out;
    an empty list means the two sides share no family."""
    anywhere = (None,)
    attempts = []
    for here in local or anywhere:
        for there in remote or anywhere:
            if here is not None and there is not None and here[0] != there[0]:
                continue
            kind = here or there
            attempt = (kind[0], kind[2], here and here[4], there and there[4])
            if attempt not in attempts:
                attempts.append(attempt)
    return attempts


def _listener_options(sock, reuse_address, reuse_port, keep_alive):
    if reuse_address:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, True)
    if reuse_port:
        _reuse_port(sock)
    if keep_alive:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, True)
    if sock.family == socket.AF_INET6:
        # A server on every address has an IPv4 socket too; an IPv6 one
        # that also took IPv4 traffic would clash with it on bind().
        v6_only = getattr(socket, 'IPV6_V6ONLY', None)
        if v6_only is not None:
            sock.setsockopt(socket.IPPROTO_IPV6, v6_only, True)


def _new_socket_or_failure(fam, type_, proto):
    try:
        return socket.socket(fam, type_, proto)
    except OSError as exc:
        return exc


def _listening_sockets(targets, reuse_address, reuse_port, keep_alive):
    """One bound, non-blocking socket for each resolved address.  An
    address of a family this machine cannot make sockets of is left out,
    as long as some other address remains."""
    made = [(_new_socket_or_failure(fam, type_, proto), address)
            for fam, type_, proto, _, address in targets]
    usable = [(sock, address) for sock, address in made if isinstance(sock, socket.socket)]
    if not usable:
        raise made[0][0]
    try:
        for sock, address in usable:
            _listener_options(sock, reuse_address, reuse_port, keep_alive)
            try:
                sock.bind(address)
            except OSError as exc:
                raise _bind_failure(exc, address) from None
            sock.setblocking(False)
    except BaseException:
        for sock, _ in usable:
            sock.close()
        raise
    return [sock for sock, _ in usable]


def _names_a_file(path):
    """Whether a Unix socket address is a filesystem path (not empty, not
    in the Linux abstract namespace)."""
    return len(path) > 0 and path[:1] not in ('\0', b'\0')


def _left_behind(path):
    """Whether path is a socket file that no server listens on."""
    try:
        if not stat.S_ISSOCK(os.stat(path).st_mode):
            return False
    except OSError:
        return False
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.setblocking(False)
        return probe.connect_ex(path) == errno.ECONNREFUSED
    finally:
        probe.close()


def _bind_unix_path(sock, path):
    """Bind sock to path.  A socket file that a server which is gone left
    there is replaced; anything else at path is an error."""
    for attempt in range(2):
        try:
            sock.bind(path)
            return
        except OSError as exc:
            if exc.errno != errno.EADDRINUSE:
                raise
        if attempt == 0 and _names_a_file(path) and _left_behind(path):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        else:
            break
    raise OSError(errno.EADDRINUSE, f'Address {path!r} is already in use')


def _remover_of(path):
    """A callable that removes the socket file just bound at path, unless
    by then another file has taken that name."""
    ours = os.stat(path)

    def remove():
        try:
            if os.path.samestat(ours, os.stat(path)):
                os.unlink(path)
        except OSError:
            pass
    return remove


def _alternate_families(entries, first_count):
    """Order resolved addresses for connecting (RFC 8305): first_count
    addresses of the family that came first, then one of each family in
    turn.  Each entry is keyed by (its turn, its family's place)."""
    places = {}
    taken = {}
    keyed = []
    for entry in entries:
        family = entry[0]
        place = places.setdefault(family, len(places))
        rank = taken.get(family, 0)
        taken[family] = rank + 1
        turn = rank - (first_count - 1) if place == 0 else rank
        keyed.append(((turn, place), entry))
    keyed.sort(key=lambda item: item[0])
    return [entry for _, entry in keyed]
