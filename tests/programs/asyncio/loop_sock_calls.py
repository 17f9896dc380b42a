# The loop's sock_* calls beyond the stream basics: datagrams, several
# tasks waiting on one socket, and a failure met on a later try.
import asyncio, socket

def udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.setblocking(False)
    return s

async def datagrams():
    loop = asyncio.get_running_loop()
    a, b = udp(), udp()
    # A receive started before the datagram is sent waits for it.
    waiting = asyncio.create_task(loop.sock_recvfrom(a, 100))
    await asyncio.sleep(0)
    print(waiting.done(), await loop.sock_sendto(b, b'first', a.getsockname()))
    data, sender = await waiting
    print(data, sender == b.getsockname())
    buf = bytearray(8)
    waiting = asyncio.create_task(loop.sock_recvfrom_into(a, buf))
    await asyncio.sleep(0)
    await loop.sock_sendto(b, b'second', a.getsockname())
    n, sender = await waiting
    print(n, bytes(buf[:n]), sender == b.getsockname())
    # nbytes caps what is taken; the rest of that datagram is dropped.
    await loop.sock_sendto(b, b'truncated', a.getsockname())
    await loop.sock_sendto(b, b'next', a.getsockname())
    n, _ = await loop.sock_recvfrom_into(a, buf, 3)
    print(n, bytes(buf[:n]), await loop.sock_recv(a, 100))
    a.close(); b.close()

async def shared():
    loop = asyncio.get_running_loop()
    a, b = socket.socketpair()
    a.setblocking(False)
    b.setblocking(False)
    # Three tasks wait on one socket and the middle one is cancelled:
    # the other two are each served a byte.
    readers = [asyncio.create_task(loop.sock_recv(a, 1)) for _ in range(3)]
    await asyncio.sleep(0)
    readers[1].cancel()
    await asyncio.sleep(0)
    b.send(b'xy')
    print(sorted(await asyncio.gather(readers[0], readers[2])), readers[1].cancelled())
    # A reader and a writer wait on the same socket at once.
    big = b'z' * (1 << 21)
    reader = asyncio.create_task(loop.sock_recv(b, 10))
    writer = asyncio.create_task(loop.sock_sendall(b, big))
    await asyncio.sleep(0)
    print(reader.done(), writer.done())
    a.send(b'hi')
    print(await reader)
    got = 0
    while got < len(big):
        got += len(await loop.sock_recv(a, 1 << 16))
    print(await writer, got)
    # sock_sendall parked on a full buffer fails once the peer is gone.
    pushing = asyncio.create_task(loop.sock_sendall(a, big))
    await asyncio.sleep(0)
    print(pushing.done())
    b.close()
    try:
        await pushing
    except (BrokenPipeError, ConnectionResetError):
        print('peer gone')
    a.close()

asyncio.run(datagrams())
asyncio.run(shared())
