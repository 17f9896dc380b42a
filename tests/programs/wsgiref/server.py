# A WSGI application served by wsgiref.simple_server.make_server on a
# loopback port, fetched with http.client.
import http.client
import io
import threading
from wsgiref.simple_server import (WSGIRequestHandler, WSGIServer, demo_app,
                                   make_server)
from wsgiref.util import FileWrapper, request_uri


class QuietHandler(WSGIRequestHandler):
    def log_message(self, format, *args):
        pass


def app(environ, start_response):
    path = environ["PATH_INFO"]
    if path == "/echo":
        size = int(environ.get("CONTENT_LENGTH") or 0)
        body = environ["wsgi.input"].read(size)
        start_response("201 Created", [("Content-Type", "application/octet-stream")])
        return [body.upper()]
    if path == "/env":
        keys = ["REQUEST_METHOD", "PATH_INFO", "QUERY_STRING", "SERVER_PROTOCOL",
                "CONTENT_TYPE", "HTTP_X_ONE", "HTTP_X_TWO", "SCRIPT_NAME",
                "GATEWAY_INTERFACE", "REMOTE_ADDR", "wsgi.url_scheme",
                "wsgi.version", "wsgi.multithread", "wsgi.run_once"]
        lines = ["%s=%r" % (key, environ.get(key)) for key in keys]
        lines.append("underscored=%r" % environ.get("HTTP_X_UNDER_SCORE"))
        lines.append("uri=" + request_uri(environ).split("/", 3)[3])
        lines.append("server=" + str(environ["SERVER_SOFTWARE"].startswith("WSGIServer/0.2")))
        start_response("200 OK", [("Content-Type", "text/plain")])
        return ["\n".join(lines).encode()]
    if path == "/pieces":
        start_response("200 OK", [("Content-Type", "text/plain"), ("X-Custom", "yes")])
        return iter([b"one ", b"two ", b"three"])
    if path == "/write":
        write = start_response("200 OK", [("Content-Type", "text/plain")])
        write(b"written ")
        return [b"and returned"]
    if path == "/file":
        start_response("200 OK", [("Content-Type", "text/plain")])
        return environ["wsgi.file_wrapper"](io.BytesIO(b"from a file"), 4)
    if path == "/empty":
        start_response("204 No Content", [])
        return []
    if path == "/fail":
        raise ValueError("application failed")
    start_response("404 Not Found", [("Content-Type", "text/plain")])
    return [b"no such page: " + path.encode("latin-1")]


server = make_server("127.0.0.1", 0, app, handler_class=QuietHandler)
print(type(server) is WSGIServer, server.get_app() is app)
print(server.base_environ["SERVER_PORT"] == str(server.server_port),
      server.base_environ["GATEWAY_INTERFACE"])
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
port = server.server_port


def fetch(method, url, body=None, headers={}):
    conn = http.client.HTTPConnection("127.0.0.1", port)
    conn.request(method, url, body, headers)
    reply = conn.getresponse()
    data = reply.read()
    conn.close()
    return reply, data


reply, data = fetch("POST", "/echo", b"payload", {"Content-Type": "text/x-test"})
print(reply.status, reply.reason, reply.version, reply.getheader("Content-Length"),
      reply.getheader("Content-Type"), data)
print(reply.getheader("Server").startswith("WSGIServer/0.2 "),
      reply.getheader("Date").endswith(" GMT"))

reply, data = fetch("GET", "/env?a=1&b=%20", headers={
    "X-One": "1", "X-Two": " two ", "X_Under_Score": "dropped"})
print(data.decode())

conn = http.client.HTTPConnection("127.0.0.1", port)
conn.putrequest("GET", "/env")
conn.putheader("X-Two", "first")
conn.putheader("X-Two", "second")
conn.endheaders()
lines = conn.getresponse().read().decode().splitlines()
conn.close()
print([line for line in lines if "X_TWO" in line or "CONTENT_TYPE" in line])

# Several blocks: no Content-Length, the body ends with the connection.
reply, data = fetch("GET", "/pieces")
print(reply.status, reply.getheader("Content-Length"), reply.getheader("X-Custom"), data)
reply, data = fetch("GET", "/write")
print(reply.status, reply.getheader("Content-Length"), data)
reply, data = fetch("GET", "/file")
print(reply.status, data)
reply, data = fetch("GET", "/empty")
print(reply.status, reply.getheader("Content-Length"), data)
reply, data = fetch("GET", "/caf%C3%A9")
print(reply.status, data)
reply, data = fetch("HEAD", "/echo")
print(reply.status, data)

# A failing application: the error reply, and the traceback on stderr.
import sys
caught = io.StringIO()
saved, sys.stderr = sys.stderr, caught
try:
    reply, data = fetch("GET", "/fail")
finally:
    sys.stderr = saved
print(reply.status, reply.reason, reply.getheader("Content-Type"), data)
print("ValueError: application failed" in caught.getvalue())

server.set_app(demo_app)
reply, data = fetch("GET", "/demo?q=1")
text = data.decode()
print(reply.getheader("Content-Type"), text.splitlines()[:2])
print("PATH_INFO = '/demo'" in text, "QUERY_STRING = 'q=1'" in text)

server.shutdown()
worker.join()
server.server_close()
