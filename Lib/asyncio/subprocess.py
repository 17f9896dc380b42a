"""Child processes whose pipes are streams: create_subprocess_exec(),
create_subprocess_shell() and the Process they return."""

__all__ = ('create_subprocess_exec', 'create_subprocess_shell')

# Layout
# ------
# SubprocessStreamProtocol keeps one stream per pipe of the child in
# `_ends`, keyed by the child's descriptor: a StreamWriter on fd 0 (its
# drain() and wait_closed() pass the protocol's _WriteGate from the
# streams module) and a StreamReader on fd 1 and fd 2.  The protocol also
# answers Process.wait(): `_exited` is an Event that process_exited()
# sets, after which the transport knows the return code.  When the
# transport reports the end of everything (the child gone and every pipe
# closed) through connection_lost(), the protocol closes it.
#
# Process is the program's handle on that protocol and the transport.

import subprocess

from . import events, locks, protocols, streams, tasks

PIPE = subprocess.PIPE
STDOUT = subprocess.STDOUT
DEVNULL = subprocess.DEVNULL


class SubprocessStreamProtocol(protocols.SubprocessProtocol):
    """Connects a child's pipes to StreamReader/StreamWriter objects."""

    def __init__(self, limit, loop):
        self._loop = loop
        self._new_reader = lambda: streams.StreamReader(limit=limit, loop=loop)
        self._write_gate = streams._WriteGate()
        self._ends = {}
        self._exited = locks.Event()
        self._transport = None

    def _end(self, fd):
        return self._ends.get(fd)

    stdin = property(lambda self: self._end(0))
    stdout = property(lambda self: self._end(1))
    stderr = property(lambda self: self._end(2))

    # -- the transport's calls -------------------------------------------------

    def connection_made(self, transport):
        self._transport = transport
        for fd in (0, 1, 2):
            pipe = transport.get_pipe_transport(fd)
            if pipe is None:
                continue
            if fd == 0:
                end = streams.StreamWriter(pipe, self, None, self._loop)
            else:
                end = self._new_reader()
                end.set_transport(pipe)
            self._ends[fd] = end

    def pipe_data_received(self, fd, data):
        if fd != 0 and fd in self._ends:
            self._ends[fd].feed_data(data)

    def pipe_connection_lost(self, fd, exc):
        if fd == 0:
            self._write_gate.end(exc)
            return
        reader = self._ends.get(fd)
        if reader is not None:
            streams._end_stream(reader, exc)

    def pause_writing(self):
        self._write_gate.shut()

    def resume_writing(self):
        self._write_gate.open()

    def process_exited(self):
        self._exited.set()

    def connection_lost(self, exc):
        # The child has exited and all its pipes are closed.
        self._transport.close()

    # -- for Process -------------------------------------------------------------

    async def _exit_code(self):
        if self._transport.get_returncode() is None:
            await self._exited.wait()
        return self._transport.get_returncode()


class Process:
    """A running child: its streams, pid and return code."""

    def __init__(self, transport, protocol):
        self.pid = transport.get_pid()
        self.stdin, self.stdout, self.stderr = protocol.stdin, protocol.stdout, protocol.stderr
        self._transport = transport
        self._protocol = protocol

    def __repr__(self):
        return f'<{type(self).__name__} {self.pid}>'

    @property
    def returncode(self):
        return self._transport.get_returncode()

    async def communicate(self, input=None):
        """Send input (if any) and close stdin, read stdout and stderr to
        their ends, wait for the exit; return (stdout_data, stderr_data)."""
        async def collect(stream):
            return None if stream is None else await stream.read()

        out, err, _ = await tasks.gather(collect(self.stdout), collect(self.stderr),
                                         self._give_input(input))
        await self.wait()
        return out, err

    async def _give_input(self, data):
        pipe = self.stdin
        if pipe is None:
            return
        if data:
            pipe.write(data)
        # Closing flushes what is buffered; a child that exits or shuts its
        # stdin before taking it all is not an error here.
        pipe.close()
        try:
            await pipe.wait_closed()
        except (BrokenPipeError, ConnectionResetError):
            pass

    async def wait(self):
        """Wait for the child to exit; return its return code."""
        return await self._protocol._exit_code()

    def send_signal(self, signal):
        self._transport.send_signal(signal)

    def terminate(self):
        self._transport.terminate()

    def kill(self):
        self._transport.kill()


async def _spawn(launcher, limit, *args, **kwds):
    # launcher: the name of the loop method that starts the child.
    loop = events.get_running_loop()
    transport, protocol = await getattr(loop, launcher)(
        lambda: SubprocessStreamProtocol(limit, loop), *args, **kwds)
    return Process(transport, protocol)


async def create_subprocess_exec(program, *args, stdin=None, stdout=None, stderr=None,
                                 limit=streams._STREAM_LIMIT, **kwds):
    """Run program with args; return a Process."""
    return await _spawn('subprocess_exec', limit, program, *args,
                        stdin=stdin, stdout=stdout, stderr=stderr, **kwds)


async def create_subprocess_shell(cmd, stdin=None, stdout=None, stderr=None,
                                  limit=streams._STREAM_LIMIT, **kwds):
    """Run cmd through the shell; return a Process."""
    return await _spawn('subprocess_shell', limit, cmd,
                        stdin=stdin, stdout=stdout, stderr=stderr, **kwds)
