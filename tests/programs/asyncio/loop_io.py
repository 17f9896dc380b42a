# Readers and writers, sock_* calls, exception handlers, debug mode,
# asynchronous generators and the default executor.
import asyncio, socket, concurrent.futures, logging, io, threading

async def sockets():
    loop = asyncio.get_running_loop()
    a, b = socket.socketpair()
    a.setblocking(False)
    b.setblocking(False)
    got = loop.create_future()
    def readable():
        got.set_result(a.recv(100))
        print('remove_reader', loop.remove_reader(a), loop.remove_reader(a))
    loop.add_reader(a.fileno(), readable)
    b.send(b'ping')
    print(await got)
    wrote = loop.create_future()
    def writable():
        loop.remove_writer(b)
        wrote.set_result(b.send(b'pong'))
    loop.add_writer(b, writable)
    print(await wrote, await loop.sock_recv(a, 100))

    # sock_recv waits for data sent later; sock_sendall pushes a large block
    # through a full socket buffer.
    loop.call_later(0.02, b.send, b'later')
    print(await loop.sock_recv(a, 100))
    big = bytes(range(256)) * 8192
    async def drain():
        total = bytearray()
        while len(total) < len(big):
            total += await loop.sock_recv(b, 65536)
        return bytes(total)
    sent, received = await asyncio.gather(loop.sock_sendall(a, big), drain())
    print(sent, received == big)
    buf = bytearray(10)
    b.send(b'into')
    n = await loop.sock_recv_into(a, buf)
    print(n, bytes(buf[:n]))

    # A pending sock_recv is cancelled cleanly and the fd can be reused.
    t = asyncio.create_task(loop.sock_recv(a, 10))
    await asyncio.sleep(0.01)
    t.cancel()
    try:
        await t
    except asyncio.CancelledError:
        print('recv cancelled')
    b.send(b'again')
    print(await loop.sock_recv(a, 10))
    a.close(); b.close()

    # Listening, connecting and accepting with the sock_* calls.
    srv = socket.socket()
    srv.bind(('127.0.0.1', 0))
    srv.listen()
    srv.setblocking(False)
    cli = socket.socket()
    cli.setblocking(False)
    (conn, peer), _ = await asyncio.gather(loop.sock_accept(srv),
                                            loop.sock_connect(cli, srv.getsockname()))
    print(conn.gettimeout(), peer == cli.getsockname())
    await loop.sock_sendall(cli, b'hello')
    print(await loop.sock_recv(conn, 10))
    conn.close(); cli.close()
    port = srv.getsockname()[1]
    srv.close()
    refused = socket.socket()
    refused.setblocking(False)
    try:
        await loop.sock_connect(refused, ('127.0.0.1', port))
    except ConnectionRefusedError:
        print('ConnectionRefusedError')
    refused.close()
    blocking = socket.socket()
    try:
        await loop.sock_recv(blocking, 1)
    except ValueError as e:
        print(e)
    blocking.close()

async def handlers():
    loop = asyncio.get_running_loop()
    seen = []
    def handler(lp, ctx):
        seen.append((lp is loop, ctx['message'], type(ctx.get('exception')).__name__))
    print(loop.get_exception_handler())
    loop.set_exception_handler(handler)
    print(loop.get_exception_handler() is handler)
    loop.call_soon(lambda: 1 / 0)
    await asyncio.sleep(0)
    print(seen[-1][0], seen[-1][1].startswith('Exception in callback'), seen[-1][2])
    loop.call_exception_handler({'message': 'custom'})
    print(seen[-1])
    try:
        loop.set_exception_handler(42)
    except TypeError:
        print('TypeError')
    # A failing handler is logged, and the report it failed on then goes to
    # the default handler (logging).
    loop.set_exception_handler(lambda lp, ctx: 1 / 0)
    stream = io.StringIO()
    log = logging.getLogger('asyncio')
    hd = logging.StreamHandler(stream)
    log.addHandler(hd)
    log.propagate = False
    loop.call_exception_handler({'message': 'm'})
    print([line for line in stream.getvalue().splitlines()
           if not line.startswith((' ', 'Traceback'))])
    loop.set_exception_handler(None)
    stream.seek(0); stream.truncate()
    loop.default_exception_handler({'message': 'plain', 'extra': 5})
    print(stream.getvalue().splitlines())
    stream.seek(0); stream.truncate()
    try:
        raise OSError('bad')
    except OSError as e:
        loop.call_exception_handler({'message': 'with exc', 'exception': e})
    lines = stream.getvalue().splitlines()
    print(lines[0], lines[1], lines[-1])
    log.removeHandler(hd)
    log.propagate = True

    # Debug mode: call_soon from another thread is refused, coroutines refused.
    loop.set_debug(True)
    print(loop.get_debug())
    errors = []
    def from_thread():
        try:
            loop.call_soon(print)
        except RuntimeError as e:
            errors.append(str(e))
    th = threading.Thread(target=from_thread)
    th.start()
    th.join()
    print(errors)
    async def c():
        pass
    for call in (lambda: loop.call_soon(c), lambda: loop.call_soon(42)):
        try:
            call()
        except TypeError as e:
            print('TypeError', str(e).split(' ')[0])
    h = loop.call_soon(print, 'debug callback')
    print(repr(h).startswith('<Handle print('), 'created at' in repr(h))
    await asyncio.sleep(0)
    loop.set_debug(False)

async def agens():
    loop = asyncio.get_running_loop()
    closed = []
    async def counter():
        try:
            for i in range(10):
                yield i
        finally:
            closed.append('closed')
    g = counter()
    print(await g.__anext__(), await g.__anext__())
    print(closed)
    await loop.shutdown_asyncgens()
    print(closed)

async def executors():
    loop = asyncio.get_running_loop()
    own = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix='mine')
    print(await loop.run_in_executor(own, lambda: threading.current_thread().name))
    loop.set_default_executor(own)
    print(await loop.run_in_executor(None, lambda: threading.current_thread().name))
    try:
        loop.set_default_executor(object())
    except TypeError as e:
        print(e)
    try:
        await loop.run_in_executor(None, int, 'x')
    except ValueError:
        print('ValueError')
    await loop.shutdown_default_executor()
    try:
        loop.run_in_executor(None, print)
    except RuntimeError as e:
        print(type(e).__name__)

asyncio.run(sockets())
asyncio.run(handlers())
asyncio.run(agens())
asyncio.run(executors())

# asyncio.run closes generators left open.
closed = []
async def gen():
    try:
        yield 1
        yield 2
    finally:
        closed.append('gen closed')
g2 = None
async def leave_open():
    global g2
    g2 = gen()
    await g2.__anext__()
asyncio.run(leave_open())
print(closed)
