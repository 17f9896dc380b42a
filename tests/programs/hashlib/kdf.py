# pbkdf2_hmac (RFC 6070 and RFC 7914 section 11 vectors) and scrypt
# (RFC 7914 section 12), with every range check and its message.
import hashlib
import _hashlib

pbkdf2 = hashlib.pbkdf2_hmac
for args, want in [
    (("sha1", b"password", b"salt", 1, 20), "0c60c80f961f0e71f3a9b524af6012062fe037a6"),
    (("sha1", b"password", b"salt", 2, 20), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"),
    (("sha1", b"password", b"salt", 4096, 20), "4b007901b765489abead49d926f721d065a429c1"),
    (("sha1", b"passwordPASSWORDpassword", b"saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"),
    (("sha1", b"pass\0word", b"sa\0lt", 4096, 16), "56fa6aa75548099dcc37d7f03425e0c3"),
    (("sha256", b"passwd", b"salt", 1, 64),
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"),
]:
    print(args[0], args[3], args[4], pbkdf2(*args).hex() == want)

long = pbkdf2("sha256", b"pw", b"salt", 3, 80)
print(len(long), pbkdf2("sha256", b"pw", b"salt", 3, 45) == long[:45])
print(len(pbkdf2("sha256", b"pw", b"salt", 1)), len(pbkdf2("sha512", b"pw", b"salt", 1, None)))
print(pbkdf2("SHA256", b"pw", b"s", 2) == pbkdf2("sha256", b"pw", b"s", 2),
      pbkdf2(hash_name="md5", password=bytearray(b"pw"), salt=memoryview(b"s"), iterations=2, dklen=7)
      == pbkdf2("md5", b"pw", b"s", 2, 7))


def check(label, f):
    try:
        r = f()
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")
    else:
        print(f"{label}: {r!r}")


def kind(label, f):
    try:
        f()
    except Exception as e:
        print(f"{label}: {type(e).__name__}")
    else:
        print(f"{label}: no error")


for label, f in [
    ("pbkdf2 sha3-256", lambda: pbkdf2("sha3-256", b"p", b"s", 1)),
    ("pbkdf2 shake_128", lambda: pbkdf2("shake_128", b"p", b"s", 1)),
    ("pbkdf2 shake_128 dklen 8", lambda: pbkdf2("shake_128", b"p", b"s", 1, 8)),
    ("pbkdf2 iterations 0", lambda: pbkdf2("sha1", b"p", b"s", 0)),
    ("pbkdf2 iterations 2**32", lambda: pbkdf2("sha1", b"p", b"s", 2**32)),
    ("pbkdf2 dklen 0", lambda: pbkdf2("sha1", b"p", b"s", 1, 0)),
    ("pbkdf2 dklen 2**31", lambda: pbkdf2("sha1", b"p", b"s", 1, 2**31)),
    ("pbkdf2 iterations float", lambda: pbkdf2("sha1", b"p", b"s", 1.0)),
    ("pbkdf2 password str", lambda: pbkdf2("sha1", "p", b"s", 1)),
]:
    check(label, f)
try:
    pbkdf2("sha3-256", b"p", b"s", 1)
except _hashlib.UnsupportedDigestmodError as e:
    print("UnsupportedDigestmodError is a ValueError:", isinstance(e, ValueError))
kind("pbkdf2 missing iterations", lambda: pbkdf2("sha1", b"p", b"s"))
kind("pbkdf2 six positionals", lambda: pbkdf2("sha1", b"p", b"s", 1, 20, 0))
kind("pbkdf2 surrogate name", lambda: pbkdf2("sha\udc801", b"p", b"s", 1))

scrypt = hashlib.scrypt
for (pw, salt, n, r, p), want in [
    ((b"", b"", 16, 1, 1),
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
     "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"),
    ((b"password", b"NaCl", 1024, 8, 16),
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
     "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"),
    ((b"pleaseletmein", b"SodiumChloride", 16384, 8, 1),
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
     "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"),
]:
    print("scrypt", n, r, p, scrypt(pw, salt=salt, n=n, r=r, p=p).hex() == want)
print(len(scrypt(b"p", salt=b"s", n=2, r=1, p=1, dklen=3)))
for label, f in [
    ("scrypt n 1", lambda: scrypt(b"p", salt=b"s", n=1, r=1, p=1)),
    ("scrypt n 3", lambda: scrypt(b"p", salt=b"s", n=3, r=1, p=1)),
    ("scrypt n -4", lambda: scrypt(b"p", salt=b"s", n=-4, r=1, p=1)),
    ("scrypt r 0", lambda: scrypt(b"p", salt=b"s", n=2, r=0, p=1)),
    ("scrypt p 0", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=0)),
    ("scrypt p 2**32", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=2**32)),
    ("scrypt maxmem -1", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=1, maxmem=-1)),
    ("scrypt maxmem 2**31", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=1, maxmem=2**31)),
    ("scrypt dklen 0", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=1, dklen=0)),
    ("scrypt n 2**25 r 1", lambda: scrypt(b"p", salt=b"s", n=2**25, r=1, p=1)),
    ("scrypt n 32768 r 8", lambda: scrypt(b"p", salt=b"s", n=32768, r=8, p=1)),
    ("scrypt n str", lambda: scrypt(b"p", salt=b"s", n="2", r=1, p=1)),
    ("scrypt maxmem float", lambda: scrypt(b"p", salt=b"s", n=2, r=1, p=1, maxmem=1.0)),
]:
    check(label, f)
print(len(scrypt(b"p", salt=b"s", n=16384, r=8, p=1, dklen=8)),
      len(scrypt(b"p", salt=b"s", n=32768, r=8, p=1, maxmem=33557504, dklen=8)))
kind("scrypt password keyword", lambda: scrypt(password=b"p", salt=b"s", n=2, r=1, p=1))
try:
    scrypt(b"p", n=2, r=1, p=1)
except TypeError as e:
    print("scrypt without salt names it:", "'salt'" in str(e))
