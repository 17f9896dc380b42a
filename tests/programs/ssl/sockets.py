# TLS sockets between two threads over loopback: handshake, data, files,
# unwrap, time-outs, non-blocking writes, truncated streams, HTTPS and
# get_server_certificate.
import os, select, socket, subprocess, tempfile, threading, ssl
import http.client

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=localhost")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")

server_ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
server_ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
client_ctx = ssl.create_default_context(cafile=f"{d}/ca.pem")

def serve(handler):
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    def run():
        conn, _ = listener.accept()
        try:
            handler(conn)
        except Exception as e:
            print("server:", type(e).__name__, e)
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return port, t

# Echo lines back over TLS, then unwrap and talk in the clear.
def echo(conn):
    with server_ctx.wrap_socket(conn, server_side=True) as tls:
        f = tls.makefile("rwb")
        while (line := f.readline()) != b"bye\n":
            f.write(line.upper())
            f.flush()
        f.close()
        plain = tls.unwrap()
        plain.sendall(plain.recv(100) + b" in the clear")

port, t = serve(echo)
with socket.create_connection(("127.0.0.1", port)) as raw:
    tls = client_ctx.wrap_socket(raw, server_hostname="localhost")
    print(type(tls).__name__, tls.version(), tls.server_hostname, tls.server_side, tls.context is client_ctx)
    print(tls.getpeercert()["subjectAltName"], tls.selected_alpn_protocol(), tls.session_reused)
    tls.sendall(b"hello\n")
    print(tls.recv(100))
    tls.sendall(b"abc\nbye\n")
    print(tls.recv(100))
    plain = tls.unwrap()
    plain.sendall(b"done")
    print(plain.recv(100))
    plain.close()
t.join()

# Time-outs name the operation that waited.
waited = threading.Event()
def silent(conn):
    waited.wait(10)

port, t = serve(silent)
with socket.create_connection(("127.0.0.1", port)) as raw:
    raw.settimeout(0.2)
    try:
        client_ctx.wrap_socket(raw, server_hostname="localhost")
    except TimeoutError as e:
        print("TimeoutError", e)
    raw.close()
    waited.set()
t.join()

def quiet_tls(conn):
    with server_ctx.wrap_socket(conn, server_side=True) as tls:
        tls.recv(1)

port, t = serve(quiet_tls)
with socket.create_connection(("127.0.0.1", port)) as raw:
    tls = client_ctx.wrap_socket(raw, server_hostname="localhost")
    tls.settimeout(0.2)
    try:
        tls.recv(10)
    except TimeoutError as e:
        print("TimeoutError", e)
    tls.sendall(b"x")
    tls.close()
t.join()

# A non-blocking socket whose peer does not read: writes stop with
# SSLWantWriteError instead of spinning, and go on once the peer reads.
go = threading.Event()
def slow_reader(conn):
    with server_ctx.wrap_socket(conn, server_side=True) as tls:
        go.wait()
        total = 0
        while total < sent_total[0]:
            total += len(tls.recv(65536))
        print("server read", total == sent_total[0])

sent_total = [0]
port, t = serve(slow_reader)
raw = socket.create_connection(("127.0.0.1", port))
tls = client_ctx.wrap_socket(raw, server_hostname="localhost", do_handshake_on_connect=False)
tls.setblocking(False)
while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        select.select([tls], [], [], 5)
    except ssl.SSLWantWriteError:
        select.select([], [tls], [], 5)
block = b"x" * 16384
stopped = None
for _ in range(10000):
    try:
        sent_total[0] += tls.send(block)
    except ssl.SSLWantWriteError as e:
        stopped = e
        break
print("stopped", type(stopped).__name__, stopped.errno if stopped else None)
# The server reads up to this total, so it is fixed before the server starts.
remaining = 65536
sent_total[0] += remaining
go.set()
while remaining:
    try:
        remaining -= tls.send(block[:remaining])
    except ssl.SSLWantWriteError:
        select.select([], [tls], [], 5)
tls.setblocking(True)
t.join()
tls.close()

# A peer that closes the transport without close_notify.
def truncate(conn):
    tls = server_ctx.wrap_socket(conn, server_side=True)
    tls.sendall(b"partial")
    socket.socket.shutdown(tls, socket.SHUT_RDWR)

for suppress in (True, False):
    port, t = serve(truncate)
    with socket.create_connection(("127.0.0.1", port)) as raw:
        tls = client_ctx.wrap_socket(raw, server_hostname="localhost", suppress_ragged_eofs=suppress)
        print(tls.recv(100))
        try:
            print(tls.recv(100))
        except ssl.SSLEOFError as e:
            print("SSLEOFError", e.errno, e)
        tls.close()
    t.join()

# HTTPS with http.client.
def https(conn):
    with server_ctx.wrap_socket(conn, server_side=True) as tls:
        f = tls.makefile("rb")
        request = f.readline()
        while f.readline() not in (b"\r\n", b""):
            pass
        body = b"secure " + request.split()[1]
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        f.close()

port, t = serve(https)
c = http.client.HTTPSConnection("localhost", port, context=client_ctx)
c.request("GET", "/path")
r = c.getresponse()
print(r.status, r.read())
c.close()
t.join()
print(http.client.HTTPSConnection("example.org").port)

server_saw = []
def refused(conn):
    try:
        server_ctx.wrap_socket(conn, server_side=True)
    except ssl.SSLError as e:
        server_saw.append(e.reason)

os.environ["SSL_CERT_FILE"] = f"{d}/none.pem"
os.environ["SSL_CERT_DIR"] = f"{d}/none"
port, t = serve(refused)
c = http.client.HTTPSConnection("localhost", port)
try:
    c.request("GET", "/")
except ssl.SSLCertVerificationError as e:
    print("client:", e.verify_message)
c.close()
t.join()
print("server saw", *server_saw)

def one_handshake(conn):
    # The client leaves as soon as it has the certificate.
    try:
        with server_ctx.wrap_socket(conn, server_side=True) as tls:
            tls.recv(1)
    except OSError:
        pass

port, t = serve(one_handshake)
pem = ssl.get_server_certificate(("127.0.0.1", port))
print(pem == open(f"{d}/srv.pem").read())
t.join()
port, t = serve(one_handshake)
print(ssl.get_server_certificate(("localhost", port), ca_certs=f"{d}/ca.pem") == pem)
t.join()
print(server_ctx.session_stats()["accept_good"] >= 8)
tmp.cleanup()

# The TLS object refers to its socket weakly: a dropped socket is freed.
import gc, weakref
a, b = socket.socketpair()
tls = client_ctx.wrap_socket(a, server_hostname="localhost", do_handshake_on_connect=False)
ref = weakref.ref(tls)
del tls
gc.collect()
print(ref() is None)
b.close()

# Wrapping before connect() and a listening TLS socket whose accept() wraps.
listener = server_ctx.wrap_socket(socket.socket(), server_side=True)
listener.bind(("127.0.0.1", 0))
listener.listen()
seen = []
def accept_one():
    conn, addr = listener.accept()
    seen.append((type(conn).__name__, conn.server_side, conn.version(), conn.recv(10)))
    conn.close()
t = threading.Thread(target=accept_one)
t.start()
s = client_ctx.wrap_socket(socket.socket(), server_hostname="localhost")
print(s.version(), s.cipher())
s.connect(listener.getsockname())
print(s.version(), s.getpeercert()["subject"])
s.sendall(b"hi")
t.join()
print(seen, s.recv(10))
try:
    s.connect(listener.getsockname())
except ValueError as e:
    print("ValueError", e)
s.close()
listener.close()
