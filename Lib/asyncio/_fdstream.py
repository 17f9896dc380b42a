"""Transports over one non-blocking file descriptor (a socket or a pipe end).

The loop's selector calls back when the descriptor is readable or writable;
writes that the kernel does not take at once wait in a buffer, and the
protocol is paused while that buffer is above its high-water mark.
"""

# Layout
# ------
# A transport tells its protocol connection_made() from the first loop
# callback after it is built, then starts watching its descriptor; that
# moment is the transport's `_introduced` milestone, which the coroutine
# that opened it waits on (_until_introduced()).
#
# A transport moves through three phases, held in `_phase`:
#
#   _OPEN      reading and writing as asked;
#   _CLOSING   no more writes are taken; what is buffered still goes out;
#   _ENDED     the protocol has been (or is about to be) told connection_lost()
#              and the descriptor is released.
#
# Every way out (close() once the buffer is empty, abort(), an error, the peer
# going away) ends in _wind_up(), which stops all watching and schedules
# _lay_to_rest() as a fresh loop callback; that releases the descriptor first
# and then tells the protocol.  Outgoing bytes live in one bytearray,
# `_outbox`; _push() hands its head to the kernel and trims what was taken.
# The protocol's flow control follows the outbox size with hysteresis
# (_follow_outbox()).
#
# Which directions a transport serves follows from its interface: one that
# is not a WriteTransport (a pipe's read end) ends at end of file, and one
# that is not a ReadTransport (a pipe's write end) never starts reading.

from . import protocols, transports

from ._log import logger

# Bytes asked of the kernel per read (a Linux pipe holds 64 KiB).
_READ_CHUNK = 64 * 1024
# Write-buffer marks when none are given: (low, high).
_DEFAULT_MARKS = (16 * 1024, 64 * 1024)
# When only one mark is given, the other is this factor away from it.
_MARK_RATIO = 4
# Writes dropped by a closed transport that pass without a log line.
_SILENT_DROPS = 4
_FAILED = object()      # what _to_protocol() returns when the call raised

_OPEN, _CLOSING, _ENDED = 'open', 'closing', 'closed'


def _resolve(fut, value):
    if fut is not None and not fut.done():
        fut.set_result(value)


class _Milestone:
    """A point in a transport's life that happens once, with or without an
    error (the protocol told of the transport, a TLS handshake over).
    Coroutines wait for it through wait(); futures exist only for them, so
    a milestone nobody waits for never leaves an unretrieved error behind."""

    __slots__ = ('_error', '_done', '_waiting')

    def __init__(self):
        self._done = False
        self._error = None
        self._waiting = []

    def reach(self, error=None):
        if self._done:
            return
        self._done, self._error = True, error
        waiting, self._waiting = self._waiting, []
        for fut in waiting:
            if fut.done():
                continue
            if error is None:
                fut.set_result(None)
            else:
                fut.set_exception(error)

    async def wait(self, loop, undo):
        """Return once reached; raise its error if it had one.  If the wait
        fails or is cancelled, undo() runs before the exception goes on."""
        try:
            if not self._done:
                fut = loop.create_future()
                self._waiting.append(fut)
                await fut
            elif self._error is not None:
                raise self._error
        except BaseException:
            undo()
            raise


def _water_marks(high, low):
    """The (low, high) pair set_write_buffer_limits() settles on."""
    if high is None and low is None:
        low, high = _DEFAULT_MARKS
    elif high is None:
        high = low * _MARK_RATIO
    elif low is None:
        low = high // _MARK_RATIO
    if not high >= low >= 0:
        raise ValueError(f'high ({high!r}) must be >= low ({low!r}) must be >= 0')
    return low, high


