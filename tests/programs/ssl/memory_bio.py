# TLS between two SSLObjects over MemoryBIO pairs: handshake, data, ALPN,
# SNI callbacks, sessions, key log, ciphers and closing.
import os, subprocess, tempfile, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
for name, usage in (("srv", "serverAuth"), ("cli", "clientAuth")):
    with open(f"{d}/{name}.ext", "w") as f:
        f.write(f"subjectAltName=DNS:localhost,DNS:alt.example\nextendedKeyUsage={usage}\n")
    openssl("req", *EC, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", "/CN=" + name)
    openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", "30", "-extfile", f"{d}/{name}.ext")

# MemoryBIO on its own.
bio = ssl.MemoryBIO()
print(bio.pending, bio.eof, bio.write(b"abcdef"), bio.pending)
print(bio.read(2), bio.read(), bio.read(), bio.eof)
bio.write(bytearray(b"xy"))
bio.write_eof()
print(bio.eof, bio.read(1), bio.eof, bio.read(), bio.eof)
try:
    bio.write(b"z")
except ssl.SSLError as e:
    print("SSLError", e)
try:
    bio.write("text")
except TypeError:
    print("TypeError for str")

def contexts():
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.load_verify_locations(f"{d}/ca.pem")
    return client, server

class Pair:
    def __init__(self, client_ctx, server_ctx, host="localhost", session=None):
        self.bios = [ssl.MemoryBIO() for _ in range(4)]
        self.c = client_ctx.wrap_bio(self.bios[0], self.bios[1], server_hostname=host, session=session)
        self.s = server_ctx.wrap_bio(self.bios[2], self.bios[3], server_side=True)

    def move(self):
        self.bios[2].write(self.bios[1].read())
        self.bios[0].write(self.bios[3].read())

    def handshake(self):
        for _ in range(8):
            for side in (self.c, self.s):
                try:
                    side.do_handshake()
                except ssl.SSLWantReadError:
                    pass
            self.move()

client, server = contexts()
p = Pair(client, server)
print(p.c.server_side, p.s.server_side, p.c.server_hostname, p.s.server_hostname)
print(p.c.version(), p.c.cipher(), p.c.getpeercert.__name__)
try:
    p.c.getpeercert()
except ValueError as e:
    print("ValueError", e)
try:
    p.c.do_handshake()
except ssl.SSLWantReadError as e:
    print("SSLWantReadError", e.errno, e)
print(p.c.pending(), p.c.read(0))
p.handshake()
print(p.c.version(), p.s.version(), p.c.cipher()[1], p.s.cipher() == p.c.cipher())
print(p.c.getpeercert()["subject"], p.s.getpeercert())
print(len(p.c.get_channel_binding()) > 0, p.c.get_channel_binding("tls-unique") == p.s.get_channel_binding())
try:
    p.c.get_channel_binding("tls-server-end-point")
except ValueError as e:
    print("ValueError", e)
print(p.c.write(b"hello, server"), p.c.write(b""))
p.move()
print(p.s.pending(), p.s.read(5), p.s.pending(), p.s.read(100))
buf = bytearray(8)
p.s.write(b"0123456789")
p.move()
print(p.c.read(4, buf), bytes(buf), p.c.read(-1, buf), bytes(buf))
try:
    p.c.read(-1)
except ValueError as e:
    print("ValueError", e)
try:
    p.c.read(-2, buf)
except ValueError as e:
    print("ValueError", e)
print(p.c.read(5, bytearray(0)))
try:
    p.c.read(2**31)
except OverflowError:
    print("OverflowError for 2**31")
try:
    p.c.read()
except ssl.SSLWantReadError as e:
    print("SSLWantReadError", e.errno)

# The server closes: the client's read gives b"", then the client closes.
try:
    p.s.unwrap()
except ssl.SSLWantReadError:
    print("server waits for the client's close_notify")
p.move()
print(p.c.read())
p.c.unwrap()
p.move()
print(p.s.unwrap())
try:
    p.c.read()
except ssl.SSLError as e:
    print(type(e).__name__, e)

# A transport that ends without close_notify.
p = Pair(*contexts())
p.handshake()
p.bios[0].write_eof()
try:
    p.c.read()
except ssl.SSLEOFError as e:
    print("SSLEOFError", e.errno, e)

# ALPN: the server's order decides; no common protocol means none.
for offered, accepted in ((["h2", "http/1.1"], ["http/1.1", "h2"]), (["h2"], ["spdy/3"]), ([], ["h2"])):
    client, server = contexts()
    client.set_alpn_protocols(offered)
    server.set_alpn_protocols(accepted)
    p = Pair(client, server)
    p.handshake()
    print(offered, accepted, p.c.selected_alpn_protocol(), p.s.selected_alpn_protocol())
try:
    client.set_alpn_protocols(["x" * 256])
except ssl.SSLError as e:
    print("SSLError", e)

# SNI: the callback sees the name, may switch context, refuse with an
# alert, or fail.
def run_sni(callback, host="alt.example"):
    client, server = contexts()
    server.sni_callback = callback
    p = Pair(client, server, host)
    try:
        p.handshake()
        return "ok " + p.c.version()
    except ssl.SSLError as e:
        return f"{type(e).__name__} {e.reason}"
    except Exception as e:
        return f"{type(e).__name__} {e}"

seen = []
def note(sslobj, name, ctx):
    seen.append((type(sslobj).__name__, name, type(ctx).__name__))
print(run_sni(note), seen)
other = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
other.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key")
def switch(sslobj, name, ctx):
    sslobj.context = other
print(run_sni(switch))
print(run_sni(lambda s, n, c: ssl.ALERT_DESCRIPTION_UNRECOGNIZED_NAME))
def broken(s, n, c):
    raise RuntimeError("callback failed")
print(run_sni(broken))

# Ciphers and groups.
client, server = contexts()
before = [c["name"] for c in client.get_ciphers()]
for refused in ("NOTHING-REAL", "", "DEFAULT:-ALL"):
    try:
        client.set_ciphers(refused)
    except ssl.SSLError as e:
        print("SSLError", e, [c["name"] for c in client.get_ciphers()] == before)
client.set_ciphers("ECDHE+AESGCM")
client.maximum_version = ssl.TLSVersion.TLSv1_2
p = Pair(client, server)
p.handshake()
print(p.c.version(), p.c.cipher()[0].startswith("ECDHE-ECDSA-AES"), "GCM" in p.c.cipher()[0])
names = [c["name"] for c in client.get_ciphers()]
print(all("AESGCM" in c["description"].replace(" ", "") or c["protocol"] == "TLSv1.3" for c in client.get_ciphers()))
info = client.get_ciphers()[0]
print(sorted(info))
for curve in ("prime256v1", b"secp384r1"):
    client.set_ecdh_curve(curve)
for bad in ("no-such-curve", None, 5):
    try:
        client.set_ecdh_curve(bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

# Sessions resume on TLS 1.2 with the same context only.
client, server = contexts()
client.maximum_version = ssl.TLSVersion.TLSv1_2
p = Pair(client, server)
p.handshake()
sess = p.c.session
print(type(sess).__name__, sess.timeout == sess.ticket_lifetime_hint, sess.time > 0, sess.has_ticket,
      sess == p.c.session, sess == object(), p.c.session_reused)
try:
    sess < sess
except TypeError:
    print("TypeError for <")
try:
    sess.time = 0
except AttributeError:
    print("read-only")
q = Pair(client, server, session=sess)
q.handshake()
print(q.c.session_reused, q.s.session_reused, server.session_stats()["hits"], server.session_stats()["accept"])
# Tickets follow OP_NO_TICKET (TLS 1.2) and num_tickets (TLS 1.3).
for top, setting in ((ssl.TLSVersion.TLSv1_2, "options"), (ssl.TLSVersion.TLSv1_3, "num_tickets")):
    c2, s2 = contexts()
    c2.maximum_version = top
    if setting == "options":
        s2.options |= ssl.OP_NO_TICKET
    else:
        s2.num_tickets = 0
    r = Pair(c2, s2)
    r.handshake()
    r.s.write(b"x")
    r.move()
    r.c.read()
    print(setting, r.c.session.has_ticket)
stranger, _ = contexts()
for target, value in ((stranger, sess), (client, "x")):
    r = Pair(target, server)
    try:
        r.c.session = value
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    q.c.session = sess
except ValueError as e:
    print("ValueError", e)

# The key log gets the secrets of each connection, and nothing without one.
client, server = contexts()
log = os.path.join(d, "keys.log")
client.keylog_filename = log
p = Pair(client, server)
p.handshake()
with open(log) as f:
    lines = f.read().splitlines()
print(lines[0])
print(sorted({line.split()[0] for line in lines[1:]}))
client.keylog_filename = None
size = os.path.getsize(log)
p = Pair(client, server)
p.handshake()
print(os.path.getsize(log) == size)

# Versions, client certificates and roles.
client, server = contexts()
client.minimum_version = ssl.TLSVersion.TLSv1_3
client.maximum_version = ssl.TLSVersion.TLSv1_2
p = Pair(client, server)
try:
    p.handshake()
except ssl.SSLError as e:
    print("SSLError", e)
client, server = contexts()
server.verify_mode = ssl.CERT_REQUIRED
p = Pair(client, server)
try:
    p.handshake()
except ssl.SSLError as e:
    print("SSLError", e.reason)
server.load_verify_locations(f"{d}/ca.pem")
p = Pair(client, server)
try:
    p.handshake()
    p.c.write(b"x")
    p.move()
    p.s.read()
except ssl.SSLError as e:
    print("SSLError", e.reason)
client.load_cert_chain(f"{d}/cli.pem", f"{d}/cli.key")
p = Pair(client, server)
p.handshake()
print(p.s.getpeercert()["subject"])
for ctx, side in ((client, True), (server, False)):
    try:
        ctx.wrap_bio(ssl.MemoryBIO(), ssl.MemoryBIO(), server_side=side)
    except ssl.SSLError as e:
        print("SSLError", e)
for host in ("", ".example", "x" * 254):
    try:
        client.wrap_bio(ssl.MemoryBIO(), ssl.MemoryBIO(), server_hostname=host)
    except ValueError as e:
        print("ValueError", e)
try:
    client.wrap_bio(ssl.MemoryBIO(), ssl.MemoryBIO())
except ValueError as e:
    print("ValueError", e)
try:
    client._wrap_bio(ssl.MemoryBIO(), b"")
except TypeError:
    print("TypeError for a non-BIO")
try:
    ssl.SSLObject()
except TypeError:
    print("no public constructor")
tmp.cleanup()

# Post-handshake authentication: under TLS 1.3 the certificate is asked
# for after the handshake; under TLS 1.2 within it.
tmp = tempfile.TemporaryDirectory()
d = tmp.name
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
for name, usage in (("srv", "serverAuth"), ("cli", "clientAuth")):
    with open(f"{d}/{name}.ext", "w") as f:
        f.write(f"subjectAltName=DNS:localhost\nextendedKeyUsage={usage}\n")
    openssl("req", *EC, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", "/CN=" + name)
    openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", "30", "-extfile", f"{d}/{name}.ext")
for top in (ssl.TLSVersion.TLSv1_3, ssl.TLSVersion.TLSv1_2):
    client, server = contexts()
    client.maximum_version = top
    client.post_handshake_auth = True
    client.load_cert_chain(f"{d}/cli.pem", f"{d}/cli.key")
    server.load_verify_locations(f"{d}/ca.pem")
    server.verify_mode = ssl.CERT_REQUIRED
    server.post_handshake_auth = True
    p = Pair(client, server)
    p.handshake()
    before = p.s.getpeercert()
    if top == ssl.TLSVersion.TLSv1_3:
        p.s.verify_client_post_handshake()
        p.s.write(b"ping")
        p.move()
        print(p.c.read())
        p.c.write(b"pong")
        p.move()
        print(p.s.read())
    print(p.c.version(), before and before["subject"], p.s.getpeercert()["subject"])
tmp.cleanup()
