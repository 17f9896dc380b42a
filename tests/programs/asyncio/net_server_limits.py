# Servers and endpoints at their limits: a server that runs out of file
# descriptors reports it and accepts again once descriptors are free; a
# Unix socket file replaced while the server runs is left alone on close;
# wait_closed() waiters are independent; a datagram endpoint whose peer
# refuses traffic reports it to error_received() and stays open.
import asyncio, os, resource, socket, tempfile

async def out_of_descriptors():
    loop = asyncio.get_running_loop()
    exhausted = asyncio.Event()
    reports = []
    def on_error(lp, ctx):
        reports.append(ctx)
        exhausted.set()
    loop.set_exception_handler(on_error)
    accepted = asyncio.Queue()
    class Taker(asyncio.Protocol):
        def connection_made(self, transport):
            accepted.put_nowait(transport)
    server = await loop.create_server(Taker, '127.0.0.1', 0)
    address = server.sockets[0].getsockname()
    client = socket.socket()
    # Every descriptor below the lowest free one is in use: a limit there
    # leaves accept() nothing to give the new connection.
    probe = socket.socket()
    lowest_free = probe.fileno()
    probe.close()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (lowest_free, hard))
    try:
        client.connect(address)      # completes in the kernel's backlog
        await asyncio.wait_for(exhausted.wait(), 5)
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    ctx = reports[0]
    print(ctx['message'], isinstance(ctx['exception'], OSError),
          ctx['socket'] is server.sockets[0], server.is_serving())
    transport = await asyncio.wait_for(accepted.get(), 5)
    print('accepted later', transport.get_extra_info('peername') == client.getsockname())
    transport.close()
    client.close()
    server.close()
    await server.wait_closed()
    loop.set_exception_handler(None)

async def replaced_unix_socket():
    loop = asyncio.get_running_loop()
    path = os.path.join(tempfile.mkdtemp(), 'srv.sock')
    server = await loop.create_unix_server(asyncio.Protocol, path)
    os.unlink(path)
    with open(path, 'w') as f:
        f.write('someone else')
    server.close()
    await server.wait_closed()
    with open(path) as f:
        print('replacement kept:', f.read())

async def waiters():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(asyncio.Protocol, '127.0.0.1', 0, start_serving=False)
    await server.start_serving()
    await server.start_serving()
    print('serving', server.is_serving())
    impatient = asyncio.create_task(server.wait_closed())
    patient = asyncio.create_task(server.wait_closed())
    await asyncio.sleep(0)
    impatient.cancel()
    await asyncio.sleep(0)
    print('before close', impatient.cancelled(), patient.done())
    server.close()
    await asyncio.wait_for(patient, 5)
    await server.wait_closed()      # closed and idle: returns at once
    print('after close', patient.done(), server.is_serving(), server.sockets)
    await server.start_serving()    # a closed server stays closed
    print('restart refused', server.is_serving())

async def refused_datagrams():
    loop = asyncio.get_running_loop()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(('127.0.0.1', 0))
        nobody = s.getsockname()
    class Client(asyncio.DatagramProtocol):
        def __init__(self):
            self.errors = asyncio.Queue()
            self.lost = loop.create_future()
        def error_received(self, exc):
            self.errors.put_nowait(exc)
        def connection_lost(self, exc):
            self.lost.set_result(exc)
    transport, proto = await loop.create_datagram_endpoint(Client, remote_addr=nobody)
    transport.sendto(b'anyone?')
    exc = await asyncio.wait_for(proto.errors.get(), 5)
    print(type(exc).__name__, transport.is_closing(), transport.get_write_buffer_size())
    transport.close()
    print('lost', await proto.lost)

asyncio.run(out_of_descriptors())
asyncio.run(replaced_unix_socket())
asyncio.run(waiters())
asyncio.run(refused_datagrams())
