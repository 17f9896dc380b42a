"""Stream reader and writer objects over the loop's transports, and the
helpers that open connections and servers with them."""

__all__ = ('StreamReader', 'StreamWriter', 'StreamReaderProtocol',
           'open_connection', 'start_server', 'open_unix_connection', 'start_unix_server')

# Layout
# ------
# The module is built from the inside out: the reader, the gate behind
# the writer's drain(), the writer, the protocol that joins them to a
# transport, and last the coroutines that open connections and servers.
#
# A StreamReader keeps the received bytes in one bytearray (`_buf`) plus
# two facts about the end: `_ended` (feed_eof() was called) and `_fault`
# (the error every read raises from now on).  Each read is a probe: a
# small function that looks at the buffer and either settles the read
# (returns bytes or raises) or answers _NEED_MORE.  _settle() runs a
# probe, and between tries parks the read on `_wake`, a future that any
# change of the stream (data, end, error) resolves.  Only one read may be
# parked at a time.
#
# The transport feeding the reader is `_source`; `_brake` says how the
# reader governs it: _RUNNING, _HELD (pause_reading() was called) or
# _UNGOVERNED (its pause_reading() raised NotImplementedError, so it is
# fed unchecked and no longer listed in the repr).  _steer() is the only
# place that decides: hold once three limits' worth is buffered and no
# read is parked; let go once the buffer is down to half a limit, or as
# soon as a read is parked (that read may need more than is buffered).
#
# Writing goes straight to the transport.  What drain() and wait_closed()
# wait for is a _WriteGate, made by the protocol and handed to the writer
# when the writer is built: an Event that is set while the transport
# takes more data, and the record of how the connection ended (an Event
# plus the error, if any).  The process protocol of asyncio.subprocess
# keeps one for the child's stdin.  For drain(), a transport that is
# closing with nothing left to send is as good as lost.  A writer made
# for a server's callback carries `_tls_server_side`, its part in a later
# start_tls().  The tasks of coroutine callbacks live in `_client_tasks`
# while they run, so that nothing collects them half way.

from . import coroutines, events, exceptions, locks, protocols

# The documented default buffer limit of the stream functions: 64 KiB.
_STREAM_LIMIT = 64 * 1024

# Messages of the limit errors of readuntil() (LimitOverrunError) and
# readline() (ValueError).
_SEPARATOR_BEYOND_LIMIT = 'Separator is found, but chunk is longer than limit'
_NO_SEPARATOR_WITHIN_LIMIT = 'Separator is not found, and chunk exceed the limit'


# ---- the reader -------------------------------------------------------------------

# A probe's answer when the buffer cannot settle its read yet.
_NEED_MORE = object()

# How a reader governs its transport (`_brake`).
_RUNNING, _HELD, _UNGOVERNED = 'running', 'held', 'ungoverned'


def _first_end(buf, seps, begin):
    """(start, end) of the separator occurrence in buf[begin:] that ends
    first, or None.  Of two that end at the same place, the shorter one
    counts.  Each search stops where the best match so far ends, since
    nothing ending later can win."""
    best = None
    stop = len(buf)
    for sep in seps:
        at = buf.find(sep, begin, stop)
        if at < 0:
            continue
        end = at + len(sep)
        if best is None or end < best[1] or at > best[0]:
            best = (at, end)
            stop = end
    return best


