# An SSLSocket wrapped before it has a peer: connect() and connect_ex(),
# blocking and not, the handshake a non-blocking socket drives itself,
# shutdown() ending TLS, and recv_into() filling the whole buffer.
import errno, os, select, socket, ssl, subprocess, tempfile, threading

tmp = tempfile.TemporaryDirectory()
d = tmp.name
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server_ctx.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
client_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
client_ctx.load_verify_locations(f"{d}/c.pem")


def serve_once(listener, job):
    """Accept one connection on a plain listener and run job on its TLS side."""
    def run():
        conn, _ = listener.accept()
        with server_ctx.wrap_socket(conn, server_side=True) as tls:
            job(tls)
    t = threading.Thread(target=run)
    t.start()
    return t


def echo(tls):
    tls.sendall(tls.recv(100).upper())


def shake_by_hand(tls):
    """do_handshake() on a non-blocking socket until it completes."""
    while True:
        try:
            tls.do_handshake()
            return
        except ssl.SSLWantReadError:
            select.select([tls], [], [], 10)
        except ssl.SSLWantWriteError:
            select.select([], [tls], [], 10)


def tcp_listener():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    return listener


# ---- connect_ex(): a refused connection is an errno, and nothing is set up ----
spare = tcp_listener()
closed_port = spare.getsockname()[1]
spare.close()
s = client_ctx.wrap_socket(socket.socket(), server_hostname="localhost")
print(errno.errorcode[s.connect_ex(("127.0.0.1", closed_port))], s.version(), s.cipher())
try:
    s.getpeercert()
except OSError as e:
    print("getpeercert", errno.errorcode[e.errno])
s.close()
# Once closed, the handshake and the certificate query fail as a closed
# descriptor does.
for call in (s.getpeercert, s.do_handshake):
    try:
        call()
    except OSError as e:
        print(call.__name__, "after close", errno.errorcode[e.errno])

# ---- connect_ex() on a blocking socket shakes hands like connect() ----
listener = tcp_listener()
t = serve_once(listener, echo)
s = client_ctx.wrap_socket(socket.socket(), server_hostname="localhost")
print(s.connect_ex(listener.getsockname()), s.version() is not None, s.getpeercert()["subject"])
s.sendall(b"blocking")
print(s.recv(100))
t.join()
for call in (lambda: s.connect(listener.getsockname()), lambda: s.connect_ex(listener.getsockname())):
    try:
        call()
    except ValueError as e:
        print("ValueError", e)
s.close()

# ---- a non-blocking connect_ex() still in progress: handshake once writable ----
t = serve_once(listener, echo)
s = client_ctx.wrap_socket(socket.socket(), server_hostname="localhost")
s.setblocking(False)
code = s.connect_ex(listener.getsockname())
print(code in (0, errno.EINPROGRESS), s.version())
select.select([], [s], [], 10)
shake_by_hand(s)
print(s.version() is not None, s.getpeercert()["subjectAltName"])
s.setblocking(True)
s.sendall(b"in progress")
print(s.recv(100))
t.join()
s.close()
listener.close()

# ---- a non-blocking connect() that completes at once leaves the handshake
# ---- to the program: connect() returns, do_handshake() finishes the job
path = os.path.join(d, "sock")
unix_listener = socket.socket(socket.AF_UNIX)
unix_listener.bind(path)
unix_listener.listen()
t = serve_once(unix_listener, echo)
s = client_ctx.wrap_socket(socket.socket(socket.AF_UNIX), server_hostname="localhost")
s.setblocking(False)
print(s.connect(path), s.version())
shake_by_hand(s)
print(s.version() is not None)
s.setblocking(True)
s.sendall(b"unix")
print(s.recv(100))
t.join()
s.close()

# ---- shutdown() ends TLS without close_notify; recv_into() with no count
# ---- (or 0) reads up to the size of the buffer
seen = []
def read_all(tls):
    buf = bytearray(8)
    seen.append((tls.recv_into(buf, 0), bytes(buf)))
    seen.append(tls.recv_into(memoryview(buf)[:3]))
    tls.sendall(b"reply")
    seen.append(tls.recv(10))       # the client's shutdown, taken as the end of data

t = serve_once(unix_listener, read_all)
s = client_ctx.wrap_socket(socket.socket(socket.AF_UNIX), server_hostname="localhost")
s.connect(path)
s.sendall(b"12345678")
s.sendall(b"abc")
buf = bytearray(16)
print(s.recv_into(buf), bytes(buf[:5]))
s.shutdown(socket.SHUT_WR)
print(s.version(), s.fileno() >= 0)
t.join()
print(seen)
s.close()
unix_listener.close()
tmp.cleanup()
