# Datagram endpoints: an echo server and a connected client on loopback UDP.
import asyncio, socket

async def main():
    loop = asyncio.get_running_loop()
    class Echo(asyncio.DatagramProtocol):
        def connection_made(self, transport):
            self.transport = transport
        def datagram_received(self, data, addr):
            self.transport.sendto(data.upper(), addr)
    class Client(asyncio.DatagramProtocol):
        def __init__(self):
            self.got = asyncio.Queue()
            self.lost = loop.create_future()
        def datagram_received(self, data, addr):
            self.got.put_nowait((data, addr))
        def connection_lost(self, exc):
            self.lost.set_result(exc)
    server, _ = await loop.create_datagram_endpoint(Echo, local_addr=('127.0.0.1', 0))
    addr = server.get_extra_info('sockname')
    client, proto = await loop.create_datagram_endpoint(Client, remote_addr=addr)
    print(isinstance(client, asyncio.DatagramTransport), client.get_extra_info('peername') == addr)
    for word in (b'one', b'two', b''):
        client.sendto(word)
        data, frm = await asyncio.wait_for(proto.got.get(), 5)
        print(data, frm == addr)
    try:
        client.sendto(b'x', ('127.0.0.1', 9))
    except ValueError:
        print('ValueError')
    try:
        client.sendto('text')
    except TypeError:
        print('TypeError')
    client.close()
    print(client.is_closing(), await proto.lost)
    # An unconnected endpoint sends to explicit addresses.
    free, proto2 = await loop.create_datagram_endpoint(Client, local_addr=('127.0.0.1', 0))
    free.sendto(b'three', addr)
    print((await asyncio.wait_for(proto2.got.get(), 5))[0])
    free.close()
    # Both sides given: bound to the local address, connected to the remote one.
    both, proto3 = await loop.create_datagram_endpoint(
        Client, local_addr=('127.0.0.1', 0), remote_addr=addr)
    print(both.get_extra_info('sockname')[0], both.get_extra_info('peername') == addr)
    both.sendto(b'four')
    print((await asyncio.wait_for(proto3.got.get(), 5))[0])
    both.close()
    # A side given as (None, port) resolves to the loopback address of each
    # family the machine has; only the entry of the other side's family
    # is used.
    for local, remote in (((None, 0), addr), (('127.0.0.1', 0), (None, addr[1]))):
        paired, proto4 = await loop.create_datagram_endpoint(
            Client, local_addr=local, remote_addr=remote)
        print(paired.get_extra_info('sockname')[0], paired.get_extra_info('peername') == addr)
        paired.sendto(b'five')
        print((await asyncio.wait_for(proto4.got.get(), 5))[0])
        paired.close()
    # Sides that resolve to different families leave nothing to pair.
    try:
        await loop.create_datagram_endpoint(
            Client, local_addr=('127.0.0.1', 0), remote_addr=('::1', addr[1]))
    except ValueError as e:
        print(e)
    # A family alone gives an unbound, unconnected socket of that family.
    bare, _ = await loop.create_datagram_endpoint(Client, family=socket.AF_INET)
    print(bare.get_extra_info('socket').family == socket.AF_INET,
          bare.get_extra_info('peername'))
    bare.close()
    server.close()
    try:
        await loop.create_datagram_endpoint(Client)
    except ValueError as e:
        print(e)

asyncio.run(main())
