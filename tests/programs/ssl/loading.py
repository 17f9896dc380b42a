# Loading certificates, keys, trust anchors and revocation lists, with the
# errors each loader gives.
import os, subprocess, tempfile, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "30", "-subj", "/CN=Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca2.key", "-out", f"{d}/ca2.pem", "-days", "30", "-subj", "/CN=Second CA",
        "-addext", "basicConstraints=critical,CA:TRUE")

def leaf(name):
    with open(f"{d}/{name}.ext", "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr",
            "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", "30", "-extfile", f"{d}/{name}.ext")

leaf("srv")
leaf("revoked")
# An encrypted PKCS#8 key, and a revocation list naming one leaf.
openssl("pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", f"{d}/srv.key", "-out", f"{d}/srv_enc.key",
        "-passout", "pass:secret")
open(f"{d}/index.txt", "w").close()
with open(f"{d}/crlnumber", "w") as f:
    f.write("01\n")
with open(f"{d}/ca.cnf", "w") as f:
    f.write(f"[ca]\ndefault_ca = d\n[d]\ndatabase = {d}/index.txt\ncrlnumber = {d}/crlnumber\n"
            "default_md = sha256\ndefault_crl_days = 30\n")
openssl("ca", "-config", f"{d}/ca.cnf", "-revoke", f"{d}/revoked.pem", "-keyfile", f"{d}/ca.key", "-cert", f"{d}/ca.pem")
openssl("ca", "-config", f"{d}/ca.cnf", "-gencrl", "-keyfile", f"{d}/ca.key", "-cert", f"{d}/ca.pem", "-out", f"{d}/crl.pem")

def show(label, fn):
    try:
        result = fn()
        print(label, "->", "ok" if result is None else result)
    except OSError as e:
        extra = f" errno={e.errno}" if e.errno and not isinstance(e, ssl.SSLError) else ""
        reason = f" reason={getattr(e, 'reason', None)}" if isinstance(e, ssl.SSLError) else ""
        print(label, "->", type(e).__name__ + extra + reason)
    except Exception as e:
        print(label, "->", type(e).__name__, e)

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
calls = []
def password_cb():
    calls.append(1)
    return "secret"
