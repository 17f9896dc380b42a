# The clear-text transport of a TLS connection as a protocol sees it:
# its extra info, pausing and resuming reading, swapping in a buffered
# protocol, write buffer limits, close() and abort().
import asyncio, os, socket, ssl, subprocess, tempfile

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30",
        "-subj", "/CN=Channel CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=srv")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")

server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server_ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
client_ctx = ssl.create_default_context(cafile=f"{d}/ca.pem")

async def line_server(handler):
    server = await asyncio.start_server(handler, "127.0.0.1", 0, ssl=server_ctx)
    return server, server.sockets[0].getsockname()[1]

class Lines(asyncio.Protocol):
    """Collects what arrives; ends when the connection is lost."""
    def __init__(self):
        self.got = []
        self.lost = asyncio.get_running_loop().create_future()
        self.arrived = asyncio.Event()
    def connection_made(self, transport):
        self.transport = transport
    def data_received(self, data):
        self.got.append(data)
        self.arrived.set()
    def eof_received(self):
        self.got.append("eof")
    def connection_lost(self, exc):
        self.lost.set_result(exc)

async def extra_info_and_limits():
    async def quiet(reader, writer):
        await reader.read()
        writer.close()
    server, port = await line_server(quiet)
    loop = asyncio.get_running_loop()
    transport, proto = await loop.create_connection(Lines, "localhost", port, ssl=client_ctx)
    sock = transport.get_extra_info("socket")
    print(repr(transport), transport.is_closing(), transport.is_reading())
    print(isinstance(sock, socket.socket),
          transport.get_extra_info("sockname") == sock.getsockname(),
          transport.get_extra_info("peername") == ("127.0.0.1", port))
    print(transport.get_extra_info("sslcontext") is client_ctx,
          isinstance(transport.get_extra_info("ssl_object"), ssl.SSLObject),
          transport.get_extra_info("compression"),
          transport.get_extra_info("no such key", "fallback"))
    transport.set_write_buffer_limits(high=4000, low=1000)
    print(transport.get_write_buffer_limits(), transport.get_write_buffer_size())
    print(transport.can_write_eof(), transport.get_protocol() is proto)
    transport.close()
    print(repr(transport), transport.is_closing())
    transport.close()                      # a second close changes nothing
    print("lost:", await proto.lost)
    server.close()
    await server.wait_closed()

async def pause_then_resume():
    async def greet(reader, writer):
        writer.write(b"hello\n")
        await writer.drain()
        await reader.read()
        writer.close()
    server, port = await line_server(greet)
    loop = asyncio.get_running_loop()
    class Paused(Lines):
        def connection_made(self, transport):
            super().connection_made(transport)
            transport.pause_reading()
    transport, proto = await loop.create_connection(Paused, "localhost", port, ssl=client_ctx)
    # Nothing may be handed over while reading is paused, however much
    # has come in by now; resuming hands over what was held.
    for _ in range(20):
        await asyncio.sleep(0)
    print(transport.is_reading(), proto.got)
    transport.resume_reading()
    transport.resume_reading()             # resuming twice delivers once
    await proto.arrived.wait()
    print(transport.is_reading(), proto.got)
    transport.close()
    await proto.lost
    server.close()
    await server.wait_closed()

async def swap_to_buffered():
    # The server echoes lines; after the first answer the client hands the
    # transport to a BufferedProtocol, which must get the rest through
    # get_buffer() and buffer_updated().
    async def echo(reader, writer):
        while line := await reader.readline():
            writer.write(line.upper())
        writer.close()
    server, port = await line_server(echo)
    loop = asyncio.get_running_loop()
    class Buffered(asyncio.BufferedProtocol):
        def __init__(self):
            self.store = bytearray(64)
            self.size = 0
            self.sizes_asked = []
            self.done = loop.create_future()
        def get_buffer(self, sizehint):
            self.sizes_asked.append(sizehint != 0)
            return memoryview(self.store)[self.size:]
        def buffer_updated(self, nbytes):
            self.size += nbytes
            if self.store[:self.size].endswith(b"\n"):
                self.done.set_result(bytes(self.store[:self.size]))
        def connection_lost(self, exc):
            pass
    transport, first = await loop.create_connection(Lines, "localhost", port, ssl=client_ctx)
    transport.write(b"first\n")
    await first.arrived.wait()
    second = Buffered()
    transport.set_protocol(second)
    print(first.got, transport.get_protocol() is second)
    transport.writelines([b"sec", b"ond\n"])
    print(await second.done, all(second.sizes_asked))
    transport.close()
    server.close()
    await server.wait_closed()

async def abort_and_misuse():
    async def hold(reader, writer):
        try:
            await reader.read()
        except ConnectionError:
            pass                           # an aborted peer may reset
        writer.close()
    server, port = await line_server(hold)
    loop = asyncio.get_running_loop()
    transport, proto = await loop.create_connection(Lines, "localhost", port, ssl=client_ctx)
    for bad in ("text", 7):
        try:
            transport.write(bad)
        except TypeError as e:
            print("TypeError:", e)
    try:
        transport.write_eof()
    except NotImplementedError:
        print("write_eof: NotImplementedError")
    transport.abort()
    print(repr(transport), transport.is_closing())
    transport.close()                      # after abort(): nothing more happens
    transport.abort()
    print("lost after abort:", await proto.lost, proto.got)
    server.close()
    await server.wait_closed()

async def main():
    await extra_info_and_limits()
    await pause_then_resume()
    await swap_to_buffered()
    await abort_and_misuse()

asyncio.run(main())
