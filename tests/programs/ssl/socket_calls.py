# The socket calls of a connected SSLSocket: the send and receive family
# and their flags, sendfile() through TLS, the calls refused on TLS, the
# chain methods, closing and unwrapping, and wrapping a non-blocking socket.
import os, socket, subprocess, tempfile, threading, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", f"{d}/k.pem",
        "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")
der = ssl.PEM_cert_to_DER_cert(open(f"{d}/c.pem").read())
server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server_ctx.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
client_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
client_ctx.load_verify_locations(f"{d}/c.pem")

def pair(server_job, **client_options):
    """A client SSLSocket, with the server end run by server_job in a thread."""
    a, b = socket.socketpair()
    def serve():
        with server_ctx.wrap_socket(b, server_side=True) as tls:
            server_job(tls)
    t = threading.Thread(target=serve)
    t.start()
    return client_ctx.wrap_socket(a, server_hostname="localhost", **client_options), t

def fails(call):
    try:
        call()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

# ---- data both ways, through each call ----
received = []
def collect(tls):
    while not b"".join(received).endswith(b"END"):
        received.append(tls.recv(65536))
    tls.sendall(b"0123456789")
    plain = tls.unwrap()       # waits for the client's close_notify
    plain.sendall(b"clear")

tls, t = pair(collect)
print(tls.send(b"send;"), tls.sendall(memoryview(b"sendall;")), tls.write(b"write;"))
# sendall takes any bytes-like object, counted in bytes.
tls.sendall(memoryview(bytes(range(65, 73))).cast("H"))
with open(f"{d}/blob", "wb") as f:
    f.write(b"x" * 1000 + b"<file part>" + b"y" * 200000)
with open(f"{d}/blob", "rb") as f:
    print(tls.sendfile(f, 1000, 11), f.tell())
    print(tls.sendfile(f, 1011), f.tell())
print(fails(lambda: tls.send(b"x", socket.MSG_DONTWAIT)))
print(fails(lambda: tls.sendall(b"x", 1)).startswith("ValueError: non-zero flags not allowed in calls to sendall()"))
print(fails(lambda: tls.recv(10, socket.MSG_PEEK)).startswith("ValueError: non-zero flags"))
print(fails(lambda: tls.recv_into(bytearray(4), 4, socket.MSG_PEEK)).startswith("ValueError: non-zero flags"))
print(fails(lambda: tls.sendto(b"x", ("127.0.0.1", 9))))
print(fails(lambda: tls.recvfrom(10)))
print(fails(lambda: tls.recvfrom_into(bytearray(4))).startswith("ValueError: recvfrom_into not allowed"))
print(fails(lambda: tls.sendmsg([b"x"])).startswith("NotImplementedError: sendmsg not allowed"))
with open(f"{d}/blob", "r") as f:
    print(fails(lambda: tls.sendfile(f)))
print(tls.get_unverified_chain() == [der], tls.get_verified_chain() == [der],
      tls.getpeercert(True) == der, tls.server_hostname, tls.session is not None)
# The server's close_notify ends the data; then unwrap() gives the socket back.
tls.sendall(b"END")
buf = bytearray(6)
print(tls.recv_into(buf), bytes(buf), tls.recv_into(memoryview(buf)[:2]), tls.read(100), tls.recv(10))
plain = tls.unwrap()
print(plain is tls, tls.version(), tls.pending(), plain.recv(10))
print(fails(lambda: tls.read(1)), fails(lambda: tls.write(b"x")))
t.join()
text = b"".join(received)
print(len(text), text[:27], text[27:38], text[38:-3] == b"y" * 200000, text[-3:])
tls.close()
print(tls.fileno(), fails(lambda: tls.recv(1)).split(":")[0])

# ---- a transport that ends without close_notify, into a buffer ----
# The peer stops sending without close_notify and keeps its socket open
# until the client has read.
read_done = threading.Event()
def cut(tls):
    tls.sendall(b"last")
    socket.socket.shutdown(tls, socket.SHUT_WR)
    read_done.wait(10)

for suppress in (True, False):
    read_done.clear()
    tls, t = pair(cut, suppress_ragged_eofs=suppress)
    buf = bytearray(10)
    print(suppress, tls.recv_into(buf), bytes(buf[:4]), fails(lambda: print(tls.recv_into(buf))))
    read_done.set()
    t.join()
    tls.close()

# ---- reading and writing after close() ----
tls, t = pair(lambda tls: tls.sendall(b"bye"))
print(tls.recv(10))
tls.close()
t.join()
print(fails(lambda: tls.read(1)), fails(lambda: tls.write(b"x")))

# With a makefile() file open, close() leaves TLS to the file; closing the
# file as well ends it.
tls, t = pair(lambda tls: tls.sendall(b"one\ntwo\n"))
f = tls.makefile("rb")
tls.close()
print(f.readline(), f.readline())
f.close()
t.join()
print(tls.fileno(), fails(lambda: tls.read(1)))

# ---- a non-blocking socket cannot shake hands on wrapping ----
a, b = socket.socketpair()
a.setblocking(False)
fd = a.fileno()
print(fails(lambda: client_ctx.wrap_socket(a, server_hostname="localhost")))
# The SSLSocket took the descriptor over and closed it with the error.
print(a.fileno(), fails(lambda: os.fstat(fd)).split(":")[0])
b.close()
tmp.cleanup()
