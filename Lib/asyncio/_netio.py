"""Socket transports, servers, and the loop's connection methods."""

import collections
import errno
import os
import socket
import stat
import weakref

from . import events, exceptions, transports
from ._fdstream import _FdStream
from . import _tlslayer


_INET_FAMILIES = (socket.AF_INET, socket.AF_INET6)


def _tls_setup(ssl, server_side, handshake_timeout, shutdown_timeout):
    """Check a call's TLS arguments; returns (context, handshake timeout,
    shutdown timeout), the context None for a plain connection."""
    if isinstance(ssl, bool) and server_side:
        raise TypeError('ssl argument must be an SSLContext or None')
    _tlslayer.check_timeouts(ssl, handshake_timeout, shutdown_timeout)
    if not ssl:
        return None
    return _tlslayer.context_for(ssl, server_side)


def _numeric_addrinfo(host, port, family, type, proto):
    """Answer getaddrinfo() for a numeric address without a resolver call,
    or return None when the resolver must decide."""
    if not isinstance(host, str) or type not in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        return None
    if port is None:
        port = 0
    elif isinstance(port, bytes) and port.isdigit():
        port = int(port)
    elif isinstance(port, str) and port.isdigit():
        port = int(port)
    elif not isinstance(port, int):
        return None
    if proto == 0:
        proto = socket.IPPROTO_TCP if type == socket.SOCK_STREAM else socket.IPPROTO_UDP
    for fam in (socket.AF_INET, socket.AF_INET6):
        if family not in (0, fam):
            continue
        try:
            socket.inet_pton(fam, host)
        except (OSError, ValueError):
            continue
        if fam == socket.AF_INET6:
            if '%' in host:
                return None
            return [(fam, type, proto, '', (host, port, 0, 0))]
        return [(fam, type, proto, '', (host, port))]
    return None


class _SocketTransport(_FdStream, transports.Transport):
    """A connected stream socket."""

    def __init__(self, loop, sock, protocol, waiter=None, extra=None, server=None):
        transports.Transport.__init__(self, extra)
        self._sock = sock
        self._server = server
        self._extra['socket'] = sock
        try:
            self._extra['sockname'] = sock.getsockname()
        except OSError:
            self._extra['sockname'] = None
        if 'peername' not in self._extra:
            try:
                self._extra['peername'] = sock.getpeername()
            except OSError:
                self._extra['peername'] = None
        if sock.family in _INET_FAMILIES:
            try:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
        if server is not None:
            server._attach(self)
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
        self._sock.close()
        self._sock = None
        server = self._server
        if server is not None:
            server._detach(self)
            self._server = None


