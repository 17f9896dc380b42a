"""Stream reader and writer objects over the loop's transports, and the
helpers that open connections and servers with them."""

__all__ = ('StreamReader', 'StreamWriter', 'StreamReaderProtocol',
           'open_connection', 'start_server', 'open_unix_connection', 'start_unix_server')

# Layout
# ------
# A StreamReader owns one bytearray of received data (`_data`), an
# end-of-stream flag and at most one future (`_waiter`) that a read blocks
# on until feed_data()/feed_eof()/set_exception() settles it.  Reading
# from a transport is suspended once `_data` holds more than twice the
# limit and resumed when a read takes it back under the limit.
#
# Writing goes straight to the transport; what drain() waits for lives in
# a _Backpressure object that the protocol owns: pause_writing() and
# resume_writing() open and shut it, and the connection's end releases
# every waiter and settles the `ended` future behind wait_closed().  The
# process protocol of asyncio.subprocess reuses the same object for the
# child's stdin.
#
# The reading routines (readuntil, readline, readexactly, read) all sit on
# one primitive, _await_more(), which waits until the buffer changes.

from . import coroutines, events, exceptions, protocols, tasks

# The documented default buffer limit of the stream functions: 64 KiB.
_STREAM_LIMIT = 64 * 1024


# ---- opening connections and servers -----------------------------------------

async def open_connection(host=None, port=None, *, limit=_STREAM_LIMIT, **kwds):
    """Connect to host:port; return a (StreamReader, StreamWriter) pair.
    Other keywords go to loop.create_connection()."""
    loop = events.get_running_loop()
    reader = StreamReader(limit=limit, loop=loop)
    protocol = StreamReaderProtocol(reader, loop=loop)
    transport, _ = await loop.create_connection(lambda: protocol, host, port, **kwds)
    return reader, StreamWriter(transport, protocol, reader, loop)


async def start_server(client_connected_cb, host=None, port=None, *,
                       limit=_STREAM_LIMIT, **kwds):
    """Serve host:port; client_connected_cb(reader, writer) runs for each
    client (a coroutine function becomes a task).  Returns the Server."""
    loop = events.get_running_loop()
    return await loop.create_server(_stream_factory(loop, client_connected_cb, limit),
                                    host, port, **kwds)


async def open_unix_connection(path=None, *, limit=_STREAM_LIMIT, **kwds):
    """open_connection() for a Unix socket path."""
    loop = events.get_running_loop()
    reader = StreamReader(limit=limit, loop=loop)
    protocol = StreamReaderProtocol(reader, loop=loop)
    transport, _ = await loop.create_unix_connection(lambda: protocol, path, **kwds)
    return reader, StreamWriter(transport, protocol, reader, loop)


async def start_unix_server(client_connected_cb, path=None, *, limit=_STREAM_LIMIT, **kwds):
    """start_server() on a Unix socket path."""
    loop = events.get_running_loop()
    return await loop.create_unix_server(_stream_factory(loop, client_connected_cb, limit),
                                         path, **kwds)


def _stream_factory(loop, callback, limit):
    def make():
        return StreamReaderProtocol(StreamReader(limit=limit, loop=loop), callback, loop=loop)
    return make


# ---- write back-pressure ------------------------------------------------------

class _Backpressure:
    """Open/shut state of a writer's transport, and its end."""

    def __init__(self, loop):
        self._loop = loop
        self.shut = False
        self.gone = False
        self._blocked = []
        self.ended = loop.create_future()

    def pause(self):
        self.shut = True

    def resume(self):
        self.shut = False
        self._release(None)

    def finish(self, exc):
        """The connection is over: wake every waiter, settle `ended`."""
        self.gone = True
        self.shut = False
        self._release(exc)
        if not self.ended.done():
            # The error is the result, not an exception of the future, so
            # that a connection nobody waits on logs nothing.
            self.ended.set_result(exc)

    def _release(self, exc):
        blocked, self._blocked = self._blocked, []
        for fut in blocked:
            if fut.done():
                continue
            if exc is None:
                fut.set_result(None)
            else:
                fut.set_exception(exc)

    async def wait(self):
        if self.gone:
            raise ConnectionResetError('Connection lost')
        if not self.shut:
            return
        fut = self._loop.create_future()
        self._blocked.append(fut)
        try:
            await fut
        finally:
            if fut in self._blocked:
                self._blocked.remove(fut)


# ---- the protocol -------------------------------------------------------------

