"""Child processes driven by the event loop, with streams on their pipes."""

__all__ = ('create_subprocess_exec', 'create_subprocess_shell')

import subprocess

from . import events, protocols, streams, tasks

PIPE = subprocess.PIPE
STDOUT = subprocess.STDOUT
DEVNULL = subprocess.DEVNULL


class SubprocessStreamProtocol(streams._WriteFlow, protocols.SubprocessProtocol):
    """Feeds a child's stdout and stderr into StreamReaders and wraps its
    stdin in a StreamWriter."""

    def __init__(self, limit, loop):
        super().__init__(loop=loop)
        self._limit = limit
        self.stdin = self.stdout = self.stderr = None
        self._transport = None
        self._open_pipes = set()
        self._exited = False
        self._closed = loop.create_future()

    def connection_made(self, transport):
        self._transport = transport
        out = transport.get_pipe_transport(1)
        if out is not None:
            self.stdout = streams.StreamReader(limit=self._limit, loop=self._loop)
            self.stdout.set_transport(out)
            self._open_pipes.add(1)
        err = transport.get_pipe_transport(2)
        if err is not None:
            self.stderr = streams.StreamReader(limit=self._limit, loop=self._loop)
            self.stderr.set_transport(err)
            self._open_pipes.add(2)
        inp = transport.get_pipe_transport(0)
        if inp is not None:
            self.stdin = streams.StreamWriter(inp, self, None, self._loop)

    def pipe_data_received(self, fd, data):
        reader = self.stdout if fd == 1 else self.stderr if fd == 2 else None
        if reader is not None:
            reader.feed_data(data)

    def pipe_connection_lost(self, fd, exc):
        if fd == 0:
            pipe = self.stdin
            if pipe is not None:
                pipe.close()
            self.connection_lost(exc)
            if exc is None:
                _settle(self._closed, None)
            return
        reader = self.stdout if fd == 1 else self.stderr if fd == 2 else None
        if reader is not None:
            if exc is None:
                reader.feed_eof()
            else:
                reader.set_exception(exc)
        self._open_pipes.discard(fd)
        self._maybe_close()

    def process_exited(self):
        self._exited = True
        self._maybe_close()

    def _maybe_close(self):
        if not self._open_pipes and self._exited:
            t = self._transport
            self._transport = None
            if t is not None:
                t.close()

    def _get_close_waiter(self, stream):
        return self._closed


def _settle(fut, value):
    if not fut.done():
        fut.set_result(value)


class Process:
    """A child process started by create_subprocess_exec() or _shell()."""

    def __init__(self, transport, protocol, loop):
        self._transport = transport
        self._protocol = protocol
        self._loop = loop
        self.stdin = protocol.stdin
        self.stdout = protocol.stdout
        self.stderr = protocol.stderr
        self.pid = transport.get_pid()

    def __repr__(self):
        return f'<{type(self).__name__} {self.pid}>'

    @property
    def returncode(self):
        return self._transport.get_returncode()

    async def wait(self):
        """Wait for the child to exit; returns its return code."""
        return await self._transport._wait()

    def send_signal(self, signal):
        self._transport.send_signal(signal)

    def terminate(self):
        self._transport.terminate()

    def kill(self):
        self._transport.kill()

    async def _feed(self, data):
        try:
            if data is not None:
                self.stdin.write(data)
                await self.stdin.drain()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.stdin.close()

    async def _collect(self, reader):
        return await reader.read()

    async def _nothing(self):
        return None

    async def communicate(self, input=None):
        """Send input (then close stdin), read stdout and stderr to the end,
        and wait for the exit; returns (stdout_data, stderr_data)."""
        feed = self._feed(input) if self.stdin is not None else self._nothing()
        out = self._collect(self.stdout) if self.stdout is not None else self._nothing()
        err = self._collect(self.stderr) if self.stderr is not None else self._nothing()
        _, out, err = await tasks.gather(feed, out, err)
        await self.wait()
        return out, err


async def create_subprocess_shell(cmd, stdin=None, stdout=None, stderr=None,
                                  limit=streams._DEFAULT_LIMIT, **kwds):
    """Run cmd through the shell; returns a Process."""
    loop = events.get_running_loop()
    transport, protocol = await loop.subprocess_shell(
        lambda: SubprocessStreamProtocol(limit=limit, loop=loop),
        cmd, stdin=stdin, stdout=stdout, stderr=stderr, **kwds)
    return Process(transport, protocol, loop)


async def create_subprocess_exec(program, *args, stdin=None, stdout=None, stderr=None,
                                 limit=streams._DEFAULT_LIMIT, **kwds):
    """Start program with args; returns a Process."""
    loop = events.get_running_loop()
    transport, protocol = await loop.subprocess_exec(
        lambda: SubprocessStreamProtocol(limit=limit, loop=loop),
        program, *args, stdin=stdin, stdout=stdout, stderr=stderr, **kwds)
    return Process(transport, protocol, loop)
