"""Pipe transports and child processes for the event loop."""

# Layout
# ------
# _PipeReader and _PipeWriter are the descriptor transports of _fdstream over
# one end of a pipe; _PipeEnd holds what they share (the file object, kept
# as the 'pipe' extra, and closing it at the end).  An opener builds one and
# waits on the transport's own "introduced" milestone.
#
# A writer learns that its reader went away in one of two ways.  While it
# has bytes queued it watches for writability, and a vanished reader shows
# up there as the kernel's EPIPE from the next write.  While it is idle it
# watches its descriptor for "readable", which a pipe's write end only ever
# reports once the reader has closed; then it just ends.
#
# A child process is a _ChildTransport.  Its constructor wires one pipe
# transport per standard stream that is a pipe, kept in `_ends` by the
# child's descriptor number.  All of them report to a single _StdioHub
# owned by the child transport: each pipe gets a small _HubTap whose
# callbacks are the hub's methods bound to that descriptor number.
# `_unsettled` counts the pipes still open plus one for the exit; whichever
# event brings it to zero schedules connection_lost().
#
# Starting a child: Popen, then the transport with its pipes, then the
# protocol's connection_made(), and only then the watch on the child's exit.
# Pipe transports read from a later loop callback, so nothing reaches the
# protocol ahead of connection_made().  If any step after Popen fails, the
# pipes are dropped without a word to the protocol, and the child is killed
# and collected on the spot through its Popen object before the error goes on.
#
# The exit is seen through the child's pidfd, which turns readable when the
# child ends; without pidfd_open() (an old kernel) a thread blocks in
# Popen.wait() and passes the code to the loop.

import errno
import os
import subprocess
import threading
from signal import SIGKILL, SIGTERM

from . import protocols, transports
from ._fdstream import _FdStream


class _PipeEnd(_FdStream):
    """A transport over one end of a pipe given as a file object."""

    def __init__(self, loop, pipe, protocol):
        self._pipe = pipe
        transports.BaseTransport.__init__(self, {'pipe': pipe})
        descriptor = pipe.fileno()
        os.set_blocking(descriptor, False)
        _FdStream.__init__(self, loop, descriptor, protocol)

    def _release(self):
        pipe, self._pipe = self._pipe, None
        if pipe is not None:
            pipe.close()


class _PipeReader(_PipeEnd, transports.ReadTransport):
    """The read end of a pipe (a child's stdout or stderr)."""

    def _raw_read(self, n):
        return os.read(self._fd, n)

    def _raw_readinto(self, buf):
        return os.readinto(self._fd, buf)


class _PipeWriter(_PipeEnd, transports.WriteTransport):
    """The write end of a pipe (a child's stdin)."""

    def _start_watching(self):
        self._loop._watch(self._fd, True, self._reader_left, ())

    def _reader_left(self):
        # With bytes queued the write watch is armed as well: the same
        # wake-up reports the descriptor writable and the write fails with
        # EPIPE, which ends the transport with that error.  An idle writer
        # has nothing to fail, so it ends here.
        if not self._outbox:
            self._wind_up(None)

    def _raw_write(self, data):
        return os.write(self._fd, data)

    def write_eof(self):
        """A pipe has no half-close: this closes it once the buffer is written."""
        self.close()


class _HubTap(protocols.Protocol):
    """The protocol of one pipe of a child: its events go to the callables
    it was made with, already bound to the pipe's descriptor number."""

    def __init__(self, on_data, on_closed, on_full, on_drained):
        self.data_received = on_data
        self.connection_lost = on_closed
        self.pause_writing = on_full
        self.resume_writing = on_drained


class _StdioHub:
    """Receives the events of all of a child's pipes and passes them on to
    the child transport's protocol, tagged with the descriptor number."""

    def __init__(self, child):
        self._child = child

    def tap(self, fd):
        return _HubTap(lambda data: self._child._protocol.pipe_data_received(fd, data),
                       lambda exc: self._pipe_closed(fd, exc),
                       self._stdin_full, self._stdin_drained)

    def _pipe_closed(self, fd, exc):
        child = self._child
        child._settle_one()
        child._protocol.pipe_connection_lost(fd, exc)

    # Flow control of the child's stdin is the process protocol's.
    def _stdin_full(self):
        self._child._protocol.pause_writing()

    def _stdin_drained(self):
        self._child._protocol.resume_writing()


