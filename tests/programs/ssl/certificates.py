# Certificate objects, PEM/DER conversion, certificate decoding and the
# object-identifier lookups.
import os, subprocess, tempfile, ssl, _ssl

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

tmp = tempfile.TemporaryDirectory()
d = tmp.name
with open(d + "/ext", "w") as f:
    f.write("subjectAltName=DNS:www.example.org,DNS:*.example.org,IP:10.0.0.1,IP:2001:db8::1,email:a@example.org,URI:https://example.org/x\n"
            "authorityInfoAccess=OCSP;URI:http://ocsp.example.org/,caIssuers;URI:http://ca.example.org/ca.der\n"
            "crlDistributionPoints=URI:http://crl.example.org/ca.crl\n")
openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", d + "/key.pem", "-out", d + "/req.csr", "-subj", "/C=XX/O=Example Org/CN=www.example.org")
openssl("x509", "-req", "-in", d + "/req.csr", "-signkey", d + "/key.pem", "-out", d + "/cert.pem",
        "-days", "10", "-set_serial", "0x0A1B", "-extfile", d + "/ext")
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", d + "/nocn.key", "-out", d + "/nocn.pem", "-days", "10", "-subj", "/O=Nameless")

pem = open(d + "/cert.pem").read()
der = ssl.PEM_cert_to_DER_cert(pem)
print(type(der).__name__, der[0] == 0x30)
print(ssl.DER_cert_to_PEM_cert(der) == pem)
for x in (b"\x01", b"ab", b"xyz" * 40):
    print(ssl.PEM_cert_to_DER_cert(ssl.DER_cert_to_PEM_cert(x)) == x)
lines = ssl.DER_cert_to_PEM_cert(b"z" * 100).splitlines()
print(lines[0], len(lines[1]), lines[-1])
try:
    ssl.PEM_cert_to_DER_cert("no certificate here")
except ValueError as e:
    print("ValueError", e)

info = _ssl._test_decode_cert(d + "/cert.pem")
for key in sorted(info):
    if key not in ("notBefore", "notAfter"):
        print(key, info[key])
print(ssl.cert_time_to_seconds(info["notAfter"]) - ssl.cert_time_to_seconds(info["notBefore"]))
print(ssl.cert_time_to_seconds("Jan  5 09:34:43 2018 GMT"))
# A key section before the certificate is skipped.
with open(d + "/both.pem", "w") as f:
    f.write(open(d + "/key.pem").read() + pem)
print(_ssl._test_decode_cert(d + "/both.pem")["subject"] == info["subject"])
try:
    _ssl._test_decode_cert(d + "/missing.pem")
except OSError as e:
    print(type(e).__name__, str(e).startswith("Failed to read certificate file "))

# Certificate objects come from the chains of a connection; the context's
# CA listing gives the same data.
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_verify_locations(cadata=der)
print(ctx.get_ca_certs(), ctx.get_ca_certs(True) == [der])
ctx.load_verify_locations(d + "/nocn.pem")
print(len(ctx.get_ca_certs()), ctx.cert_store_stats())

server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
server.load_cert_chain(d + "/cert.pem", d + "/key.pem")
ctx.check_hostname = False

def connect(native):
    # native: the connections of the _ssl layer (which hand out Certificate
    # objects) instead of SSLObjects (which give DER bytes).
    a_in, a_out, b_in, b_out = ssl.MemoryBIO(), ssl.MemoryBIO(), ssl.MemoryBIO(), ssl.MemoryBIO()
    if native:
        c, s = ctx._wrap_bio(a_in, a_out), server._wrap_bio(b_in, b_out, server_side=True)
    else:
        c, s = ctx.wrap_bio(a_in, a_out), server.wrap_bio(b_in, b_out, server_side=True)
    for _ in range(6):
        for o in (c, s):
            try:
                o.do_handshake()
            except ssl.SSLWantReadError:
                pass
        b_in.write(a_out.read())
        a_in.write(b_out.read())
    return c

# The documented chains are lists of DER-encoded bytes.
c = connect(native=False)
print(c.get_unverified_chain() == [der], c.get_verified_chain() == [der])
c = connect(native=True)
cert = c.get_unverified_chain()[0]
again = c.get_verified_chain()[0]
print(type(cert).__name__, type(cert).__module__, repr(cert))
print(cert == again, hash(cert) == hash(again), cert != again, cert == der)
# The hash is keyed like the hash of the DER bytes themselves.
print(hash(cert) == hash(der))
print(cert.public_bytes() == pem, cert.public_bytes(ssl._ssl.ENCODING_PEM) == cert.public_bytes())
print(cert.public_bytes(ssl._ssl.ENCODING_DER) == der, cert.get_info() == info)
for bad in (0, _ssl.ENCODING_PEM_AUX):
    try:
        cert.public_bytes(bad)
    except ValueError as e:
        print("ValueError", e)
try:
    cert < again
except TypeError:
    print("TypeError for <")
try:
    _ssl.Certificate()
except TypeError:
    print("no public constructor")
nocn = ssl.PEM_cert_to_DER_cert(open(d + "/nocn.pem").read())
server.load_cert_chain(d + "/nocn.pem", d + "/nocn.key")
ctx.verify_mode = ssl.CERT_NONE
c = connect(native=True)
print(repr(c.get_unverified_chain()[0]), c.getpeercert())
c = connect(native=False)
# Without verification the "verified" chain is the one the peer sent.
print(c.get_unverified_chain() == [nocn], c.get_verified_chain() == [nocn], c.getpeercert())

# Object identifiers.
for text in ("2.5.4.3", "2.5.4.03 ", "2.5.4.3."):
    print(_ssl.txt2obj(text))
for text, by_name in (("3.1", False), ("2", False), ("commonName", False), ("", True)):
    try:
        _ssl.txt2obj(text, name=by_name)
    except ValueError as e:
        print("ValueError", e)
print(_ssl.txt2obj("commonName", name=True), _ssl.txt2obj("CN", name=True)[0])
print(_ssl.nid2obj(13))
try:
    _ssl.nid2obj(-5)
except ValueError as e:
    print("ValueError", e)
print(ssl.Purpose.SERVER_AUTH.oid, ssl.Purpose.CLIENT_AUTH.shortname, ssl.Purpose.SERVER_AUTH.longname,
      tuple(ssl.Purpose.CLIENT_AUTH) == _ssl.nid2obj(ssl.Purpose.CLIENT_AUTH.nid))
print(_ssl.RAND_status(), type(_ssl.RAND_status()).__name__, _ssl.RAND_add(object(), 1.0))
print(_ssl.RAND_bytes(0), len(_ssl.RAND_bytes(16)), _ssl.RAND_pseudo_bytes(4)[1])
for call in (lambda: _ssl.RAND_bytes(-1), lambda: _ssl.RAND_add(b"", "x")):
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
tmp.cleanup()

# Times past 2038 keep their full value on every build.
tmp = tempfile.TemporaryDirectory()
d = tmp.name
openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", d + "/far.key", "-out", d + "/far.pem", "-days", "20000", "-subj", "/CN=far")
far = _ssl._test_decode_cert(d + "/far.pem")
seconds = ssl.cert_time_to_seconds(far["notAfter"])
print(far["notAfter"][-8:-4] > "2038", seconds > 2**31, seconds - ssl.cert_time_to_seconds(far["notBefore"]))
tmp.cleanup()
