# hmac.HMAC and _hashlib.HMAC objects: names and sizes, copies, the digestmod
# forms and every error.
import _hashlib
import _sha256
import hashlib
import hmac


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


h = _hashlib.hmac_new(b"key", b"msg", digestmod="SHA256")
print(type(h).__name__, h.name, h.digest_size, h.block_size, repr(h).startswith("<sha256 HMAC object @ 0x"))
s3 = _hashlib.hmac_new(b"key", digestmod="sha3_256")
print(s3.name, s3.block_size, s3.digest_size)
print(_hashlib.hmac_new(b"k", None, digestmod="md5").digest() == _hashlib.hmac_new(b"k", digestmod="md5").digest())
print(_hashlib.hmac_new(b"k", digestmod=_hashlib.openssl_sha256).digest()
      == _hashlib.hmac_new(b"k", digestmod="sha256").digest())
a = _hashlib.hmac_new(b"k", b"ab", digestmod="sha1")
b = _hashlib.hmac_new(b"k", digestmod="sha1")
b.update(b"a")
b.update(b"b")
c = b.copy()
c.update(b"c")
print(a.digest() == b.digest() == b.digest(), c.digest() == _hashlib.hmac_new(b"k", b"abc", digestmod="sha1").digest(),
      c.name, c.hexdigest() == c.digest().hex())
print(_hashlib.hmac_digest(b"", b"", "md5").hex())

for label, f in [
    ("hmac_new without digestmod", lambda: _hashlib.hmac_new(b"k")),
    ("hmac_new digestmod None", lambda: _hashlib.hmac_new(b"k", digestmod=None)),
    ("hmac_new digestmod 5", lambda: _hashlib.hmac_new(b"k", digestmod=5)),
    ("hmac_new shake_128", lambda: _hashlib.hmac_new(b"k", digestmod="shake_128")),
    ("hmac_new SHAKE_256", lambda: _hashlib.hmac_new(b"k", digestmod="SHAKE_256")),
    ("hmac_new sha3-256", lambda: _hashlib.hmac_new(b"k", digestmod="sha3-256")),
    ("hmac_new _sha256.sha256", lambda: _hashlib.hmac_new(b"k", digestmod=_sha256.sha256)),
    ("hmac_new str key", lambda: _hashlib.hmac_new("k", digestmod="md5")),
    ("hmac_digest shake_256", lambda: _hashlib.hmac_digest(b"k", b"m", "shake_256")),
    ("hmac_digest digest None", lambda: _hashlib.hmac_digest(b"k", b"m", None)),
    ("update str", lambda: _hashlib.hmac_new(b"k", digestmod="md5").update("m")),
]:
    check(label, f)
kind("hmac_digest keywords", lambda: _hashlib.hmac_digest(key=b"k", msg=b"m", digest="md5"))
kind("hmac_digest two arguments", lambda: _hashlib.hmac_digest(b"k", b"m"))
print(issubclass(_hashlib.UnsupportedDigestmodError, ValueError))

print("-- hmac module")
m = hmac.new(b"key", b"msg", digestmod=hashlib.sha256)
print(m.name, m.digest_size, m.block_size, m.hexdigest() == hmac.digest(b"key", b"msg", "sha256").hex())
g = hmac.new(b"key", b"msg", digestmod=_sha256.sha256)
print(g.name, g.digest_size, g.block_size, g.digest() == m.digest())
gc = g.copy()
g.update(b"more")
print(gc.digest() == m.digest(), g.digest() == hmac.new(b"key", b"msgmore", "sha256").digest())
mc = m.copy()
mc.update(b"more")
print(m.digest() == gc.digest(), mc.digest() == g.digest())
print(hmac.new(bytearray(b"key"), b"msg", "sha256").digest() == m.digest())
print(hmac.digest(b"key", b"msg", _sha256.sha256) == m.digest())
print(hmac.compare_digest(b"abc", b"abc"), hmac.compare_digest("abc", "abd"), hmac.digest_size)
check("hmac.new without digestmod", lambda: hmac.new(b"key", b"msg"))
check("hmac.new str key", lambda: hmac.new("key", b"msg", "sha256"))
kind("hmac.new shake_128", lambda: hmac.new(b"key", b"msg", "shake_128"))
