# The socket module's descriptor sharing between a socket and its files,
# sendfile()'s paths (regular file, pipe, timed socket that fills up) and
# the enum classes built from the _socket constants.
import socket, os, io, tempfile, threading

# A socket and the files made from it share one descriptor: it stays open
# until the socket and every file are closed, in any order; an abandoned
# file lets go when it is finalised.
a, b = socket.socketpair()
r = a.makefile("rb")
w = a.makefile("wb")
a.close()
print(repr(a).startswith("<socket.socket [closed] fd="), a.fileno() >= 0)
w.write(b"hi")
w.flush()
print(b.recv(10))
w.close()
print(a.fileno() >= 0)
b.sendall(b"yo\n")
print(r.readline())
del r
print(a.fileno())

# A SocketIO made directly counts like a makefile() file; a makefile() call
# that fails leaves nothing holding the descriptor.
raw = socket.SocketIO(b, "rwb")
print(raw.mode, raw.name == b.fileno())
try:
    b.makefile("r", encoding="no-such-codec")
except LookupError:
    print("LookupError")
b.close()
print(b.fileno() >= 0, raw.closed)
raw.close()
print(b.fileno(), raw.name)

# detach() hands the descriptor over: closing a file afterwards leaves it open.
a, b = socket.socketpair()
f = a.makefile("rb")
fd = a.detach()
f.close()
adopted = socket.socket(fileno=fd)
print(adopted.family, adopted.fileno() == fd)
adopted.close(); b.close()

# Socket-like classes from outside libraries wrap themselves in SocketIO and
# keep their own count of files through _decref_socketios().
class Wrapped:
    def __init__(self, sock):
        self.sock, self.released = sock, 0
    def fileno(self):
        return self.sock.fileno()
    def recv_into(self, buffer):
        return self.sock.recv_into(buffer)
    def _decref_socketios(self):
        self.released += 1
a, b = socket.socketpair()
outer = Wrapped(a)
stream = io.BufferedReader(socket.SocketIO(outer, "rb"))
b.sendall(b"via wrapper\n")
print(stream.readline())
stream.close(); stream.close()
print(outer.released, a.fileno() >= 0)
a.close(); b.close()

# sendfile: a count past the end stops at the end of a regular file; a pipe
# goes through the copy path (no seeking, count respected).
a, b = socket.socketpair()
with tempfile.TemporaryFile() as tmp:
    tmp.write(bytes(range(100)))
    tmp.flush()
    print(a.sendfile(tmp, 95, 50), tmp.tell(), list(b.recv(100)))
rfd, wfd = os.pipe()
os.write(wfd, b"abcdefgh")
os.close(wfd)
with open(rfd, "rb", buffering=0) as pipe:
    print(a.sendfile(pipe, count=5), b.recv(10))
    print(a.sendfile(pipe), b.recv(10))
    print(a.sendfile(pipe))

# A timed socket whose buffer fills waits for the reader; with no reader it
# times out and the file position tells how much went out.
big = bytes(range(256)) * (4 * 4096)          # 4 MiB
with tempfile.TemporaryFile() as tmp:
    tmp.write(big)
    tmp.flush()
    got = bytearray()
    def drain():
        while len(got) < len(big) - 7:
            got.extend(b.recv(65536))
    reader = threading.Thread(target=drain)
    reader.start()
    a.settimeout(60)
    print(a.sendfile(tmp, 7), tmp.tell() == len(big))
    reader.join()
    print(got == big[7:])

    a.settimeout(0.2)
    try:
        a.sendfile(tmp, 3)
    except TimeoutError as e:
        print("TimeoutError", e)
    b.setblocking(False)
    arrived = 0
    try:
        while True:
            chunk = b.recv(65536)
            if not chunk:
                break
            arrived += len(chunk)
    except BlockingIOError:
        pass
    print(arrived > 0, tmp.tell() - 3 == arrived)
a.close(); b.close()

# The enum classes: several names for one value share the member whose name
# sorts first; flags combine; getaddrinfo gives members.
print(repr(socket.AddressFamily(16)), socket.AF_ROUTE is socket.AF_NETLINK)
combo = socket.MSG_PEEK | socket.MSG_OOB
print(type(combo).__name__, int(combo), socket.MSG_PEEK in combo)
print(type(socket.AI_PASSIVE).__name__, socket.SOCK_NONBLOCK.name)
print(socket.socket(socket.AF_INET, socket.SOCK_DGRAM).__exit__(None, None, None))
