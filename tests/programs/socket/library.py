# The socket module over _socket: enums, the context manager, accept, dup,
# makefile, sendfile, create_server/create_connection against a threaded
# echo server, socketpair, fromfd and getaddrinfo with enum members.
import socket, threading, os, tempfile

srv = socket.create_server(("127.0.0.1", 0))
host, port = srv.getsockname()
print(srv.family, repr(srv.type), srv.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR) != 0)

def echo(conn):
    with conn:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            conn.sendall(data)

def serve(count):
    for _ in range(count):
        conn, addr = srv.accept()
        threading.Thread(target=echo, args=(conn,)).start()

t = threading.Thread(target=serve, args=(3,))
t.start()

with socket.create_connection((host, port), timeout=5) as c:
    print(c.gettimeout(), type(c).__name__, c.getpeername() == (host, port))
    c.sendall(b"ping")
    got = b""
    while len(got) < 4:
        got += c.recv(4)
    print(got)
    f = c.makefile("rwb")
    f.write(b"line one\nline two\n")
    f.flush()
    print(f.readline(), f.readline())
    f.close()
    text = c.makefile("rw", encoding="utf-8", newline="")
    text.write("é\n")
    text.flush()
    print(repr(text.readline()))
    text.close()
    d = c.dup()
    print(d.fileno() != c.fileno(), d.get_inheritable(), d.gettimeout())
    d.close()
print("[closed]" in repr(c), c.fileno())

# A makefile keeps the socket open until the file is closed too.
with socket.create_connection((host, port)) as c:
    r = c.makefile("rb")
    c.close()
    print(c.fileno() >= 0)
    r.close()
    print(c.fileno())

# sendfile of a file part, counted, with the file position moved.
with tempfile.TemporaryFile() as tmp:
    tmp.write(b"0123456789" * 100)
    tmp.flush()
    with socket.create_connection((host, port)) as c:
        print(c.sendfile(tmp, 10, 25), tmp.tell())
        got = b""
        while len(got) < 25:
            got += c.recv(100)
        print(got)
t.join()
srv.close()

# Errors of create_connection: refused, with all_errors an ExceptionGroup.
try:
    socket.create_connection((host, port))
except ConnectionRefusedError as e:
    print("refused", e.errno)
try:
    socket.create_connection((host, port), all_errors=True)
except ExceptionGroup as g:
    print(g.message, [type(x).__name__ for x in g.exceptions])

a, b = socket.socketpair()
print(type(a).__name__, a.family, repr(a.family), a.type)
a.sendall(b"pair")
print(b.recv(10))
f = socket.fromfd(a.fileno(), socket.AF_UNIX, socket.SOCK_STREAM)
f.sendall(b"dup")
print(b.recv(10), f.fileno() != a.fileno())
f.close(); a.close(); b.close()
print(repr(a).startswith("<socket.socket [closed] fd=-1, family=1, type=1, proto=0"))

print(socket.getaddrinfo("127.0.0.1", 80, socket.AF_INET, socket.SOCK_STREAM)[0][:2])
print(socket.AddressFamily.AF_INET6 == 10, socket.SocketKind(2), socket.MsgFlag.MSG_PEEK == 2)
print(socket.AF_INET is socket.AddressFamily.AF_INET, socket.timeout is TimeoutError)
print(socket.getfqdn("127.0.0.1") != "")
print(type(socket.has_dualstack_ipv6()).__name__)
