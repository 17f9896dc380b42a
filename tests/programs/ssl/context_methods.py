# The native context class lists its methods in a fixed order, each with its
# bare signature line; keywords still bind by name.
import _ssl, tempfile, subprocess

C = _ssl._SSLContext
for name in [k for k in C.__dict__ if not k.startswith("__") and callable(C.__dict__[k])]:
    print(name, C.__dict__[name].__text_signature__)

tmp = tempfile.TemporaryDirectory()
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{tmp.name}/k.pem", "-out", f"{tmp.name}/c.pem", "-days", "30", "-subj", "/CN=x"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
ctx = C(_ssl.PROTOCOL_TLS_SERVER)
print(ctx.load_cert_chain(certfile=f"{tmp.name}/c.pem", keyfile=f"{tmp.name}/k.pem"),
      ctx.load_verify_locations(cafile=f"{tmp.name}/c.pem"), len(ctx.get_ca_certs(binary_form=True)))

# _wrap_bio: the role and the host name only by keyword, a client by default;
# _wrap_socket takes its role as an int; an explicit owner of None is refused.
import socket
client = C(_ssl.PROTOCOL_TLS_CLIENT)
a, b = _ssl.MemoryBIO(), _ssl.MemoryBIO()
def attempt(f):
    try:
        return repr(f())[:12]
    except TypeError as e:
        return f"TypeError: {e}"
print(client._wrap_bio(a, b).server_side, client._wrap_bio(a, b, server_hostname="x").server_hostname)
print(attempt(lambda: client._wrap_bio(a, b, False)))
print(attempt(lambda: client._wrap_bio(a, b, server_side="no")))
with socket.socket() as s:
    print(attempt(lambda: client._wrap_socket(s, "no")))
    print(attempt(lambda: client._wrap_socket(s, 0, owner=None)))
    print(client._wrap_socket(s, 0).server_side)

# keylog_filename takes a file-system path only.
try:
    client.keylog_filename = 5
except TypeError as e:
    print(e, client.keylog_filename)