class StreamReader:
    """Received bytes, read back with read(), readline(), readuntil() and
    readexactly()."""

    def __init__(self, limit=_STREAM_LIMIT, loop=None):
        if limit <= 0:
            raise ValueError('Limit cannot be <= 0')
        self._cap = limit
        self._buf = bytearray()
        self._ended = False
        self._fault = None
        self._source = None
        self._brake = _RUNNING
        self._wake = None
        self._loop = events.get_event_loop() if loop is None else loop

    def __repr__(self):
        governed = self._source is not None and self._brake != _UNGOVERNED
        facts = (
            (self._buf, lambda: f'{len(self._buf)} bytes'),
            (self._ended, lambda: 'eof'),
            (self._cap != _STREAM_LIMIT, lambda: f'limit={self._cap}'),
            (self._parked(), lambda: f'waiter={self._wake!r}'),
            (self._fault is not None, lambda: f'exception={self._fault!r}'),
            (governed, lambda: f'transport={self._source!r}'),
            (governed and self._brake == _HELD, lambda: 'paused'),
        )
        return '<' + ' '.join(['StreamReader'] + [text() for shown, text in facts if shown]) + '>'

    # -- fed by the protocol -------------------------------------------------------

    def set_transport(self, transport):
        if self._source is not None:
            raise RuntimeError('this StreamReader already has a transport')
        self._attach(transport)

    def feed_data(self, data):
        if self._ended:
            raise RuntimeError('StreamReader cannot take data once its end was fed')
        if data:
            self._buf += data
            # Steer before waking: a parked read keeps the transport open.
            self._steer()
            self._rouse()

    def feed_eof(self):
        self._ended = True
        self._rouse()

    def set_exception(self, exc):
        """Fail the parked read, if any, and every later read with exc."""
        self._fault = exc
        self._rouse()

    def exception(self):
        return self._fault

    def at_eof(self):
        """True once the end was fed and every byte has been read."""
        return self._ended and not self._buf

    # -- reading ---------------------------------------------------------------------

    async def read(self, n=-1):
        """Read up to n bytes (at least one unless at the end); with n < 0
        read to the end of the stream."""
        if n < 0:
            # Everything stays in the buffer until the end arrives.
            def probe():
                return self._take(len(self._buf)) if self._ended else _NEED_MORE
        else:
            def probe():
                if n and not self._buf and not self._ended:
                    return _NEED_MORE
                return self._take(n)
        return await self._settle('read', probe)

    async def readexactly(self, n):
        """Read exactly n bytes; IncompleteReadError if the stream ends first."""
        if n < 0:
            raise ValueError('readexactly size can not be less than zero')

        def probe():
            if len(self._buf) >= n:
                return self._take(n)
            if self._ended:
                raise exceptions.IncompleteReadError(self._take(len(self._buf)), n)
            return _NEED_MORE
        return await self._settle('readexactly', probe)

    async def readline(self):
        """Read one line ending in b'\\n'.  At the end of the stream the
        partial line (maybe b'') is returned.  A line longer than the limit
        raises ValueError and is thrown away: through its newline if one
        arrived, otherwise all that is buffered."""
        cap = self._cap
        clean = 0               # bytes known to hold no newline

        def probe():
            nonlocal clean
            buf = self._buf
            newline = buf.find(b'\n', clean)
            if newline > cap:
                self._drop(newline + 1)
                raise ValueError(_SEPARATOR_BEYOND_LIMIT)
            if newline >= 0:
                return self._take(newline + 1)
            clean = len(buf)
            if clean > cap:
                self._drop(clean)
                raise ValueError(_NO_SEPARATOR_WITHIN_LIMIT)
            return self._take(clean) if self._ended else _NEED_MORE
        return await self._settle('readline', probe)

    async def readuntil(self, separator=b'\n'):
        """Read up to and including separator (or the first of a tuple of
        separators to end)."""
        seps = separator if isinstance(separator, tuple) else (separator,)
        if not seps:
            raise ValueError('Separator should contain at least one element')
        if not all(seps):
            raise ValueError('Separator should be at least one-byte string')
        cap = self._cap
        # The last `tail` buffered bytes may be the head of a separator
        # still arriving; everything before them is settled.
        tail = max(len(sep) for sep in seps) - 1
        settled = 0

        def probe():
            nonlocal settled
            hit = _first_end(self._buf, seps, settled)
            if hit is not None:
                start, end = hit
                if start > cap:
                    raise exceptions.LimitOverrunError(_SEPARATOR_BEYOND_LIMIT, start)
                return self._take(end)
            settled = max(settled, len(self._buf) - tail)
            if settled > cap:
                raise exceptions.LimitOverrunError(_NO_SEPARATOR_WITHIN_LIMIT, settled)
            if self._ended:
                raise exceptions.IncompleteReadError(self._take(len(self._buf)), None)
            return _NEED_MORE
        return await self._settle('readuntil', probe)

    def __aiter__(self):
        return self

    async def __anext__(self):
        line = await self.readline()
        if not line:
            raise StopAsyncIteration
        return line

    # -- the machinery behind the reads ---------------------------------------

    async def _settle(self, who, probe):
        """Try probe() until it settles the read; an error set on the
        stream wins over anything buffered."""
        while True:
            if self._fault is not None:
                raise self._fault
            outcome = probe()
            if outcome is not _NEED_MORE:
                return outcome
            if self._parked():
                raise RuntimeError(f'{who}() called while another coroutine is '
                                   f'already waiting for incoming data')
            self._wake = self._loop.create_future()
            self._steer()
            await self._wake

    def _parked(self):
        return self._wake is not None and not self._wake.done()

    def _rouse(self):
        if self._parked():
            self._wake.set_result(None)

    def _take(self, n):
        buf = self._buf
        if n >= len(buf):
            chunk = bytes(buf)
            buf.clear()
        else:
            chunk = bytes(buf[:n])
            del buf[:n]
        self._steer()
        return chunk

    def _drop(self, n):
        del self._buf[:n]
        self._steer()

    def _attach(self, transport):
        """transport feeds the reader from now on; it starts out reading.
        Also used when a TLS upgrade replaces the transport."""
        self._source = transport
        self._brake = _RUNNING

    def _steer(self):
        """Hold the transport back or let it go, from the buffered size and
        whether a read is parked; the thresholds are set here alone."""
        if self._source is None or self._brake == _UNGOVERNED:
            return
        size = len(self._buf)
        parked = self._parked()
        if self._brake == _HELD:
            if parked or size <= self._cap // 2:
                self._brake = _RUNNING
                self._source.resume_reading()
        elif not parked and size >= 3 * self._cap:
            try:
                self._source.pause_reading()
            except NotImplementedError:
                self._brake = _UNGOVERNED
            else:
                self._brake = _HELD


