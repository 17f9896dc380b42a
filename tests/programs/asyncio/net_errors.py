# Connections and servers that fail: refused and unbindable addresses, the
# failure reports of create_connection(), busy ports and Unix paths, errors
# raised by protocols and stream handlers, and writes to closed transports.
import asyncio, errno, io, logging, os, socket, tempfile

def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]

async def connecting():
    loop = asyncio.get_running_loop()
    port = free_port()
    try:
        await loop.create_connection(asyncio.Protocol, '127.0.0.1', port, all_errors=True)
    except ExceptionGroup as eg:
        print(eg.message, [type(e).__name__ for e in eg.exceptions])
    # A local address of another family than the target.
    try:
        await loop.create_connection(asyncio.Protocol, '127.0.0.1', port,
                                     local_addr=('::1', 0))
    except OSError as e:
        print(str(e).replace(str(int(socket.AF_INET)), 'F'))
    # A local address that is taken.
    with socket.socket() as busy:
        busy.bind(('127.0.0.1', 0))
        busy.listen()
        taken = busy.getsockname()
        try:
            await loop.create_connection(asyncio.Protocol, '127.0.0.1', port,
                                         local_addr=taken)
        except OSError as e:
            print(e.errno == errno.EADDRINUSE, e.strerror.replace(repr(taken), 'ADDR'))
        # A server on a port that is taken.
        try:
            await loop.create_server(asyncio.Protocol, '127.0.0.1', taken[1])
        except OSError as e:
            print(e.errno == errno.EADDRINUSE, e.strerror.replace(repr(taken), 'ADDR'))
    for kwargs in ({}, {'sock': socket.socket(socket.AF_INET, socket.SOCK_DGRAM)}):
        try:
            await loop.create_connection(asyncio.Protocol, **kwargs)
        except ValueError as e:
            print('ValueError', str(e).split(',')[0])
        if 'sock' in kwargs:
            kwargs['sock'].close()
    try:
        await loop.create_server(asyncio.Protocol)
    except ValueError as e:
        print('ValueError', e)
    print(await loop.getaddrinfo('127.0.0.1', 80, type=socket.SOCK_STREAM) ==
          socket.getaddrinfo('127.0.0.1', 80, type=socket.SOCK_STREAM))

async def servers():
    loop = asyncio.get_running_loop()
    # The same host twice gives one listening socket.
    server = await loop.create_server(asyncio.Protocol, ['127.0.0.1', '127.0.0.1'], 0)
    print(len(server.sockets), repr(server).startswith('<Server sockets=('))
    # serve_forever() cancelled by its caller closes the server.
    task = asyncio.create_task(server.serve_forever())
    await asyncio.sleep(0.01)
    task.cancel()
    try:
        await task
    except asyncio.CancelledError:
        print('cancelled', server.is_serving(), server.sockets)
    await asyncio.wait_for(server.wait_closed(), 5)
    print(repr(server))

    # Unix paths: a socket file left behind is replaced, another file is not.
    d = tempfile.mkdtemp()
    stale = os.path.join(d, 'stale.sock')
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(stale)
    server = await loop.create_unix_server(asyncio.Protocol, stale)
    print(server.is_serving(), os.path.exists(stale))
    server.close()
    await server.wait_closed()
    print(os.path.exists(stale))
    plain = os.path.join(d, 'plain')
    open(plain, 'w').close()
    try:
        await loop.create_unix_server(asyncio.Protocol, plain)
    except OSError as e:
        print(e.errno == errno.EADDRINUSE, e.strerror.replace(repr(plain), 'PATH'))
    server = await loop.create_unix_server(asyncio.Protocol, os.path.join(d, 'kept.sock'),
                                           cleanup_socket=False)
    server.close()
    print(os.path.exists(os.path.join(d, 'kept.sock')))

async def faulty_protocols():
    loop = asyncio.get_running_loop()
    reports = []
    loop.set_exception_handler(lambda lp, ctx: reports.append(ctx))
    lost = loop.create_future()
    class Fragile(asyncio.Protocol):
        def data_received(self, data):
            raise KeyError(data)
        def connection_lost(self, exc):
            lost.set_result(exc)
    server = await loop.create_server(Fragile, '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    writer.write(b'boom')
    exc = await asyncio.wait_for(lost, 5)
    print(reports[-1]['message'], repr(reports[-1]['exception']), exc is reports[-1]['exception'])
    print(await reader.read())
    writer.close()
    server.close()

    # A stream handler that raises: reported, and its connection closed.
    async def handler(reader, writer):
        await reader.readline()
        raise RuntimeError('handler failed')
    server = await asyncio.start_server(handler, '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    writer.write(b'hi\n')
    print(await asyncio.wait_for(reader.read(), 5))
    print(reports[-1]['message'], repr(reports[-1]['exception']),
          reports[-1]['transport'] is not None)
    # drain() once the connection is gone.
    writer.close()
    await writer.wait_closed()
    try:
        await writer.drain()
    except ConnectionResetError as e:
        print('ConnectionResetError', e)
    server.close()
    await server.wait_closed()
    loop.set_exception_handler(None)

async def transports():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(asyncio.Protocol, '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    transport, _ = await loop.create_connection(asyncio.Protocol, '127.0.0.1', port)
    for kwargs in ({'low': 10}, {'high': 40, 'low': 40}, {}):
        transport.set_write_buffer_limits(**kwargs)
        print(transport.get_write_buffer_limits())
    for kwargs in ({'high': -1}, {'high': 5, 'low': 6}):
        try:
            transport.set_write_buffer_limits(**kwargs)
        except ValueError as e:
            print('ValueError', e)
    # Writes after close() are dropped; from the fifth on each one warns.
    log = logging.getLogger('asyncio')
    stream = io.StringIO()
    handler = logging.StreamHandler(stream)
    log.addHandler(handler)
    log.propagate = False
    transport.close()
    for _ in range(6):
        transport.write(b'x')
    print(stream.getvalue().splitlines())
    log.removeHandler(handler)
    log.propagate = True
    try:
        await loop.sendfile(transport, io.BytesIO(b'abc'))
    except RuntimeError as e:
        print('RuntimeError', e)
    udp, _ = await loop.create_datagram_endpoint(asyncio.DatagramProtocol,
                                                 local_addr=('127.0.0.1', 0))
    try:
        await loop.sendfile(udp, io.BytesIO(b'abc'))
    except NotImplementedError:
        print('NotImplementedError')
    udp.close()
    server.close()
    await server.wait_closed()

asyncio.run(connecting())
asyncio.run(servers())
asyncio.run(faulty_protocols())
asyncio.run(transports())
