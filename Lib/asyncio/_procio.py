"""Pipe transports and child processes for the event loop.

A child is watched through a pidfd registered with the selector; where the
kernel has no pidfd, a thread waits for it and wakes the loop.
"""

import os
import subprocess
import threading

from . import transports
from ._fdstream import _FdStream


class _PipeReader(_FdStream, transports.ReadTransport):
    """The read end of a pipe (a child's stdout or stderr)."""

    _writes = False

    def __init__(self, loop, pipe, protocol, waiter=None, extra=None):
        transports.ReadTransport.__init__(self, extra)
        self._extra['pipe'] = pipe
        self._pipe = pipe
        fd = pipe.fileno()
        os.set_blocking(fd, False)
        _FdStream.__init__(self, loop, fd, protocol, waiter)

    def _raw_read(self, n):
        return os.read(self._fd, n)

    def _raw_readinto(self, buf):
        data = os.read(self._fd, len(buf))
        buf[:len(data)] = data
        return len(data)

    def _release(self):
        self._pipe.close()
        self._pipe = None


class _PipeWriter(_FdStream, transports.WriteTransport):
    """The write end of a pipe (a child's stdin)."""

    _reads = False

    def __init__(self, loop, pipe, protocol, waiter=None, extra=None):
        transports.WriteTransport.__init__(self, extra)
        self._extra['pipe'] = pipe
        self._pipe = pipe
        fd = pipe.fileno()
        os.set_blocking(fd, False)
        _FdStream.__init__(self, loop, fd, protocol, waiter)
        # The write end of a pipe turns "readable" when the reader closes it.
        loop._watch(fd, True, self._on_reader_gone, ())

    def _on_reader_gone(self):
        self._loop._drop_interest(self._fd, True)
        if self._pending:
            self._hard_close(BrokenPipeError())
        else:
            self._hard_close(None)

    def _raw_write(self, data):
        return os.write(self._fd, data)

    def _half_close(self):
        self.close()

    def write_eof(self):
        """A pipe has no half-close: this closes it once the buffer is written."""
        self.close()

    def close(self):
        if not self._closing:
            self._loop._drop_interest(self._fd, True)
        _FdStream.close(self)

    def _hard_close(self, exc):
        self._loop._drop_interest(self._fd, True)
        _FdStream._hard_close(self, exc)

    def _release(self):
        self._pipe.close()
        self._pipe = None


class _PipeLink:
    """Protocol of one of a child's pipes: reports to the child transport."""

    def __init__(self, child, fd):
        self._child = child
        self._fd = fd

    def connection_made(self, transport):
        pass

    def data_received(self, data):
        self._child._deliver(self._child._protocol.pipe_data_received, self._fd, data)

    def eof_received(self):
        return False

    def connection_lost(self, exc):
        self._child._pipe_closed(self._fd, exc)

    def pause_writing(self):
        self._child._deliver(self._child._protocol.pause_writing)

    def resume_writing(self):
        self._child._deliver(self._child._protocol.resume_writing)


