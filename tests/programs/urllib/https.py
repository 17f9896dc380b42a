# https: URLs against an http.server wrapped in TLS with a certificate made
# here: the default context refuses an unknown authority, a context that
# trusts the test CA verifies the host name, HTTPSHandler takes a context,
# and a proxy for https is reached through a CONNECT tunnel.
import http.server
import os
import ssl
import subprocess
import tempfile
import threading
import urllib.error
import urllib.request

tmp = tempfile.TemporaryDirectory()
d = tmp.name


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30",
        "-subj", "/CN=urllib test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=localhost")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/hop":
            self.send_response(302)
            self.send_header("Location", "/landed")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = ("secure %s %s" % (self.path, self.headers["Host"].split(":")[0])).encode()
        if "Proxy-Authorization" in self.headers:
            body += b" (proxy credentials passed on)"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass     # the refused handshakes below are expected


server = Server(("127.0.0.1", 0), Handler)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
server.socket = tls.wrap_socket(server.socket, server_side=True)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()
by_name = "https://localhost:%d" % port
by_address = "https://127.0.0.1:%d" % port

# The default context verifies against the system's authorities only.
try:
    urllib.request.urlopen(by_name + "/")
except urllib.error.URLError as e:
    print("default context:", type(e.reason).__name__, isinstance(e.reason, ssl.SSLError))

trusting = ssl.create_default_context(cafile=f"{d}/ca.pem")
with urllib.request.urlopen(by_name + "/page", context=trusting) as resp:
    print(resp.status, resp.read(), resp.url == by_name + "/page")
try:
    urllib.request.urlopen(by_address + "/", context=trusting)
except urllib.error.URLError as e:
    print("wrong host name:", type(e.reason).__name__)

opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=trusting))
with opener.open(by_name + "/hop") as resp:
    print(resp.status, resp.read(), resp.url == by_name + "/landed")

lenient = ssl.create_default_context(cafile=f"{d}/ca.pem")
opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=lenient, check_hostname=False))
with opener.open(by_address + "/numeric") as resp:
    print(resp.status, resp.read())

# Through a CONNECT tunnel: the proxy sees only the target host and port.
import socket

connects = []


def pump(src, dst):
    while True:
        data = src.recv(65536)
        if not data:
            break
        dst.sendall(data)
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def tunnel_once(listener):
    client, _ = listener.accept()
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        head += client.recv(1)
    lines = head.decode().split("\r\n")
    line = lines[0]
    connects.append(line)
    connects.extend(l for l in lines if l.lower().startswith("proxy-authorization:"))
    host, _, target_port = line.split()[1].rpartition(":")
    upstream = socket.create_connection(("127.0.0.1", int(target_port)))
    client.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
    back = threading.Thread(target=pump, args=(upstream, client))
    back.start()
    pump(client, upstream)
    back.join()
    client.close()
    upstream.close()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen()
proxy_thread = threading.Thread(target=tunnel_once, args=(listener,))
proxy_thread.start()
# The credentials in the proxy URL go with the CONNECT, not to the server.
proxy = "http://us%%40er:pw@127.0.0.1:%d" % listener.getsockname()[1]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({"https": proxy}),
                                     urllib.request.HTTPSHandler(context=trusting))
with opener.open(by_name + "/tunnelled") as resp:
    print(resp.status, resp.read(), resp.url == by_name + "/tunnelled")
proxy_thread.join()
listener.close()
print([c.replace(str(port), "PORT") for c in connects])

server.shutdown()
server.server_close()
