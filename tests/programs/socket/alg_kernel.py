# The kernel's crypto sockets: SHA-256 of "abc" and one AES-128-CBC block
# (the first CBC example of NIST SP 800-38A) through sendmsg_afalg.
import socket

try:
    h = socket.socket(socket.AF_ALG, socket.SOCK_SEQPACKET, 0)
except OSError as e:
    print("SKIP: no AF_ALG sockets here:", e)
    raise SystemExit(0)

with h:
    h.bind(("hash", "sha256"))
    op, _ = h.accept()
    with op:
        op.sendall(b"abc")
        print(op.recv(32).hex())

with socket.socket(socket.AF_ALG, socket.SOCK_SEQPACKET, 0) as c:
    c.bind(("skcipher", "cbc(aes)"))
    c.setsockopt(socket.SOL_ALG, socket.ALG_SET_KEY, bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"))
    op, _ = c.accept()
    with op:
        n = op.sendmsg_afalg([bytes.fromhex("6bc1bee22e409f96e93d7e117393172a")],
                             op=socket.ALG_OP_ENCRYPT, iv=bytes(range(16)))
        print(n, op.recv(16).hex())
    op, _ = c.accept()
    with op:
        op.sendmsg_afalg([bytes.fromhex("7649abac8119b246cee98e9b12e9197d")],
                         op=socket.ALG_OP_DECRYPT, iv=bytes(range(16)))
        print(op.recv(16).hex())
