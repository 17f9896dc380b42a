# The native connection object under ssl.SSLObject: how it is made and
# printed, its properties and their checks, the server-name setter, writing
# after close_notify and the post-handshake checks before the TLS library.
import subprocess, tempfile, ssl, _ssl

tmp = tempfile.TemporaryDirectory()
d = tmp.name
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server_ctx.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
client_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
client_ctx.load_verify_locations(f"{d}/c.pem")


def attempt(f):
    try:
        r = f()
        return "ok" if r is None else r
    except Exception as e:
        return f"{type(e).__name__}: {e}"


def pair(host="localhost"):
    bios = [ssl.MemoryBIO() for _ in range(4)]
    c = client_ctx.wrap_bio(bios[0], bios[1], server_hostname=host)
    s = server_ctx.wrap_bio(bios[2], bios[3], server_side=True)
    return c, s, bios


def shake(c, s, bios):
    for _ in range(10):
        done = 0
        for obj, inp, out, peer_in in ((c, bios[0], bios[1], bios[2]), (s, bios[2], bios[3], bios[0])):
            try:
                obj.do_handshake()
                done += 1
            except ssl.SSLWantReadError:
                pass
            peer_in.write(out.read())
        if done == 2:
            return


S = _ssl._SSLSocket
print(attempt(S))
for name in ("context", "server_hostname", "owner", "session"):
    print(name, repr(S.__dict__[name].__doc__.split("\n")[0]))

c, s, bios = pair()
n = c._native
print(repr(n), n.selected_npn_protocol(), n.compression())
print("post-handshake on a client:", attempt(n.verify_client_post_handshake))
print("post-handshake before the handshake:", attempt(s._native.verify_client_post_handshake))
print("owner None:", attempt(lambda: setattr(n, "owner", None)))

# server_hostname: checked in this order, then stored until the handshake.
def set_host(v):
    n.server_hostname = v
for value in ("", ".a", "a\0b", "b" * 254 + "\0", "b" * 254, 5, None):
    print(repr(value)[:12], attempt(lambda: set_host(value)), n.server_hostname)
print(attempt(lambda: set_host("b" * 253)), len(n.server_hostname))
print(attempt(lambda: delattr(n, "server_hostname")))

# The name set on the object is the one the certificate is checked against.
c, s, bios = pair("wrong.example")
c._native.server_hostname = "localhost"
shake(c, s, bios)
print(c.version() is not None, c.server_hostname if hasattr(c, "server_hostname") else "", c._native.server_hostname)
print(attempt(lambda: setattr(c._native, "server_hostname", "other")))
print(attempt(lambda: setattr(c._native, "server_hostname", None)))
print("post-handshake from the client:", attempt(c._native.verify_client_post_handshake))

# After close_notify both ways, writing is refused; empty data still counts 0.
try:
    c.unwrap()
except ssl.SSLWantReadError:
    print("client waits for the peer's close_notify")
bios[2].write(bios[1].read())
try:
    s.unwrap()
except ssl.SSLWantReadError:
    pass
bios[0].write(bios[3].read())
print(attempt(c.unwrap))
print(attempt(lambda: c.write(b"late")), attempt(lambda: c.write(b"")))
print(attempt(lambda: s.write(b"late")))

# getpeercert takes binary_form by keyword too, and only an int for it.
c, s, bios = pair()
shake(c, s, bios)
print(type(c._native.getpeercert(binary_form=1)).__name__, attempt(lambda: c._native.getpeercert("yes")),
      attempt(lambda: c._native.getpeercert(None)), s._native.getpeercert())

# A failing servername callback is reported as unraisable; the handshake
# then fails with CALLBACK_FAILED after the alert it chose.
import sys
reports = []
sys.unraisablehook = lambda u: reports.append((u.err_msg, type(u.exc_value).__name__, u.object))
def raising(obj, name, ctx):
    raise KeyError(name)
def wrong_type(obj, name, ctx):
    return "no"
for callback in (raising, wrong_type):
    server_ctx.sni_callback = callback
    c, s, bios = pair()
    errors = []
    for side in (c, s, c):
        try:
            side.do_handshake()
        except ssl.SSLWantReadError:
            pass
        except ssl.SSLError as e:
            errors.append(e.reason)
        bios[2].write(bios[1].read())
        bios[0].write(bios[3].read())
    print(callback.__name__, errors, [(m, t, o is callback or o) for m, t, o in reports])
    reports.clear()
server_ctx.sni_callback = None

# Chains: none to report before the first handshake step; without
# verification a client reports the chain the server presented.
c, s, bios = pair()
print(attempt(c._native.get_unverified_chain), c.get_unverified_chain())
unverifying = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
unverifying.check_hostname = False
unverifying.verify_mode = ssl.CERT_NONE
bios = [ssl.MemoryBIO() for _ in range(4)]
c = unverifying.wrap_bio(bios[0], bios[1], server_hostname="localhost")
s = server_ctx.wrap_bio(bios[2], bios[3], server_side=True)
shake(c, s, bios)
print([str(x) for x in c._native.get_verified_chain()], s._native.get_verified_chain())

# read's buffer checks and the signature lines of read and public_bytes;
# SSLSession may be subclassed.
c, s, bios = pair()
print(attempt(lambda: c._native.read(1, memoryview(bytearray(10))[::2])),
      attempt(lambda: c._native.read(1, b"abc")))
print(S.read.__text_signature__, _ssl.Certificate.public_bytes.__text_signature__)
print(bool(ssl.SSLSession.__flags__ & 0x400))