# ---- what drain() and wait_closed() wait for ----------------------------------------

def _nothing_unsent(transport):
    try:
        return transport.get_write_buffer_size() == 0
    except NotImplementedError:
        return False


class _WriteGate:
    """Whether a writer's transport takes more data, and how the
    connection ended.  The protocol works the gate; writers pass it."""

    def __init__(self):
        self._writable = locks.Event()
        self._writable.set()
        self._over = locks.Event()
        self._error = None

    # The protocol's side.

    def shut(self):
        self._writable.clear()

    def open(self):
        self._writable.set()

    def end(self, exc):
        if self._over.is_set():
            return
        self._error = exc
        self._over.set()
        # Nothing more will be sent: let every drain() go and decide.
        self._writable.set()

    # The writer's side.

    async def pass_through(self, transport):
        """Return once transport may take more data.  A connection that
        is over, or closing with its last bytes already sent, never will;
        one that ends while we wait raises the error that ended it."""
        if self._over.is_set() or (transport.is_closing() and _nothing_unsent(transport)):
            raise ConnectionResetError('Connection lost')
        await self._writable.wait()
        if self._error is not None:
            raise self._error

    async def closed(self):
        """Wait for the end; raise the error that caused it, if one did."""
        await self._over.wait()
        if self._error is not None:
            raise self._error


# ---- the writer -----------------------------------------------------------------

class StreamWriter:
    """Writes to a transport; drain() waits until the buffer has room."""

    _tls_server_side = False

    def __init__(self, transport, protocol, reader, loop):
        self._transport = transport
        self._protocol = protocol
        self._reader = reader
        self._loop = loop
        self._gate = protocol._write_gate

    def __repr__(self):
        text = f'<{type(self).__name__} transport={self._transport!r}'
        if self._reader is not None:
            text += f' reader={self._reader!r}'
        return text + '>'

    # -- the connection ---------------------------------------------------------

    @property
    def transport(self):
        return self._transport

    def get_extra_info(self, name, default=None):
        return self._transport.get_extra_info(name, default)

    async def start_tls(self, sslcontext, *, server_hostname=None,
                        ssl_handshake_timeout=None, ssl_shutdown_timeout=None):
        """Upgrade the connection to TLS in place.  Data written before
        stays ahead of the handshake in the transport's buffer."""
        upgraded = await self._loop.start_tls(
            self._transport, self._protocol, sslcontext,
            server_side=self._tls_server_side,
            server_hostname=server_hostname,
            ssl_handshake_timeout=ssl_handshake_timeout,
            ssl_shutdown_timeout=ssl_shutdown_timeout)
        self._protocol._move_to(upgraded)
        self._transport = upgraded

    # -- sending ----------------------------------------------------------------

    def write(self, data):
        self._transport.write(data)

    def writelines(self, data):
        self._transport.writelines(data)

    async def drain(self):
        """Wait until the transport's buffer is below its low-water mark.
        Raises the reader's error if it has one, and ConnectionResetError
        once the connection is over."""
        fault = None if self._reader is None else self._reader.exception()
        if fault is not None:
            raise fault
        await self._gate.pass_through(self._transport)

    def can_write_eof(self):
        return self._transport.can_write_eof()

    def write_eof(self):
        self._transport.write_eof()

    # -- closing ----------------------------------------------------------------

    def close(self):
        self._transport.close()

    def is_closing(self):
        return self._transport.is_closing()

    async def wait_closed(self):
        """Wait until the connection is closed; raises the error that
        ended it, if one did."""
        await self._gate.closed()

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc_info):
        self.close()
        await self.wait_closed()


