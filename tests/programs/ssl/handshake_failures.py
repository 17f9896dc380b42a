# A handshake that failed for good fails the same way again without reading
# more; a server context without its own certificate answers the ClientHello
# with a handshake_failure alert and a ValueError. A message callback that
# raises does not end the handshake for good.
import subprocess, tempfile, ssl

tmp = tempfile.TemporaryDirectory()
d = tmp.name
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def contexts(with_cert=True):
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if with_cert:
        server.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.load_verify_locations(f"{d}/c.pem")
    return client, server


def step(obj):
    try:
        obj.do_handshake()
        return "done"
    except ssl.SSLWantReadError:
        return "wants more"
    except (ssl.SSLError, ValueError) as e:
        return f"{type(e).__name__}: {getattr(e, 'reason', None) or e}"


def run(client, server, rounds=3):
    bios = [ssl.MemoryBIO() for _ in range(4)]
    c = client.wrap_bio(bios[0], bios[1], server_hostname="localhost")
    s = server.wrap_bio(bios[2], bios[3], server_side=True)
    log = []
    for _ in range(rounds):
        log.append(("c", step(c)))
        bios[2].write(bios[1].read())
        log.append(("s", step(s)))
        bios[0].write(bios[3].read())
    return log, c, s, bios


client, server = contexts(with_cert=False)
log, c, s, bios = run(client, server, 2)
print(log)
print("again:", step(s), step(c))

# Plain text before any handshake: the same error on the second attempt.
_, server = contexts()
inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
s = server.wrap_bio(inc, out, server_side=True)
inc.write(b"GET / HTTP/1.0\r\n\r\n")
print(step(s), "|", step(s))

# A raising message callback: that call raises, a later one finishes.
client, server = contexts()
calls = []
def tracer(*args):
    calls.append(args[1])
    if len(calls) == 1:
        raise KeyError("traced")
client._msg_callback = tracer
bios = [ssl.MemoryBIO() for _ in range(4)]
c = client.wrap_bio(bios[0], bios[1], server_hostname="localhost")
s = server.wrap_bio(bios[2], bios[3], server_side=True)
try:
    c.do_handshake()
except KeyError as e:
    print("first call:", repr(e))
results = []
for _ in range(4):
    bios[2].write(bios[1].read())
    results.append(step(s))
    bios[0].write(bios[3].read())
    results.append(step(c))
print(results[-2:])