class _ChildTransport(transports.SubprocessTransport):
    """A running child process and the pipes to it (see the layout above)."""

    def __init__(self, loop, protocol, popen):
        super().__init__({'subprocess': popen})
        self._loop = loop
        self._protocol = protocol
        self._proc = popen
        self._closed = False
        self._exit = loop.create_future()
        self._unsettled = 1             # the exit, and each pipe below
        self._ends = {}
        hub = _StdioHub(self)
        for fd, pipe, kind in ((0, popen.stdin, _PipeWriter),
                               (1, popen.stdout, _PipeReader),
                               (2, popen.stderr, _PipeReader)):
            if pipe is not None:
                self._ends[fd] = kind(loop, pipe, hub.tap(fd))
                self._unsettled += 1

    def _watch_exit(self):
        _watch_for_exit(self._loop, self._proc, self._child_ended)

    def _drop_silently(self):
        # The start failed: the protocol hears nothing more, the pipes go.
        self._protocol = protocols.SubprocessProtocol()
        self._closed = True
        for end in self._ends.values():
            end.abort()

    def __repr__(self):
        info = ['closed' if self._closed else f'pid={self._proc.pid}']
        code = self.get_returncode()
        if code is not None:
            info.append(f'returncode={code}')
        return f'<{type(self).__name__} {" ".join(info)}>'

    # -- what the program asks ---------------------------------------------

    def get_pid(self):
        return self._proc.pid

    def get_returncode(self):
        return self._exit.result() if self._exit.done() else None

    def get_pipe_transport(self, fd):
        return self._ends.get(fd)

    def get_protocol(self):
        return self._protocol

    def set_protocol(self, protocol):
        self._protocol = protocol

    def is_closing(self):
        return self._closed

    def send_signal(self, signal):
        if self._closed:
            # The transport has let go of its child; its pid may be reused.
            raise ProcessLookupError(errno.ESRCH, os.strerror(errno.ESRCH))
        self._proc.send_signal(signal)

    def terminate(self):
        self.send_signal(SIGTERM)

    def kill(self):
        self.send_signal(SIGKILL)

    def close(self):
        """Close the pipes; a child still running is killed."""
        if self._closed:
            return
        if not self._exit.done():
            # Popen skips the signal once it has collected the child itself.
            self._proc.send_signal(SIGKILL)
        self._closed = True
        for end in self._ends.values():
            end.close()

    # -- events -------------------------------------------------------------

    def _child_ended(self, code):
        if self._exit.done():
            return
        self._exit.set_result(code)
        self._settle_one()
        self._protocol.process_exited()

    def _settle_one(self):
        # One pipe closed or the exit seen; after the last, connection_lost()
        # follows from a fresh callback, behind whatever this one reports.
        self._unsettled -= 1
        if not self._unsettled:
            self._loop.call_soon(self._tell_lost)

    def _tell_lost(self):
        self._protocol.connection_lost(None)


def _watch_for_exit(loop, popen, report):
    """Arrange report(returncode) from a loop callback once popen's child
    has ended."""
    try:
        pidfd = os.pidfd_open(popen.pid)
    except (AttributeError, OSError):
        pidfd = None
    if pidfd is None:
        threading.Thread(target=_wait_in_thread, args=(loop, popen, report),
                         name=f'child-{popen.pid}-exit', daemon=True).start()
        return

    def on_readable():
        code = popen.poll()
        if code is not None:
            try:
                report(code)
            finally:
                # Readable for good now: stop watching before letting go.
                loop._drop_interest(pidfd, True)
                os.close(pidfd)

    loop._watch(pidfd, True, on_readable, ())


def _wait_in_thread(loop, popen, report):
    code = popen.wait()
    try:
        loop.call_soon_threadsafe(report, code)
    except RuntimeError:
        pass        # the loop was closed meanwhile: nobody is listening


# Popen options that would make the pipes carry text: refused, with the
# value each one must have.
_BYTES_ONLY = (
    ('universal_newlines', lambda v: not v, 'universal_newlines must be False'),
    ('bufsize', lambda v: v == 0, 'bufsize must be 0'),
    ('text', lambda v: not v, 'text must be False'),
    ('encoding', lambda v: v is None, 'encoding must be None'),
    ('errors', lambda v: v is None, 'errors must be None'),
)


def _refuse_text_options(**given):
    for name, acceptable, message in _BYTES_ONLY:
        if not acceptable(given[name]):
            raise ValueError(message)


def _kill_and_collect(popen):
    """Kill the child and wait for it here and now: a killed child ends at
    once, and the caller has an error to pass on, not a loop to serve."""
    try:
        popen.kill()
    except OSError:
        pass
    popen.wait()


class _ProcessMixin:
    """Pipes and child processes for the event loop."""

    async def connect_read_pipe(self, protocol_factory, pipe):
        """Read from the pipe (a file object) with a protocol."""
        protocol = protocol_factory()
        transport = _PipeReader(self, pipe, protocol)
        await transport._until_introduced()
        return transport, protocol

    async def connect_write_pipe(self, protocol_factory, pipe):
        """Write to the pipe (a file object) through a transport."""
        protocol = protocol_factory()
        transport = _PipeWriter(self, pipe, protocol)
        await transport._until_introduced()
        return transport, protocol

    async def _run_child(self, protocol_factory, popen_options):
        protocol = protocol_factory()
        popen = subprocess.Popen(**popen_options)
        transport = None
        try:
            transport = _ChildTransport(self, protocol, popen)
            protocol.connection_made(transport)
        except BaseException:
            if transport is not None:
                transport._drop_silently()
            else:
                for stream in (popen.stdin, popen.stdout, popen.stderr):
                    if stream is not None:
                        stream.close()
            _kill_and_collect(popen)
            raise
        transport._watch_exit()
        return transport, protocol

    async def subprocess_exec(self, protocol_factory, program, *args,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=False,
                              shell=False, bufsize=0, encoding=None, errors=None,
                              text=None, **kwargs):
        """Start program with args; returns (transport, protocol)."""
        _refuse_text_options(universal_newlines=universal_newlines, bufsize=bufsize,
                             text=text, encoding=encoding, errors=errors)
        if shell:
            raise ValueError('shell must be False')
        return await self._run_child(protocol_factory, dict(
            kwargs, args=(program,) + args, shell=False, stdin=stdin, stdout=stdout,
            stderr=stderr, bufsize=bufsize))

    async def subprocess_shell(self, protocol_factory, cmd, *,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=False,
                               shell=True, bufsize=0, encoding=None, errors=None,
                               text=None, **kwargs):
        """Run cmd through the shell; returns (transport, protocol)."""
        if not isinstance(cmd, (bytes, str)):
            raise ValueError('cmd must be a string')
        if not shell:
            raise ValueError('shell must be True')
        _refuse_text_options(universal_newlines=universal_newlines, bufsize=bufsize,
                             text=text, encoding=encoding, errors=errors)
        return await self._run_child(protocol_factory, dict(
            kwargs, args=cmd, shell=True, stdin=stdin, stdout=stdout,
            stderr=stderr, bufsize=bufsize))
