# What a Transport sends: credentials in the URL become a Basic
# Authorization header (percent-escapes undone) and never reach the
# address connected to; headers given to the proxy go with every call.
# send_request(host, handler, request_body, debug) makes the connection
# and returns it, so a subclass overriding it sees each call.
import http.client
import threading
import xmlrpc.client as xc
from http.server import BaseHTTPRequestHandler, HTTPServer

seen = []


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        seen.append((self.path, self.headers.get("Authorization"),
                     self.headers.get("X-Token"), self.headers.get("Content-Type")))
        params, method = xc.loads(body)
        reply = xc.dumps(("%s%r" % (method, params),), methodresponse=True).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class Watching(xc.Transport):
    def send_request(self, host, handler, request_body, debug):
        connection = super().send_request(host, handler, request_body, debug)
        print("sent to", handler, isinstance(connection, http.client.HTTPConnection),
              connection.host == "127.0.0.1")
        return connection


server = HTTPServer(("127.0.0.1", 0), Handler)
worker = threading.Thread(target=server.serve_forever, daemon=True)
worker.start()
port = server.server_address[1]

proxy = xc.ServerProxy("http://user:p%%40ss@127.0.0.1:%d/calc" % port,
                       transport=Watching(headers=[("X-Token", "abc")]))
print(proxy.math.add(2, 3))
print(proxy.ping())
proxy("close")()
for entry in seen:
    print(entry)

# Without credentials there is no Authorization header.
del seen[:]
with xc.ServerProxy("http://127.0.0.1:%d" % port) as plain:
    print(plain.echo("x"))
print(seen)

server.shutdown()
worker.join()
server.server_close()
