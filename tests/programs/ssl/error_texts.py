# The texts, classes and fields of the TLS errors a program meets when
# loading trust anchors and keys, naming objects and curves, logging keys,
# verifying peers, and when the peer or the transport misbehaves.
import os, socket, struct, subprocess, tempfile, threading, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE")
openssl("req", "-x509", *EC, "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost",
        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
openssl("pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", f"{d}/k.pem", "-out", f"{d}/enc.key", "-passout", "pass:secret")
ca_pem = open(f"{d}/ca.pem").read()
ca_der = ssl.PEM_cert_to_DER_cert(ca_pem)

def show(label, fn):
    try:
        result = fn()
        print(label, "->", "ok" if result is None else result)
    except ssl.SSLError as e:
        text = str(e)
        prefix = "Failed to decrypt private key (wrong password?): "
        if text.startswith(prefix):
            text = prefix + "..."  # the rest is the TLS library's own wording
        print(label, "->", type(e).__name__, e.errno, getattr(e, "library", "-"), repr(getattr(e, "reason", "-")),
              repr(text))
    except OSError as e:
        name = os.path.basename(e.filename) if isinstance(e.filename, str) else e.filename
        text = e.strerror if e.errno is not None else str(e)
        print(label, "->", type(e).__name__, e.errno, repr(name), repr(text))
    except Exception as e:
        print(label, "->", type(e).__name__, e)

# ---- cadata: three texts, and what loaded before a failure stays ----
def cadata_case(data):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        ctx.load_verify_locations(cadata=data)
        outcome = "ok"
    except ssl.SSLError as e:
        text = str(e)
        for prefix in ("Failed to parse PEM certificate: ", "Failed to parse DER certificate: "):
            if text.startswith(prefix):
                text = prefix + "..."
        outcome = f"SSLError errno={e.errno} {text!r}"
    except TypeError as e:
        outcome = f"TypeError {e}"
    # A failed load counts nothing; what it added before the failure stays.
    return f"{outcome}; {ctx.cert_store_stats()['x509']} counted, {len(ctx.get_ca_certs())} kept"

corrupt = "-----BEGIN CERTIFICATE-----\nno*base64*here\n-----END CERTIFICATE-----\n"
not_der = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
for label, data in (("empty text", ""), ("text without PEM", "hello"), ("empty bytes", b""),
                    ("short DER", b"\x30\x82\x01"), ("PEM then corrupt block", ca_pem + corrupt),
                    ("PEM then bad DER in PEM", ca_pem + not_der), ("bad DER in PEM only", not_der),
                    ("DER then junk", ca_der + b"\x30\x03junk"), ("two DER", ca_der + ca_der),
                    ("PEM as bytes", ca_pem.encode()), ("number", 5)):
    print("cadata", label, "->", cadata_case(data))

# ---- load_cert_chain: the certificate file first, then the key; passwords ----
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
show("no certificates, missing key", lambda: ctx.load_cert_chain(f"{d}/k.pem", f"{d}/missing.key"))
show("missing key", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/missing.key"))
show("password too long", lambda: ctx.load_cert_chain(f"{d}/missing.pem", password="x" * 1025))
show("password 1024 bytes", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem", password="x" * 1024))
show("password not UTF-8", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key", password=b"\xff"))
show("password number", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key", password=5))
show("password bytearray", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key", password=bytearray(b"secret")))
show("wrong password", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key", password="wrong"))
show("encrypted, no password", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key"))
calls = []
def answer(value):
    def callback():
        calls.append(value)
        return value
    return callback
for value in ("secret", 5, b"\xff", "y" * 1025, "wrong"):
    show(f"callback gives {value!r:.12}", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/enc.key", answer(value)))
show("callback, plain key", lambda: ctx.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem", answer("unused")))
print("callback calls:", len(calls), "unused" in calls)

# ---- txt2obj: only known objects, by OID or (with name=True) by name ----
import _ssl
for text, by_name in (("2.5.4.3", False), ("2.5.4.3.", False), ("2.5.4.3  ", False), ("2.5.4.03", False),
                      ("2.5.4.3..", False), ("2.5.4.3 .", False), ("1.2.3.4.5.6.7.8.9", False), ("3.5", False),
                      ("2", False), ("02.5.4.3", False), ("CN", True), ("commonName", True), ("cn", True),
                      ("CN", False)):
    show(f"txt2obj {text!r} name={by_name}", lambda: _ssl.txt2obj(text, name=by_name))

# ---- set_ecdh_curve names ----
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
for name in ("prime256v1", "secp256r1", "prime384v1", "secp521r1", "X25519", "x448", "secp256k1", "P-256",
             "PRIME256V1", b"prime521v1", None, 5):
    show(f"curve {name!r}", lambda: ctx.set_ecdh_curve(name))

# ---- load_dh_params ----
with open(f"{d}/dh.pem", "w") as f:
    f.write("-----BEGIN DH PARAMETERS-----\nMAYCAQECAQI=\n-----END DH PARAMETERS-----\n")
with open(f"{d}/latin1.pem", "wb") as f:
    f.write(b"caf\xe9\n")
for label, arg in (("DH file", f"{d}/dh.pem"), ("DH file as bytes", os.fsencode(f"{d}/dh.pem")),
                   ("certificate file", f"{d}/c.pem"), ("not UTF-8", f"{d}/latin1.pem"),
                   ("missing", f"{d}/missing.pem"), ("missing as bytes", os.fsencode(f"{d}/missing.pem")),
                   ("bytes not UTF-8", b"\xff"), ("None", None), ("number", 5)):
    show(f"dh {label}", lambda: ctx.load_dh_params(arg))

# ---- ALPN wire data ----
for data in (b"\x02h2\x03abc", b"", b"\x00", b"\x05a", b"\x02h2\x00", b"\x02h2\x04ab"):
    show(f"alpn {data!r}", lambda: ctx._set_alpn_protocols(data))

# ---- a handshake between two memory-buffer ends ----
def contexts():
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.load_verify_locations(f"{d}/c.pem")
    return client, server

def handshake(client, server, host="localhost"):
    b = [ssl.MemoryBIO() for _ in range(4)]
    c = client.wrap_bio(b[0], b[1], server_hostname=host)
    s = server.wrap_bio(b[2], b[3], server_side=True)
    for _ in range(6):
        for side in (c, s):
            try:
                side.do_handshake()
            except ssl.SSLWantReadError:
                pass
        b[2].write(b[1].read())
        b[0].write(b[3].read())
    return c

# keylog_filename: a failed assignment closes the old file and reads None.
client, server = contexts()
client.keylog_filename = f"{d}/keys.txt"
size = os.path.getsize(f"{d}/keys.txt")
show("keylog into a missing directory", lambda: setattr(client, "keylog_filename", f"{d}/no/such/dir/keys.txt"))
print("keylog_filename now", client.keylog_filename)
handshake(client, server)
print("old file still logging:", os.path.getsize(f"{d}/keys.txt") != size)

# Verification failures name neither the host nor the address.
for host in ("other.example", "127.0.0.2"):
    client, server = contexts()
    try:
        handshake(client, server, host)
    except ssl.SSLCertVerificationError as e:
        print(host, e.verify_code, repr(e.verify_message), e.library, e.reason, repr(str(e)))

# Shutting down before the handshake.
client, server = contexts()
c = client.wrap_bio(ssl.MemoryBIO(), ssl.MemoryBIO(), server_hostname="localhost")
show("unwrap before handshake", c.unwrap)

# Alerts the peer sends instead of its ServerHello: fatal ones by name (an
# unlisted description has none), close_notify at either level as the end.
for level, description in ((2, 40), (2, 112), (2, 121), (2, 0), (1, 0)):
    client, _ = contexts()
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    c = client.wrap_bio(incoming, outgoing, server_hostname="localhost")
    try:
        c.do_handshake()
    except ssl.SSLWantReadError:
        pass
    incoming.write(bytes([0x15, 3, 3, 0, 2, level, description]))
    show(f"alert level {level} description {description}", c.do_handshake)

# Plain HTTP sent to a server.
_, server = contexts()
incoming = ssl.MemoryBIO()
s = server.wrap_bio(incoming, ssl.MemoryBIO(), server_side=True)
incoming.write(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
show("HTTP to a server", s.do_handshake)

# A TCP reset while the client waits for the ServerHello.
listener = socket.create_server(("127.0.0.1", 0))
raw = socket.create_connection(listener.getsockname())
conn, _ = listener.accept()
def reset_after_hello():
    conn.recv(65536)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()
t = threading.Thread(target=reset_after_hello)
t.start()
client, _ = contexts()
tls = client.wrap_socket(raw, server_hostname="localhost", do_handshake_on_connect=False)
show("reset during the handshake", tls.do_handshake)
t.join()
tls.close()
listener.close()
tmp.cleanup()
