# Socket options as ints and as bytes, and the argument errors of
# setsockopt, getsockopt and sethostname (which never reaches the system
# here: the tests may run with the right to rename the host).
import socket, struct

def err(f, *a):
    try:
        f(*a)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

s = socket.socket()
print(s.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR))
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
print(s.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR) != 0)
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 5))
print(struct.unpack("ii", s.getsockopt(socket.SOL_SOCKET, socket.SO_LINGER, 8)))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, True)
print(s.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) != 0)
print(s.getsockopt(socket.SOL_SOCKET, socket.SO_TYPE), s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR))
print(err(s.setsockopt, socket.SOL_SOCKET, socket.SO_REUSEADDR, "1"))
print(err(s.getsockopt, socket.SOL_SOCKET, socket.SO_LINGER, 2000))
print(err(s.setsockopt, 9999, 9999, 1).split("]")[0])
s.close()
print(err(s.getsockopt, socket.SOL_SOCKET, socket.SO_TYPE))

print(err(socket.sethostname, "bad\0name"))
print(err(socket.sethostname, 5))
