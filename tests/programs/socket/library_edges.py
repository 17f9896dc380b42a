# The socket module's files and helpers at their edges: the mode and name
# each kind of makefile() file reports, the short modes 'b' and '', a read
# after a timeout, a failed bind in create_server() and a socketpair() that
# fails half way.
import socket, os, errno

def outcome(call, *args):
    try:
        return call(*args)
    except Exception as e:
        return f"{type(e).__name__}: {e}"

a, b = socket.socketpair()

# Binary files report the mode with its 'b'; text files the mode asked for.
for mode, buffering in [("rb", None), ("wb", None), ("rb", 0), ("wb", 0),
                        ("rwb", 0), ("br", 0), ("r", None), ("w", None), ("rw", None)]:
    f = a.makefile(mode, buffering)
    print(mode, buffering, type(f).__name__, f.mode)
    f.close()

# 'b' alone and the empty mode read, like the default 'r'.
for mode in ("b", ""):
    f = a.makefile(mode)
    b.sendall(b"xy\n")
    print(repr(mode), type(f).__name__, f.readable(), f.writable(), repr(f.readline()))
    f.close()
print(outcome(a.makefile, "rx").split(":")[0])

# The raw file is named by the descriptor while open, -1 once closed.
raw = a.makefile("rb", buffering=0)
print(raw.name == a.fileno(), raw.name >= 0)
raw.close()
print(raw.name, a.fileno() >= 0)

# After a read times out, the file refuses further reads (its buffer may
# have lost data); the socket itself still works.
a.settimeout(0.01)
f = a.makefile("rb")
print(outcome(f.read, 1))
b.sendall(b"late")
print(outcome(f.read, 1))
print(outcome(f.read, 1))
f.close()
print(a.recv(4))
a.close(); b.close()

# A failed bind in create_server() raises the system's error unchanged and
# leaves no socket open.
busy = socket.create_server(("127.0.0.1", 0))
fds = len(os.listdir("/proc/self/fd"))
try:
    socket.create_server(busy.getsockname())
except OSError as e:
    print(type(e).__name__, e.errno == errno.EADDRINUSE, e.strerror == os.strerror(e.errno),
          str(e) == f"[Errno {e.errno}] {os.strerror(e.errno)}")
print(len(os.listdir("/proc/self/fd")) == fds)
busy.close()

# socketpair(): when wrapping the second end fails, the first socket is
# closed and neither descriptor stays open.
made = []
class OnlyOne(socket.socket):
    def __init__(self, *args, **kwargs):
        if made:
            raise OSError("no second socket")
        super().__init__(*args, **kwargs)
        made.append(self)
plain = socket.socket
socket.socket = OnlyOne
fds = len(os.listdir("/proc/self/fd"))
try:
    socket.socketpair()
except OSError as e:
    print(e, len(made), made[0].fileno(), len(os.listdir("/proc/self/fd")) == fds)
finally:
    socket.socket = plain