class _FdStream:
    """Shared machinery of the descriptor transports.  A subclass provides
    _raw_read(), _raw_readinto(), _raw_write(), _half_close() and
    _release(); its transport interface says whether it reads, writes or
    both."""

    def __init__(self, loop, fd, protocol):
        self._loop = loop
        self._fd = fd
        self._protocol = None
        self._buffered_protocol = False
        self.set_protocol(protocol)
        self._phase = _OPEN
        self._read_wanted = isinstance(self, transports.ReadTransport)
        self._eof_asked = False
        self._outbox = bytearray()
        self._write_watched = False
        self._writing_paused = False
        self._low, self._high = _DEFAULT_MARKS
        self._dropped_writes = 0
        self._room_waiters = None
        self._introduced = _Milestone()
        loop._fd_transports[fd] = self
        loop.call_soon(self._introduce)

    def _introduce(self):
        # One callback: tell the protocol, then start watching.
        self._protocol.connection_made(self)
        if self._phase is _OPEN:
            self._start_watching()
        self._introduced.reach()

    async def _until_introduced(self):
        """Wait until the protocol has been told of this transport; a
        failed or cancelled wait closes the transport."""
        await self._introduced.wait(self._loop, self.close)

    def _start_watching(self):
        if self._read_wanted:
            self._loop._watch(self._fd, True, self._on_readable, ())

    def __repr__(self):
        return f'<{type(self).__name__} fd={self._fd} {self._phase}>'

    # -- protocol -------------------------------------------------------

    def set_protocol(self, protocol):
        self._buffered_protocol = isinstance(protocol, protocols.BufferedProtocol)
        self._protocol = protocol

    def get_protocol(self):
        return self._protocol

    def is_closing(self):
        return self._phase is not _OPEN

    # -- reading ------------------------------------------------------------

    def is_reading(self):
        return self._phase is _OPEN and self._read_wanted

    def pause_reading(self):
        if self.is_reading():
            self._read_wanted = False
            self._loop._drop_interest(self._fd, True)

    def resume_reading(self):
        if self._phase is _OPEN and not self._read_wanted:
            self._read_wanted = True
            self._loop._watch(self._fd, True, self._on_readable, ())

    def _to_protocol(self, method, *args):
        """Call a protocol method; if it raises, the transport fails and
        the result is _FAILED."""
        try:
            return getattr(self._protocol, method)(*args)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._fail(exc, f'Fatal error: protocol.{method}() call failed.')
            return _FAILED

    def _on_readable(self):
        if self._phase is _ENDED:
            return
        if self._buffered_protocol:
            buf = self._to_protocol('get_buffer', -1)
            if buf is _FAILED:
                return
            if not len(buf):
                self._fail(RuntimeError('get_buffer() returned an empty buffer'),
                           'Fatal error: protocol.get_buffer() call failed.')
                return
            got = self._read_step(self._raw_readinto, buf)
            if got:
                self._to_protocol('buffer_updated', got)
        else:
            got = self._read_step(self._raw_read, _READ_CHUNK)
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
            self._fail(exc, 'Fatal read error on transport')
            return None

    def _on_eof(self):
        self._read_wanted = False
        self._loop._drop_interest(self._fd, True)
        keep_open = self._to_protocol('eof_received')
        if keep_open is _FAILED:
            return
        if not (keep_open and isinstance(self, transports.WriteTransport)):
            self.close()

    # -- writing --------------------------------------------------------------

    def get_write_buffer_size(self):
        return len(self._outbox)

    def get_write_buffer_limits(self):
        return (self._low, self._high)

    def set_write_buffer_limits(self, high=None, low=None):
        """Pause the protocol above high buffered bytes, resume it at low
        or below.  A missing mark is derived from the other one; with
        neither, the marks are 16 KiB and 64 KiB."""
        self._low, self._high = _water_marks(high, low)
        self._follow_outbox()

    def _follow_outbox(self):
        # The protocol is paused while the outbox is above the high mark and
        # stays paused until it is back at the low mark.
        size = len(self._outbox)
        if self._room_waiters and size <= self._low:
            self._wake_room_waiters()
        limit = self._low if self._writing_paused else self._high
        if (size > limit) == self._writing_paused:
            return
        self._writing_paused = not self._writing_paused
        hook = 'pause_writing' if self._writing_paused else 'resume_writing'
        try:
            getattr(self._protocol, hook)()
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._loop.call_exception_handler({
                'message': f'protocol.{hook}() failed', 'exception': exc,
                'transport': self, 'protocol': self._protocol})

    def _wake_room_waiters(self):
        waiters, self._room_waiters = self._room_waiters, None
        for w in waiters or ():
            _resolve(w, None)

    async def _room_to_write(self):
        """Wait while the write buffer is above its high-water mark (for
        writers inside the loop that do not go through a protocol)."""
        while len(self._outbox) > self._high and self._phase is not _ENDED:
            if self._room_waiters is None:
                self._room_waiters = []
            w = self._loop.create_future()
            self._room_waiters.append(w)
            await w
        if self._phase is not _OPEN:
            raise ConnectionError('Connection lost')

    def write(self, data):
        """Queue data for sending; it goes out at once when nothing is
        queued ahead of it and the kernel takes it."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f'data argument must be a bytes-like object, '
                            f'not {type(data).__name__!r}')
        if self._eof_asked:
            raise RuntimeError('Cannot call write() after write_eof()')
        if not data:
            return
        if self._phase is not _OPEN:
            self._drop_write()
            return
        idle = not self._outbox
        self._outbox += data
        if idle:
            self._push()
        else:
            self._follow_outbox()

    def _drop_write(self):
        # A program that keeps writing to a dead connection is told so in
        # the log, once the first few drops have passed.
        self._dropped_writes += 1
        if self._dropped_writes > _SILENT_DROPS:
            logger.warning('socket.send() raised exception.')

    def writelines(self, list_of_data):
        for data in list_of_data:
            self.write(data)

    def _on_writable(self):
        if self._phase is not _ENDED:
            self._push()

    def _push(self):
        """Offer the outbox to the kernel once; keep the descriptor watched
        for writing while bytes remain, and finish a pending close or
        end-of-file when it empties."""
        out = self._outbox
        try:
            taken = self._raw_write(out)
        except (BlockingIOError, InterruptedError):
            taken = 0
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            self._fail(exc, 'Fatal write error on transport')
            return
        del out[:taken]
        if out and not self._write_watched:
            self._loop._watch(self._fd, False, self._on_writable, ())
            self._write_watched = True
        elif not out and self._write_watched:
            self._loop._drop_interest(self._fd, False)
            self._write_watched = False
        self._follow_outbox()
        if not out:
            self._outbox_empty()

    def _outbox_empty(self):
        if self._phase is _CLOSING:
            self._wind_up(None)
        elif self._eof_asked and self._phase is _OPEN:
            self._half_close()

    def write_eof(self):
        """Close the sending side once the buffer is written."""
        if self._phase is _OPEN and not self._eof_asked:
            self._eof_asked = True
            if not self._outbox:
                self._half_close()

    def can_write_eof(self):
        return True

    # -- closing --------------------------------------------------------------

    def close(self):
        """Close after the buffered data is written."""
        if self._phase is not _OPEN:
            return
        self._phase = _CLOSING
        # Nothing more is read (a pipe's write end stops watching for its
        # reader going away: a failed write tells that now).
        self._loop._drop_interest(self._fd, True)
        if not self._outbox:
            self._wind_up(None)

    def abort(self):
        """Close at once, dropping the buffer."""
        self._wind_up(None)

    def _fail(self, exc, message):
        """Close at once after an error.  An OSError is the ordinary end of
        a connection and goes to the protocol only (and to the debug log);
        anything else is a fault for the loop's exception handler."""
        if not isinstance(exc, OSError):
            self._loop.call_exception_handler({
                'message': message, 'exception': exc,
                'transport': self, 'protocol': self._protocol})
        elif self._loop.get_debug():
            logger.debug('%r: %s: %r', self, message, exc)
        self._wind_up(exc)

    def _wind_up(self, exc):
        # Stop everything now; the protocol hears of it from a fresh callback.
        if self._phase is _ENDED:
            return
        self._phase = _ENDED
        self._outbox.clear()
        self._write_watched = False
        for reading in (True, False):
            self._loop._drop_interest(self._fd, reading)
        self._loop.call_soon(self._lay_to_rest, exc)

    def _lay_to_rest(self, exc):
        self._loop._fd_transports.pop(self._fd, None)
        self._wake_room_waiters()
        try:
            self._release()
        finally:
            self._protocol.connection_lost(exc)
