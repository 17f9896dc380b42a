# Datagram endpoints: an echo server and a connected client on loopback UDP.
import asyncio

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
    server.close()
    try:
        await loop.create_datagram_endpoint(Client)
    except ValueError as e:
        print(e)

asyncio.run(main())
