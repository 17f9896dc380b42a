# The message callback's view of a handshake, and how protocol failures and
# received alerts are reported.
import subprocess, tempfile, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", f"{d}/k.pem",
        "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")

def contexts():
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.load_cert_chain(f"{d}/c.pem", f"{d}/k.pem")
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.load_verify_locations(f"{d}/c.pem")
    return client, server

def pair(client, server):
    b = [ssl.MemoryBIO() for _ in range(4)]
    return client.wrap_bio(b[0], b[1], server_hostname="localhost"), server.wrap_bio(b[2], b[3], server_side=True), b

def step(side):
    try:
        side.do_handshake()
        return "done"
    except ssl.SSLWantReadError:
        return "want read"
    except ssl.SSLError as e:
        return f"{type(e).__name__} errno={e.errno} {e.library} {e.reason}: {e}"

client, server = contexts()
events = []
client._msg_callback = lambda conn, direction, version, content_type, msg_type, data: events.append(
    (type(conn).__name__, direction, content_type, msg_type, len(data) > 0))
c, s, b = pair(client, server)
for _ in range(4):
    step(c)
    step(s)
    b[2].write(b[1].read())
    b[0].write(b[3].read())
print(c.version())
print(events[0], events[1])
print(("SSLObject", "write", 22, 1, True) in events, ("SSLObject", "read", 22, 2, True) in events)
print(all(e[1] in ("read", "write") for e in events), any(e[2] == 256 for e in events))
try:
    client._msg_callback = 5
except TypeError as e:
    print("TypeError", e)
client._msg_callback = None
print(client._msg_callback)

def failing(*args):
    raise LookupError("from the message callback")
client._msg_callback = failing
c, s, b = pair(client, server)
try:
    c.do_handshake()
except LookupError as e:
    print("LookupError", e)

# Not TLS at all.
client, server = contexts()
c, s, b = pair(client, server)
b[2].write(b"GET / HTTP/1.1\r\n\r\n")
print(step(s))

# Alerts chosen by the server's SNI callback reach the client by name.
for alert in (ssl.AlertDescription.ALERT_DESCRIPTION_HANDSHAKE_FAILURE,
              ssl.AlertDescription.ALERT_DESCRIPTION_ACCESS_DENIED,
              ssl.AlertDescription.ALERT_DESCRIPTION_INTERNAL_ERROR,
              ssl.AlertDescription.ALERT_DESCRIPTION_UNRECOGNIZED_NAME):
    client, server = contexts()
    server.sni_callback = lambda sslobj, name, ctx, alert=alert: alert
    c, s, b = pair(client, server)
    step(c)
    b[2].write(b[1].read())
    server_side = step(s)
    b[0].write(b[3].read())
    print(alert.name, "|", server_side.split(":")[0], "|", step(c))
tmp.cleanup()
