# hmac over digests that _hashlib cannot key itself: a PEP 247 module, a
# hash object without a usable block_size, and copies of subclasses.
import _sha256
import hashlib
import hmac
import types
import warnings

by_name = hmac.new(b"key", b"msg", "sha256").digest()
module = types.ModuleType("sha256_module")
module.new = lambda data=b"": _sha256.sha256(data)
m = hmac.new(b"key", b"msg", module)
print(m.name, m.digest_size, m.block_size, m.digest() == by_name, hmac.digest(b"key", b"msg", module) == by_name)
m.update(b"more")
print(m.digest() == m.digest() == hmac.new(b"key", b"msgmore", "sha256").digest())


class Hidden:
    """MD5 that reports the given block_size (none at all when None)."""

    name = "hidden"
    digest_size = 16

    def __init__(self, data=b"", block_size=None):
        self.h = hashlib.md5(data)
        if block_size is not None:
            self.block_size = block_size

    def update(self, data):
        self.h.update(data)

    def copy(self):
        twin = Hidden()
        twin.h = self.h.copy()
        return twin

    def digest(self):
        return self.h.digest()


md5_mac = hmac.new(b"k" * 70, b"msg", "md5").digest()
for label, make in [("no block_size", Hidden), ("block_size 8", lambda data=b"": Hidden(data, 8)),
                    ("block_size 16", lambda data=b"": Hidden(data, 16))]:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        h = hmac.new(b"k" * 70, b"msg", make)
    print(label, h.name, h.block_size, h.digest() == md5_mac, [w.category.__name__ for w in caught])


class Tagged(hmac.HMAC):
    pass


t = Tagged(b"key", b"msg", digestmod=_sha256.sha256)
c = t.copy()
c.update(b"x")
print(type(c).__name__, t.digest() == by_name, c.digest() == hmac.new(b"key", b"msgx", "sha256").digest())
