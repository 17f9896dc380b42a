# The socket class's own behaviour beyond _socket: defaults, repr, detach,
# pickling, makefile modes and buffering, sendfile's checks and its copy
# path for files without a descriptor, create_connection's source address
# and create_server's argument checks.
import socket, io, pickle, tempfile

def kind(f, *a, **k):
    try:
        f(*a, **k)
    except Exception as e:
        return type(e).__name__
    return "no error"

s = socket.socket()
print(repr(s.family), repr(s.type), s.proto)
print(kind(pickle.dumps, s))
fd = s.fileno()
print(s.detach() == fd, s.fileno(), "[closed]" in repr(s))
socket.socket(fileno=fd).close()

srv = socket.create_server(("127.0.0.1", 0), backlog=2)
addr = srv.getsockname()
c = socket.create_connection(addr, timeout=3, source_address=("127.0.0.1", 0))
conn, peer = srv.accept()
print(peer == c.getsockname(), conn.gettimeout(), conn.getblocking())
r = repr(c)
print(f"laddr={c.getsockname()}" in r, f"raddr={addr}" in r, r.endswith(">"))
conn.close(); c.close(); srv.close()

a, b = socket.socketpair()
for mode, opts in [("x", {}), ("rt", {}), ("r", {"buffering": 0})]:
    print(mode, opts, kind(a.makefile, mode, **opts))
# Unbuffered binary is the raw stream itself; its mode keeps the 'b'.
raw = b.makefile("rwb", buffering=0)
print(isinstance(raw, io.RawIOBase), raw.mode, raw.readable(), raw.writable(), raw.seekable())
a.sendall(b"raw bytes")
print(raw.read(3), raw.write(b"back"), a.recv(10))
t = a.makefile("w", encoding="ascii")
print(t.mode, t.writable(), t.readable())
t.write("text\n"); t.close()
print(raw.readline())
raw.close()
print(raw.closed, kind(raw.readable), b.fileno() >= 0)

# sendfile: the argument checks, then the copy path for a BytesIO and the
# kernel path for a real file, both moving the file position.
with tempfile.TemporaryFile("w+") as text_file:
    print(kind(a.sendfile, text_file))
src = io.BytesIO(b"abcdefghij")
print(kind(a.sendfile, src, 0, 0), kind(a.sendfile, src, 0, 1.5))
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
print(kind(u.sendfile, src))
u.close()
a.setblocking(False)
print(kind(a.sendfile, src))
a.setblocking(True)
print(a.sendfile(src, 2, 5), src.tell(), b.recv(10))
print(a.sendfile(src, 8), src.tell(), b.recv(10))
with tempfile.TemporaryFile() as f:
    f.write(b"0123456789")
    f.flush()
    print(a.sendfile(f, 4), f.tell(), b.recv(10))
a.close(); b.close()

print(kind(socket.create_server, ("127.0.0.1", 0), dualstack_ipv6=True))
busy = socket.create_server(("127.0.0.1", 0))
try:
    socket.create_server(busy.getsockname())
except OSError as e:
    print(type(e).__name__, e.errno == __import__("errno").EADDRINUSE)
busy.close()
