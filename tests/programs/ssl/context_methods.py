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
