# AF_ALG and AF_CAN address conversion, sendmsg_afalg's arguments and the
# option rules. The family-specific sockets here sit on ordinary
# descriptors (the family given with fileno), so conversion is tested even
# where the kernel lacks these families: a converted address reaches the
# system and fails there with an errno, a refused one never does.
import socket, _socket as S

def err(f, *a, **k):
    try:
        r = f(*a, **k)
    except OSError as e:
        if e.errno is not None:
            return "OSError errno " + str(e.errno)
        return "OSError: " + str(e)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "ok " + repr(r)

udp = S.socket(S.AF_INET, S.SOCK_DGRAM)
alg = S.socket(S.AF_ALG, S.SOCK_SEQPACKET, 0, udp.fileno())
print(alg.family == S.AF_ALG)
for addr in [("hash", "sha256"), ("t" * 13, "n" * 63)]:
    print(err(alg.bind, addr) == "OSError errno %d" % 97)
for addr in [("t" * 14, "sha256"), ("hash", "n" * 64), ("t" * 14, "n" * 64),
             ("hash",), ("hash", "sha256", 1), ["hash", "sha256"], (1, "x"),
             ("hash", b"x"), ("h\udc80", "x")]:
    print(err(alg.connect, addr))
alg.detach()

can = S.socket(S.AF_CAN, S.SOCK_RAW, 1, udp.fileno())
for addr in [("",), ("", 123), ("", "anything")]:
    print(err(can.bind, addr) == "OSError errno %d" % 97)
for addr in [("x" * 16,), ("ab\0c",), ("nosuchif9",), (), ("a", 1, 2), "can0", (b"can0",)]:
    print(err(can.bind, addr))
print(err(can.bind, ("x" * 15,)))
can.detach()
udp.close()

# sendmsg_afalg: its argument rules, then data over a datagram pair (the
# AF_UNIX kernel ignores control messages of other levels, so the data
# arrives and the count comes back).
a, b = S.socketpair(S.AF_UNIX, S.SOCK_DGRAM)
print(err(a.sendmsg_afalg, [b"x"]))
print(err(a.sendmsg_afalg, [b"x"], op=0, assoclen=-1))
print(err(a.sendmsg_afalg, [b"x"], op=-1))
print(err(a.sendmsg_afalg, [b"x"], op=2**32))
print(err(a.sendmsg_afalg, [b"x"], op="1"))
print(err(a.sendmsg_afalg, ["x"], op=0))
print(err(a.sendmsg_afalg, [b"x"], op=0, iv="abc"))
print(err(a.sendmsg_afalg, [b"x"], op=0, bogus=1))
print(err(a.sendmsg_afalg, [b"x"], 0))
print(err(a.sendmsg_afalg, [b"ab", bytearray(b"cd")], op=socket.ALG_OP_ENCRYPT,
          iv=b"\0" * 16, assoclen=0), b.recv(10))
print(err(a.sendmsg_afalg, msg=[memoryview(b"xyz")], op=1, iv=None, flags=0), b.recv(10))
# No data at all (qemu-user drops an empty datagram, so it is not read back).
print(err(a.sendmsg_afalg, op=0))
a.close()
print(err(a.sendmsg_afalg, [b"x"], op=0))
b.close()

# Option rules: value forms, the value/optlen pairing, buflen, closed sockets.
s = S.socket(S.AF_INET, S.SOCK_STREAM)
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, True), s.getsockopt(S.SOL_SOCKET, S.SO_REUSEADDR) != 0)
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, 2**40))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, 1.5))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, None))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, 1, 4))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, None, -1))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, None, 0))
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, bytearray((0).to_bytes(4, "little"))),
      s.getsockopt(S.SOL_SOCKET, S.SO_REUSEADDR))
print(err(s.getsockopt, S.SOL_SOCKET, S.SO_TYPE, 0))
print(type(s.getsockopt(S.SOL_SOCKET, S.SO_TYPE, 1024)).__name__, len(s.getsockopt(S.SOL_SOCKET, S.SO_TYPE, 1024)))
print(err(s.getsockopt, S.SOL_SOCKET, S.SO_TYPE, 1025))
print(err(s.getsockopt, S.SOL_SOCKET, S.SO_TYPE, -1))
print(err(s.getsockopt, S.SOL_SOCKET, S.SO_TYPE, 4.0))
s.close()
print(err(s.setsockopt, S.SOL_SOCKET, S.SO_REUSEADDR, None))
print(err(s.getsockopt, S.SOL_SOCKET, S.SO_TYPE, 5000))
