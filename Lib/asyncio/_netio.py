"""Sockets for the event loop: stream connections and servers (TCP and
Unix), datagram endpoints, name resolution, loop.sendfile() and
loop.start_tls()."""

# Layout
# ------
# _NetworkMixin is mixed into SelectorEventLoop; its coroutines build
# sockets and then hand each connected one to _SocketTransport, which is
# the descriptor transport of _fdstream with socket calls plugged in.
# TLS is a layer on top: the socket transport's protocol is then a
# _tlslayer._TlsLink and the program's protocol sees the link's channel
# (_wrap_socket below does that choice for every kind of connection).
#
# A Server keeps its listening sockets (`_listeners`, None once closed),
# the transports of its live connections (`_members`) and the futures of
# wait_closed() callers (`_idle_waiters`), settled once both are gone.
# Each readiness of a listener accepts one connection; the selector
# reports it again while more are queued.
#
# _DatagramTransport is separate: datagrams are never split, so it keeps
# a queue of (data, address) pairs instead of a byte buffer.

import collections
import errno
import os
import socket
import stat

from . import events, exceptions, tasks, transports
from . import _tlslayer
from ._fdstream import _FdStream

# Largest datagram read at once; Unix datagram sockets can carry more
# than the 64 KiB of UDP.
_DATAGRAM_READ = 1 << 18
_DATAGRAM_HIGH = 64 * 1024
_DATAGRAM_LOW = 16 * 1024

# accept() errors that mean "no descriptors or memory right now": the
# server stops accepting for a while instead of spinning.
_SCARCE = frozenset(getattr(errno, name) for name in ('EMFILE', 'ENFILE', 'ENOBUFS', 'ENOMEM')
                    if hasattr(errno, name))
_ACCEPT_PAUSE = 1.0


# ---- stream transport over a socket ------------------------------------------

class _SocketTransport(_FdStream, transports.Transport):
    """A connected stream socket."""

    def __init__(self, loop, sock, protocol, waiter=None, extra=None, server=None):
        transports.Transport.__init__(self, extra)
        info = self._extra
        info['socket'] = sock
        for key, getter in (('sockname', sock.getsockname), ('peername', sock.getpeername)):
            if key not in info:
                try:
                    info[key] = getter()
                except OSError:
                    info[key] = None
        if sock.family in (socket.AF_INET, socket.AF_INET6):
            try:
                # Small writes (requests, lines) should leave at once.
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
        self._sock = sock
        self._server = server
        if server is not None:
            server._members.add(self)
        _FdStream.__init__(self, loop, sock.fileno(), protocol, waiter)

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
        if sock is not None:
            sock.close()
        server, self._server = self._server, None
        if server is not None:
            server._member_gone(self)


def _wrap_socket(loop, sock, protocol, waiter, extra=None, server=None, tls=None):
    """Start a transport on a connected socket; with tls (a dict of
    _TlsLink keywords, context included) under a TLS link.  Returns the
    transport the protocol will see."""
    if tls is None:
        return _SocketTransport(loop, sock, protocol, waiter, extra, server)
    link = _tlslayer._TlsLink(loop, protocol, waiter=waiter, **tls)
    _SocketTransport(loop, sock, link, None, extra, server)
    return link.channel


async def _start_on(loop, sock, protocol_factory, tls=None, extra=None):
    protocol = protocol_factory()
    ready = loop.create_future()
    transport = _wrap_socket(loop, sock, protocol, ready, extra, tls=tls)
    try:
        await ready
    except BaseException:
        transport.close()
        raise
    return transport, protocol


def _tls_options(ssl, server_side, hostname, handshake_timeout, shutdown_timeout):
    if not ssl:
        return None
    return dict(context=_tlslayer.context_for(ssl, server_side), server_side=server_side,
                server_hostname=hostname, handshake_timeout=handshake_timeout,
                shutdown_timeout=shutdown_timeout)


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

