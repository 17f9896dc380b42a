# Certificate verification and host-name checking: one row per kind of
# certificate, host name and setting, with the outcome a client sees.
import os, subprocess, tempfile, ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

def make_ca(name, cn, issuer=None):
    ext = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
    if issuer is None:
        openssl("req", "-x509", *EC, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.pem", "-days", "30",
                "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    else:
        sign(name, cn, issuer, ext)

def sign(name, cn, issuer, ext, days="30"):
    with open(f"{d}/{name}.ext", "w") as f:
        f.write(ext)
    openssl("req", *EC, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", "/CN=" + cn)
    openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/{issuer}.pem", "-CAkey", f"{d}/{issuer}.key",
            "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", days, "-extfile", f"{d}/{name}.ext")

def leaf(name, cn, san, issuer="ca", days="30", usage="serverAuth"):
    ext = ("subjectAltName=" + san + "\n" if san else "") + "extendedKeyUsage=" + usage + "\n"
    sign(name, cn, issuer, ext, days)

make_ca("ca", "Test CA")
make_ca("other", "Other CA")
make_ca("inter", "Intermediate CA", issuer="ca")
leaf("good", "localhost", "DNS:localhost,IP:127.0.0.1")
leaf("wild", "wild", "DNS:*.example.com")
leaf("tld", "tld", "DNS:*.com")
leaf("ipwild", "ipwild", "DNS:*.0.0.1")
leaf("cnonly", "cn.example", None)
leaf("expired", "localhost", "DNS:localhost", days="-1")
leaf("stranger", "localhost", "DNS:localhost", issuer="other")
leaf("client", "localhost", "DNS:localhost", usage="clientAuth")
leaf("chained", "localhost", "DNS:localhost", issuer="inter")
with open(f"{d}/chained_full.pem", "w") as f:
    f.write(open(f"{d}/chained.pem").read() + open(f"{d}/inter.pem").read())
openssl("req", "-x509", *EC, "-keyout", f"{d}/self.key", "-out", f"{d}/self.pem", "-days", "30",
        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")

def pump(a, b, a_out, b_in, b_out, a_in):
    for _ in range(8):
        for side in (a, b):
            try:
                side.do_handshake()
            except ssl.SSLWantReadError:
                pass
        b_in.write(a_out.read())
        a_in.write(b_out.read())

def connect(cert, host, trust=("ca",), mode=ssl.CERT_REQUIRED, check=True, flags=0, common_name=True, key=None):
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.load_cert_chain(f"{d}/{cert}.pem", f"{d}/{(key or cert)}.key")
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.check_hostname = check
    client.verify_mode = mode
    client.verify_flags |= flags
    client.hostname_checks_common_name = common_name
    for t in trust:
        client.load_verify_locations(f"{d}/{t}.pem")
    bios = [ssl.MemoryBIO() for _ in range(4)]
    c = client.wrap_bio(bios[0], bios[1], server_hostname=host)
    s = server.wrap_bio(bios[2], bios[3], server_side=True)
    try:
        for _ in range(8):
            for side in (c, s):
                try:
                    side.do_handshake()
                except ssl.SSLWantReadError:
                    pass
            bios[2].write(bios[1].read())
            bios[0].write(bios[3].read())
        return "ok " + repr(c.getpeercert().get("subject", ()))
    except ssl.SSLCertVerificationError as e:
        return f"fail {e.verify_code} {e.verify_message!r} {e.reason} {e.library}"
    except ssl.SSLError as e:
        return f"{type(e).__name__} {e}"

PARTIAL = ssl.VERIFY_X509_PARTIAL_CHAIN
rows = [
    ("good", "localhost", {}),
    ("good", "127.0.0.1", {}),
    ("good", "127.0.0.2", {}),
    ("good", "other.example", {}),
    ("good", "other.example", {"check": False}),
    ("wild", "a.example.com", {}),
    ("wild", "a.b.example.com", {}),
    ("wild", "example.com", {}),
    ("tld", "example.com", {}),
    ("ipwild", "10.0.0.1", {}),
    ("cnonly", "cn.example", {}),
    ("cnonly", "cn.example", {"common_name": False}),
    ("expired", "localhost", {}),
    ("stranger", "localhost", {}),
    ("stranger", "localhost", {"mode": ssl.CERT_NONE, "check": False}),
    ("self", "localhost", {}),
    ("self", "localhost", {"trust": ("self",)}),
    ("client", "localhost", {}),
    ("chained_full", "localhost", {"key": "chained"}),
    ("chained", "localhost", {}),
    ("chained_full", "localhost", {"key": "chained", "trust": ("inter",)}),
    ("chained_full", "localhost", {"key": "chained", "trust": ("inter",), "flags": PARTIAL}),
    # A trusted leaf under the partial-chain rule is still checked.
    ("expired", "localhost", {"trust": ("expired",), "flags": PARTIAL}),
    ("client", "localhost", {"trust": ("client",), "flags": PARTIAL}),
]
for cert, host, opts in rows:
    print(cert, host, sorted(opts), "->", connect(cert, host, **opts))
tmp.cleanup()