class StreamReaderProtocol(protocols.Protocol):
    """Feeds a StreamReader from a transport; with client_connected_cb
    (servers) it makes the StreamWriter and calls the callback."""

    def __init__(self, stream_reader, client_connected_cb=None, loop=None):
        self._loop = events.get_event_loop() if loop is None else loop
        self._reader = stream_reader
        self._client_connected_cb = client_connected_cb
        self._pressure = _Backpressure(self._loop)
        self._transport = None
        self._handler_task = None

    def connection_made(self, transport):
        self._transport = transport
        reader = self._reader
        if reader is not None:
            reader.set_transport(transport)
        callback = self._client_connected_cb
        if callback is None:
            return
        writer = StreamWriter(transport, self, reader, self._loop)
        outcome = callback(reader, writer)
        if coroutines.iscoroutine(outcome):
            task = self._loop.create_task(outcome)
            self._handler_task = task
            task.add_done_callback(self._handler_done)

    def _handler_done(self, task):
        if task.cancelled():
            return
        exc = task.exception()
        if exc is None:
            return
        self._loop.call_exception_handler({
            'message': 'Unhandled exception in client_connected_cb',
            'exception': exc, 'transport': self._transport})
        if self._transport is not None:
            self._transport.close()

    def data_received(self, data):
        if self._reader is not None:
            self._reader.feed_data(data)

    def eof_received(self):
        if self._reader is not None:
            self._reader.feed_eof()
        # Keep the transport open so that the writer can still send.
        return True

    def pause_writing(self):
        self._pressure.pause()

    def resume_writing(self):
        self._pressure.resume()

    def connection_lost(self, exc):
        reader = self._reader
        if reader is not None:
            if exc is None:
                reader.feed_eof()
            else:
                reader.set_exception(exc)
        self._pressure.finish(exc)
        self._reader = None
        self._transport = None
        self._handler_task = None


# ---- the writer -----------------------------------------------------------------

