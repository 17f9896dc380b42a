"""Pipe transports and child processes for the event loop."""

# Layout
# ------
# _PipeReader and _PipeWriter are the descriptor transports of _fdstream over
# one end of a pipe; _PipeEnd holds what they share (the file object, kept
# as the 'pipe' extra, and closing it at the end).
#
# A child process is a _ChildTransport.  It is built in one synchronous step:
# the Popen object and the watch on its exit, a pipe transport for each of
# the child's standard streams that is a pipe, and then the protocol's
# connection_made().  The pipe transports only start reading from a later
# loop callback and the exit is only ever reported from one, so nothing can
# reach the protocol ahead of connection_made() and nothing needs holding
# back.  Each pipe transport reports to a _Stdio slot, which passes the
# events on tagged with the descriptor number.  `_unsettled` counts the pipes
# still open plus one for the exit; whichever event brings it to zero
# schedules connection_lost().  When that step fails, the transport is
# closed with a protocol that ignores everything, and the child is killed and
# collected before the error reaches the caller.
#
# The exit is seen through the child's pidfd, which turns readable when the
# child ends; without pidfd_open() (an old kernel) a thread blocks in
# Popen.wait() and passes the code to the loop.

import errno
import os
import subprocess
import threading
from signal import SIGKILL, SIGTERM

from . import protocols, tasks, transports
from ._fdstream import _FdStream


class _PipeEnd(_FdStream):
    """A transport over one end of a pipe given as a file object."""

    def __init__(self, loop, pipe, protocol, waiter=None, extra=None):
        self._pipe = pipe
        extra = dict(extra or ())
        extra['pipe'] = pipe
        transports.BaseTransport.__init__(self, extra)
        descriptor = pipe.fileno()
        os.set_blocking(descriptor, False)
        _FdStream.__init__(self, loop, descriptor, protocol, waiter)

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
        # The write end of a pipe turns "readable" only when its reader has
        # closed it.
        self._loop._watch(self._fd, True, self._on_hangup, ())

    def _on_hangup(self):
        if self._outbox:
            # The write attempt fails with the kernel's own error (EPIPE).
            self._push()
        else:
            self._wind_up(None)

    def _raw_write(self, data):
        return os.write(self._fd, data)

    def write_eof(self):
        """A pipe has no half-close: this closes it once the buffer is written."""
        self.close()


class _Stdio:
    """The protocol of the pipe on one of a child's standard streams."""

    def __init__(self, child, fd):
        self.child = child
        self.fd = fd
        self.transport = None

    def connection_made(self, transport):
        pass

    def data_received(self, data):
        self.child._protocol.pipe_data_received(self.fd, data)

    def eof_received(self):
        return None

    def connection_lost(self, exc):
        child = self.child
        child._settle_one()
        child._protocol.pipe_connection_lost(self.fd, exc)

    # Flow control of the child's stdin is the process protocol's.
    def pause_writing(self):
        self.child._protocol.pause_writing()

    def resume_writing(self):
        self.child._protocol.resume_writing()


class _ChildTransport(transports.SubprocessTransport):
    """A running child process and the pipes to it (see the layout above)."""

    def __init__(self, loop, protocol, popen):
        super().__init__({'subprocess': popen})
        self._loop = loop
        self._protocol = protocol
        self._proc = popen
        self._closed = False
        self._exit = loop.create_future()
        self._stdio = {}
        self._unsettled = 1             # the exit, and each pipe once attached
        _watch_for_exit(loop, popen, self._child_ended)

    def _attach_pipes(self):
        proc = self._proc
        for fd, pipe, kind in ((0, proc.stdin, _PipeWriter),
                               (1, proc.stdout, _PipeReader),
                               (2, proc.stderr, _PipeReader)):
            if pipe is not None:
                slot = _Stdio(self, fd)
                slot.transport = kind(self._loop, pipe, slot)
                self._stdio[fd] = slot
                self._unsettled += 1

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
        slot = self._stdio.get(fd)
        return None if slot is None else slot.transport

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
        for slot in self._stdio.values():
            slot.transport.close()

    async def _await_exit(self):
        """The return code, once the child has exited (Process.wait())."""
        return await tasks.shield(self._exit)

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


class _ProcessMixin:
    """Pipes and child processes for the event loop."""

    async def connect_read_pipe(self, protocol_factory, pipe):
        """Read from the pipe (a file object) with a protocol."""
        return await self._pipe_transport(_PipeReader, protocol_factory, pipe)

    async def connect_write_pipe(self, protocol_factory, pipe):
        """Write to the pipe (a file object) through a transport."""
        return await self._pipe_transport(_PipeWriter, protocol_factory, pipe)

    async def _pipe_transport(self, kind, protocol_factory, pipe):
        protocol = protocol_factory()
        ready = self.create_future()
        transport = kind(self, pipe, protocol, ready)
        try:
            await ready
        except BaseException:
            transport.close()
            raise
        return transport, protocol

    async def _run_child(self, protocol_factory, popen_options):
        protocol = protocol_factory()
        transport = _ChildTransport(self, protocol, subprocess.Popen(**popen_options))
        try:
            transport._attach_pipes()
            protocol.connection_made(transport)
        except BaseException:
            # Not handed out: nothing more reaches the program's protocol;
            # the child is killed and collected before the error goes on.
            transport._protocol = protocols.SubprocessProtocol()
            transport.close()
            await transport._await_exit()
            raise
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
