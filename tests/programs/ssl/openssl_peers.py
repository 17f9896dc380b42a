# Talking to the openssl command's own server and client: versions, ALPN,
# client certificates, resumption, and a Python server for s_client.
import os, socket, subprocess, tempfile, threading, time, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
for name, key, usage in (("srv", ["-newkey", "rsa:2048", "-nodes"], "serverAuth"), ("cli", EC, "clientAuth")):
    with open(f"{d}/{name}.ext", "w") as f:
        f.write(f"subjectAltName=DNS:localhost\nextendedKeyUsage={usage}\n")
    openssl("req", *key, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", "/CN=" + name)
    openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", "30", "-extfile", f"{d}/{name}.ext")

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def start_server(*extra, accepts=1):
    port = free_port()
    proc = subprocess.Popen(["openssl", "s_server", "-accept", f"127.0.0.1:{port}", "-cert", f"{d}/srv.pem",
                             "-key", f"{d}/srv.key", "-naccept", str(accepts), "-www", *extra],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wait until it listens (however long a loaded machine takes), or ends.
    while True:
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            break
        except OSError:
            if proc.poll() is not None:
                print("server did not start")
                break
            time.sleep(0.02)
    return port, proc

def fetch(port, ctx, session=None):
    with socket.create_connection(("127.0.0.1", port)) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost", session=session) as tls:
            tls.sendall(b"GET / HTTP/1.0\r\n\r\n")
            data = b""
            while chunk := tls.recv(4096):
                data += chunk
            info = {"version": tls.version(), "alpn": tls.selected_alpn_protocol(),
                    "session": tls.session, "reused": tls.session_reused}
            return info, data

def client_ctx():
    ctx = ssl.create_default_context(cafile=f"{d}/ca.pem")
    return ctx

# The -www page echoes the connection; the first port probe counts as an
# accepted connection, so each server takes one more.
for version in ("-tls1_2", "-tls1_3"):
    port, proc = start_server(version, "-alpn", "h2,http/1.1", accepts=2)
    ctx = client_ctx()
    ctx.set_alpn_protocols(["http/1.1"])
    tls, data = fetch(port, ctx)
    print(version, tls["version"], tls["alpn"], data.split(b"\r\n")[0], b"Ciphers supported" in data)
    proc.wait()

# A server that requires a client certificate.
port, proc = start_server("-Verify", "1", "-CAfile", f"{d}/ca.pem", accepts=3)
ctx = client_ctx()
try:
    fetch(port, ctx)
except (ssl.SSLError, ConnectionResetError) as e:
    print("without certificate:", type(e).__name__, getattr(e, "reason", None))
ctx.load_cert_chain(f"{d}/cli.pem", f"{d}/cli.key")
tls, data = fetch(port, ctx)
print("with certificate:", data.split(b"\r\n")[0], b"CN = cli" in data or b"CN=cli" in data)
proc.wait()

# Resumption under TLS 1.2: the second connection reuses the session.
port, proc = start_server("-tls1_2", accepts=3)
ctx = client_ctx()
tls, data = fetch(port, ctx)
session = tls["session"]
print(tls["reused"], session.has_ticket or len(session.id) > 0)
tls, data = fetch(port, ctx, session=session)
print(tls["reused"], b"Reused" in data)
print(ctx.session_stats()["connect_good"] >= 2)
proc.wait()

# A Python server for s_client: ALPN and verification as s_client reports.
server = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
server.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
server.set_alpn_protocols(["h2"])
listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]
got = []
def serve_one():
    conn, _ = listener.accept()
    with server.wrap_socket(conn, server_side=True) as tls:
        got.append((tls.version(), tls.selected_alpn_protocol(), tls.recv(100)))
        tls.sendall(b"reply from python\n")
        tls.unwrap()
t = threading.Thread(target=serve_one)
t.start()
out = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-CAfile", f"{d}/ca.pem",
                      "-servername", "localhost", "-verify_hostname", "localhost", "-alpn", "h2", "-ign_eof"],
                     input=b"line from s_client\n", capture_output=True).stdout.decode()
t.join()
listener.close()
print(got)
print("Verify return code: 0 (ok)" in out, "ALPN protocol: h2" in out, "reply from python" in out)

# HTTPS through http.client against the -www page: the answer is HTTP/1.0
# without a length, so the connection closes its socket while the response
# still reads the body from its file.
import http.client
port, proc = start_server(accepts=2)
c = http.client.HTTPSConnection("localhost", port, context=client_ctx(), timeout=30)
c.request("GET", "/")
r = c.getresponse()
body = r.read()
print(r.status, r.reason, r.will_close, b"</HTML>" in body.upper())
c.close()
proc.wait()

# A file from makefile() keeps reading decrypted data after close().
port, proc = start_server(accepts=2)
with socket.create_connection(("127.0.0.1", port)) as raw:
    tls = client_ctx().wrap_socket(raw, server_hostname="localhost")
    tls.sendall(b"GET / HTTP/1.0\r\n\r\n")
    f = tls.makefile("rb")
    first = f.readline()
    tls.close()
    rest = f.read()
    f.close()
    print(first, len(rest) > 0, rest.upper().rstrip().endswith(b"</HTML>"), tls.fileno())
proc.wait()
tmp.cleanup()
