# Bytes that come from a TLS peer or from an argument and are not UTF-8: a
# server name sent by openssl s_client, a certificate subject served by
# openssl s_server, and a curve name given as bytes. Each is refused or shown
# as its rule says; the server keeps working afterwards.
import os, socket, subprocess, sys, tempfile, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", f"{d}/k.pem",
        "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=XYZMARK", "-addext", "subjectAltName=DNS:localhost")

# ---- a server name that is not ASCII text ----
server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
names = []
def sni(sslobj, name, ctx):
    names.append(name)
server.sni_callback = sni
reports = []
sys.unraisablehook = lambda u: reports.append((type(u.exc_value).__name__, u.err_msg, u.object is sni))
listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]

def serve_one(servername):
    client = subprocess.Popen(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-servername", servername],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    conn, _ = listener.accept()
    try:
        with server.wrap_socket(conn, server_side=True) as tls:
            result = "handshake done " + tls.version()
    except ssl.SSLError as e:
        result = f"{type(e).__name__} {e.reason}"
    out, err = client.communicate()
    return result, out + err

# os.fsencode turns the escaped characters back into the bytes FF FE.
result, said = serve_one("\udcff\udcfeab")
print(result, names, reports)
print("client told of the refusal:", b"handshake failure" in said)
result, said = serve_one("localhost")
print(result, names)
listener.close()

# ---- a certificate whose common name is a PrintableString holding FF FE ----
with open(f"{d}/c.pem") as f:
    der = bytearray(ssl.PEM_cert_to_DER_cert(f.read()))
good = bytes(der)
# Issuer and subject both hold the name: same length, new tag and bytes.
der = bytes(der).replace(b"\x0c\x07XYZMARK", b"\x13\x07\xff\xfeZMARK")
with open(f"{d}/odd.pem", "w") as f:
    f.write(ssl.DER_cert_to_PEM_cert(der))

# -www: the server answers HTTP and does not read its standard input.
def served_chain(certfile):
    proc = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certfile, "-key", f"{d}/k.pem",
                             "-naccept", "1", "-www"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    # The server names its port on its first ACCEPT line once it listens.
    for line in proc.stdout:
        if line.startswith(b"ACCEPT"):
            srv_port = int(line.split()[1].rsplit(b":", 1)[1])
            break
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.check_hostname = False
    client.verify_mode = ssl.CERT_NONE
    # The _ssl layer's own connection hands out Certificate objects (an
    # SSLSocket gives DER bytes).
    with socket.create_connection(("127.0.0.1", srv_port)) as raw:
        tls = client._wrap_socket(raw, False, "localhost")
        tls.do_handshake()
        chain = tls.get_unverified_chain()
        der_seen = tls.getpeercert(True)
    proc.stdout.close()
    proc.wait()
    return chain, der_seen

chain, der_seen = served_chain(f"{d}/c.pem")
print(repr(chain[0]), der_seen == good)
chain, der_seen = served_chain(f"{d}/odd.pem")
print(repr(chain[0]), der_seen == der, type(chain[0].get_info()["subject"]).__name__)

# ---- curve names given as bytes ----
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
for name in (b"\xff\xfeAB", b"\xff", bytearray(b"secp384r1"), memoryview(b"prime256v1"), b"no-such-curve", "x448"):
    try:
        ctx.set_ecdh_curve(name)
        print(type(name).__name__, "accepted")
    except ValueError as e:
        print(type(name).__name__, "ValueError", e)
tmp.cleanup()
