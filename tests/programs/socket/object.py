# The socket object: construction, adoption of descriptors, lifecycle,
# timeout modes and the argument errors of the connection methods.
import _socket, os

def err(f, *a):
    try:
        f(*a)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

s = _socket.socket()
print(s.family, s.type, s.proto, s.timeout, s.getblocking())
print(os.get_inheritable(s.fileno()))
r = repr(s)
print(r.startswith("<socket object, fd="), r.endswith(", family=2, type=1, proto=0>"))

n = _socket.socket(_socket.AF_INET, _socket.SOCK_STREAM | _socket.SOCK_NONBLOCK)
print(n.type, n.gettimeout(), n.getblocking())
n.close()

# Adopting a listening socket detects what was not given.
s.bind(("127.0.0.1", 0))
s.listen()
a = _socket.socket(fileno=_socket.dup(s.fileno()))
print(a.family, a.type, a.proto)
a.close()

# A pipe is no socket: the error names ENOTSOCK and the pipe stays open.
rfd, wfd = os.pipe()
for fam in (-1, _socket.AF_INET):
    try:
        _socket.socket(fam, -1, -1, rfd)
    except OSError as e:
        print("adopt pipe", fam, e.errno)
os.write(wfd, b"x")
print(os.read(rfd, 1))
os.close(rfd); os.close(wfd)

print(err(_socket.socket, -1, -1, -1, 1.5))
print(err(_socket.socket, -1, -1, -1, "3"))
print(err(_socket.socket, -1, -1, -1, -2))

# Timeout modes.
s.settimeout(2)
print(s.gettimeout(), s.timeout, s.getblocking())
s.settimeout(-0.0)
print(s.gettimeout(), s.getblocking())
s.setblocking(True)
print(s.gettimeout(), s.getblocking())
s.setblocking(False)
print(s.gettimeout())
for bad in (float("nan"), float("inf"), -1, "1"):
    print(err(s.settimeout, bad))
print(err(s.setblocking, 1.0))

# shutdown checks its argument before the descriptor.
for how in (-1, 3):
    print(err(s.shutdown, how))

# Lifecycle.
print(s.close(), s.close(), s.fileno(), s.family)
print(err(s.getsockname))
print(err(s.listen))
print(s.detach())
d = _socket.socket()
fd = d.fileno()
print(d.detach() == fd, d.fileno())
os.close(fd)

# The module-wide default timeout.
print(_socket.getdefaulttimeout())
_socket.setdefaulttimeout(0)
print(_socket.getdefaulttimeout())
t = _socket.socket()
print(t.gettimeout(), t.getblocking())
t.close()
_socket.setdefaulttimeout(True)
print(_socket.getdefaulttimeout())
print(err(_socket.setdefaulttimeout, -1), _socket.getdefaulttimeout())
print(err(_socket.setdefaulttimeout, float("nan")))
print(err(_socket.setdefaulttimeout, "x"))
print(err(_socket.setdefaulttimeout).split(":")[0])
_socket.setdefaulttimeout(None)
print(_socket.getdefaulttimeout())

print(_socket.SocketType is _socket.socket, _socket.socket.__module__)
print(_socket.error is OSError, _socket.timeout is TimeoutError)
print(_socket.gaierror.__module__, _socket.herror.__bases__ == (OSError,))
print(_socket.CAN_EFF_FLAG, _socket.INADDR_NONE, _socket.EAI_NONAME, _socket.J1939_NO_ADDR)
print(_socket.has_ipv6, _socket.BDADDR_LOCAL)

# A socket dropped while open warns with its repr and closes.
import warnings, gc
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    s = _socket.socket()
    text = repr(s)
    del s
    gc.collect()
print([(x.category.__name__, str(x.message) == "unclosed " + text) for x in w])

# the three read-only properties describe themselves
print([_socket.socket.__dict__[n].__doc__ for n in ("type", "family", "proto")])
