# sendmsg and recvmsg: gathered buffers, descriptors passed with
# SCM_RIGHTS over a socketpair, truncated control data and the errors.
import socket, os, array

def err(f, *a):
    try:
        f(*a)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

a, b = socket.socketpair()
print(a.sendmsg([b"ab", memoryview(b"cd"), bytearray(b"ef")]))
print(b.recvmsg(100))

# Two pipe ends travel as descriptors; the received ones are new numbers
# for the same pipe.
r, w = os.pipe()
fds = array.array("i", [r, w])
print(a.sendmsg([b"x"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, fds)]))
msg, anc, flags, addr = b.recvmsg(10, socket.CMSG_SPACE(2 * fds.itemsize))
level, kind, data = anc[0]
got = array.array("i", data)
print(msg, len(anc), level == socket.SOL_SOCKET, kind == socket.SCM_RIGHTS, len(got), flags, addr)
os.write(got[1], b"through")
print(os.read(r, 10), os.get_inheritable(got[0]))
for fd in (r, w, *got):
    os.close(fd)

# The library helpers over the same calls.
r, w = os.pipe()
print(socket.send_fds(a, [b"fds"], [r, w]))
msg, fds2, flags, addr = socket.recv_fds(b, 10, 2)
print(msg, len(fds2), flags)
for fd in (r, w, *fds2):
    os.close(fd)

# No control space: the descriptors are dropped and MSG_CTRUNC reports it.
r, w = os.pipe()
a.sendmsg([b"y"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [r]))])
msg, anc, flags, addr = b.recvmsg(10)
print(msg, anc, bool(flags & socket.MSG_CTRUNC))
os.close(r); os.close(w)

print(err(a.sendmsg, [b"z"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS)]))
print(err(a.sendmsg, [b"z"], None).split(":")[0])
print(err(a.sendmsg, [1]))
print(err(b.recvmsg, -1, -1))
print(err(b.recvmsg, 1, -1))
a.close()
print(b.recvmsg(10))
b.close()