class _ChildTransport(transports.SubprocessTransport):
    """A child process with the pipes asked for."""

    def __init__(self, loop, protocol, args, shell, stdin, stdout, stderr, bufsize,
                 extra=None, **kwargs):
        super().__init__(extra)
        self._loop = loop
        self._protocol = protocol
        self._closed = False
        self._returncode = None
        self._exit_waiters = []
        self._queued = []
        self._pipes = {}
        self._lost_reported = False
        self._pidfd = None
        self._proc = subprocess.Popen(args, shell=shell, stdin=stdin, stdout=stdout,
                                      stderr=stderr, bufsize=bufsize, **kwargs)
        self._pid = self._proc.pid
        self._extra['subprocess'] = self._proc
        self._watch_exit()

    def __repr__(self):
        state = 'closed' if self._closed else f'pid={self._pid}'
        if self._returncode is not None:
            state += f' returncode={self._returncode}'
        return f'<{type(self).__name__} {state}>'

    async def _connect_pipes(self):
        loop = self._loop
        proc = self._proc
        try:
            if proc.stdin is not None:
                t, _ = await loop.connect_write_pipe(lambda: _PipeLink(self, 0), proc.stdin)
                self._pipes[0] = t
            for fd, pipe in ((1, proc.stdout), (2, proc.stderr)):
                if pipe is not None:
                    t, _ = await loop.connect_read_pipe(lambda fd=fd: _PipeLink(self, fd), pipe)
                    self._pipes[fd] = t
        except BaseException:
            self.close()
            raise
        self._protocol.connection_made(self)
        queued, self._queued = self._queued, None
        for fn, args in queued:
            fn(*args)

    def _deliver(self, fn, *args):
        if self._queued is not None:
            self._queued.append((fn, args))
        else:
            fn(*args)

    # -- exit of the child -------------------------------------------------

    def _watch_exit(self):
        try:
            self._pidfd = os.pidfd_open(self._pid)
        except (AttributeError, OSError):
            self._pidfd = None
        if self._pidfd is not None:
            self._loop._watch(self._pidfd, True, self._poll_exit, ())
            return
        proc = self._proc

        def wait_in_thread():
            code = proc.wait()
            try:
                self._loop.call_soon_threadsafe(self._exited, code)
            except RuntimeError:
                pass
        threading.Thread(target=wait_in_thread, daemon=True).start()

    def _poll_exit(self):
        code = self._proc.poll()
        if code is None:
            return
        self._loop._drop_interest(self._pidfd, True)
        os.close(self._pidfd)
        self._pidfd = None
        self._exited(code)

    def _exited(self, code):
        if self._returncode is not None:
            return
        self._returncode = code
        if self._proc.returncode is None:
            self._proc.returncode = code
        self._deliver(self._protocol.process_exited)
        for w in self._exit_waiters:
            if not w.done():
                w.set_result(code)
        self._exit_waiters = None
        self._maybe_finished()

    async def _wait(self):
        """Wait for the child to exit; returns its return code."""
        if self._returncode is not None:
            return self._returncode
        w = self._loop.create_future()
        self._exit_waiters.append(w)
        return await w

    def _pipe_closed(self, fd, exc):
        self._deliver(self._protocol.pipe_connection_lost, fd, exc)
        self._pipes[fd] = None
        self._maybe_finished()

    def _maybe_finished(self):
        if self._lost_reported or self._returncode is None:
            return
        if any(p is not None for p in self._pipes.values()):
            return
        self._lost_reported = True
        self._deliver(self._loop.call_soon, self._protocol.connection_lost, None)

    # -- the transport interface ---------------------------------------------

    def get_protocol(self):
        return self._protocol

    def set_protocol(self, protocol):
        self._protocol = protocol

    def is_closing(self):
        return self._closed

    def get_pid(self):
        return self._pid

    def get_returncode(self):
        return self._returncode

    def get_pipe_transport(self, fd):
        return self._pipes.get(fd)

    def _live_process(self):
        if self._closed:
            raise ProcessLookupError()
        return self._proc

    def send_signal(self, signal):
        self._live_process().send_signal(signal)

    def terminate(self):
        self._live_process().terminate()

    def kill(self):
        self._live_process().kill()

    def close(self):
        """Close the pipes; a child still running is killed."""
        if self._closed:
            return
        self._closed = True
        for pipe in list(self._pipes.values()):
            if pipe is not None:
                pipe.close()
        if self._returncode is None and self._proc.poll() is None:
            try:
                self._proc.kill()
            except ProcessLookupError:
                pass


class _ProcessMixin:
    """Pipes and child processes for the event loop."""

    async def connect_read_pipe(self, protocol_factory, pipe):
        """Read from the pipe (a file object) with a protocol."""
        protocol = protocol_factory()
        waiter = self.create_future()
        transport = _PipeReader(self, pipe, protocol, waiter)
        try:
            await waiter
        except BaseException:
            transport.close()
            raise
        return transport, protocol

    async def connect_write_pipe(self, protocol_factory, pipe):
        """Write to the pipe (a file object) through a transport."""
        protocol = protocol_factory()
        waiter = self.create_future()
        transport = _PipeWriter(self, pipe, protocol, waiter)
        try:
            await waiter
        except BaseException:
            transport.close()
            raise
        return transport, protocol

    async def _start_child(self, protocol_factory, args, shell, stdin, stdout, stderr,
                           bufsize, **kwargs):
        protocol = protocol_factory()
        transport = _ChildTransport(self, protocol, args, shell, stdin, stdout, stderr,
                                    bufsize, **kwargs)
        try:
            await transport._connect_pipes()
        except BaseException:
            transport.close()
            await transport._wait()
            raise
        return transport, protocol

    async def subprocess_exec(self, protocol_factory, program, *args,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=False,
                              shell=False, bufsize=0, encoding=None, errors=None,
                              text=None, **kwargs):
        """Start program with args; returns (transport, protocol)."""
        _check_binary(universal_newlines, shell, bufsize, encoding, errors, text, 'shell')
        return await self._start_child(protocol_factory, (program,) + args, False,
                                       stdin, stdout, stderr, bufsize, **kwargs)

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
        _check_binary(universal_newlines, False, bufsize, encoding, errors, text, None)
        return await self._start_child(protocol_factory, cmd, True,
                                       stdin, stdout, stderr, bufsize, **kwargs)


def _check_binary(universal_newlines, shell, bufsize, encoding, errors, text, shell_name):
    if universal_newlines:
        raise ValueError('universal_newlines must be False')
    if shell:
        raise ValueError('shell must be False')
    if bufsize != 0:
        raise ValueError('bufsize must be 0')
    if text:
        raise ValueError('text must be False')
    if encoding is not None:
        raise ValueError('encoding must be None')
    if errors is not None:
        raise ValueError('errors must be None')
