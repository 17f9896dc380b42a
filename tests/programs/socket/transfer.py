# Data transfer: the seven methods, their argument rules, timeouts,
# non-blocking mode, connect_ex and UDP datagrams with their addresses.
import _socket, errno

def err(f, *a):
    try:
        f(*a)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

a, b = _socket.socketpair()
print(a.family, a.type, b.family)
print(a.send(b"abc"), b.recv(10))
a.sendall(memoryview(b"0123456789")[2:6])
print(b.recv(0), b.recv(100))
print(err(b.recv, -1).split(":")[0])

# recv_into: nbytes is capped by the buffer; 0 means the whole buffer.
a.sendall(b"x" * 25)
buf = bytearray(10)
print(b.recv_into(buf, 100), buf)
print(b.recv_into(buf, 0))
view = memoryview(bytearray(b"........"))
print(b.recv_into(view[2:5]), bytes(view))
print(err(b.recv_into, buf, -1))
print(err(b.recvfrom_into, buf, 100))
print(err(b.recvfrom_into, buf, -1))
print(err(b.recvfrom, -1))
print(err(b.recv_into, b"immutable"))
print(b.recv(100))

# Timeouts and non-blocking mode.
b.settimeout(0.05)
print(err(b.recv, 10))
a.sendall(b"late")
print(b.recv(10))
b.setblocking(False)
try:
    b.recv(10)
except BlockingIOError as e:
    print("BlockingIOError", e.errno == errno.EAGAIN)
a.close()
b.setblocking(True)
print(b.recv(10))
b.close()
print(err(b.send, b"x"))

# sendall shares one deadline: filling a socket nobody reads times out.
c, d = _socket.socketpair()
c.settimeout(0.1)
print(err(c.sendall, b"y" * (8 << 20)))
c.close(); d.close()

# connect_ex and connect on a port nobody listens on.
l = _socket.socket()
l.bind(("127.0.0.1", 0))
port = l.getsockname()[1]
l.close()
s = _socket.socket()
print(s.connect_ex(("127.0.0.1", port)))
s.close()
s = _socket.socket()
try:
    s.connect(("127.0.0.1", port))
except ConnectionRefusedError as e:
    print("refused", e.errno)
s.close()

# UDP: sendto with and without flags, recvfrom with the sender's address.
u = _socket.socket(_socket.AF_INET, _socket.SOCK_DGRAM)
u.bind(("127.0.0.1", 0))
v = _socket.socket(_socket.AF_INET, _socket.SOCK_DGRAM)
v.bind(("127.0.0.1", 0))
print(v.sendto(b"one", u.getsockname()), v.sendto(b"two", 0, u.getsockname()))
data, addr = u.recvfrom(100)
print(data, addr == v.getsockname())
buf = bytearray(8)
n, addr = u.recvfrom_into(buf)
print(n, bytes(buf[:n]), addr[0])
print(err(v.sendto, b"x", 1.5, u.getsockname()))
u.close(); v.close()
