# TLS over the event loop: Python server and client in one program,
# start_tls upgrades, close_notify and end of stream, large transfers,
# handshake failures and time limits, and a client of openssl s_server.
import asyncio, hashlib, os, socket, ssl, subprocess, tempfile, threading, time

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30",
        "-subj", "/CN=Loop CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=srv")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")

server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server_ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
client_ctx = ssl.create_default_context(cafile=f"{d}/ca.pem")

async def echo(reader, writer):
    while data := await reader.read(65536):
        writer.write(data)
        await writer.drain()
    writer.close()

async def echo_lines():
    server = await asyncio.start_server(echo, "127.0.0.1", 0, ssl=server_ctx)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection("localhost", port, ssl=client_ctx)
    for line in (b"hello\n", b"over tls\n"):
        writer.write(line)
        print(await reader.readline())
    peer = writer.get_extra_info("peercert")
    print(dict(x[0] for x in peer["subject"]), peer["subjectAltName"])
    print(writer.get_extra_info("sslcontext") is client_ctx,
          writer.get_extra_info("ssl_object").version() in ("TLSv1.2", "TLSv1.3"),
          len(writer.get_extra_info("cipher")), writer.get_extra_info("peername")[1] == port)
    print(writer.can_write_eof())
    try:
        writer.write_eof()
    except NotImplementedError:
        print("write_eof: NotImplementedError")
    # Closing sends close_notify; the server's read() sees the end and
    # closes in turn, and both sides finish cleanly.
    writer.close()
    await writer.wait_closed()
    print("closed", writer.is_closing())
    server.close()
    await server.wait_closed()

async def large():
    server = await asyncio.start_server(echo, "127.0.0.1", 0, ssl=server_ctx)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=client_ctx,
                                                   server_hostname="localhost")
    block = bytes(range(256)) * 256          # 64 KiB
    sent = hashlib.sha256()
    async def send():
        for i in range(64):                  # 4 MiB in all
            chunk = block[i:] + block[:i]
            sent.update(chunk)
            writer.write(chunk)
            await writer.drain()
    sender = asyncio.create_task(send())
    got = hashlib.sha256()
    total = 0
    while total < 64 * 65536:
        data = await reader.read(100000)
        if not data:
            break
        got.update(data)
        total += len(data)
    await sender
    print("large", total, got.digest() == sent.digest())
    # loop.sendfile() over TLS goes through the transport's write path.
    with open(os.path.join(d, "blob"), "wb") as f:
        f.write(block * 3)
    with open(os.path.join(d, "blob"), "rb") as f:
        count = await asyncio.get_running_loop().sendfile(writer.transport, f, 1000, 150000)
    back = await reader.readexactly(150000)
    print("sendfile", count, back == (block * 3)[1000:151000])
    writer.close()
    await writer.wait_closed()
    server.close()
    await server.wait_closed()

async def wrong_host_and_errors():
    server = await asyncio.start_server(echo, "127.0.0.1", 0, ssl=server_ctx)
    port = server.sockets[0].getsockname()[1]
    try:
        await asyncio.open_connection("127.0.0.1", port, ssl=client_ctx,
                                      server_hostname="wrong.example")
    except ssl.SSLCertVerificationError as e:
        print("wrong host:", type(e).__name__, e.verify_code, isinstance(e, OSError))
    untrusting = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)   # trusts nothing
    try:
        await asyncio.open_connection("localhost", port, ssl=untrusting)
    except ssl.SSLCertVerificationError as e:
        print("unknown issuer:", e.verify_code)
    # The server keeps serving after failed handshakes.
    reader, writer = await asyncio.open_connection("localhost", port, ssl=client_ctx)
    writer.write(b"still up\n")
    print(await reader.readline())
    writer.close()
    await writer.wait_closed()
    server.close()
    await server.wait_closed()
    loop = asyncio.get_running_loop()
    for kwargs in ({"ssl_handshake_timeout": 1.0}, {"ssl_shutdown_timeout": 1.0},
                   {"ssl": client_ctx, "ssl_handshake_timeout": 0},
                   {"ssl": client_ctx, "ssl_shutdown_timeout": -1},
                   {"server_hostname": "localhost"}):
        try:
            await loop.create_connection(asyncio.Protocol, "127.0.0.1", port, **kwargs)
        except ValueError as e:
            print("ValueError:", sorted(kwargs))
    sock = socket.socket()
    try:
        await loop.create_connection(asyncio.Protocol, sock=sock, ssl=client_ctx)
    except ValueError:
        print("ValueError: ssl with sock and no server_hostname")
    sock.close()
    try:
        await loop.create_server(asyncio.Protocol, "127.0.0.1", 0, ssl=True)
    except TypeError:
        print("TypeError: ssl=True for a server")
    try:
        await loop.start_tls(None, None, "not a context")
    except TypeError:
        print("TypeError: start_tls without an SSLContext")

