# An HTTPResponse reads a body in bounded pieces, so the length a server
# announces (Content-Length or a chunk size) does not decide how much
# memory the client takes: a server that announces far more than it sends
# gives IncompleteRead, or a short read, whatever the number.  The server
# is a thread on a loopback socket that answers each connection with one
# canned reply, sending the body only once the client has read the head,
# so the body is read from the socket and not from bytes buffered already.
import http.client
import resource
import socket
import threading


def head(length):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % length


body = bytes(range(256)) * 1200          # 307200 bytes, several pieces
replies = [(head(n), b"abc\n") for n in (10**9, 3 * 10**9, 2**63 - 1)]
replies.append((b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                b"3\r\nxyz\r\nfffffffffff\r\nabc"))
replies += [(head(n), b"abc\n") for n in (10**9, 3 * 10**9)]     # read1()
replies.append((head(3 * 10**9), b"abc\n"))                     # readline()
replies.append((head(3 * 10**9), b"abc\n"))                     # read(amt)
replies += [(head(len(body)), body)] * 2

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
port = listener.getsockname()[1]
head_read = threading.Event()


def serve():
    for first, rest in replies:
        conn, _ = listener.accept()
        with conn:
            request = b""
            while b"\r\n\r\n" not in request:
                piece = conn.recv(4096)
                if not piece:
                    break
                request += piece
            conn.sendall(first)
            head_read.wait()
            head_read.clear()
            conn.sendall(rest)
            conn.shutdown(socket.SHUT_WR)


server = threading.Thread(target=serve, daemon=True)
server.start()


def response():
    conn = http.client.HTTPConnection("127.0.0.1", port)
    conn.request("GET", "/")
    r = conn.getresponse()
    head_read.set()
    return conn, r


def attempt(how):
    conn, r = response()
    try:
        print(how.__name__, how(r))
    except Exception as e:
        print(how.__name__, type(e).__name__, repr(e),
              getattr(e, "partial", None), getattr(e, "expected", None))
    conn.close()


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def read(r):
    return r.read()


def read1(r):
    return r.read1()


def readline(r):
    return r.readline()


# The announced length is never allocated up front.
before = peak_kib()
for _ in range(4):
    attempt(read)
for _ in range(2):
    attempt(read1)
attempt(readline)
print("peak grew under 200 MiB:", peak_kib() - before < 200 * 1024)

# read(amt) with more than the announced length reads what came.
conn, r = response()
print(r.read(5000000000), r.read(10), r.isclosed())
conn.close()

# A real body spanning several pieces arrives whole, by read() and by
# read(amt) followed by read().
conn, r = response()
print(r.read() == body, r.isclosed())
conn.close()
conn, r = response()
first = r.read(200000)
print(len(first), first + r.read() == body, r.isclosed())
conn.close()

server.join()
listener.close()