show("plain key", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key"))
show("plain key, callback", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv.key", password_cb))
print("callback calls for a plain key:", len(calls))
show("encrypted, str", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", "secret"))
show("encrypted, bytes", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", b"secret"))
show("encrypted, callable", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", password_cb))
print("callback calls:", len(calls))
show("encrypted, wrong", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", "wrong"))
show("encrypted, none", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key"))
def failing():
    raise KeyError("from callback")
show("callback raises", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", failing))
show("password type", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/srv_enc.key", 5))
show("missing cert", lambda: ctx.load_cert_chain(f"{d}/nope.pem"))
show("missing key", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/nope.key"))
show("key mismatch", lambda: ctx.load_cert_chain(f"{d}/srv.pem", f"{d}/revoked.key"))
show("not a cert", lambda: ctx.load_cert_chain(f"{d}/srv.key"))

c = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
show("no locations", lambda: c.load_verify_locations())
show("missing cafile", lambda: c.load_verify_locations(f"{d}/nope.pem"))
show("cadata number", lambda: c.load_verify_locations(cadata=5))
show("cadata no cert", lambda: c.load_verify_locations(cadata="hello"))
show("cadata short DER", lambda: c.load_verify_locations(cadata=b"\x30\x82\x01"))
print(c.cert_store_stats())
show("cafile", lambda: c.load_verify_locations(f"{d}/ca.pem"))
show("cafile again", lambda: c.load_verify_locations(f"{d}/ca.pem"))
pem2 = open(f"{d}/ca2.pem").read()
show("cadata PEM", lambda: c.load_verify_locations(cadata=pem2))
show("cadata DER", lambda: c.load_verify_locations(cadata=ssl.PEM_cert_to_DER_cert(pem2)))
show("leaf as cadata", lambda: c.load_verify_locations(cadata=open(f"{d}/srv.pem").read()))
show("crl", lambda: c.load_verify_locations(f"{d}/crl.pem"))
print(c.cert_store_stats())
print([cert["subject"] for cert in c.get_ca_certs()])

def handshake(client, cert, key):
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.load_cert_chain(cert, key)
    b = [ssl.MemoryBIO() for _ in range(4)]
    x = client.wrap_bio(b[0], b[1], server_hostname="localhost")
    y = server.wrap_bio(b[2], b[3], server_side=True)
    try:
        for _ in range(8):
            for side in (x, y):
                try:
                    side.do_handshake()
                except ssl.SSLWantReadError:
                    pass
            b[2].write(b[1].read())
            b[0].write(b[3].read())
        return "ok"
    except ssl.SSLCertVerificationError as e:
        return f"fail {e.verify_code} {e.verify_message}"

# Revocation is checked only when asked for.
print(handshake(c, f"{d}/revoked.pem", f"{d}/revoked.key"))
c.verify_flags |= ssl.VERIFY_CRL_CHECK_LEAF
print(handshake(c, f"{d}/revoked.pem", f"{d}/revoked.key"))
print(handshake(c, f"{d}/srv.pem", f"{d}/srv.key"))

# Loading a chain and key is all or nothing: one that fails leaves the
# context serving its last good certificate with its key.
def served(server):
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.check_hostname = False
    client.verify_mode = ssl.CERT_NONE
    b = [ssl.MemoryBIO() for _ in range(4)]
    x = client.wrap_bio(b[0], b[1])
    y = server.wrap_bio(b[2], b[3], server_side=True)
    for _ in range(8):
        for side in (x, y):
            try:
                side.do_handshake()
            except ssl.SSLWantReadError:
                pass
        b[2].write(b[1].read())
        b[0].write(b[3].read())
    return [ssl.DER_cert_to_PEM_cert(cert) == open(f"{d}/{n}.pem").read()
            for cert, n in zip(x.get_unverified_chain(), ("srv", "ca"))]

with open(f"{d}/chain.pem", "w") as f:
    f.write(open(f"{d}/srv.pem").read() + open(f"{d}/ca.pem").read())
whole = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
show("leaf and issuer", lambda: whole.load_cert_chain(f"{d}/chain.pem", f"{d}/srv.key"))
print(served(whole))
for label, cert, key, pw in (("other leaf, mismatched key", "revoked.pem", "srv.key", None),
                             ("other leaf, wrong password", "revoked.pem", "srv_enc.key", "wrong"),
                             ("other leaf, missing key", "revoked.pem", "nope.key", None),
                             ("other leaf, key not PEM", "revoked.pem", "crlnumber", None)):
    show(label, lambda: whole.load_cert_chain(f"{d}/{cert}", f"{d}/{key}", pw))
    print(served(whole))

# A hashed directory is read on demand.
os.mkdir(f"{d}/hashed")
with open(f"{d}/hashed/ca.pem", "w") as f:
    f.write(open(f"{d}/ca.pem").read())
openssl("rehash", f"{d}/hashed")
h = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
print(handshake(h, f"{d}/srv.pem", f"{d}/srv.key"))
h.load_verify_locations(capath=f"{d}/hashed")
print(handshake(h, f"{d}/srv.pem", f"{d}/srv.key"))
# A CA file replaced in the directory counts from the next lookup on: a new
# "Test CA" with another key, and a leaf it signed.
openssl("req", "-x509", *EC, "-keyout", f"{d}/ca_new.key", "-out", f"{d}/ca_new.pem", "-days", "30",
        "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{d}/new.key", "-out", f"{d}/new.csr", "-subj", "/CN=localhost")
openssl("x509", "-req", "-in", f"{d}/new.csr", "-CA", f"{d}/ca_new.pem", "-CAkey", f"{d}/ca_new.key",
        "-CAcreateserial", "-out", f"{d}/new.pem", "-days", "30", "-extfile", f"{d}/srv.ext")
print(handshake(h, f"{d}/new.pem", f"{d}/new.key"))
with open(f"{d}/hashed/ca.pem", "w") as f:
    f.write(open(f"{d}/ca_new.pem").read())
print(handshake(h, f"{d}/new.pem", f"{d}/new.key"), handshake(h, f"{d}/srv.pem", f"{d}/srv.key"))
try:
    h.load_verify_locations(capath=f"{d}/no-such-dir")
except OSError as e:
    print(type(e).__name__, e.errno)

# Default paths follow SSL_CERT_FILE; nothing found means nothing trusted.
os.environ["SSL_CERT_FILE"] = f"{d}/ca.pem"
os.environ["SSL_CERT_DIR"] = f"{d}/empty"
e = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
e.set_default_verify_paths()
print(e.cert_store_stats(), handshake(e, f"{d}/srv.pem", f"{d}/srv.key"))
os.environ["SSL_CERT_FILE"] = f"{d}/nothing.pem"
e = ssl.create_default_context()
print(e.cert_store_stats(), handshake(e, f"{d}/srv.pem", f"{d}/srv.key"))
p = ssl.get_default_verify_paths()
print(p.openssl_cafile_env, p.openssl_capath_env, p.cafile, p.capath)
tmp.cleanup()
