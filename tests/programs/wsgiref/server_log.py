# WSGIRequestHandler logs each request line with the reply's status code
# and body size, and refuses an over-long request line with 414.
import socket
import threading
from wsgiref.simple_server import WSGIRequestHandler, make_server

logged = []


class Recording(WSGIRequestHandler):
    def log_message(self, format, *args):
        logged.append(format % args)


def app(environ, start_response):
    if environ["PATH_INFO"] == "/missing":
        start_response("404 Not Found", [("Content-Type", "text/plain")])
        return [b"nothing here"]
    start_response("200 OK", [("Content-Type", "text/plain")])
    return [b"hello"]


server = make_server("127.0.0.1", 0, app, handler_class=Recording)


def exchange(raw):
    # Serve exactly one request for this connection and return the status line.
    worker = threading.Thread(target=server.handle_request)
    worker.start()
    with socket.create_connection(("127.0.0.1", server.server_port)) as conn:
        conn.sendall(raw)
        reply = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            reply += chunk
    worker.join()
    return reply.split(b"\r\n", 1)[0]


print(exchange(b"GET /hello HTTP/1.0\r\n\r\n"))
print(exchange(b"GET /missing HTTP/1.0\r\n\r\n"))
print(exchange(b"GET /" + b"a" * 70000 + b" HTTP/1.0\r\n\r\n"))
print(logged[:2])
print(logged[2:])
server.server_close()