class Server(events.AbstractServer):
    """Listening sockets and the connections accepted on them."""

    def __init__(self, loop, sockets, protocol_factory, backlog, tls=None, unix_path=None):
        self._loop = loop
        self._listeners = list(sockets)
        self._factory = protocol_factory
        self._backlog = backlog
        self._tls = tls
        self._unix_path = unix_path       # (path, inode) to remove on close
        self._accepting = False
        self._members = set()
        self._idle_waiters = []
        self._forever = None

    def __repr__(self):
        return f'<{type(self).__name__} sockets={self.sockets!r}>'

    def get_loop(self):
        return self._loop

    @property
    def sockets(self):
        return () if self._listeners is None else tuple(self._listeners)

    def is_serving(self):
        return self._accepting

    def _start(self):
        if self._accepting or self._listeners is None:
            return
        self._accepting = True
        for sock in self._listeners:
            sock.listen(self._backlog)
            self._loop._watch(sock.fileno(), True, self._take_one, (sock,))

    def _take_one(self, listener):
        try:
            conn, peer = listener.accept()
        except (BlockingIOError, InterruptedError, ConnectionAbortedError):
            return
        except OSError as exc:
            if exc.errno not in _SCARCE:
                return
            self._loop.call_exception_handler({
                'message': 'socket.accept() out of system resource',
                'exception': exc, 'socket': listener})
            self._loop._drop_interest(listener.fileno(), True)
            self._loop.call_later(_ACCEPT_PAUSE, self._accept_again, listener)
            return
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
        _wrap_socket(self._loop, conn, protocol, None, {'peername': peer}, self, self._tls)

    def _accept_again(self, listener):
        if self._accepting and self._listeners is not None and listener in self._listeners:
            self._loop._watch(listener.fileno(), True, self._take_one, (listener,))

    def _member_gone(self, transport):
        self._members.discard(transport)
        self._settle_if_idle()

    def _settle_if_idle(self):
        if self._listeners is not None or self._members:
            return
        waiters, self._idle_waiters = self._idle_waiters, []
        for fut in waiters:
            if not fut.done():
                fut.set_result(None)

    def close(self):
        """Stop listening; the open connections stay until they end."""
        listeners, self._listeners = self._listeners, None
        if listeners is None:
            return
        self._accepting = False
        for sock in listeners:
            self._loop._drop_interest(sock.fileno(), True)
            sock.close()
        if self._unix_path is not None:
            path, inode = self._unix_path
            try:
                if os.stat(path).st_ino == inode:
                    os.unlink(path)
            except OSError:
                pass
        forever = self._forever
        if forever is not None and not forever.done():
            forever.set_result(None)
        self._settle_if_idle()

    def close_clients(self):
        for transport in list(self._members):
            transport.close()

    def abort_clients(self):
        for transport in list(self._members):
            transport.abort()

    async def start_serving(self):
        self._start()
        await tasks.sleep(0)

    async def serve_forever(self):
        """Accept connections until close() or cancellation; then wait for
        the connections to end and raise CancelledError."""
        if self._forever is not None:
            raise RuntimeError(f'server {self!r} is already being awaited on serve_forever()')
        if self._listeners is None:
            raise RuntimeError(f'server {self!r} is closed')
        self._start()
        stopped = self._forever = self._loop.create_future()
        try:
            await stopped
        except exceptions.CancelledError:
            self._forever = None
            self.close()
            await self.wait_closed()
            raise
        self._forever = None
        await self.wait_closed()
        raise exceptions.CancelledError()

    async def wait_closed(self):
        """Wait until the server is closed and its connections have ended."""
        if self._listeners is None and not self._members:
            return
        fut = self._loop.create_future()
        self._idle_waiters.append(fut)
        await fut


# ---- datagrams ------------------------------------------------------------------

