# loop.sendfile and sock_sendfile: whole files, ranges, and the errors.
import asyncio, io, os, socket, tempfile

data = bytes(range(256)) * 1200          # 307,200 bytes
path = os.path.join(tempfile.mkdtemp(), 'blob.bin')
with open(path, 'wb') as f:
    f.write(data)

async def main():
    loop = asyncio.get_running_loop()
    received = []
    done = loop.create_future()
    async def sink(reader, writer):
        received.append(await reader.read())
        writer.close()
        if len(received) == 2:
            done.set_result(None)
    server = await asyncio.start_server(sink, '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    with open(path, 'rb') as f:
        _, writer = await asyncio.open_connection('127.0.0.1', port)
        sent = await loop.sendfile(writer.transport, f)
        print(sent, f.tell())
        writer.close()
        _, writer = await asyncio.open_connection('127.0.0.1', port)
        sent = await loop.sendfile(writer.transport, f, offset=1000, count=5000)
        print(sent, f.tell())
        for kwargs, exc in (({'offset': -1}, ValueError), ({'count': 0}, ValueError),
                            ({'offset': 'x'}, TypeError), ({'fallback': False},
                                                           asyncio.SendfileNotAvailableError)):
            try:
                await loop.sendfile(writer.transport, f, **kwargs)
            except exc:
                print(exc.__name__)
        writer.close()
        try:
            await loop.sendfile(writer.transport, f)
        except RuntimeError as e:
            print(e)
    await asyncio.wait_for(done, 10)
    print(sorted(len(r) for r in received), data in received, data[1000:6000] in received)
    server.close()

    # sock_sendfile over a socket pair.
    a, b = socket.socketpair()
    a.setblocking(False)
    b.setblocking(False)
    with open(path, 'rb') as f:
        async def drain(n):
            got = bytearray()
            while len(got) < n:
                got += await loop.sock_recv(b, 65536)
            return bytes(got)
        sent, got = await asyncio.gather(loop.sock_sendfile(a, f, 10, 100000), drain(100000))
        print(sent, got == data[10:100010], f.tell())
    # Only binary files are sent: a text file, also one behind tempfile's
    # wrapper, is refused before anything is sent; an object without a
    # mode is taken as binary.
    with open(path) as text, tempfile.NamedTemporaryFile('w+') as wrapped:
        for f in (text, wrapped):
            try:
                await loop.sock_sendfile(a, f)
            except ValueError as e:
                print(e)
    sent, got = await asyncio.gather(loop.sock_sendfile(a, io.BytesIO(b'abc')), drain(3))
    print(sent, got)
    a.close()
    b.close()

asyncio.run(main())
