# The digests, HMACs and derived keys agree with the system's own programs
# (coreutils' *sum tools and b2sum, openssl dgst, mac and kdf) on inputs
# around every block and rate boundary, fed whole and in pieces.
import hashlib
import hmac
import os
import subprocess
import tempfile

LENGTHS = [0, 1, 55, 56, 63, 64, 65, 71, 72, 73, 103, 104, 105, 111, 112, 127, 128,
           129, 135, 136, 137, 143, 144, 145, 167, 168, 169, 1000, 100000]


def data_of(n):
    return bytes((i * 131 + 7) & 255 for i in range(n))


def fed_in_pieces(make, data, piece):
    h = make()
    for i in range(0, len(data), piece):
        h.update(data[i:i + piece])
    return h


def run(args):
    return subprocess.run(args, capture_output=True, check=True).stdout.decode()


tmp = tempfile.mkdtemp()
paths = []
for n in LENGTHS:
    path = os.path.join(tmp, f"m{n}")
    with open(path, "wb") as f:
        f.write(data_of(n))
    paths.append(path)


def sum_tool(tool, extra=()):
    # "<hex>  <path>" lines, one per file, in order.
    return [line.split()[0] for line in run([tool, *extra, *paths]).splitlines()]


def openssl_dgst(option, extra=()):
    # "<NAME>(<path>)= <hex>" lines.
    return [line.rsplit("= ", 1)[1] for line in run(["openssl", "dgst", option, *extra, *paths]).splitlines()]


def compare(label, tool_hex, make, hexdigest=lambda h: h.hexdigest()):
    bad = []
    for n, want in zip(LENGTHS, tool_hex):
        data = data_of(n)
        whole = hexdigest(make(data))
        pieces = hexdigest(fed_in_pieces(make, data, 37))
        if whole != want or pieces != want:
            bad.append(n)
    print(f"{label}: {len(tool_hex)} lengths,", "all agree" if not bad else f"differ at {bad}")


compare("md5sum", sum_tool("md5sum"), lambda d=b"": hashlib.md5(d))
compare("sha1sum", sum_tool("sha1sum"), lambda d=b"": hashlib.sha1(d))
compare("sha224sum", sum_tool("sha224sum"), lambda d=b"": hashlib.sha224(d))
compare("sha256sum", sum_tool("sha256sum"), lambda d=b"": hashlib.sha256(d))
compare("sha384sum", sum_tool("sha384sum"), lambda d=b"": hashlib.sha384(d))
compare("sha512sum", sum_tool("sha512sum"), lambda d=b"": hashlib.sha512(d))
compare("b2sum", sum_tool("b2sum"), lambda d=b"": hashlib.blake2b(d))
compare("b2sum -l 160", sum_tool("b2sum", ["-l", "160"]),
        lambda d=b"": hashlib.blake2b(d, digest_size=20))
for bits in (224, 256, 384, 512):
    compare(f"openssl sha3-{bits}", openssl_dgst(f"-sha3-{bits}"),
            lambda d=b"", bits=bits: hashlib.new(f"sha3_{bits}", d))
compare("openssl blake2s256", openssl_dgst("-blake2s256"), lambda d=b"": hashlib.blake2s(d))
compare("openssl shake128 xoflen 200", openssl_dgst("-shake128", ["-xoflen", "200"]),
        lambda d=b"": hashlib.shake_128(d), lambda h: h.hexdigest(200))
compare("openssl shake256 xoflen 300", openssl_dgst("-shake256", ["-xoflen", "300"]),
        lambda d=b"": hashlib.shake_256(d), lambda h: h.hexdigest(300))

# HMAC with keys shorter than, equal to and longer than the block.
message = os.path.join(tmp, "m1000")
msg = data_of(1000)
cases = [("sha1", "SHA1", [0, 20, 64, 65, 200]),
         ("sha256", "SHA256", [0, 32, 64, 65]),
         ("sha512", "SHA512", [1, 128, 129]),
         ("sha3_256", "SHA3-256", [136, 137]),
         ("md5", "MD5", [16, 64, 65])]
bad = []
for name, tool_name, key_lengths in cases:
    for k in key_lengths:
        key = bytes((i * 7 + 3) & 255 for i in range(k))
        want = run(["openssl", "mac", "-digest", tool_name, "-macopt", "hexkey:" + key.hex(),
                    "-in", message, "HMAC"]).strip().lower()
        got = [hmac.new(key, msg, name).hexdigest(), hmac.digest(key, msg, name).hex()]
        if got != [want, want]:
            bad.append((name, k))
print("openssl mac HMAC:", "all agree" if not bad else f"differ at {bad}")


def openssl_kdf(keylen, kind, *opts):
    out = run(["openssl", "kdf", "-keylen", str(keylen),
               *[a for o in opts for a in ("-kdfopt", o)], kind])
    return bytes.fromhex(out.strip().replace(":", ""))


pw, salt = b"pass\x00phrase \xff", b"salty\x00salt"
for name, tool_name, iterations, dklen in [("sha1", "SHA1", 1000, 50), ("sha256", "SHA256", 2, 33),
                                           ("sha512", "SHA512", 100, 200), ("md5", "MD5", 3, 16)]:
    want = openssl_kdf(dklen, "PBKDF2", "digest:" + tool_name, "hexpass:" + pw.hex(),
                       "hexsalt:" + salt.hex(), f"iter:{iterations}")
    print("openssl kdf PBKDF2", name, hashlib.pbkdf2_hmac(name, pw, salt, iterations, dklen) == want)
for n, r, p, dklen in [(2, 1, 1, 10), (1024, 8, 2, 100), (256, 3, 5, 64)]:
    want = openssl_kdf(dklen, "SCRYPT", "hexpass:" + pw.hex(), "hexsalt:" + salt.hex(),
                       f"n:{n}", f"r:{r}", f"p:{p}")
    print("openssl kdf SCRYPT", n, r, p, hashlib.scrypt(pw, salt=salt, n=n, r=r, p=p, dklen=dklen) == want)

for path in paths:
    os.remove(path)
os.rmdir(tmp)