# ---- joining reader and writer to a transport ----------------------------------

def _end_stream(reader, exc):
    """Tell reader its transport is gone: a clean end or an error."""
    if exc is not None:
        reader.set_exception(exc)
    else:
        reader.feed_eof()


# Tasks running a server's coroutine callback.  The loop keeps only weak
# references to tasks, so each one stays here until it is done.
_client_tasks = set()


class StreamReaderProtocol(protocols.Protocol):
    """Feeds a StreamReader from a transport; with client_connected_cb
    (servers) it makes the StreamWriter and calls the callback."""

    def __init__(self, stream_reader, client_connected_cb=None, loop=None):
        self._loop = events.get_event_loop() if loop is None else loop
        self._reader = stream_reader
        self._on_client = client_connected_cb
        self._write_gate = _WriteGate()
        self._transport = None

    def connection_made(self, transport):
        self._transport = transport
        reader = self._reader
        if reader is not None:
            reader.set_transport(transport)
        if self._on_client is not None:
            self._greet(reader, transport)

    def _greet(self, reader, transport):
        writer = StreamWriter(transport, self, reader, self._loop)
        # A writer handed to a server's callback takes the server's part
        # in a later start_tls().
        writer._tls_server_side = True
        outcome = self._on_client(reader, writer)
        if coroutines.iscoroutine(outcome):
            task = self._loop.create_task(outcome)
            _client_tasks.add(task)
            task.add_done_callback(self._client_done)

    def _client_done(self, task):
        _client_tasks.discard(task)
        if task.cancelled() or task.exception() is None:
            return
        self._loop.call_exception_handler({
            'message': 'Unhandled exception in client_connected_cb',
            'exception': task.exception(), 'transport': self._transport})
        self._transport.close()

    def _move_to(self, transport):
        """The connection now runs over transport (after a TLS upgrade)."""
        self._transport = transport
        if self._reader is not None:
            self._reader._attach(transport)

    def data_received(self, data):
        if self._reader is not None:
            self._reader.feed_data(data)

    def eof_received(self):
        if self._reader is not None:
            self._reader.feed_eof()
        # Keep the transport open so that the writer can still send.
        return True

    def pause_writing(self):
        self._write_gate.shut()

    def resume_writing(self):
        self._write_gate.open()

    def connection_lost(self, exc):
        self._write_gate.end(exc)
        if self._reader is not None:
            _end_stream(self._reader, exc)


# ---- opening connections and servers -----------------------------------------

async def _connect(how, limit, *where, **kwds):
    # how: the name of the loop method that makes the connection.
    loop = events.get_running_loop()
    reader = StreamReader(limit=limit, loop=loop)
    protocol = StreamReaderProtocol(reader, loop=loop)
    transport, _ = await getattr(loop, how)(lambda: protocol, *where, **kwds)
    return reader, StreamWriter(transport, protocol, reader, loop)


async def _serve(how, callback, limit, *where, **kwds):
    # how: the name of the loop method that makes the server.
    loop = events.get_running_loop()

    def for_each_client():
        return StreamReaderProtocol(StreamReader(limit=limit, loop=loop), callback, loop=loop)
    return await getattr(loop, how)(for_each_client, *where, **kwds)


async def open_connection(host=None, port=None, *, limit=_STREAM_LIMIT, **kwds):
    """Connect to host:port; return a (StreamReader, StreamWriter) pair.
    Other keywords go to loop.create_connection()."""
    return await _connect('create_connection', limit, host, port, **kwds)


async def start_server(client_connected_cb, host=None, port=None, *,
                       limit=_STREAM_LIMIT, **kwds):
    """Serve host:port; client_connected_cb(reader, writer) runs for each
    client (a coroutine function becomes a task).  Returns the Server."""
    return await _serve('create_server', client_connected_cb, limit, host, port, **kwds)


async def open_unix_connection(path=None, *, limit=_STREAM_LIMIT, **kwds):
    """open_connection() for a Unix socket path."""
    return await _connect('create_unix_connection', limit, path, **kwds)


async def start_unix_server(client_connected_cb, path=None, *, limit=_STREAM_LIMIT, **kwds):
    """start_server() on a Unix socket path."""
    return await _serve('create_unix_server', client_connected_cb, limit, path, **kwds)
