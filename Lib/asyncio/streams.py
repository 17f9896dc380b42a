"""Streams: StreamReader and StreamWriter over connections, and the
functions that open connections and servers with them."""

__all__ = ('StreamReader', 'StreamWriter', 'StreamReaderProtocol',
           'open_connection', 'start_server', 'open_unix_connection', 'start_unix_server')

import collections
import socket

from . import coroutines, events, exceptions, protocols
from .tasks import sleep

_DEFAULT_LIMIT = 2 ** 16


async def open_connection(host=None, port=None, *, limit=_DEFAULT_LIMIT, **kwds):
    """Connect to host:port; returns (StreamReader, StreamWriter)."""
    loop = events.get_running_loop()
    reader = StreamReader(limit=limit, loop=loop)
    protocol = StreamReaderProtocol(reader, loop=loop)
    transport, _ = await loop.create_connection(lambda: protocol, host, port, **kwds)
    return reader, StreamWriter(transport, protocol, reader, loop)


async def start_server(client_connected_cb, host=None, port=None, *,
                       limit=_DEFAULT_LIMIT, **kwds):
    """Serve on host:port; client_connected_cb(reader, writer) is called (or
    scheduled as a task, when it is a coroutine function) per connection."""
    loop = events.get_running_loop()

    def factory():
        return StreamReaderProtocol(StreamReader(limit=limit, loop=loop),
                                    client_connected_cb, loop=loop)
    return await loop.create_server(factory, host, port, **kwds)


async def open_unix_connection(path=None, *, limit=_DEFAULT_LIMIT, **kwds):
    """Connect to the Unix socket path; returns (StreamReader, StreamWriter)."""
    loop = events.get_running_loop()
    reader = StreamReader(limit=limit, loop=loop)
    protocol = StreamReaderProtocol(reader, loop=loop)
    transport, _ = await loop.create_unix_connection(lambda: protocol, path, **kwds)
    return reader, StreamWriter(transport, protocol, reader, loop)


async def start_unix_server(client_connected_cb, path=None, *,
                            limit=_DEFAULT_LIMIT, **kwds):
    """start_server() on a Unix socket."""
    loop = events.get_running_loop()

    def factory():
        return StreamReaderProtocol(StreamReader(limit=limit, loop=loop),
                                    client_connected_cb, loop=loop)
    return await loop.create_unix_server(factory, path, **kwds)


class _WriteFlow(protocols.Protocol):
    """Lets writers wait (drain) while the transport's buffer is full."""

    def __init__(self, loop=None):
        self._loop = events.get_event_loop() if loop is None else loop
        self._paused = False
        self._drain_waiters = collections.deque()
        self._lost = False

    def pause_writing(self):
        self._paused = True

    def resume_writing(self):
        self._paused = False
        for w in self._drain_waiters:
            if not w.done():
                w.set_result(None)

    def connection_lost(self, exc):
        self._lost = True
        if not self._paused:
            return
        for w in self._drain_waiters:
            if not w.done():
                if exc is None:
                    w.set_result(None)
                else:
                    w.set_exception(exc)

    async def _wait_drained(self):
        if self._lost:
            raise ConnectionResetError('Connection lost')
        if not self._paused:
            return
        w = self._loop.create_future()
        self._drain_waiters.append(w)
        try:
            await w
        finally:
            self._drain_waiters.remove(w)

    def _get_close_waiter(self, stream):
        raise NotImplementedError


class StreamReaderProtocol(_WriteFlow, protocols.Protocol):
    """Adapts a transport's callbacks to a StreamReader (and, for servers,
    calls the client-connected callback with a reader and a writer)."""

    def __init__(self, stream_reader, client_connected_cb=None, loop=None):
        super().__init__(loop=loop)
        self._reader = stream_reader
        self._writer = None
        self._client_cb = client_connected_cb
        self._client_task = None
        self._transport = None
        self._closed = self._loop.create_future()

    def connection_made(self, transport):
        self._transport = transport
        reader = self._reader
        if reader is not None:
            reader.set_transport(transport)
        if self._client_cb is not None:
            self._writer = StreamWriter(transport, self, reader, self._loop)
            outcome = self._client_cb(reader, self._writer)
            if coroutines.iscoroutine(outcome):
                self._client_task = task = self._loop.create_task(outcome)

                def finished(t):
                    if t.cancelled():
                        transport.close()
                        return
                    exc = t.exception()
                    if exc is not None:
                        self._loop.call_exception_handler({
                            'message': 'Unhandled exception in client_connected_cb',
                            'exception': exc, 'transport': transport})
                        transport.close()
                    self._client_task = None
                task.add_done_callback(finished)

    def connection_lost(self, exc):
        reader = self._reader
        if reader is not None:
            if exc is None:
                reader.feed_eof()
            else:
                reader.set_exception(exc)
        if not self._closed.done():
            if exc is None:
                self._closed.set_result(None)
            else:
                self._closed.set_exception(exc)
                self._closed.exception()
        super().connection_lost(exc)
        self._reader = None
        self._writer = None
        self._transport = None

    def data_received(self, data):
        reader = self._reader
        if reader is not None:
            reader.feed_data(data)

    def eof_received(self):
        reader = self._reader
        if reader is not None:
            reader.feed_eof()
        # Keep the transport open so the writer can still answer.
        return True

    def _get_close_waiter(self, stream):
        return self._closed

    def _swap_transport(self, transport):
        self._transport = transport
        if self._reader is not None:
            self._reader._transport = transport


