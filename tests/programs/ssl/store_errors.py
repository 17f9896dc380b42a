# A CA file that yields no usable certificate fails with one SSLError of the
# X509 library; the native load_default_certs takes only a 32-bit int purpose.
import subprocess, tempfile, ssl, _ssl

tmp = tempfile.TemporaryDirectory()
d = tmp.name
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-subj", "/CN=ca"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
good = open(f"{d}/c.pem").read()
files = {
    "plain text": "hello\n",
    "corrupt section after a good one": good + "-----BEGIN CERTIFICATE-----\nAAAA!!!\n-----END CERTIFICATE-----\n",
}
for label, text in files.items():
    with open(f"{d}/ca.pem", "w") as f:
        f.write(text)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        ctx.load_verify_locations(f"{d}/ca.pem")
    except ssl.SSLError as e:
        print(label, "->", type(e).__name__, e.errno, repr(e.library), repr(e.reason), str(e))
    print(" counted:", ctx.cert_store_stats())

native = _ssl._SSLContext(_ssl.PROTOCOL_TLS_CLIENT)
for purpose in ("serverAuth", 2 ** 40, 2):
    try:
        print(repr(purpose), "->", native.load_default_certs(purpose))
    except (TypeError, OverflowError) as e:
        print(repr(purpose), "->", type(e).__name__)
