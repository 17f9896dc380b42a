# http.client against a scripted server on a loopback socket: one
# connection carrying several exchanges, a response left half read, bodies
# whose head leaves nothing to read, reading by lines across chunks,
# reconnecting after a server that closes, file bodies in blocksize
# chunks, and a malformed chunk size.
import http.client
import io
import socket
import threading

# Each session is one accepted connection: the replies to its requests in
# order; after the last one the server closes the connection.
sessions = [
    [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     b"3\r\nab\n\r\n4\r\ncd\nx\r\n0\r\n\r\n",
     b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
     b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Twice: 1\r\nX-Twice: 2\r\n\r\nhello\nworld",
     b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye"],
    [b"HTTP/1.0 200 OK\r\n\r\nuntil the end"],
    [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n"],
    [b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
     b"5\r\nabcde\r\n0\r\n\r\n",
     b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxyz"],
    [b"HTTP/1.1 200 Connection established\r\nVia: p\r\n\r\n",
     b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nin"],
    [b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
     b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"],
    [b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh"],
]
received = []

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
port = listener.getsockname()[1]


def read_request(f):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        line = f.readline()
        if not line:
            return None
        head += line
    body = b""
    if b"chunked" in head:
        while not body.endswith(b"0\r\n\r\n"):
            body += f.readline()
    elif b"Content-Length: " in head:
        body = f.read(int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0]))
    return head + body


def serve():
    for replies in sessions:
        conn, _ = listener.accept()
        with conn, conn.makefile("rb") as f:
            for reply in replies:
                request = read_request(f)
                if request is None:
                    break
                received.append(request)
                conn.sendall(reply)


server = threading.Thread(target=serve, daemon=True)
server.start()

conn = http.client.HTTPConnection("127.0.0.1", port, blocksize=4)
# A chunked body read line by line: the second line spans two chunks.
conn.request("GET", "/a")
r = conn.getresponse()
print(r.chunked, list(r), r.isclosed())
# A HEAD response has no body, whatever its Content-Length says.
conn.request("HEAD", "/b")
r = conn.getresponse()
print(r.status, r.length, r.read(), r.isclosed(), r.getheader("Content-Length"))
# A response read only in part holds the connection: a new request may be
# sent, but its response is not ready until the body has been read.
conn.request("GET", "/c")
r = conn.getresponse()
print(r.peek(1)[:1], r.readline(), r.length, r.getheader("X-Twice"),
      r.getheader("X-None", ["d1", "d2"]), r.getheader("X-None", "d"))
conn.request("GET", "/d")
try:
    conn.getresponse()
except http.client.ResponseNotReady:
    print("ResponseNotReady")
print(r.read(), r.isclosed())
r = conn.getresponse()
print(r.read(), r.will_close, conn.sock is not None)
# A tunnel can only be set up before the connection opens.
try:
    conn.set_tunnel("elsewhere")
except RuntimeError:
    print("RuntimeError")
# The server says it closes: the connection lets go of its socket, and
# the response still reads its body.
conn.request("GET", "/e")
r = conn.getresponse()
print(r.will_close, conn.sock is None, r.read())

# The next request opens a new connection; a file body goes out in
# blocksize chunks.  HTTP/1.0 without a length reads until the close.
conn.request("POST", "/f", body=io.BytesIO(b"0123456789"))
r = conn.getresponse()
print(r.version, r.will_close, r.length, r.read(5), r.read(), r.isclosed())
with r:
    pass
print(r.closed)

# A chunk size must be plain hexadecimal digits.
conn.request("GET", "/g")
r = conn.getresponse()
try:
    r.read()
except http.client.IncompleteRead as e:
    print(type(e).__name__, str(e) == repr(e), e.partial, r.isclosed())

# A body that could not be read leaves the stream in an unknown state, so
# the next request goes out on a new connection.  A transfer coding
# outweighs Content-Length: chunked is read as chunks, any other coding
# runs to the end of the stream.
for path in ("/h", "/i"):
    conn.request("GET", path)
    r = conn.getresponse()
    print(r.chunked, r.length, r.will_close, r.read())
conn.close()

# Through a tunnel: CONNECT goes first, with the caller's Host field in
# place of the one written otherwise; the request behind it names the far
# end.
conn = http.client.HTTPConnection("127.0.0.1", port)
conn.set_tunnel("target.example", 8443, headers={"host": "given.example:8443"})
print(conn.get_proxy_response_headers())
conn.request("GET", "/j")
r = conn.getresponse()
print(r.read(), conn.get_proxy_response_headers()["Via"])

# A response closed with its body half read leaves the rest on the stream:
# the next request goes out on a new connection.
conn = http.client.HTTPConnection("127.0.0.1", port)
conn.request("GET", "/k")
r = conn.getresponse()
print(r.read(3), r.will_close)
r.close()
print(r.will_close)
conn.request("GET", "/l")
print(conn.getresponse().read())
conn.close()

server.join()
listener.close()
for request in received:
    print(request.replace(b":%d" % port, b":PORT"))