async def handshake_timeout():
    # A server that accepts and never answers the ClientHello.
    async def silent(reader, writer):
        await reader.read()
        writer.close()
    server = await asyncio.start_server(silent, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    start = time.monotonic()
    try:
        await asyncio.open_connection("localhost", port, ssl=client_ctx,
                                      ssl_handshake_timeout=0.3)
    except ConnectionAbortedError:
        print("handshake timeout: ConnectionAbortedError", time.monotonic() - start < 5)
    # A server that closes at once: the handshake loses its connection.
    async def hang_up(reader, writer):
        writer.close()
    server2 = await asyncio.start_server(hang_up, "127.0.0.1", 0)
    port2 = server2.sockets[0].getsockname()[1]
    try:
        await asyncio.open_connection("localhost", port2, ssl=client_ctx)
    except ConnectionError as e:
        print("peer hung up:", isinstance(e, ConnectionError))
    for s in (server, server2):
        s.close()
        await s.wait_closed()

async def starttls():
    async def upgrade(reader, writer):
        line = await reader.readline()
        writer.write(b"OK " + line)
        await writer.drain()
        await writer.start_tls(server_ctx)
        print("server after upgrade:", writer.get_extra_info("ssl_object") is not None)
        await echo(reader, writer)
    server = await asyncio.start_server(upgrade, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    print(writer.get_extra_info("ssl_object"))
    writer.write(b"STARTTLS\n")
    print(await reader.readline())
    await writer.start_tls(client_ctx, server_hostname="localhost")
    writer.write(b"secret\n")
    print(await reader.readline(), writer.get_extra_info("peercert")["subjectAltName"])
    writer.close()
    await writer.wait_closed()
    server.close()
    await server.wait_closed()

class Recorder(asyncio.Protocol):
    def __init__(self):
        self.events = []
        self.done = asyncio.get_running_loop().create_future()
    def connection_made(self, transport):
        self.transport = transport
        self.events.append(("made", transport.get_extra_info("peercert") is not None))
    def data_received(self, data):
        self.events.append(("data", data))
    def eof_received(self):
        self.events.append("eof")
    def connection_lost(self, exc):
        self.events.append(("lost", exc))
        self.done.set_result(None)

async def protocol_level_and_unix():
    loop = asyncio.get_running_loop()
    # The server answers and closes: the client sees the data, then the
    # peer's close_notify as eof_received(), then connection_lost(None).
    async def answer(reader, writer):
        writer.write(b"bye")
        writer.close()
    server = await asyncio.start_server(answer, "127.0.0.1", 0, ssl=server_ctx)
    port = server.sockets[0].getsockname()[1]
    transport, proto = await loop.create_connection(Recorder, "localhost", port, ssl=client_ctx)
    await proto.done
    print(proto.events, transport.is_closing())
    server.close()
    await server.wait_closed()
    # A client that ends its socket without close_notify: the server's
    # protocol gets the data, then eof_received(), then connection_lost(None).
    recorders = []
    def make():
        recorders.append(Recorder())
        return recorders[-1]
    server = await loop.create_server(make, "127.0.0.1", 0, ssl=server_ctx)
    port = server.sockets[0].getsockname()[1]
    def blocking_client():
        with socket.create_connection(("127.0.0.1", port)) as raw:
            tls = client_ctx.wrap_socket(raw, server_hostname="localhost")
            tls.sendall(b"no close_notify")
            tls.shutdown(socket.SHUT_WR)    # no close_notify
            while tls.recv(4096):           # until the server closes
                pass
    await asyncio.to_thread(blocking_client)
    await recorders[0].done
    print(recorders[0].events)
    server.close()
    await server.wait_closed()
    # A peer that never answers close_notify: the close gives up after
    # ssl_shutdown_timeout and the connection is dropped while the peer is
    # still silent (it closes only once the server side has ended).
    class Closer(Recorder):
        def connection_made(self, transport):
            super().connection_made(transport)
            self.closed_at = time.monotonic()
            transport.close()
    closers = []
    def make_closer():
        closers.append(Closer())
        return closers[-1]
    server = await loop.create_server(make_closer, "127.0.0.1", 0, ssl=server_ctx,
                                      ssl_shutdown_timeout=0.3)
    port = server.sockets[0].getsockname()[1]
    ended = threading.Event()
    def silent_client():
        with socket.create_connection(("127.0.0.1", port)) as raw:
            tls = client_ctx.wrap_socket(raw, server_hostname="localhost")
            ended.wait()
            tls.close()
    peer = asyncio.create_task(asyncio.to_thread(silent_client))
    while not closers:
        await asyncio.sleep(0.01)
    await closers[0].done
    waited = time.monotonic() - closers[0].closed_at
    print("shutdown timeout:", closers[0].events[-1], waited > 0.25)
    ended.set()
    await peer
    server.close()
    await server.wait_closed()
    path = os.path.join(d, "sock")
    server = await asyncio.start_unix_server(echo, path, ssl=server_ctx)
    reader, writer = await asyncio.open_unix_connection(path, ssl=client_ctx,
                                                        server_hostname="localhost")
    writer.write(b"unix\n")
    print(await reader.readline())
    writer.close()
    await writer.wait_closed()
    server.close()
    await server.wait_closed()

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

async def openssl_server():
    port = free_port()
    proc = subprocess.Popen(["openssl", "s_server", "-accept", f"127.0.0.1:{port}",
                             "-cert", f"{d}/srv.pem", "-key", f"{d}/srv.key",
                             "-naccept", "1", "-www"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=client_ctx,
                                                           server_hostname="localhost")
            break
        except ConnectionRefusedError:
            await asyncio.sleep(0.02)
    writer.write(b"GET / HTTP/1.0\r\n\r\n")
    page = await reader.read()
    print(page.split(b"\r\n")[0], b"Ciphers supported" in page, reader.at_eof())
    writer.close()
    await writer.wait_closed()
    proc.wait()

async def main():
    await echo_lines()
    await large()
    await wrong_host_and_errors()
    await handshake_timeout()
    await starttls()
    await protocol_level_and_unix()
    await openssl_server()

asyncio.run(main())
