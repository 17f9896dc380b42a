# The certificate dictionary: keys in their fixed order, one 1-tuple per
# name attribute (also inside a multi-valued RDN), attribute types outside
# the usual seven named by their dotted identifier, registered IDs dotted,
# and the serial number's even-length upper-case hexadecimal.
import subprocess, tempfile, _ssl

tmp = tempfile.TemporaryDirectory()
d = tmp.name

def make(serial, *extra):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", f"{d}/k.pem", "-out", f"{d}/c.pem", "-days", "30", "-set_serial", serial, *extra],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return _ssl._test_decode_cert(f"{d}/c.pem")

cert = make("0x0ABC", "-multivalue-rdn", "-subj", "/CN=a+serialNumber=5/O=Org/UID=u1",
            "-addext", "subjectAltName=DNS:a.test,RID:1.2.3.4,IP:::1",
            "-addext", "crlDistributionPoints=URI:http://crl.test/x.crl")
print(list(cert))
print(cert["subject"])
print(cert["subjectAltName"])
print(cert["serialNumber"], cert["version"])
for serial in ("0x123", "0"):
    print(serial, make(serial, "-subj", "/CN=b")["serialNumber"])