class _DatagramTransport(transports.DatagramTransport):
    """A datagram socket; unsent datagrams wait in a queue."""

    def __init__(self, loop, sock, protocol, peer, waiter):
        super().__init__({'socket': sock})
        try:
            self._extra['sockname'] = sock.getsockname()
        except OSError:
            self._extra['sockname'] = None
        if peer is not None:
            self._extra['peername'] = peer
        self._loop = loop
        self._sock = sock
        self._fd = sock.fileno()
        self._protocol = protocol
        self._peer = peer
        self._outbox = collections.deque()
        self._outbox_size = 0
        self._closing = False
        self._ended = False
        self._writing_paused = False
        loop._fd_transports[self._fd] = self
        loop.call_soon(self._open, waiter)

    def __repr__(self):
        state = 'closed' if self._ended else 'closing' if self._closing else 'open'
        return f'<{type(self).__name__} fd={self._fd} {state}>'

    def _open(self, waiter):
        self._protocol.connection_made(self)
        if not self._closing:
            self._loop._watch(self._fd, True, self._readable, ())
        if waiter is not None and not waiter.done():
            waiter.set_result(None)

    def get_protocol(self):
        return self._protocol

    def set_protocol(self, protocol):
        self._protocol = protocol

    def is_closing(self):
        return self._closing

    def get_write_buffer_size(self):
        return self._outbox_size

    def _readable(self):
        if self._ended:
            return
        try:
            data, addr = self._sock.recvfrom(_DATAGRAM_READ)
        except (BlockingIOError, InterruptedError):
            return
        except OSError as exc:
            self._protocol.error_received(exc)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._fail(exc, 'Fatal read error on datagram transport')
        else:
            self._protocol.datagram_received(data, addr)

    def sendto(self, data, addr=None):
        """Send one datagram to addr (to the connected peer when None)."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f'data argument must be a bytes-like object, '
                            f'not {type(data).__name__!r}')
        if self._peer is not None:
            if addr not in (None, self._peer):
                raise ValueError(f'Invalid address: must be None or {self._peer}')
            addr = None
        if self._closing:
            return
        if not self._outbox:
            try:
                if addr is None:
                    self._sock.send(data)
                else:
                    self._sock.sendto(data, addr)
                return
            except (BlockingIOError, InterruptedError):
                self._loop._watch(self._fd, False, self._writable, ())
            except OSError as exc:
                self._protocol.error_received(exc)
                return
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._fail(exc, 'Fatal write error on datagram transport')
                return
        self._outbox.append((bytes(data), addr))
        self._outbox_size += len(data)
        if not self._writing_paused and self._outbox_size > _DATAGRAM_HIGH:
            self._writing_paused = True
            self._protocol.pause_writing()

    def _writable(self):
        while self._outbox:
            data, addr = self._outbox[0]
            try:
                if addr is None:
                    self._sock.send(data)
                else:
                    self._sock.sendto(data, addr)
            except (BlockingIOError, InterruptedError):
                break
            except OSError as exc:
                self._protocol.error_received(exc)
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._fail(exc, 'Fatal write error on datagram transport')
                return
            self._outbox.popleft()
            self._outbox_size -= len(data)
        if self._writing_paused and self._outbox_size <= _DATAGRAM_LOW:
            self._writing_paused = False
            self._protocol.resume_writing()
        if not self._outbox:
            self._loop._drop_interest(self._fd, False)
            if self._closing:
                self._end(None)

    def close(self):
        if self._closing:
            return
        self._closing = True
        self._loop._drop_interest(self._fd, True)
        if not self._outbox:
            self._loop.call_soon(self._end, None)

    def abort(self):
        self._stop(None)

    def _fail(self, exc, message):
        self._loop.call_exception_handler({
            'message': message, 'exception': exc,
            'transport': self, 'protocol': self._protocol})
        self._stop(exc)

    def _stop(self, exc):
        self._outbox.clear()
        self._outbox_size = 0
        self._loop._drop_interest(self._fd, False)
        self._loop._drop_interest(self._fd, True)
        self._closing = True
        self._loop.call_soon(self._end, exc)

    def _end(self, exc):
        if self._ended:
            return
        self._ended = True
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
                targets = _mix_families(targets, interleave)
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
        tls = _tls_options(ssl, False, hostname, ssl_handshake_timeout, ssl_shutdown_timeout)
        try:
            return await _start_on(self, sock, protocol_factory, tls)
        except BaseException:
            sock.close()
            raise

    async def _first_connected(self, targets, local, all_errors):
        """Try each resolved address in turn; the first socket that
        connects is returned, else the failures are raised."""
        failures = []
        for fam, type_, proto, _, address in targets:
            sock = socket.socket(fam, type_, proto)
            try:
                sock.setblocking(False)
                if local is not None:
                    self._bind_local(sock, fam, local)
                await self._connect_to(sock, address)
                return sock
            except OSError as exc:
                sock.close()
                failures.append(exc)
            except BaseException:
                sock.close()
                raise
        if all_errors:
            raise ExceptionGroup('create_connection failed', failures)
        first = failures[0]
        if all(str(exc) == str(first) for exc in failures[1:]):
            raise first
        raise OSError('Multiple exceptions: {}'.format(', '.join(str(e) for e in failures)))

    @staticmethod
    def _bind_local(sock, fam, local):
        candidates = [entry[4] for entry in local if entry[0] == fam]
        if not candidates:
            raise OSError(f'no matching local address with family={fam} found')
        last = None
        for address in candidates:
            try:
                sock.bind(address)
                return
            except OSError as exc:
                last = _bind_failure(exc, address)
        raise last

    async def create_unix_connection(self, protocol_factory, path=None, *, ssl=None,
                                     sock=None, server_hostname=None,
                                     ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Connect to the Unix socket at path (or use sock)."""
        hostname = _client_hostname(ssl, server_hostname, None)
        _tlslayer.check_timeouts(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if path is not None:
            if sock is not None:
                raise ValueError('path and sock can not be specified at the same time')
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.setblocking(False)
                await self._connect_to(sock, os.fspath(path))
            except BaseException:
                sock.close()
                raise
        else:
            if sock is None:
                raise ValueError('no path and sock were specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
        tls = _tls_options(ssl, False, hostname, ssl_handshake_timeout, ssl_shutdown_timeout)
        try:
            return await _start_on(self, sock, protocol_factory, tls)
        except BaseException:
            sock.close()
            raise

    async def connect_accepted_socket(self, protocol_factory, sock, *, ssl=None,
                                      ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Serve one already accepted connection with a protocol."""
        if sock.type != socket.SOCK_STREAM:
            raise ValueError(f'A Stream Socket was expected, got {sock!r}')
        _tlslayer.check_timeouts(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        sock.setblocking(False)
        tls = _tls_options(ssl, True, None, ssl_handshake_timeout, ssl_shutdown_timeout)
        return await _start_on(self, sock, protocol_factory, tls)

    # -- stream servers -------------------------------------------------------------

    def _server_tls(self, ssl, handshake_timeout, shutdown_timeout):
        if isinstance(ssl, bool):
            raise TypeError('ssl argument must be an SSLContext or None')
        _tlslayer.check_timeouts(ssl, handshake_timeout, shutdown_timeout)
        return _tls_options(ssl, True, None, handshake_timeout, shutdown_timeout)

    async def _serve(self, listeners, protocol_factory, backlog, tls, start_serving,
                     unix_path=None):
        server = Server(self, listeners, protocol_factory, backlog, tls, unix_path)
        if start_serving:
            server._start()
            await tasks.sleep(0)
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
            return await self._serve([sock], protocol_factory, backlog, tls, start_serving)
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
        targets = []
        for entries in found:
            for entry in entries:
                if entry not in targets:
                    targets.append(entry)
        if reuse_address is None:
            reuse_address = os.name == 'posix'
        listeners = []
        try:
            for fam, type_, proto, _, address in targets:
                try:
                    lsock = socket.socket(fam, type_, proto)
                except OSError:
                    continue        # a family this machine does not have
                listeners.append(lsock)
                _listener_options(lsock, reuse_address, reuse_port, keep_alive)
                if fam == socket.AF_INET6 and hasattr(socket, 'IPPROTO_IPV6'):
                    # Each family gets its own socket: no dual-stack.
                    lsock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, True)
                try:
                    lsock.bind(address)
                except OSError as exc:
                    raise _bind_failure(exc, address) from None
                lsock.setblocking(False)
        except BaseException:
            for lsock in listeners:
                lsock.close()
            raise
        return await self._serve(listeners, protocol_factory, backlog, tls, start_serving)

    async def create_unix_server(self, protocol_factory, path=None, *, sock=None,
                                 backlog=100, ssl=None, ssl_handshake_timeout=None,
                                 ssl_shutdown_timeout=None, start_serving=True,
                                 cleanup_socket=True):
        """Listen on the Unix socket path (or on sock); return a Server.
        A socket file left at path by an earlier server is replaced."""
        tls = self._server_tls(ssl, ssl_handshake_timeout, ssl_shutdown_timeout)
        if path is None:
            if sock is None:
                raise ValueError('path was not specified, and no sock specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
            return await self._serve([sock], protocol_factory, backlog, tls, start_serving)
        if sock is not None:
            raise ValueError('path and sock can not be specified at the same time')
        path = os.fspath(path)
        on_disk = isinstance(path, str) and path != '' and not path.startswith('\0')
        if on_disk:
            try:
                if stat.S_ISSOCK(os.stat(path).st_mode):
                    os.remove(path)
            except OSError:
                pass        # missing, or not ours to remove: bind() will tell
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            try:
                sock.bind(path)
            except OSError as exc:
                if exc.errno == errno.EADDRINUSE:
                    raise OSError(errno.EADDRINUSE,
                                  f'Address {path!r} is already in use') from None
                raise
            sock.setblocking(False)
            cleanup = None
            if on_disk and cleanup_socket:
                cleanup = (path, os.stat(path).st_ino)
        except BaseException:
            sock.close()
            raise
        return await self._serve([sock], protocol_factory, backlog, tls, start_serving, cleanup)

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
        ready = self.create_future()
        transport = _DatagramTransport(self, sock, protocol, peer, ready)
        try:
            await ready
        except BaseException:
            transport.close()
            raise
        return transport, protocol

    async def _datagram_socket(self, local_addr, remote_addr, family, proto, flags,
                               reuse_port, allow_broadcast):
        # Candidate (family, proto, local address, remote address) choices.
        if local_addr is None and remote_addr is None:
            if family == 0:
                raise ValueError('unexpected address family')
            choices = [(family, proto, None, None)]
        elif family == getattr(socket, 'AF_UNIX', None):
            choices = [(family, proto, local_addr, remote_addr)]
        else:
            ends = {}
            for slot, address in ((0, local_addr), (1, remote_addr)):
                if address is None:
                    continue
                for fam, _, prot, _, addr in await self._resolve(
                        address, family, socket.SOCK_DGRAM, proto, flags):
                    ends.setdefault((fam, prot), [None, None])
                    if ends[(fam, prot)][slot] is None:
                        ends[(fam, prot)][slot] = addr
            choices = [(fam, prot, loc, rem) for (fam, prot), (loc, rem) in ends.items()
                       if (local_addr is None or loc is not None)
                       and (remote_addr is None or rem is not None)]
            if not choices:
                raise ValueError('can not get address information')
        problem = None
        for fam, prot, loc, rem in choices:
            sock = socket.socket(fam, socket.SOCK_DGRAM, prot)
            try:
                if reuse_port:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
                if allow_broadcast:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
                sock.setblocking(False)
                if loc is not None:
                    sock.bind(loc)
                if rem is not None:
                    await self._connect_to(sock, rem)
                return sock, rem
            except OSError as exc:
                sock.close()
                problem = exc
            except BaseException:
                sock.close()
                raise
        raise problem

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
        done = self.create_future()
        link = _tlslayer._TlsLink(self, protocol, sslcontext, done, server_side=server_side,
                                  server_hostname=server_hostname,
                                  handshake_timeout=ssl_handshake_timeout,
                                  shutdown_timeout=ssl_shutdown_timeout, announce=False)
        # From here on the bytes of the socket go through the link.
        transport.pause_reading()
        transport.set_protocol(link)
        link.connection_made(transport)
        transport.resume_reading()
        try:
            await done
        except BaseException:
            transport.close()
            raise
        return link.channel


def _listener_options(sock, reuse_address, reuse_port, keep_alive):
    if reuse_address:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, True)
    if reuse_port:
        if not hasattr(socket, 'SO_REUSEPORT'):
            raise ValueError('reuse_port not supported by socket module')
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, True)
    if keep_alive:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, True)


def _mix_families(entries, first_run):
    """Reorder addresses so that families alternate, the first family
    contributing first_run entries before the others get a turn."""
    by_family = {}
    for entry in entries:
        by_family.setdefault(entry[0], []).append(entry)
    queues = list(by_family.values())
    ordered = queues[0][:first_run - 1]
    del queues[0][:first_run - 1]
    while any(queues):
        for q in queues:
            if q:
                ordered.append(q.pop(0))
    return ordered
