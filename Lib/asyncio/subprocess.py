"""Child processes whose pipes are streams: create_subprocess_exec(),
create_subprocess_shell() and the Process they return."""

__all__ = ('create_subprocess_exec', 'create_subprocess_shell')

# Layout
# ------
# SubprocessStreamProtocol turns the loop's process transport into streams:
# a StreamReader for each of the child's stdout (fd 1) and stderr (fd 2),
# a StreamWriter for its stdin (fd 0) whose drain() and wait_closed() use
# the _Backpressure object of the streams module.  `_live_fds` holds the
# pipes not yet closed; once it is empty and the child has exited the
# process transport is closed.  Process is the program's handle; its wait()
# asks the transport for the exit code.

import subprocess

from . import events, protocols, streams, tasks

PIPE = subprocess.PIPE
STDOUT = subprocess.STDOUT
DEVNULL = subprocess.DEVNULL


class SubprocessStreamProtocol(protocols.SubprocessProtocol):
    """Connects a child's pipes to StreamReader/StreamWriter objects."""

    def __init__(self, limit, loop):
        self._limit = limit
        self._loop = loop
        self._pressure = streams._Backpressure(loop)
        self._transport = None
        self._live_fds = set()
        self._child_gone = False
        self.stdin = self.stdout = self.stderr = None

    def connection_made(self, transport):
        self._transport = transport
        for fd in (1, 2):
            pipe = transport.get_pipe_transport(fd)
            if pipe is None:
                continue
            reader = streams.StreamReader(limit=self._limit, loop=self._loop)
            reader.set_transport(pipe)
            self._live_fds.add(fd)
            if fd == 1:
                self.stdout = reader
            else:
                self.stderr = reader
        pipe = transport.get_pipe_transport(0)
        if pipe is not None:
            self._live_fds.add(0)
            self.stdin = streams.StreamWriter(pipe, self, None, self._loop)

    def _reader_of(self, fd):
        return self.stdout if fd == 1 else self.stderr if fd == 2 else None

    def pipe_data_received(self, fd, data):
        reader = self._reader_of(fd)
        if reader is not None:
            reader.feed_data(data)

    def pipe_connection_lost(self, fd, exc):
        if fd == 0:
            self._pressure.finish(exc)
        else:
            reader = self._reader_of(fd)
            if reader is not None:
                if exc is None:
                    reader.feed_eof()
                else:
                    reader.set_exception(exc)
        self._live_fds.discard(fd)
        self._close_when_done()

    def pause_writing(self):
        self._pressure.pause()

    def resume_writing(self):
        self._pressure.resume()

    def process_exited(self):
        self._child_gone = True
        self._close_when_done()

    def _close_when_done(self):
        if self._live_fds or not self._child_gone:
            return
        transport, self._transport = self._transport, None
        if transport is not None:
            transport.close()


class Process:
    """A running child: its streams, pid and return code."""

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
        """Wait for the child to exit; return its return code."""
        return await self._transport._await_exit()

    def send_signal(self, signal):
        self._transport.send_signal(signal)

    def terminate(self):
        self._transport.terminate()

    def kill(self):
        self._transport.kill()

    async def communicate(self, input=None):
        """Send input (if any) and close stdin, read stdout and stderr to
        their ends, wait for the exit; return (stdout_data, stderr_data)."""
        jobs = []
        if self.stdin is not None:
            jobs.append(self._send_and_close(input))
        readers = [r for r in (self.stdout, self.stderr) if r is not None]
        jobs.extend(r.read() for r in readers)
        results = await tasks.gather(*jobs)
        collected = dict(zip(readers, results[len(results) - len(readers):]))
        await self.wait()
        return (collected.get(self.stdout) if self.stdout is not None else None,
                collected.get(self.stderr) if self.stderr is not None else None)

    async def _send_and_close(self, data):
        # A child that exits without reading its input is not an error here.
        try:
            if data:
                self.stdin.write(data)
                await self.stdin.drain()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.stdin.close()


async def create_subprocess_shell(cmd, stdin=None, stdout=None, stderr=None,
                                  limit=streams._STREAM_LIMIT, **kwds):
    """Run cmd through the shell; return a Process."""
    loop = events.get_running_loop()
    transport, protocol = await loop.subprocess_shell(
        lambda: SubprocessStreamProtocol(limit=limit, loop=loop), cmd,
        stdin=stdin, stdout=stdout, stderr=stderr, **kwds)
    return Process(transport, protocol, loop)


async def create_subprocess_exec(program, *args, stdin=None, stdout=None, stderr=None,
                                 limit=streams._STREAM_LIMIT, **kwds):
    """Run program with args; return a Process."""
    loop = events.get_running_loop()
    transport, protocol = await loop.subprocess_exec(
        lambda: SubprocessStreamProtocol(limit=limit, loop=loop), program, *args,
        stdin=stdin, stdout=stdout, stderr=stderr, **kwds)
    return Process(transport, protocol, loop)