class StreamWriter:
    """Writes to a transport; drain() waits while its buffer is full."""

    def __init__(self, transport, protocol, reader, loop):
        self._transport = transport
        self._protocol = protocol
        self._reader = reader
        self._loop = loop

    def __repr__(self):
        words = [type(self).__name__, f'transport={self._transport!r}']
        if self._reader is not None:
            words.append(f'reader={self._reader!r}')
        return '<{}>'.format(' '.join(words))

    @property
    def transport(self):
        return self._transport

    def write(self, data):
        self._transport.write(data)

    def writelines(self, data):
        self._transport.writelines(data)

    def write_eof(self):
        return self._transport.write_eof()

    def can_write_eof(self):
        return self._transport.can_write_eof()

    def close(self):
        return self._transport.close()

    def is_closing(self):
        return self._transport.is_closing()

    async def wait_closed(self):
        """Wait until the connection is closed."""
        await self._protocol._get_close_waiter(self)

    def get_extra_info(self, name, default=None):
        return self._transport.get_extra_info(name, default)

    async def drain(self):
        """Wait until the write buffer is low enough to write more."""
        reader = self._reader
        if reader is not None:
            exc = reader.exception()
            if exc is not None:
                raise exc
        if self._transport.is_closing():
            # Let connection_lost() run so drain reports the loss.
            await sleep(0)
        await self._protocol._wait_drained()

    async def start_tls(self, sslcontext, *, server_hostname=None,
                        ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Upgrade the connection to TLS (the server side when this writer
        belongs to a server's callback)."""
        server_side = self._protocol._client_cb is not None
        await self.drain()
        fresh = await self._loop.start_tls(
            self._transport, self._protocol, sslcontext, server_side=server_side,
            server_hostname=server_hostname, ssl_handshake_timeout=ssl_handshake_timeout,
            ssl_shutdown_timeout=ssl_shutdown_timeout)
        self._transport = fresh
        self._protocol._swap_transport(fresh)

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc):
        self.close()
        await self.wait_closed()


class StreamReader:
    """Buffers incoming bytes and hands them out by size, line or separator."""

    def __init__(self, limit=_DEFAULT_LIMIT, loop=None):
        if limit <= 0:
            raise ValueError('Limit cannot be <= 0')
        self._limit = limit
        self._loop = events.get_event_loop() if loop is None else loop
        self._buffer = bytearray()
        self._eof = False
        self._waiter = None
        self._exception = None
        self._transport = None
        self._paused = False

    def __repr__(self):
        words = ['StreamReader']
        if self._buffer:
            words.append(f'{len(self._buffer)} bytes')
        if self._eof:
            words.append('eof')
        if self._limit != _DEFAULT_LIMIT:
            words.append(f'limit={self._limit}')
        if self._waiter:
            words.append(f'waiter={self._waiter!r}')
        if self._exception:
            words.append(f'exception={self._exception!r}')
        if self._transport:
            words.append(f'transport={self._transport!r}')
        if self._paused:
            words.append('paused')
        return '<{}>'.format(' '.join(words))

    def exception(self):
        return self._exception

    def set_exception(self, exc):
        self._exception = exc
        w = self._waiter
        if w is not None:
            self._waiter = None
            if not w.cancelled():
                w.set_exception(exc)

    def _wake(self):
        w = self._waiter
        if w is not None:
            self._waiter = None
            if not w.cancelled():
                w.set_result(None)

    def set_transport(self, transport):
        if self._transport is not None:
            raise RuntimeError('Transport already set')
        self._transport = transport

    def _resume_if_room(self):
        if self._paused and len(self._buffer) <= self._limit:
            self._paused = False
            self._transport.resume_reading()

    def feed_eof(self):
        self._eof = True
        self._wake()

    def at_eof(self):
        """True when the buffer is empty and the end was reached."""
        return self._eof and not self._buffer

    def feed_data(self, data):
        if self._eof:
            raise RuntimeError('feed_data after feed_eof')
        if not data:
            return
        self._buffer.extend(data)
        self._wake()
        if (self._transport is not None and not self._paused
                and len(self._buffer) > 2 * self._limit):
            try:
                self._transport.pause_reading()
            except NotImplementedError:
                self._transport = None
            else:
                self._paused = True

    async def _wait_for_data(self, what):
        if self._waiter is not None:
            raise RuntimeError(f'{what}() called while another coroutine is '
                               f'already waiting for incoming data')
        if self._eof:
            raise RuntimeError('_wait_for_data after EOF')
        if self._paused:
            self._paused = False
            self._transport.resume_reading()
        self._waiter = self._loop.create_future()
        try:
            await self._waiter
        finally:
            self._waiter = None

    async def readline(self):
        """Read one line ending with b'\\n'.  At the end of the stream the
        partial line (maybe b'') is returned.  A line over the limit raises
        ValueError and is dropped."""
        sep = b'\n'
        try:
            return await self.readuntil(sep)
        except exceptions.IncompleteReadError as e:
            return e.partial
        except exceptions.LimitOverrunError as e:
            if self._buffer.startswith(sep, e.consumed):
                del self._buffer[:e.consumed + len(sep)]
            else:
                self._buffer.clear()
            self._resume_if_room()
            raise ValueError(e.args[0])

    async def readuntil(self, separator=b'\n'):
        """Read up to and including the separator (or the earliest of a
        tuple of separators).  IncompleteReadError at the end of the stream,
        LimitOverrunError when the limit is passed (the data stays)."""
        if isinstance(separator, tuple):
            seps = sorted(separator, key=len)
            if not seps:
                raise ValueError('Separator should contain at least one element')
        else:
            seps = [separator]
        if not seps[0]:
            raise ValueError('Separator should be at least one-byte string')
        if self._exception is not None:
            raise self._exception
        shortest = len(seps[0])
        longest = len(seps[-1])
        buf = self._buffer
        offset = 0
        while True:
            size = len(buf)
            if size - offset >= shortest:
                end = None
                start = None
                for sep in seps:
                    i = buf.find(sep, offset)
                    if i != -1 and (end is None or i + len(sep) < end or
                                    (i + len(sep) == end and i < start)):
                        end = i + len(sep)
                        start = i
                if end is not None:
                    break
                offset = max(0, size + 1 - longest)
                if offset > self._limit:
                    raise exceptions.LimitOverrunError(
                        'Separator is not found, and chunk exceed the limit', offset)
            if self._eof:
                chunk = bytes(buf)
                buf.clear()
                raise exceptions.IncompleteReadError(chunk, None)
            await self._wait_for_data('readuntil')
        if start > self._limit:
            raise exceptions.LimitOverrunError(
                'Separator is found, but chunk is longer than limit', start)
        chunk = bytes(buf[:end])
        del buf[:end]
        self._resume_if_room()
        return chunk

    async def read(self, n=-1):
        """Read up to n bytes (n < 0: everything up to the end).  Returns
        b'' at the end of the stream."""
        if self._exception is not None:
            raise self._exception
        if n == 0:
            return b''
        if n < 0:
            blocks = []
            while True:
                block = await self.read(self._limit)
                if not block:
                    break
                blocks.append(block)
            return b''.join(blocks)
        if not self._buffer and not self._eof:
            await self._wait_for_data('read')
        data = bytes(self._buffer[:n])
        del self._buffer[:n]
        self._resume_if_room()
        return data

    async def readexactly(self, n):
        """Read exactly n bytes; IncompleteReadError if the stream ends first."""
        if n < 0:
            raise ValueError('readexactly size can not be less than zero')
        if self._exception is not None:
            raise self._exception
        if n == 0:
            return b''
        while len(self._buffer) < n:
            if self._eof:
                partial = bytes(self._buffer)
                self._buffer.clear()
                raise exceptions.IncompleteReadError(partial, n)
            await self._wait_for_data('readexactly')
        data = bytes(self._buffer[:n])
        del self._buffer[:n]
        self._resume_if_room()
        return data

    def __aiter__(self):
        return self

    async def __anext__(self):
        line = await self.readline()
        if line == b'':
            raise StopAsyncIteration
        return line
