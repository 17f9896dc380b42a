# What a context keeps and reports: how loaded trust anchors are counted,
# the suites get_ciphers lists, a refused cipher string, the ALPN list set
# through the native method, a handshake without a common suite, and the
# format argument of Certificate.public_bytes. Handshakes run against a
# server thread over loopback.
import socket, subprocess, tempfile, threading, ssl, _ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
with open(f"{d}/srv.ext", "w") as f:
    f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
openssl("req", *EC, "-keyout", f"{d}/srv.key", "-out", f"{d}/srv.csr", "-subj", "/CN=localhost")
openssl("x509", "-req", "-in", f"{d}/srv.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/srv.pem", "-days", "30", "-extfile", f"{d}/srv.ext")
# A version-1 certificate (no extensions at all) that signed itself.
openssl("req", *EC, "-keyout", f"{d}/v1.key", "-out", f"{d}/v1.csr", "-subj", "/CN=Old Root")
openssl("x509", "-req", "-in", f"{d}/v1.csr", "-signkey", f"{d}/v1.key", "-out", f"{d}/v1.pem", "-days", "30")
ca_pem = open(f"{d}/ca.pem").read()
srv_pem = open(f"{d}/srv.pem").read()

# ---- trust anchors: what each load counts ----
def stats(ctx):
    s = ctx.cert_store_stats()
    return list(s.items())

def listed(ctx):
    return [dict(n[0] for n in c["subject"])["commonName"] for c in ctx.get_ca_certs()]

print("v1 certificate version", _ssl._test_decode_cert(f"{d}/v1.pem")["version"])
# Every certificate given as cadata counts as a CA certificate, a leaf too;
# the same certificate again, in another form, is not counted twice.
a = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
a.load_verify_locations(cadata=ssl.PEM_cert_to_DER_cert(srv_pem))
print("cadata leaf", stats(a), listed(a))
a.load_verify_locations(cadata=srv_pem)
a.load_verify_locations(cadata=ca_pem + srv_pem)
print("cadata again", stats(a), listed(a))
# From a file, basic constraints decide; without them only a version-1
# certificate that issued itself counts (get_ca_certs lists neither leaf).
b = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
for name in ("srv", "ca", "v1", "ca"):
    b.load_verify_locations(f"{d}/{name}.pem")
    print("cafile", name, stats(b), listed(b))
# A load that fails counts nothing, though what it added before the
# failure stays trusted.
c = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
try:
    c.load_verify_locations(cadata=ca_pem + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
except ssl.SSLError as e:
    print("SSLError", e.errno, str(e).split(":")[0])
print("after a failure", stats(c), listed(c))

# ---- suites ----
KEYS = ["id", "name", "protocol", "strength_bits", "alg_bits", "description"]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
fresh = ctx.get_ciphers()
print("fresh", len(fresh) > 0, all(list(s) == KEYS and s["alg_bits"] == s["strength_bits"] for s in fresh))
ctx.set_ciphers("ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256")
suites = ctx.get_ciphers()
print([(s["name"], s["protocol"], s["strength_bits"], s["alg_bits"]) for s in suites[:2]])
print(len(suites), {s["protocol"] for s in suites[2:]}, list(suites[1]), suites[1]["id"])
# A refused string raises without an errno and changes nothing.
for text in ("NOTHING-REAL", "", "@SECLEVEL=6"):
    try:
        ctx.set_ciphers(text)
    except ssl.SSLError as e:
        print(repr(text), type(e).__name__, e.errno, e.args, str(e))
print([s["name"] for s in ctx.get_ciphers()] == [s["name"] for s in suites])

# ---- loopback handshakes ----
def serve(server_ctx):
    listener = socket.create_server(("127.0.0.1", 0))
    outcome = {}
    def run():
        conn, _ = listener.accept()
        try:
            with server_ctx.wrap_socket(conn, server_side=True) as tls:
                outcome["alpn"] = tls.selected_alpn_protocol()
                tls.sendall(b"ok")
        except ssl.SSLError as e:
            outcome["error"] = e
        finally:
            conn.close()
            listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t, outcome

def connect(client_ctx, server_ctx):
    port, t, outcome = serve(server_ctx)
    with socket.create_connection(("127.0.0.1", port)) as raw:
        try:
            with client_ctx.wrap_socket(raw, server_hostname="localhost") as tls:
                mine = (tls.selected_alpn_protocol(), tls.recv(2))
        except ssl.SSLError as e:
            mine = e
    t.join()
    return mine, outcome

def describe(e):
    return (type(e).__name__, e.errno, str(e), e.library, e.reason)

def server_context():
    s = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    s.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
    return s

def client_context():
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    c.load_verify_locations(f"{d}/ca.pem")
    return c

# The native set_alpn_protocols takes a list of bytes-like names; a refused
# call stores nothing.
server = server_context()
native_set = _ssl._SSLContext.set_alpn_protocols
native_set(server, [bytearray(b"spdy/3"), memoryview(b"h2")])
for label, value in (("tuple", (b"http/1.1",)), ("str item", [b"http/1.1", "h2"]), ("int item", [b"http/1.1", 5]),
                     ("None", None)):
    try:
        native_set(server, value)
    except TypeError as e:
        print(label, "TypeError", e)
client = client_context()
client.set_alpn_protocols(["http/1.1", "h2"])
(alpn, data), outcome = connect(client, server)
print("alpn", alpn, data, outcome)
native_set(server, [])
(alpn, data), outcome = connect(client, server)
print("alpn none", alpn, data, outcome)

# No suite in common: the server reports it under its reason, the client
# gets the server's handshake_failure alert.
server = server_context()
server.maximum_version = ssl.TLSVersion.TLSv1_2
client = client_context()
client.maximum_version = ssl.TLSVersion.TLSv1_2
client.set_ciphers("ECDHE-RSA-AES128-GCM-SHA256")  # the server's key is an EC key
mine, outcome = connect(client, server)
print("server", describe(outcome["error"]))
print("client", describe(mine))

# ---- Certificate.public_bytes: the format is a signed 32-bit int ----
client = client_context()
a_in, a_out, b_in, b_out = (ssl.MemoryBIO() for _ in range(4))
c = client._wrap_bio(a_in, a_out, server_hostname="localhost")
s = server_context()._wrap_bio(b_in, b_out, server_side=True)
for _ in range(6):
    for side in (c, s):
        try:
            side.do_handshake()
        except ssl.SSLWantReadError:
            pass
    b_in.write(a_out.read())
    a_in.write(b_out.read())
cert = c.get_unverified_chain()[0]
print(cert.public_bytes(_ssl.ENCODING_DER) == ssl.PEM_cert_to_DER_cert(srv_pem))
for fmt in (2 ** 40, 2 ** 31, -2 ** 31 - 1, -2 ** 31, 2 ** 31 - 1):
    try:
        cert.public_bytes(fmt)
    except (OverflowError, ValueError) as e:
        print(fmt, type(e).__name__, e if isinstance(e, ValueError) else "-")
tmp.cleanup()
