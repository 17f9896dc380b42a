# DocXMLRPCServer on a loopback port: a GET of an RPC path answers the HTML
# page documenting the methods (title, heading and description as set,
# text escaped, web addresses and method names made into links, RFC and
# PEP numbers left as text, a method whose parameters are unknown shown
# by its name alone), other paths 404, and POST
# calls work as on SimpleXMLRPCServer.  DocCGIXMLRPCRequestHandler answers
# a GET with the same kind of page.
import http.client
import io
import os
import sys
import threading
import xmlrpc.client as xc
from xmlrpc.server import DocCGIXMLRPCRequestHandler, DocXMLRPCServer


def add(a, b=1):
    """Add a and b; see mul.

    Dates follow RFC 3339, style PEP 8:
    https://example.org/add."""
    return a + b


def mul(a, b):
    return a * b


class Scaler:
    def _listMethods(self):
        return ["scale"]

    def _methodHelp(self, name):
        return "Multiply x by the factor & return it."

    def _dispatch(self, method, params):
        return params[0] * 10


server = DocXMLRPCServer(("127.0.0.1", 0), logRequests=False)
server.register_function(add)
server.register_function(mul)
server.register_instance(Scaler())
server.set_server_title("Calc <docs>")
server.set_server_name("Calc & Co")
server.set_server_documentation("Tools for <numbers>.\n\nSee RFC 1 too.")
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
port = server.server_address[1]

conn = http.client.HTTPConnection("127.0.0.1", port)
conn.request("GET", "/RPC2")
reply = conn.getresponse()
page = reply.read()
print(reply.status, reply.getheader("Content-Type"),
      reply.getheader("Content-Length") == str(len(page)))
print(page.decode("utf-8"), end="")
conn.request("GET", "/elsewhere")
reply = conn.getresponse()
reply.read()
print(reply.status)
conn.close()

proxy = xc.ServerProxy("http://127.0.0.1:%d/" % port)
print(proxy.add(2, 3), proxy.mul(4, 5), proxy.scale(4))
server.shutdown()
worker.join()
server.server_close()

# The CGI handler, with the default title and heading.
handler = DocCGIXMLRPCRequestHandler()
handler.register_function(mul)
saved = sys.stdout, os.environ.get("REQUEST_METHOD")
sys.stdout = io.TextIOWrapper(io.BytesIO())
os.environ["REQUEST_METHOD"] = "GET"
try:
    handler.handle_request()
    sys.stdout.flush()
    out = sys.stdout.buffer.getvalue()
finally:
    sys.stdout = saved[0]
    if saved[1] is None:
        del os.environ["REQUEST_METHOD"]
    else:
        os.environ["REQUEST_METHOD"] = saved[1]
head, _, page = out.partition(b"\n\n")
lines = head.decode().splitlines()
print(lines[0], int(lines[1].split(": ")[1]) == len(page))
print(b"<title>XML-RPC Server Documentation</title>" in page,
      b"<h1>XML-RPC Server Documentation</h1>" in page,
      b'<dt id="method-mul"><code><strong>mul</strong>(a, b)</code></dt>' in page)
