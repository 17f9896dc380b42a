# BaseHTTPRequestHandler byte by byte over loopback: the reply head, which
# requests keep the connection open, 100-continue, the refusals of bad
# request lines and headers, error replies without a body, and the log line.
import http.server
import io
import re
import socket
import sys
import threading

log = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        log.append(format % args)

    def do_GET(self):
        body = ("%s %s" % (self.command, self.path)).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        data = self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_HEAD(self):
        self.send_error(404)

    def do_EMPTY(self):
        self.send_error(204)

    def do_ODD(self):
        self.send_error(599)

    def do_ESCAPE(self):
        # The page is HTML in UTF-8: markup is escaped, and a lone
        # surrogate (no UTF-8 character) becomes a character reference.
        self.send_error(400, "<b>", "a & \udcff")


srv = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server_thread = threading.Thread(target=srv.serve_forever, args=(0.05,))
server_thread.start()


def exchange(data):
    with socket.create_connection(srv.server_address, timeout=10) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        out = b""
        while chunk := s.recv(65536):
            out += chunk
    return out


def head_of(reply):
    # The status line and the header names, values left out but for the
    # few whose values are fixed.
    head, _, body = reply.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    names = [line.split(":")[0] if not line.startswith(("Content-", "Connection"))
             else line for line in lines[1:]]
    return lines[0], names, body


# The head of a reply, in order; a path beginning '//' loses the extra slashes.
print(*head_of(exchange(b"GET //x//y HTTP/1.1\r\nConnection: close\r\n\r\n")), sep="\n")

# Replies per connection, two requests being sent at once.
for first in [b"GET /a HTTP/1.1\r\n\r\n",
              b"GET /a HTTP/1.0\r\n\r\n",
              b"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n",
              b"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"]:
    reply = exchange(first + b"GET /b HTTP/1.1\r\n\r\n")
    print(first.split(b"\r\n")[:-2], reply.count(b"HTTP/1.1 200 OK"))

# 'Expect: 100-continue' is answered before the request is, from HTTP/1.1 on.
for version in (b"1.1", b"1.0"):
    reply = exchange(b"POST /up HTTP/" + version +
                     b"\r\nExpect: 100-continue\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
    print([line for line in reply.split(b"\r\n") if line.startswith(b"HTTP/")],
          reply.endswith(b"\r\n\r\nabc"))

# Refusals.  Before the version is known the reply is the HTTP/0.9 kind:
# the page alone.
for request in [b"GET\r\n\r\n",
                b"GET / x HTTP/1.1\r\n\r\n",
                b"GET / HTTP/1.x\r\n\r\n",
                b"GET / HTTP/1.1.1\r\n\r\n",
                b"GET / HTTP/12345678901.0\r\n\r\n",
                b"GET / HTTP/3.0\r\n\r\n",
                # Too long by one byte, and nothing after it: the server
                # reads all that is sent.
                b"GET / HTTP/1.1\r\nX: " + b"y" * 65534,
                b"GET /" + b"a" * 65532,
                b"BREW /pot HTTP/1.1\r\n\r\n",
                # A version word of 0.9 allows any method; two words only GET.
                b"BREW / HTTP/0.9\r\n\r\n",
                b"POST /\r\n\r\n",
                # The version word is judged before the number of words.
                b"GET / x HTTP/9.x\r\n\r\n",
                b"\r\n"]:
    reply = exchange(request)
    message = re.search(rb"<p>Message: (.*)\.</p>", reply)
    print(reply.split(b"\n")[0].rstrip(b"\r"), message and message.group(1))

# Error replies that have no page: a code that rules one out, and HEAD.
print(*head_of(exchange(b"EMPTY / HTTP/1.1\r\n\r\n")), sep="\n")
page = http.server.DEFAULT_ERROR_MESSAGE % {
    "code": 404, "message": "Not Found", "explain": "Nothing matches the given URI"}
status, names, body = head_of(exchange(b"HEAD / HTTP/1.1\r\n\r\n"))
print(status, names[:-1], names[-1] == "Content-Length: %d" % len(page), body)
status, _, body = head_of(exchange(b"ODD / HTTP/1.1\r\n\r\n"))
print(status, b"<p>Error code explanation: 599 - ???.</p>" in body)
status, _, body = head_of(exchange(b"ESCAPE / HTTP/1.1\r\n\r\n"))
print(status, re.findall(rb"<p>(?:Message|Error code explanation): (.*)\.</p>", body))

srv.shutdown()
server_thread.join()
srv.server_close()
print(*[line for line in log if line.startswith(("code", '"ODD', '""'))], sep="\n")

# The default log line goes to standard error, control characters escaped.
handler = http.server.BaseHTTPRequestHandler.__new__(http.server.BaseHTTPRequestHandler)
handler.client_address = ("127.0.0.1", 5000)
handler.requestline = "GET /\x1b[31m\\ HTTP/1.0"
saved, sys.stderr = sys.stderr, io.StringIO()
try:
    handler.log_request(http.HTTPStatus.NOT_FOUND, 12)
    handler.log_error("bad %s", "\x7f\x9f\xa0")
finally:
    logged, sys.stderr = sys.stderr.getvalue(), saved
for line in logged.splitlines(keepends=True):
    print(re.sub(r"\[\d\d/[A-Z][a-z][a-z]/\d{4} \d\d:\d\d:\d\d\]", "[TIME]", line), end="")
print(handler.date_time_string(0), handler.date_time_string(784111777.9))
print(handler.version_string() == "BaseHTTP/0.6 Python/" + sys.version.split()[0])
print(handler.responses[404], handler.address_string())
