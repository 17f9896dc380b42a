# Streams: a TCP and a Unix echo server, StreamReader over chunked input,
# protocols and transports, server lifecycle.
import asyncio, os, tempfile, socket

async def reader_chunks():
    loop = asyncio.get_running_loop()
    r = asyncio.StreamReader()
    async def feed(chunks, delay=0.005):
        for c in chunks:
            await asyncio.sleep(delay)
            r.feed_data(c)
        await asyncio.sleep(delay)
        r.feed_eof()
    feeder = asyncio.create_task(feed([b'he', b'llo\nwor', b'ld\r\nab', b'cEND', b'xyz', b'tail']))
    print(await r.readline(), await r.readline())
    print(await r.readuntil(b'END'), await r.readexactly(2))
    print(await r.read(), r.at_eof(), await r.read(), await r.readline())
    await feeder
    # readuntil with several separators, partial lines, limits.
    r = asyncio.StreamReader(limit=8)
    r.feed_data(b'one;two,three')
    r.feed_eof()
    print(await r.readuntil((b',', b';')), await r.readuntil((b',', b';')))
    try:
        await r.readuntil(b'!')
    except asyncio.IncompleteReadError as e:
        print('IncompleteReadError', e.partial, e.expected, r.at_eof())
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'toolongline\nok\n')
    try:
        await r.readline()
    except ValueError as e:
        print('ValueError', e)
    print(await r.readline())
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'abcdefgh')
    try:
        await r.readuntil(b'h')
    except asyncio.LimitOverrunError as e:
        print('LimitOverrunError', e.consumed, e)
    print(await r.readexactly(3))
    r.feed_eof()
    try:
        await r.readexactly(10)
    except asyncio.IncompleteReadError as e:
        print(e.partial, e.expected, str(e))
    for bad in (b'', ()):
        try:
            await r.readuntil(bad)
        except ValueError as e:
            print('ValueError', e)
    try:
        await r.readexactly(-1)
    except ValueError as e:
        print(e)
    # Lines by async iteration; an exception set on the reader.
    r = asyncio.StreamReader()
    for part in (b'a\nb', b'\nc'):
        r.feed_data(part)
    r.feed_eof()
    print([line async for line in r])
    r = asyncio.StreamReader()
    waiting = asyncio.create_task(r.read(5))
    await asyncio.sleep(0)
    try:
        await r.read(1)
    except RuntimeError as e:
        print('RuntimeError', 'already waiting' in str(e))
    r.set_exception(ConnectionResetError('gone'))
    try:
        await waiting
    except ConnectionResetError as e:
        print('waiter got', e, r.exception())

async def tcp_echo():
    peers = []
    async def handle(reader, writer):
        peers.append(writer.get_extra_info('peername')[0])
        while True:
            line = await reader.readline()
            if not line:
                break
            writer.write(line.upper())
            await writer.drain()
        writer.close()
        await writer.wait_closed()
    server = await asyncio.start_server(handle, '127.0.0.1', 0, limit=1 << 20)
    host, port = server.sockets[0].getsockname()
    print(server.is_serving(), host, type(server).__name__, server.get_loop() is asyncio.get_running_loop())
    async def client(i):
        reader, writer = await asyncio.open_connection(host, port)
        lines = []
        for word in (f'hello {i}\n', f'bye {i}\n'):
            writer.write(word.encode())
            await writer.drain()
            lines.append(await reader.readline())
        writer.write_eof()
        print(await reader.read(), writer.can_write_eof())
        writer.close()
        await writer.wait_closed()
        return lines
    print(await asyncio.gather(*(client(i) for i in range(3))))
    # A large payload goes through the write buffer with flow control.
    reader, writer = await asyncio.open_connection(host, port, limit=1 << 20)
    blob = b'x' * 300000 + b'\n'
    writer.write(blob)
    await writer.drain()
    echoed = await reader.readline()
    print(len(echoed), echoed == blob.upper())
    writer.close()
    await writer.wait_closed()
    print(writer.is_closing(), peers)
    server.close()
    await server.wait_closed()
    print(server.is_serving(), server.sockets)
    try:
        await asyncio.open_connection(host, port)
    except ConnectionRefusedError:
        print('ConnectionRefusedError')
    for kwargs in ({'host': '127.0.0.1', 'port': 1, 'sock': socket.socket()},):
        try:
            await asyncio.open_connection(**kwargs)
        except ValueError as e:
            print('ValueError', e)
        kwargs['sock'].close()

async def unix_echo():
    path = os.path.join(tempfile.mkdtemp(), 'echo.sock')
    async def handle(reader, writer):
        data = await reader.read()
        writer.write(data[::-1])
        writer.close()
    async with await asyncio.start_unix_server(handle, path) as server:
        print(os.path.exists(path))
        reader, writer = await asyncio.open_unix_connection(path)
        writer.write(b'unix stream')
        writer.write_eof()
        print(await reader.read())
        writer.close()
        # Closed with nothing left to send: drain() reports the loss at once.
        try:
            await writer.drain()
        except ConnectionResetError as e:
            print('ConnectionResetError', e)
        await writer.wait_closed()
    print(os.path.exists(path))

async def protocols():
    loop = asyncio.get_running_loop()
    events = []
    server_gone = loop.create_future()
    class Echo(asyncio.Protocol):
        def connection_made(self, transport):
            self.t = transport
            events.append('server made')
        def data_received(self, data):
            self.t.write(data)
        def eof_received(self):
            events.append('server eof')
        def connection_lost(self, exc):
            events.append(('server lost', exc))
            server_gone.set_result(None)
    class Client(asyncio.Protocol):
        def __init__(self):
            self.done = loop.create_future()
            self.got = b''
        def connection_made(self, transport):
            events.append('client made')
            transport.write(b'abc')
            transport.writelines([b'd', b'e'])
        def data_received(self, data):
            self.got += data
            if len(self.got) == 5:
                self.transport_ref.close()
        def connection_lost(self, exc):
            events.append(('client lost', exc))
            self.done.set_result(self.got)
    server = await loop.create_server(Echo, '127.0.0.1', 0, start_serving=False)
    print(server.is_serving())
    await server.start_serving()
    port = server.sockets[0].getsockname()[1]
    transport, proto = await loop.create_connection(Client, '127.0.0.1', port)
    proto.transport_ref = transport
    print(isinstance(transport, asyncio.Transport), transport.get_extra_info('peername')[1] == port,
          transport.get_protocol() is proto, transport.is_reading())
    print(transport.get_write_buffer_limits(), transport.get_write_buffer_size())
    transport.set_write_buffer_limits(high=100)
    print(transport.get_write_buffer_limits())
    try:
        transport.set_write_buffer_limits(high=1, low=2)
    except ValueError:
        print('ValueError')
    try:
        transport.write('text')
    except TypeError as e:
        print(e)
    print(await proto.done, transport.is_closing())
    await asyncio.wait_for(server_gone, 10)
    print([e for e in events if 'server' in str(e)])
    print([e for e in events if 'client' in str(e)])
    server.close()
    await server.wait_closed()

asyncio.run(reader_chunks())
asyncio.run(tcp_echo())
asyncio.run(unix_echo())
asyncio.run(protocols())