class StreamWriter:
    """Writes to a transport; drain() waits until the buffer has room."""

    def __init__(self, transport, protocol, reader, loop):
        self._transport = transport
        self._protocol = protocol
        self._reader = reader
        self._loop = loop

    def __repr__(self):
        text = f'<{type(self).__name__} transport={self._transport!r}'
        if self._reader is not None:
            text += f' reader={self._reader!r}'
        return text + '>'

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
        """Wait until the connection is closed; raises the error that
        ended it, if one did."""
        exc = await self._protocol._pressure.ended
        if exc is not None:
            raise exc

    def get_extra_info(self, name, default=None):
        return self._transport.get_extra_info(name, default)

    async def drain(self):
        """Wait until the transport's buffer is below its low-water mark;
        raises the reader's error, or ConnectionResetError once closed."""
        reader = self._reader
        if reader is not None and reader.exception() is not None:
            raise reader.exception()
        if self._transport.is_closing():
            # Let a pending connection_lost() run first so that the
            # loss is reported below.
            await tasks.sleep(0)
        await self._protocol._pressure.wait()

    async def start_tls(self, sslcontext, *, server_hostname=None,
                        ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Upgrade the connection to TLS in place."""
        protocol = self._protocol
        await self.drain()
        upgraded = await self._loop.start_tls(
            self._transport, protocol, sslcontext,
            server_side=protocol._client_connected_cb is not None,
            server_hostname=server_hostname,
            ssl_handshake_timeout=ssl_handshake_timeout,
            ssl_shutdown_timeout=ssl_shutdown_timeout)
        self._transport = upgraded
        protocol._transport = upgraded
        if self._reader is not None:
            self._reader._transport = upgraded

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc_info):
        self.close()
        await self.wait_closed()


# ---- the reader -------------------------------------------------------------------

class StreamReader:
    """Received bytes, read back with read(), readline(), readuntil() and
    readexactly()."""

    def __init__(self, limit=_STREAM_LIMIT, loop=None):
        if limit <= 0:
            raise ValueError('Limit cannot be <= 0')
        self._limit = limit
        self._loop = events.get_event_loop() if loop is None else loop
        self._data = bytearray()
        self._eof = False
        self._waiter = None
        self._exception = None
        self._transport = None
        self._paused = False

    def __repr__(self):
        parts = ['StreamReader']
        if self._data:
            parts.append(f'{len(self._data)} bytes')
        if self._eof:
            parts.append('eof')
        if self._limit != _STREAM_LIMIT:
            parts.append(f'limit={self._limit}')
        if self._waiter is not None:
            parts.append(f'waiter={self._waiter!r}')
        if self._exception is not None:
            parts.append(f'exception={self._exception!r}')
        if self._transport is not None:
            parts.append(f'transport={self._transport!r}')
        if self._paused:
            parts.append('paused')
        return '<' + ' '.join(parts) + '>'

    # -- the feeding side -------------------------------------------------

    def exception(self):
        return self._exception

    def set_exception(self, exc):
        """Fail the current and every later read with exc."""
        self._exception = exc
        waiter, self._waiter = self._waiter, None
        if waiter is not None and not waiter.done():
            waiter.set_exception(exc)

    def set_transport(self, transport):
        if self._transport is not None:
            raise RuntimeError('Transport already set')
        self._transport = transport

    def feed_eof(self):
        self._eof = True
        self._signal()

    def at_eof(self):
        """True once the end was fed and every byte has been read."""
        return self._eof and not self._data

    def feed_data(self, data):
        if self._eof:
            raise RuntimeError('feed_data after feed_eof')
        if not data:
            return
        self._data += data
        self._signal()
        transport = self._transport
        if transport is not None and not self._paused and len(self._data) > 2 * self._limit:
            try:
                transport.pause_reading()
            except NotImplementedError:
                # A transport that cannot pause: stop trying.
                self._transport = None
            else:
                self._paused = True

    def _signal(self):
        waiter, self._waiter = self._waiter, None
        if waiter is not None and not waiter.done():
            waiter.set_result(None)

    def _taken(self):
        # A read removed data: let the transport send more once the
        # buffer is back within the limit.
        if self._paused and len(self._data) <= self._limit:
            self._paused = False
            self._transport.resume_reading()

    async def _await_more(self, caller):
        """Wait until data, the end or an error arrives."""
        if self._waiter is not None:
            raise RuntimeError(f'{caller}() called while another coroutine is '
                               f'already waiting for incoming data')
        if self._paused:
            # The buffer may be full of data the caller cannot use yet.
            self._paused = False
            self._transport.resume_reading()
        self._waiter = self._loop.create_future()
        try:
            await self._waiter
        finally:
            self._waiter = None

    def _take(self, n):
        chunk = bytes(self._data[:n])
        del self._data[:n]
        self._taken()
        return chunk

    # -- the reading side ------------------------------------------------------

    async def readline(self):
        """Read one line ending in b'\\n'.  At the end of the stream the
        partial line (maybe b'') is returned; a line over the limit raises
        ValueError and is dropped."""
        try:
            return await self.readuntil(b'\n')
        except exceptions.IncompleteReadError as e:
            return e.partial
        except exceptions.LimitOverrunError as e:
            # Drop the line: through its separator when one was seen,
            # otherwise everything buffered.
            if self._data.startswith(b'\n', e.consumed):
                del self._data[:e.consumed + 1]
            else:
                self._data.clear()
            self._taken()
            raise ValueError(e.args[0])

    async def readuntil(self, separator=b'\n'):
        """Read up to and including separator (or the first of a tuple of
        separators to end)."""
        if isinstance(separator, tuple):
            if not separator:
                raise ValueError('Separator should contain at least one element')
            seps = sorted(separator, key=len)
        else:
            seps = [separator]
        if not seps[0]:
            raise ValueError('Separator should be at least one-byte string')
        widest = len(seps[-1])
        if self._exception is not None:
            raise self._exception

        scan_from = 0
        while True:
            data = self._data
            # The earliest-ending match among the separators.
            hit_start = hit_end = None
            for sep in seps:
                at = data.find(sep, scan_from)
                if at >= 0 and (hit_end is None or at + len(sep) < hit_end):
                    hit_start, hit_end = at, at + len(sep)
            if hit_end is not None:
                if hit_start > self._limit:
                    raise exceptions.LimitOverrunError(
                        'Separator is found, but chunk is longer than limit', hit_start)
                return self._take(hit_end)
            # Nothing yet: a later match can only start past this point.
            scan_from = max(0, len(data) - widest + 1)
            if scan_from > self._limit:
                raise exceptions.LimitOverrunError(
                    'Separator is not found, and chunk exceed the limit', scan_from)
            if self._eof:
                partial = bytes(data)
                data.clear()
                raise exceptions.IncompleteReadError(partial, None)
            await self._await_more('readuntil')

    async def read(self, n=-1):
        """Read up to n bytes (at least one unless at the end); with n < 0
        read to the end of the stream."""
        if self._exception is not None:
            raise self._exception
        if n == 0:
            return b''
        if n < 0:
            pieces = []
            while True:
                piece = await self.read(self._limit)
                if not piece:
                    return b''.join(pieces)
                pieces.append(piece)
        if not self._data and not self._eof:
            await self._await_more('read')
        return self._take(n)

    async def readexactly(self, n):
        """Read exactly n bytes; IncompleteReadError if the stream ends first."""
        if n < 0:
            raise ValueError('readexactly size can not be less than zero')
        if self._exception is not None:
            raise self._exception
        if n == 0:
            return b''
        while len(self._data) < n:
            if self._eof:
                partial = bytes(self._data)
                self._data.clear()
                raise exceptions.IncompleteReadError(partial, n)
            await self._await_more('readexactly')
        return self._take(n)

    def __aiter__(self):
        return self

    async def __anext__(self):
        line = await self.readline()
        if not line:
            raise StopAsyncIteration
        return line
