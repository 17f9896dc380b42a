"""Pipe transports and child processes for the event loop.

A child is watched through a pidfd registered with the selector; where the
kernel has no pidfd, a thread waits for it and wakes the loop.
"""

import functools
import os
import subprocess
import threading

from . import tasks, transports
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
        self._child._tell(self._child._protocol.pipe_data_received, self._fd, data)

    def eof_received(self):
        return False

    def connection_lost(self, exc):
        self._child._pipe_closed(self._fd, exc)

    def pause_writing(self):
        self._child._tell(self._child._protocol.pause_writing)

    def resume_writing(self):
        self._child._tell(self._child._protocol.resume_writing)


class _ChildTransport(transports.SubprocessTransport):
    """A child process with the pipes asked for.

    The pipes connect in the background after the child starts; whatever
    they report before the protocol's connection_made() (and the exit, if
    it comes that early) is held in `_held` and replayed right after it.
    `_exit` is a loop future settled with the return code."""

    def __init__(self, loop, protocol, args, shell, stdin, stdout, stderr, bufsize,
                 extra=None, **kwargs):
        super().__init__(extra)
        self._loop = loop
        self._protocol = protocol
        self._closed = False
        self._returncode = None
        self._exit = loop.create_future()
        self._held = []                  # (callable, args) until connection_made
        self._pipes = {}                 # fd -> pipe transport, None once closed
        self._end_told = False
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

    async def _plumb(self):
        """Connect the child's pipes, then introduce the transport to the
        protocol and replay what was held."""
        loop = self._loop
        proc = self._proc
        for fd, pipe, connect in ((0, proc.stdin, loop.connect_write_pipe),
                                  (1, proc.stdout, loop.connect_read_pipe),
                                  (2, proc.stderr, loop.connect_read_pipe)):
            if pipe is not None:
                transport, _ = await connect(functools.partial(_PipeLink, self, fd), pipe)
                self._pipes[fd] = transport
        self._protocol.connection_made(self)
        held, self._held = self._held, None
        for fn, args in held:
            fn(*args)

    def _tell(self, fn, *args):
        # A protocol call: now if the protocol was introduced, else later.
        if self._held is None:
            fn(*args)
        else:
            self._held.append((fn, args))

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
        if self._exit.done():
            return
        self._returncode = code
        if self._proc.returncode is None:
            self._proc.returncode = code
        self._exit.set_result(code)
        self._tell(self._protocol.process_exited)
        self._end_if_done()

    async def _await_exit(self):
        """The return code, once the child has exited (Process.wait())."""
        return await tasks.shield(self._exit)

    def _pipe_closed(self, fd, exc):
        self._tell(self._protocol.pipe_connection_lost, fd, exc)
        self._pipes[fd] = None
        self._end_if_done()

    def _end_if_done(self):
        # connection_lost() once the child has exited and every pipe closed.
        if self._end_told or not self._exit.done():
            return
        if any(p is not None for p in self._pipes.values()):
            return
        self._end_told = True
        self._tell(self._loop.call_soon, self._protocol.connection_lost, None)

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

    def _signal_child(self, how):
        # A closed transport no longer owns its child.
        if self._closed:
            raise ProcessLookupError()
        how(self._proc)

    def send_signal(self, signal):
        self._signal_child(lambda proc: proc.send_signal(signal))

    def terminate(self):
        self._signal_child(subprocess.Popen.terminate)

    def kill(self):
        self._signal_child(subprocess.Popen.kill)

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

    async def _start_child(self, protocol_factory, args, shell, stdin, stdout, stderr,
                           bufsize, **kwargs):
        protocol = protocol_factory()
        transport = _ChildTransport(self, protocol, args, shell, stdin, stdout, stderr,
                                    bufsize, **kwargs)
        try:
            await transport._plumb()
        except BaseException:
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
        _refuse_text_options(universal_newlines=universal_newlines, bufsize=bufsize,
                             text=text, encoding=encoding, errors=errors)
        return await self._start_child(protocol_factory, cmd, True,
                                       stdin, stdout, stderr, bufsize, **kwargs)
