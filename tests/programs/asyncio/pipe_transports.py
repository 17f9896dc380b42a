# Low-level child and pipe transports: the order of SubprocessProtocol
# callbacks, close() of a running child, buffered reads from a pipe, flow
# control and the reader hanging up on a pipe's write end, write_eof() on
# both kinds, and children watched without pidfd_open().
import asyncio, os, signal, socket


class Recorder(asyncio.SubprocessProtocol):
    def __init__(self):
        self.events = []
        self.data = {}
        self.done = asyncio.get_running_loop().create_future()

    def connection_made(self, transport):
        self.events.append('made')

    def pipe_data_received(self, fd, data):
        self.data[fd] = self.data.get(fd, b'') + data

    def pipe_connection_lost(self, fd, exc):
        self.events.append(('pipe lost', fd, exc))

    def process_exited(self):
        self.events.append('exited')

    def connection_lost(self, exc):
        self.events.append(('lost', exc))
        self.done.set_result(None)


async def children():
    loop = asyncio.get_running_loop()
    transport, proto = await loop.subprocess_exec(
        Recorder, 'sh', '-c', 'printf out; printf err >&2; exit 3',
        stdin=asyncio.subprocess.DEVNULL)
    await asyncio.wait_for(proto.done, 10)
    ev = proto.events
    print(ev[0], ev[-1], sorted(e for e in ev[1:-1] if e != 'exited'), ev.count('exited'))
    print(sorted(proto.data.items()), transport.get_returncode())
    print(transport.get_pipe_transport(0), transport.get_pipe_transport(1) is not None,
          transport.get_extra_info('subprocess').pid == transport.get_pid())
    print(transport.is_closing())
    transport.close()
    print(transport.is_closing())
    for act in (transport.kill, transport.terminate, lambda: transport.send_signal(15)):
        try:
            act()
        except ProcessLookupError:
            print('ProcessLookupError')

    # close() kills a child that is still running; the protocol still
    # hears of the exit and the end.
    transport, proto = await loop.subprocess_exec(Recorder, 'sleep', '30')
    transport.close()
    await asyncio.wait_for(proto.done, 10)
    print(transport.get_returncode() == -signal.SIGKILL, proto.events[-1])

    # A protocol whose connection_made() raises: the error comes out of
    # subprocess_exec() with the child already killed and collected, and
    # the protocol hears nothing more.
    class Refuses(Recorder):
        def connection_made(self, transport):
            self.events.append('made')
            self.pid = transport.get_pid()
            raise LookupError('no thanks')
    made = []
    def refuses():
        made.append(Refuses())
        return made[-1]
    try:
        await loop.subprocess_exec(refuses, 'sleep', '30')
    except LookupError as e:
        print('LookupError', e)
    try:
        os.kill(made[0].pid, 0)
    except ProcessLookupError:
        print('child collected')
    for _ in range(5):
        await asyncio.sleep(0)
    print(made[0].events)


class Chunks(asyncio.BufferedProtocol):
    def __init__(self):
        self.buf = bytearray(4)
        self.chunks = []
        self.events = []
        self.done = asyncio.get_running_loop().create_future()

    def connection_made(self, transport):
        self.events.append('made')

    def get_buffer(self, sizehint):
        return self.buf

    def buffer_updated(self, nbytes):
        self.chunks.append(bytes(self.buf[:nbytes]))

    def eof_received(self):
        self.events.append('eof')

    def connection_lost(self, exc):
        self.events.append(('lost', exc))
        self.done.set_result(None)


class Sink(asyncio.Protocol):
    def __init__(self):
        self.got = 0
        self.events = []
        self.done = asyncio.get_running_loop().create_future()

    def data_received(self, data):
        self.got += len(data)

    def eof_received(self):
        self.events.append('eof')

    def pause_writing(self):
        self.events.append('pause')

    def resume_writing(self):
        self.events.append('resume')

    def connection_lost(self, exc):
        self.events.append(('lost', type(exc).__name__))
        self.done.set_result(None)


async def pipes():
    loop = asyncio.get_running_loop()

    # A buffered protocol on a read pipe gets the data in pieces of its buffer.
    r, w = os.pipe()
    os.write(w, b'abcdefghij')
    os.close(w)
    pipe = open(r, 'rb', buffering=0)
    transport, proto = await loop.connect_read_pipe(Chunks, pipe)
    await asyncio.wait_for(proto.done, 10)
    print(b''.join(proto.chunks), max(map(len, proto.chunks)) <= 4, proto.events)
    print(transport.get_extra_info('pipe') is pipe, pipe.closed, transport.is_closing())

    # Writing far more than a pipe holds pauses the protocol; once a reader
    # drains the pipe it resumes, and close() lets the rest go out first.
    r, w = os.pipe()
    wt, wp = await loop.connect_write_pipe(Sink, open(w, 'wb', buffering=0))
    wt.write(b'x' * 1000000)
    print(wp.events, wt.get_write_buffer_size() > 65536)
    rt, rp = await loop.connect_read_pipe(Sink, open(r, 'rb', buffering=0))
    wt.close()
    await asyncio.wait_for(rp.done, 10)
    await asyncio.wait_for(wp.done, 10)
    print(rp.got, rp.events, wp.events, wt.get_write_buffer_size())

    # The reader hanging up: with nothing buffered the transport just ends;
    # with data waiting, it ends with BrokenPipeError.
    for amount in (0, 1000000):
        r, w = os.pipe()
        wt, wp = await loop.connect_write_pipe(Sink, open(w, 'wb', buffering=0))
        if amount:
            wt.write(b'y' * amount)
        os.close(r)
        await asyncio.wait_for(wp.done, 10)
        print(amount, wp.events, wt.is_closing(), wt.get_write_buffer_size())

    # write_eof() on a pipe closes it (later writes are dropped); on a
    # socket it only ends the sending side and later writes are refused.
    r, w = os.pipe()
    wt, wp = await loop.connect_write_pipe(Sink, open(w, 'wb', buffering=0))
    wt.write(b'last')
    print(wt.can_write_eof())
    wt.write_eof()
    wt.write(b'dropped')
    await asyncio.wait_for(wp.done, 10)
    print(os.read(r, 100), os.read(r, 100), wp.events)
    os.close(r)

    a, b = socket.socketpair()
    st, sp = await loop.create_connection(Sink, sock=a)
    st.write(b'half')
    st.write_eof()
    try:
        st.write(b'more')
    except RuntimeError as e:
        print('RuntimeError', e)
    b.setblocking(False)
    got = b''
    while not got.endswith(b'half'):
        got += await loop.sock_recv(b, 100)
    print(got, await loop.sock_recv(b, 100), st.is_closing())
    st.close()
    await sp.done
    b.close()


asyncio.run(children())
asyncio.run(pipes())


# Without pidfd_open() the exit of a child is still seen.
def no_pidfd(pid, flags=0):
    raise OSError(38, 'Function not implemented')
os.pidfd_open = no_pidfd

async def without_pidfd():
    p = await asyncio.create_subprocess_shell('echo hi; exit 4', stdout=asyncio.subprocess.PIPE)
    print(await p.communicate(), p.returncode)
    p = await asyncio.create_subprocess_exec('sleep', '30')
    p.kill()
    print(await p.wait() == -signal.SIGKILL)

asyncio.run(without_pidfd())
