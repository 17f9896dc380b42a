"""Transports over one non-blocking file descriptor (a socket or a pipe end).

The loop's selector calls back when the descriptor is readable or writable;
writes that the kernel does not take at once wait in a buffer, and the
protocol is paused while that buffer is above its high-water mark.
"""

import collections

from . import protocols, transports

from ._log import logger

_READ_SIZE = 256 * 1024
_DEFAULT_HIGH_WATER = 64 * 1024
# Writes dropped on a closed transport before each further one logs a warning.
_WARN_AFTER_LOST_WRITES = 5
_FAILED = object()      # what _to_protocol() returns when the call raised


def _resolve(fut, value):
    if fut is not None and not fut.done():
        fut.set_result(value)


def _check_bytes(data):
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f'data argument must be a bytes-like object, '
                        f'not {type(data).__name__!r}')


class _FdStream:
    """Shared machinery of the descriptor transports.  A subclass provides
    _raw_read(), _raw_readinto(), _raw_write(), _half_close() and
    _release(), and says whether it reads, writes or both."""

    _reads = True
    _writes = True

    def __init__(self, loop, fd, protocol, waiter=None):
        self._loop = loop
        self._fd = fd
        self._protocol = None
        self._buffered_protocol = False
        self.set_protocol(protocol)
        self._closing = False
        self._reading_paused = False
        self._gone = False
        self._eof_sent = False
        self._pending = collections.deque()
        self._pending_size = 0
        self._writer_armed = False
        self._proto_paused = False
        self._high = _DEFAULT_HIGH_WATER
        self._low = _DEFAULT_HIGH_WATER // 4
        self._writes_after_end = 0
        self._room_waiters = None
        loop._fd_transports[fd] = self
        loop.call_soon(self._begin, waiter)

    def _begin(self, waiter):
        # One callback: tell the protocol, start reading, wake the opener.
        self._protocol.connection_made(self)
        if self._reads:
            self._start_reading()
        _resolve(waiter, None)

    def __repr__(self):
        state = 'closed' if self._gone else ('closing' if self._closing else 'open')
        return f'<{type(self).__name__} fd={self._fd} {state}>'

    # -- protocol -------------------------------------------------------

    def set_protocol(self, protocol):
        self._buffered_protocol = isinstance(protocol, protocols.BufferedProtocol)
        self._protocol = protocol

    def get_protocol(self):
        return self._protocol

    def is_closing(self):
        return self._closing

    # -- reading ------------------------------------------------------------

    def _start_reading(self):
        if not self._closing and not self._reading_paused:
            self._loop._watch(self._fd, True, self._on_readable, ())

    def is_reading(self):
        return not self._closing and not self._reading_paused

    def pause_reading(self):
        if self._closing or self._reading_paused:
            return
        self._reading_paused = True
        self._loop._drop_interest(self._fd, True)

    def resume_reading(self):
        if self._closing or not self._reading_paused:
            return
        self._reading_paused = False
        self._loop._watch(self._fd, True, self._on_readable, ())

    def _to_protocol(self, method, *args):
        """Call a protocol method; if it raises, the transport fails and
        the result is _FAILED."""
        try:
            return getattr(self._protocol, method)(*args)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._give_up(exc, f'Fatal error: protocol.{method}() call failed.')
            return _FAILED

    def _on_readable(self):
        if self._gone:
            return
        if self._buffered_protocol:
            buf = self._to_protocol('get_buffer', -1)
            if buf is _FAILED:
                return
            if not len(buf):
                self._give_up(RuntimeError('get_buffer() returned an empty buffer'),
                              'Fatal error: protocol.get_buffer() call failed.')
                return
            got = self._read_step(self._raw_readinto, buf)
            if got:
                self._to_protocol('buffer_updated', got)
        else:
            got = self._read_step(self._raw_read, _READ_SIZE)
            if got:
                self._to_protocol('data_received', got)
        if got is not None and not got:
            self._on_eof()

    def _read_step(self, read, arg):
        # What was read (bytes or a count); None when there is nothing to
        # do now (no data yet, or the transport failed).
        try:
            return read(arg)
        except (BlockingIOError, InterruptedError):
            return None
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._give_up(exc, 'Fatal read error on transport')
            return None

    def _on_eof(self):
        self._loop._drop_interest(self._fd, True)
        self._reading_paused = True
        keep_open = self._to_protocol('eof_received')
        if keep_open is _FAILED:
            return
        if not keep_open or not self._writes:
            self.close()

    # -- writing --------------------------------------------------------------

    def get_write_buffer_size(self):
        return self._pending_size

    def get_write_buffer_limits(self):
        return (self._low, self._high)

    def set_write_buffer_limits(self, high=None, low=None):
        """Pause the protocol above high buffered bytes, resume it at low
        or below.  A missing bound follows from the other (low is a
        quarter of high); with neither, high is 64 KiB."""
        if high is None:
            high = _DEFAULT_HIGH_WATER if low is None else low * 4
        low = high // 4 if low is None else low
        if low < 0 or high < low:
            raise ValueError(f'high ({high!r}) must be >= low ({low!r}) must be >= 0')
        self._high, self._low = high, low
        self._check_pressure()

    def _check_pressure(self):
        if not self._proto_paused and self._pending_size > self._high:
            self._proto_paused = True
            try:
                self._protocol.pause_writing()
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._loop.call_exception_handler({
                    'message': 'protocol.pause_writing() failed',
                    'exception': exc, 'transport': self, 'protocol': self._protocol})

    def _release_pressure(self):
        if self._room_waiters and self._pending_size <= self._low:
            self._wake_room_waiters()
        if self._proto_paused and self._pending_size <= self._low:
            self._proto_paused = False
            try:
                self._protocol.resume_writing()
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._loop.call_exception_handler({
                    'message': 'protocol.resume_writing() failed',
                    'exception': exc, 'transport': self, 'protocol': self._protocol})

    def _wake_room_waiters(self):
        waiters, self._room_waiters = self._room_waiters, None
        for w in waiters or ():
            if not w.done():
                w.set_result(None)

    async def _room_to_write(self):
        """Wait while the write buffer is above its high-water mark (for
        writers inside the loop that do not go through a protocol)."""
        while self._pending_size > self._high and not self._gone:
            if self._room_waiters is None:
                self._room_waiters = []
            w = self._loop.create_future()
            self._room_waiters.append(w)
            await w
        if self._gone or self._closing:
            raise ConnectionError('Connection lost')

    def write(self, data):
        """Send data, buffering what the kernel does not take now."""
        _check_bytes(data)
        if self._eof_sent:
            raise RuntimeError('Cannot call write() after write_eof()')
        if not data:
            return
        if self._gone or self._closing:
            # The data is dropped; a program that keeps writing to a dead
            # connection is told so in the log.
            self._writes_after_end += 1
            if self._writes_after_end >= _WARN_AFTER_LOST_WRITES:
                logger.warning('socket.send() raised exception.')
            return
        if not self._pending:
            try:
                n = self._raw_write(data)
            except (BlockingIOError, InterruptedError):
                n = 0
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._give_up(exc, 'Fatal write error on transport')
                return
            if n == len(data):
                return
            data = memoryview(data).cast('B')[n:]
            self._loop._watch(self._fd, False, self._on_writable, ())
            self._writer_armed = True
        self._pending.append(bytes(data))
        self._pending_size += len(data)
        self._check_pressure()

    def writelines(self, list_of_data):
        for data in list_of_data:
            self.write(data)

    def _on_writable(self):
        if self._gone:
            return
        pending = self._pending
        while pending:
            chunk = pending[0]
            try:
                n = self._raw_write(chunk)
            except (BlockingIOError, InterruptedError):
                break
            except (SystemExit, KeyboardInterrupt):
                raise
            except BaseException as exc:
                self._loop._drop_interest(self._fd, False)
                self._writer_armed = False
                pending.clear()
                self._pending_size = 0
                self._give_up(exc, 'Fatal write error on transport')
                return
            self._pending_size -= n
            if n == len(chunk):
                pending.popleft()
            else:
                pending[0] = chunk[n:]
                break
        self._release_pressure()
        if pending:
            return
        self._loop._drop_interest(self._fd, False)
        self._writer_armed = False
        if self._closing:
            self._finish(None)
        elif self._eof_sent:
            self._half_close()

    def write_eof(self):
        """Close the sending side once the buffer is written."""
        if self._closing or self._eof_sent:
            return
        self._eof_sent = True
        if not self._pending:
            self._half_close()

    def can_write_eof(self):
        return True

    # -- closing --------------------------------------------------------------

    def close(self):
        """Close after the buffered data is written."""
        if self._closing:
            return
        self._closing = True
        if self._reads:
            self._loop._drop_interest(self._fd, True)
        if not self._pending:
            self._loop.call_soon(self._finish, None)

    def abort(self):
        """Close at once, dropping the buffer."""
        self._hard_close(None)

    def _give_up(self, exc, message):
        """Close at once after an error.  An OSError is the ordinary end of
        a connection and goes to the protocol only (and to the debug log);
        anything else is a fault for the loop's exception handler."""
        if isinstance(exc, OSError):
            if self._loop.get_debug():
                logger.debug('%r: %s', self, message, exc_info=True)
        else:
            self._loop.call_exception_handler({
                'message': message, 'exception': exc,
                'transport': self, 'protocol': self._protocol})
        self._hard_close(exc)

    def _hard_close(self, exc):
        if self._gone:
            return
        if self._pending:
            self._pending.clear()
            self._pending_size = 0
        if self._writer_armed:
            self._loop._drop_interest(self._fd, False)
            self._writer_armed = False
        if not self._closing:
            self._closing = True
            if self._reads:
                self._loop._drop_interest(self._fd, True)
        self._loop.call_soon(self._finish, exc)

    def _finish(self, exc):
        if self._gone:
            return
        self._gone = True
        self._wake_room_waiters()
        try:
            self._protocol.connection_lost(exc)
        finally:
            try:
                self._loop._fd_transports.pop(self._fd, None)
            except Exception:
                pass
            self._release()
