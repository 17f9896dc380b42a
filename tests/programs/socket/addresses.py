# Address conversion in both directions and the address-text functions.
import _socket as S, os

def err(f, *a):
    try:
        r = f(*a)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return r

s = S.socket()
for addr in [("127.0.0.1", 0, 0), ["127.0.0.1", 0], ("127.0.0.1", 65536), ("127.0.0.1", -1),
             (1, 0), ("::1", 0)]:
    r = err(s.connect, addr)
    print("gaierror" if r.startswith("gaierror") else r)
print(err(s.bind, ["x", 1]))
s.bind(("", 0))
print(s.getsockname()[0])
s.close()
u = S.socket(S.AF_INET, S.SOCK_DGRAM)
u.setsockopt(S.SOL_SOCKET, S.SO_BROADCAST, 1)
u.connect(("<broadcast>", 9))
print(u.getpeername())
u.close()

if S.has_ipv6:
    try:
        s6 = S.socket(S.AF_INET6)
    except OSError:
        s6 = None
    if s6 is not None:
        print(err(s6.bind, ("<broadcast>", 0)))
        print(err(s6.bind, ("::1", 0, 1048576)))
        print(err(s6.bind, ("::1",)))
        s6.close()

# AF_UNIX: a 107-byte path fits, 108 does not; abstract names come back as bytes.
x = S.socket(S.AF_UNIX)
print(err(x.bind, "/" + "a" * 107))
print(err(x.bind, 5))
x.bind(b"\0diduzad-sock-%d" % os.getpid())
print(x.getsockname() == b"\0diduzad-sock-%d" % os.getpid())
x.close()
y = S.socket(S.AF_UNIX)
print(repr(y.getsockname()))
y.close()

# Address texts.
for t in ["1.2.3.4", "+1.2.3.4", "0x7f.1", "0177.0.0.1", "127.1", "1.2.3", "4294967295",
          "1.2.3.256", "1.2.3.4.5", "1..2", "0x", "08", "-1", "", " 1.2.3.4"]:
    r = err(S.inet_aton, t)
    print(repr(t), S.inet_ntoa(r) if isinstance(r, bytes) else r)
print(err(S.inet_ntoa, b"abc"))
for t in ["01.2.3.4", "1.2.3", "256.1.1.1", "10.0.0.1"]:
    print(t, err(S.inet_pton, S.AF_INET, t))
for t in ["::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::ffff:1.2.3.4",
          "1:2:3:4:5:6:1.2.3.4", "ABCD::EF", "1:2:3:4:5:6:7:8::", ":::", "1::2::3",
          "12345::", "1:2:3:4:5:6:7", "::1.2.3", "1.2.3.4::", "fe80::1%lo"]:
    r = err(S.inet_pton, S.AF_INET6, t)
    print(t, S.inet_ntop(S.AF_INET6, r) if isinstance(r, bytes) else r)
r = err(S.inet_pton, 0, "1.2.3.4")
print(type(r).__name__ if not isinstance(r, str) else r.split("]")[0])
def groups(*g):
    return b"".join(x.to_bytes(2, "big") for x in g)
for g in [(1, 0, 0, 2, 0, 0, 0, 3), (1, 0, 0, 0, 2, 0, 0, 0), (0, 0, 1, 0, 0, 0, 0, 0),
          (1, 0, 2, 3, 4, 5, 6, 7), (0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 1), (0, 0, 0, 0, 0, 0, 0xA00, 1)]:
    print(S.inet_ntop(S.AF_INET6, groups(*g)))
print(err(S.inet_ntop, S.AF_INET, b"12345"))
print(err(S.inet_ntop, 3, b"1234"))

# Byte order.
print(S.htons(1), S.ntohs(256), S.htons(65535), S.htonl(1), S.ntohl(16777216), S.htons(True))
for f, v in [(S.htons, 65536), (S.htons, -1), (S.htons, 1.0), (S.htonl, 2**32)]:
    print(type(err(f, v)).__name__ if not isinstance(err(f, v), str) else err(f, v).split(":")[0])

# Ancillary sizes follow the platform header: expectations come from CMSG_LEN(0).
h = S.CMSG_LEN(0)
print(h in (12, 16), S.CMSG_SPACE(0) == h, S.CMSG_SPACE(1) > S.CMSG_LEN(1))
print(S.CMSG_LEN(2**31 - 1 - h) == 2**31 - 1)
print(err(S.CMSG_LEN, 2**31 - h))
print(err(S.CMSG_LEN, -1).split(":")[0])

# Descriptors.
print(err(S.dup, -1), err(S.dup, 1.5))
print(err(S.close, -1))
fd = S.dup(0)
print(os.get_inheritable(fd), S.close(fd))
print(err(S.socketpair, None))
print(err(S.if_indextoname, -1))
print(type(err(S.if_nametoindex, "no-such-if0")).__name__ == "str")

# interface names are str, bytes or os.PathLike without NUL bytes
for bad in ("lo\0", b"lo\0", 5):
    print(err(S.if_nametoindex, bad))