class Server(events.AbstractServer):
    """A listening server: accepts connections on its sockets and gives
    each one a protocol from the factory."""

    def __init__(self, loop, sockets, protocol_factory, backlog, unix_path=None):
        self._loop = loop
        self._sockets = list(sockets)
        self._factory = protocol_factory
        self._backlog = backlog
        self._serving = False
        self._connections = 0
        self._clients = weakref.WeakSet()
        self._closed_waiters = []
        self._forever = None
        self._unix_path = unix_path
        self._unix_ident = None
        self._tls = None
        if unix_path is not None:
            try:
                st = os.stat(unix_path)
                self._unix_ident = (st.st_dev, st.st_ino)
            except OSError:
                pass

    def __repr__(self):
        return f'<{type(self).__name__} sockets={self.sockets!r}>'

    def _attach(self, transport):
        self._connections += 1
        self._clients.add(transport)

    def _detach(self, transport):
        self._connections -= 1
        self._clients.discard(transport)
        if self._connections == 0 and self._sockets is None:
            self._wake_closed_waiters()

    def _wake_closed_waiters(self):
        waiters, self._closed_waiters = self._closed_waiters, None
        for w in waiters or ():
            if not w.done():
                w.set_result(None)

    def _begin(self):
        if self._serving or self._sockets is None:
            return
        self._serving = True
        for sock in self._sockets:
            sock.listen(self._backlog)
            self._loop._watch(sock.fileno(), True, self._on_incoming, (sock,))

    def _on_incoming(self, sock):
        for _ in range(self._backlog):
            try:
                conn, addr = sock.accept()
            except (BlockingIOError, InterruptedError, ConnectionAbortedError):
                return
            except OSError as exc:
                if exc.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM):
                    self._loop.call_exception_handler({
                        'message': 'socket.accept() out of system resource',
                        'exception': exc, 'socket': sock})
                    # Stop accepting for a moment; file descriptors may free up.
                    self._loop._drop_interest(sock.fileno(), True)
                    self._loop.call_later(1.0, self._resume_accepting, sock)
                    return
                raise
            conn.setblocking(False)
            try:
                protocol = self._factory()
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                conn.close()
                self._loop.call_exception_handler({
                    'message': 'Error in protocol factory', 'exception': exc})
                continue
            if self._tls is not None:
                ctx, hs_limit, sd_limit = self._tls
                protocol = _tlslayer._TlsLink(
                    self._loop, protocol, ctx, None, server_side=True,
                    handshake_timeout=hs_limit, shutdown_timeout=sd_limit)
            _SocketTransport(self._loop, conn, protocol, None, {'peername': addr}, self)

    def _resume_accepting(self, sock):
        if self._sockets is not None and self._serving:
            self._loop._watch(sock.fileno(), True, self._on_incoming, (sock,))

    def close(self):
        """Stop listening and close the listening sockets."""
        socks = self._sockets
        if socks is None:
            return
        self._sockets = None
        for sock in socks:
            self._loop._drop_interest(sock.fileno(), True)
            sock.close()
        self._serving = False
        if self._unix_path is not None and self._unix_ident is not None:
            try:
                st = os.stat(self._unix_path)
                if (st.st_dev, st.st_ino) == self._unix_ident:
                    os.unlink(self._unix_path)
            except OSError:
                pass
        if self._forever is not None and not self._forever.done():
            self._forever.cancel()
            self._forever = None
        if self._connections == 0:
            self._wake_closed_waiters()

    def close_clients(self):
        """Close every accepted connection."""
        for t in list(self._clients):
            t.close()

    def abort_clients(self):
        """Abort every accepted connection."""
        for t in list(self._clients):
            t.abort()

    def get_loop(self):
        return self._loop

    def is_serving(self):
        return self._serving

    @property
    def sockets(self):
        if self._sockets is None:
            return ()
        return tuple(self._sockets)

    async def start_serving(self):
        """Start accepting connections (no effect when already serving)."""
        self._begin()
        from . import tasks
        await tasks.sleep(0)

    async def serve_forever(self):
        """Accept connections until cancelled; the server is then closed."""
        if self._forever is not None:
            raise RuntimeError(f'server {self!r} is already being awaited on serve_forever()')
        if self._sockets is None:
            raise RuntimeError(f'server {self!r} is closed')
        self._begin()
        self._forever = self._loop.create_future()
        try:
            await self._forever
        except exceptions.CancelledError:
            try:
                self.close()
                await self.wait_closed()
            finally:
                raise
        finally:
            self._forever = None

    async def wait_closed(self):
        """Wait until the server is closed and its connections are gone."""
        if self._closed_waiters is None:
            return
        w = self._loop.create_future()
        self._closed_waiters.append(w)
        await w


class _NetworkMixin:
    """Name resolution, connections and servers for the event loop."""

    async def getaddrinfo(self, host, port, *, family=0, type=0, proto=0, flags=0):
        """socket.getaddrinfo() run in the default executor (numeric
        addresses are answered at once)."""
        quick = _numeric_addrinfo(host, port, family, type, proto)
        if quick is not None:
            return quick
        return await self.run_in_executor(None, socket.getaddrinfo, host, port,
                                          family, type, proto, flags)

    async def getnameinfo(self, sockaddr, flags=0):
        return await self.run_in_executor(None, socket.getnameinfo, sockaddr, flags)

    async def _open_stream(self, sock, protocol_factory, extra=None):
        protocol = protocol_factory()
        waiter = self.create_future()
        transport = _SocketTransport(self, sock, protocol, waiter, extra)
        try:
            await waiter
        except BaseException:
            transport.close()
            raise
        return transport, protocol

    async def _open_tls_stream(self, sock, protocol_factory, context, server_side,
                               server_hostname, handshake_timeout, shutdown_timeout):
        protocol = protocol_factory()
        waiter = self.create_future()
        link = _tlslayer._TlsLink(self, protocol, context, waiter, server_side=server_side,
                                  server_hostname=server_hostname,
                                  handshake_timeout=handshake_timeout,
                                  shutdown_timeout=shutdown_timeout)
        raw = _SocketTransport(self, sock, link)
        try:
            await waiter
        except BaseException:
            raw.close()
            raise
        return link.channel, protocol

    async def create_connection(self, protocol_factory, host=None, port=None, *,
                                ssl=None, family=0, proto=0, flags=0, sock=None,
                                local_addr=None, server_hostname=None,
                                ssl_handshake_timeout=None, ssl_shutdown_timeout=None,
                                happy_eyeballs_delay=None, interleave=None,
                                all_errors=False):
        """Open a TCP connection; returns (transport, protocol)."""
        tls = _tls_setup(ssl, False, ssl_handshake_timeout, ssl_shutdown_timeout)
        if tls is None:
            if server_hostname is not None:
                raise ValueError('server_hostname is only meaningful with ssl')
        elif server_hostname is None:
            if not host:
                raise ValueError('You must set server_hostname when using ssl without a host')
            server_hostname = host
        if host is not None or port is not None:
            if sock is not None:
                raise ValueError('host/port and sock can not be specified at the same time')
            infos = await self.getaddrinfo(host, port, family=family, type=socket.SOCK_STREAM,
                                           proto=proto, flags=flags)
            if not infos:
                raise OSError('getaddrinfo() returned empty list')
            local_infos = None
            if local_addr is not None:
                local_infos = await self.getaddrinfo(*local_addr, family=family,
                                                     type=socket.SOCK_STREAM,
                                                     proto=proto, flags=flags)
                if not local_infos:
                    raise OSError('getaddrinfo() returned empty list')
            failures = []
            for fam, typ, pro, _, address in infos:
                sock = socket.socket(fam, typ, pro)
                try:
                    sock.setblocking(False)
                    if local_infos is not None:
                        for lfam, _, _, _, laddr in local_infos:
                            if lfam != fam:
                                continue
                            try:
                                sock.bind(laddr)
                                break
                            except OSError as exc:
                                failures.append(OSError(
                                    exc.errno, f'error while attempting to bind on address '
                                    f'{laddr!r}: {str(exc.strerror).lower()}'))
                        else:
                            raise OSError(f'no matching local address with family={fam} found')
                    await self._connect_to(sock, address)
                    break
                except OSError as exc:
                    failures.append(exc)
                    sock.close()
                    sock = None
                except BaseException:
                    sock.close()
                    raise
            if sock is None:
                if all_errors:
                    raise ExceptionGroup('create_connection failed', failures)
                if len(failures) == 1 or len({str(e) for e in failures}) == 1:
                    raise failures[0]
                raise OSError('Multiple exceptions: {}'.format(', '.join(map(str, failures))))
        else:
            if sock is None:
                raise ValueError('host and port was not specified and no sock specified')
            if sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
        if tls is not None:
            return await self._open_tls_stream(sock, protocol_factory, tls, False,
                                               server_hostname, ssl_handshake_timeout,
                                               ssl_shutdown_timeout)
        return await self._open_stream(sock, protocol_factory)

    async def create_server(self, protocol_factory, host=None, port=None, *,
                            family=socket.AF_UNSPEC, flags=socket.AI_PASSIVE, sock=None,
                            backlog=100, ssl=None, reuse_address=None, reuse_port=None,
                            keep_alive=None, ssl_handshake_timeout=None,
                            ssl_shutdown_timeout=None, start_serving=True):
        """Listen on host and port (every interface when host is None or
        ''); returns a Server."""
        tls = _tls_setup(ssl, True, ssl_handshake_timeout, ssl_shutdown_timeout)
        if host is not None or port is not None:
            if sock is not None:
                raise ValueError('host/port and sock can not be specified at the same time')
            if reuse_address is None:
                reuse_address = True
            if host == '':
                hosts = [None]
            elif isinstance(host, str) or not hasattr(host, '__iter__'):
                hosts = [host]
            else:
                hosts = list(host)
            infos = []
            for h in hosts:
                found = await self.getaddrinfo(h, port, family=family, type=socket.SOCK_STREAM,
                                               flags=flags)
                for info in found:
                    if info not in infos:
                        infos.append(info)
            socks = []
            try:
                for fam, typ, pro, _, address in infos:
                    s = socket.socket(fam, typ, pro)
                    socks.append(s)
                    if reuse_address:
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    if reuse_port:
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
                    if keep_alive:
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 1)
                    if fam == socket.AF_INET6 and hasattr(socket, 'IPPROTO_IPV6'):
                        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    try:
                        s.bind(address)
                    except OSError as err:
                        raise OSError(err.errno, f'error while attempting to bind on address '
                                      f'{address!r}: {str(err.strerror).lower()}') from None
                    s.setblocking(False)
            except BaseException:
                for s in socks:
                    s.close()
                raise
        else:
            if sock is None:
                raise ValueError('Neither host/port nor sock were specified')
            if sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
            socks = [sock]
        server = Server(self, socks, protocol_factory, backlog)
        server._tls = (tls, ssl_handshake_timeout, ssl_shutdown_timeout) if tls else None
        if start_serving:
            server._begin()
            from . import tasks
            await tasks.sleep(0)
        return server

    async def create_unix_connection(self, protocol_factory, path=None, *, ssl=None,
                                     sock=None, server_hostname=None,
                                     ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Open a Unix stream connection to path; returns (transport, protocol)."""
        tls = _tls_setup(ssl, False, ssl_handshake_timeout, ssl_shutdown_timeout)
        if tls is None:
            if server_hostname is not None:
                raise ValueError('server_hostname is only meaningful with ssl')
        elif server_hostname is None:
            raise ValueError('You must set server_hostname when using ssl without a host')
        if path is not None:
            if sock is not None:
                raise ValueError('path and sock can not be specified at the same time')
            path = os.fspath(path)
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM, 0)
            try:
                sock.setblocking(False)
                await self.sock_connect(sock, path)
            except BaseException:
                sock.close()
                raise
        else:
            if sock is None:
                raise ValueError('no path and sock were specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            sock.setblocking(False)
        if tls is not None:
            return await self._open_tls_stream(sock, protocol_factory, tls, False,
                                               server_hostname, ssl_handshake_timeout,
                                               ssl_shutdown_timeout)
        return await self._open_stream(sock, protocol_factory)

    async def create_unix_server(self, protocol_factory, path=None, *, sock=None,
                                 backlog=100, ssl=None, ssl_handshake_timeout=None,
                                 ssl_shutdown_timeout=None, start_serving=True,
                                 cleanup_socket=True):
        """Listen on the Unix socket path; returns a Server.  A stale socket
        file at path is replaced, and the file is removed on close."""
        tls = _tls_setup(ssl, True, ssl_handshake_timeout, ssl_shutdown_timeout)
        if path is not None:
            if sock is not None:
                raise ValueError('path and sock can not be specified at the same time')
            path = os.fspath(path)
            if isinstance(path, str) and path and path[0] != '\0':
                try:
                    if stat.S_ISSOCK(os.stat(path).st_mode):
                        os.remove(path)
                except FileNotFoundError:
                    pass
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.bind(path)
            except OSError as exc:
                sock.close()
                if exc.errno == errno.EADDRINUSE:
                    raise OSError(errno.EADDRINUSE, f'Address {path!r} is already in use') from None
                raise
            except BaseException:
                sock.close()
                raise
        else:
            if sock is None:
                raise ValueError('path was not specified, and no sock specified')
            if sock.family != socket.AF_UNIX or sock.type != socket.SOCK_STREAM:
                raise ValueError(f'A UNIX Domain Stream Socket was expected, got {sock!r}')
            path = sock.getsockname() if cleanup_socket else None
        sock.setblocking(False)
        keep_path = path if (cleanup_socket and isinstance(path, str) and path
                             and path[0] != '\0') else None
        server = Server(self, [sock], protocol_factory, backlog, keep_path)
        server._tls = (tls, ssl_handshake_timeout, ssl_shutdown_timeout) if tls else None
        if start_serving:
            server._begin()
            from . import tasks
            await tasks.sleep(0)
        return server

    async def connect_accepted_socket(self, protocol_factory, sock, *, ssl=None,
                                      ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Wrap an already accepted connection in a transport."""
        tls = _tls_setup(ssl, True, ssl_handshake_timeout, ssl_shutdown_timeout)
        if sock.type != socket.SOCK_STREAM:
            raise ValueError(f'A Stream Socket was expected, got {sock!r}')
        sock.setblocking(False)
        if tls is not None:
            return await self._open_tls_stream(sock, protocol_factory, tls, True, None,
                                               ssl_handshake_timeout, ssl_shutdown_timeout)
        return await self._open_stream(sock, protocol_factory)

    async def create_datagram_endpoint(self, protocol_factory, local_addr=None,
                                       remote_addr=None, *, family=0, proto=0, flags=0,
                                       reuse_port=None, allow_broadcast=None, sock=None):
        """Open a datagram socket; returns (transport, protocol)."""
        return await _datagram_endpoint(self, protocol_factory, local_addr, remote_addr,
                                        family, proto, flags, reuse_port, allow_broadcast,
                                        sock)

    async def sendfile(self, transport, file, offset=0, count=None, *, fallback=True):
        """Send a file (opened in binary mode) over transport, from offset,
        count bytes or to the end; returns the number of bytes sent.  The
        file is read in blocks and written through the transport, so only
        fallback=True is available."""
        if transport.is_closing():
            raise RuntimeError('Transport is closing')
        if not isinstance(offset, int):
            raise TypeError(f'offset must be a non-negative integer (got {offset!r})')
        if offset < 0:
            raise ValueError(f'offset must be a non-negative integer (got {offset!r})')
        if count is not None:
            if not isinstance(count, int):
                raise TypeError(f'count must be a positive integer (got {count!r})')
            if count <= 0:
                raise ValueError(f'count must be a positive integer (got {count!r})')
        if not (isinstance(transport, _tlslayer._TlsChannel)
                or (isinstance(transport, _FdStream) and transport._writes)):
            raise NotImplementedError(f'sendfile is not supported for transport {transport!r}')
        if not fallback:
            raise exceptions.SendfileNotAvailableError(
                f'fallback is disabled and native sendfile is not supported '
                f'for transport {transport!r}')
        if 'b' not in getattr(file, 'mode', 'b'):
            raise ValueError('file should be opened in binary mode')
        file.seek(offset)
        total = 0
        try:
            while count is None or total < count:
                size = 65536 if count is None else min(65536, count - total)
                block = await self.run_in_executor(None, file.read, size)
                if not block:
                    break
                await transport._room_to_write()
                transport.write(block)
                total += len(block)
            await transport._room_to_write()
        finally:
            file.seek(offset + total)
        return total

    async def start_tls(self, transport, protocol, sslcontext, *, server_side=False,
                        server_hostname=None, ssl_handshake_timeout=None,
                        ssl_shutdown_timeout=None):
        """Upgrade an open connection to TLS; returns the new transport,
        which replaces transport (that one must not be used any more)."""
        if not _tlslayer.tls_available():
            raise RuntimeError('Python ssl module is not available')
        import ssl as ssl_mod
        if not isinstance(sslcontext, ssl_mod.SSLContext):
            raise TypeError(f'sslcontext is expected to be an instance of ssl.SSLContext, '
                            f'got {sslcontext!r}')
        _tlslayer.check_timeouts(True, ssl_handshake_timeout, ssl_shutdown_timeout)
        if not isinstance(transport, _FdStream) or not hasattr(transport, 'set_protocol'):
            raise TypeError(f'transport {transport!r} is not supported by start_tls()')
        if transport.is_closing():
            raise RuntimeError('Transport is closing')
        waiter = self.create_future()
        link = _tlslayer._TlsLink(self, protocol, sslcontext, waiter, server_side=server_side,
                                  server_hostname=server_hostname,
                                  handshake_timeout=ssl_handshake_timeout,
                                  shutdown_timeout=ssl_shutdown_timeout, announce=False)
        # Nothing may reach the old protocol from here on.
        transport.pause_reading()
        transport.set_protocol(link)
        link.connection_made(transport)
        transport.resume_reading()
        try:
            await waiter
        except BaseException:
            transport.close()
            raise
        return link.channel


class _DatagramTransport(transports.DatagramTransport):
    """A datagram socket, connected to remote_addr or not."""

    _MAX_SIZE = 256 * 1024

    def __init__(self, loop, sock, protocol, remote_addr, waiter):
        super().__init__({'socket': sock})
        self._loop = loop
        self._sock = sock
        self._fd = sock.fileno()
        self._protocol = protocol
        self._remote = remote_addr
        self._queue = collections.deque()
        self._queued_bytes = 0
        self._closing = False
        self._gone = False
        self._proto_paused = False
        try:
            self._extra['sockname'] = sock.getsockname()
        except OSError:
            self._extra['sockname'] = None
        if remote_addr is not None:
            self._extra['peername'] = remote_addr
        loop._fd_transports[self._fd] = self
        loop.call_soon(self._begin, waiter)

    def _begin(self, waiter):
        self._protocol.connection_made(self)
        self._loop._watch(self._fd, True, self._on_readable, ())
        if waiter is not None and not waiter.done():
            waiter.set_result(None)

    def get_protocol(self):
        return self._protocol

    def set_protocol(self, protocol):
        self._protocol = protocol

    def is_closing(self):
        return self._closing

    def get_write_buffer_size(self):
        return self._queued_bytes

    def _on_readable(self):
        if self._gone:
            return
        try:
            data, addr = self._sock.recvfrom(self._MAX_SIZE)
        except (BlockingIOError, InterruptedError):
            return
        except OSError as exc:
            self._protocol.error_received(exc)
            return
        self._protocol.datagram_received(data, addr)

    def sendto(self, data, addr=None):
        """Send one datagram (to addr, or to the connected peer)."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f'data argument must be a bytes-like object, '
                            f'not {type(data).__name__!r}')
        if self._remote is not None and addr not in (None, self._remote):
            raise ValueError(f'Invalid address: must be None or {self._remote}')
        if self._closing or self._gone:
            return
        if not self._queue:
            try:
                if self._remote is not None:
                    self._sock.send(data)
                else:
                    self._sock.sendto(data, addr)
                return
            except (BlockingIOError, InterruptedError):
                self._loop._watch(self._fd, False, self._on_writable, ())
            except OSError as exc:
                self._protocol.error_received(exc)
                return
        self._queue.append((bytes(data), addr))
        self._queued_bytes += len(data)
        if not self._proto_paused and self._queued_bytes > 64 * 1024:
            self._proto_paused = True
            self._protocol.pause_writing()

    def _on_writable(self):
        while self._queue:
            data, addr = self._queue[0]
            try:
                if self._remote is not None:
                    self._sock.send(data)
                else:
                    self._sock.sendto(data, addr)
            except (BlockingIOError, InterruptedError):
                return
            except OSError as exc:
                self._protocol.error_received(exc)
            self._queue.popleft()
            self._queued_bytes -= len(data)
        if self._proto_paused and self._queued_bytes <= 16 * 1024:
            self._proto_paused = False
            self._protocol.resume_writing()
        self._loop._drop_interest(self._fd, False)
        if self._closing:
            self._finish(None)

    def close(self):
        if self._closing:
            return
        self._closing = True
        self._loop._drop_interest(self._fd, True)
        if not self._queue:
            self._loop.call_soon(self._finish, None)

    def abort(self):
        self._queue.clear()
        self._queued_bytes = 0
        self._loop._drop_interest(self._fd, False)
        self._closing = True
        self._loop._drop_interest(self._fd, True)
        self._loop.call_soon(self._finish, None)

    def _finish(self, exc):
        if self._gone:
            return
        self._gone = True
        try:
            self._protocol.connection_lost(exc)
        finally:
            self._loop._fd_transports.pop(self._fd, None)
            self._sock.close()


async def _datagram_endpoint(loop, protocol_factory, local_addr, remote_addr, family,
                             proto, flags, reuse_port, allow_broadcast, sock):
    if sock is not None:
        if sock.type != socket.SOCK_DGRAM:
            raise ValueError(f'A datagram socket was expected, got {sock!r}')
        if any((local_addr, remote_addr, family, proto, flags, reuse_port, allow_broadcast)):
            raise ValueError('socket modifier keyword arguments can not be used '
                             'when sock is specified.')
        sock.setblocking(False)
        remote = None
        try:
            remote = sock.getpeername()
        except OSError:
            pass
    else:
        if local_addr is None and remote_addr is None:
            if family == 0:
                raise ValueError('unexpected address family')
            sock = socket.socket(family, socket.SOCK_DGRAM, proto)
            remote = None
        elif family == socket.AF_UNIX:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM, proto)
            remote = remote_addr
        else:
            local_info = remote_info = None
            if local_addr is not None:
                local_info = (await loop.getaddrinfo(*local_addr, family=family,
                                                     type=socket.SOCK_DGRAM, proto=proto,
                                                     flags=flags))[0]
            if remote_addr is not None:
                remote_info = (await loop.getaddrinfo(*remote_addr, family=family,
                                                      type=socket.SOCK_DGRAM, proto=proto,
                                                      flags=flags))[0]
            fam = (local_info or remote_info)[0]
            sock = socket.socket(fam, socket.SOCK_DGRAM, (local_info or remote_info)[2])
            local_addr = local_info[4] if local_info else None
            remote = remote_info[4] if remote_info else None
        try:
            sock.setblocking(False)
            if reuse_port:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            if allow_broadcast:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            if local_addr is not None:
                sock.bind(local_addr)
            if remote is not None:
                await loop._connect_to(sock, remote)
        except BaseException:
            sock.close()
            raise
    protocol = protocol_factory()
    waiter = loop.create_future()
    transport = _DatagramTransport(loop, sock, protocol, remote, waiter)
    try:
        await waiter
    except BaseException:
        transport.close()
        raise
    return transport, protocol
