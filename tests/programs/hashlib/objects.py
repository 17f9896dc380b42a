# The hash object classes of _hashlib and _blake2, the per-algorithm modules,
# _hashlib.new and compare_digest: properties, copies and every error.
import _hashlib
import _blake2
import _md5
import _sha1
import _sha256
import _sha512
import _sha3
import hashlib


def check(label, f):
    try:
        r = f()
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")
    else:
        print(f"{label}: {r!r}")


def kind(label, f):
    # Only the exception class: binder texts are not fixed here.
    try:
        f()
    except Exception as e:
        print(f"{label}: {type(e).__name__}")
    else:
        print(f"{label}: no error")


print("-- properties")
for h in (_sha256.sha224(), _sha512.sha384(), _sha3.sha3_512(), _md5.md5(),
          _hashlib.new("blake2b"), _hashlib.new("blake2s"), _hashlib.openssl_blake2b(digest_size=20)):
    print(type(h).__name__, h.name, h.digest_size, h.block_size)
for name in ("sha3_224", "sha3_256", "shake_128", "shake_256"):
    h = hashlib.new(name)
    print(type(h).__name__, h.name, h.digest_size, h.block_size, h._rate_bits, h._capacity_bits, h._suffix)
check("md5 _suffix", lambda: _md5.md5()._suffix)
check("sha1 _rate_bits", lambda: _sha1.sha1()._rate_bits)
check("blake2b _capacity_bits", lambda: _hashlib.new("blake2b")._capacity_bits)
r = repr(_sha1.sha1())
print(r.startswith("<sha1 _hashlib.HASH object @ 0x"), r.endswith(">"))
r = repr(_sha3.shake_256())
print(r.startswith("<shake_256 _hashlib.HASHXOF object @ 0x"))
print(_sha1.sha1(b"x").digest() == _hashlib.openssl_sha1(b"x").digest(),
      type(_sha1.sha1()) is type(_hashlib.openssl_sha1()) is _hashlib.HASH)
print(type(_sha3.shake_128()) is _hashlib.HASHXOF)

print("-- state")
h = hashlib.sha256(b"")
d1, d2 = h.digest(), h.digest()
h.update(b"a")
print(d1 == d2, h.hexdigest() == hashlib.sha256(b"a").hexdigest())
c = h.copy()
c.update(b"b")
h.update(b"c")
print(c.hexdigest() == hashlib.sha256(b"ab").hexdigest(), h.hexdigest() == hashlib.sha256(b"ac").hexdigest(),
      c.name, c.digest_size)
x = hashlib.shake_128(b"abc")
y = x.copy()
y.update(b"d")
print(x.digest(8) == hashlib.shake_128(b"abc").digest(8), y.digest(8) == hashlib.shake_128(b"abcd").digest(8))
h = hashlib.sha1()
h.update(bytearray(b"ab"))
h.update(memoryview(b"xcdx")[1:3])
print(h.hexdigest() == hashlib.sha1(b"abcd").hexdigest())

print("-- data and string")
print(_md5.md5(string=b"abc").digest() == _md5.md5(b"abc").digest() == _md5.md5(data=b"abc").digest())
check("md5 data and string", lambda: _md5.md5(b"abc", string=b"abc"))
check("new data and string", lambda: _hashlib.new("md5", b"a", string=b"a"))
print(_hashlib.new("md5", string=b"abc").hexdigest())
check("update str", lambda: hashlib.sha256().update("abc"))
check("constructor str", lambda: _sha256.sha256("abc"))
check("constructor None", lambda: _sha256.sha256(None))
check("usedforsecurity str", lambda: _sha256.sha256(usedforsecurity="no"))
print(_sha256.sha256(b"a", usedforsecurity=False).digest() == _sha256.sha256(b"a").digest())
kind("update keyword", lambda: hashlib.sha256().update(data=b"x"))
kind("two positionals", lambda: _md5.md5(b"a", b"b"))
kind("unknown keyword", lambda: _md5.md5(colour=1))
kind("digest with argument", lambda: hashlib.md5().digest(1))

print("-- xof lengths")
s = hashlib.shake_128()
check("length -1", lambda: s.digest(-1))
check("length 2**29", lambda: s.digest(536870912))
check("hexdigest 2**29", lambda: s.hexdigest(2**29))
check("length str", lambda: s.digest("4"))
kind("length 2**31", lambda: s.digest(2**31))
kind("no length", lambda: s.digest())

print("-- classes")
check("HASH()", lambda: _hashlib.HASH())
check("HASHXOF(1)", lambda: _hashlib.HASHXOF(1))
check("HMAC()", lambda: _hashlib.HMAC())
kind("subclass HASH", lambda: type("X", (_hashlib.HASH,), {}))
kind("subclass blake2b", lambda: type("X", (_blake2.blake2b,), {}))
check("HASH.digest on a HASHXOF", lambda: _hashlib.HASH.digest(hashlib.shake_128()))
print(_hashlib.HASH.__doc__.splitlines()[0], "|", _hashlib.HASH.__module__)
print(_hashlib.HASHXOF.__doc__.splitlines()[5])

print("-- new")
print(_hashlib.new("SHA256").name, _hashlib.new("Sha3_256").name, type(_hashlib.new("shake_128")).__name__)
check("new sha3-256", lambda: _hashlib.new("sha3-256"))
check("new empty", lambda: _hashlib.new(""))
check("new bytes name", lambda: _hashlib.new(b"md5"))
kind("new surrogate", lambda: _hashlib.new("md5\udc80"))
kind("new no args", lambda: _hashlib.new())
kind("new name keyword", lambda: _hashlib.new(name="md5"))
kind("new three positionals", lambda: _hashlib.new("md5", b"", b""))
print(hashlib.new("blake2b", digest_size=16, key=b"k").digest_size)
print(_hashlib.get_fips_mode(), _hashlib._GIL_MINSIZE, _blake2._GIL_MINSIZE)
print(len(_hashlib.openssl_md_meth_names), sorted(_hashlib.openssl_md_meth_names)[:3],
      _hashlib._constructors["sha256"])
print(sorted(hashlib.algorithms_guaranteed) == sorted(_hashlib.openssl_md_meth_names),
      hashlib.algorithms_available >= hashlib.algorithms_guaranteed)
print(issubclass(_hashlib.UnsupportedDigestmodError, ValueError))

print("-- compare_digest")
cd = _hashlib.compare_digest
for a, b in [(b"abc", b"abc"), (b"abc", bytearray(b"abc")), (b"abc", b"abd"), (b"abc", b"ab"),
             ("abc", "abc"), ("abc", "abd"), (b"", b""), (memoryview(b"xyz"), b"xyz")]:
    print(type(a).__name__, type(b).__name__, cd(a, b))
check("non-ASCII strs", lambda: cd("abc", "ab\u00e9"))
check("bytes and str", lambda: cd(b"abc", "abc"))
check("str and bytes", lambda: cd("abc", b"abc"))
check("two ints", lambda: cd(1, 2))
kind("one argument", lambda: cd(b"a"))

print("-- blake2")
b = _blake2.blake2b()
print(b.name, b.digest_size, b.block_size, len(b.hexdigest()), type(b).__name__, type(b).__module__)
s = _blake2.blake2s()
print(s.name, s.digest_size, s.block_size, _blake2.blake2s.SALT_SIZE, _blake2.blake2b.MAX_KEY_SIZE,
      _blake2.BLAKE2B_PERSON_SIZE, _blake2.BLAKE2S_MAX_DIGEST_SIZE)
B, S = _blake2.blake2b, _blake2.blake2s
for label, f in [
    ("b digest_size 0", lambda: B(digest_size=0)),
    ("s digest_size 33", lambda: S(digest_size=33)),
    ("b digest_size -1", lambda: B(digest_size=-1)),
    ("b salt 17", lambda: B(salt=bytes(17))),
    ("s person 9", lambda: S(person=bytes(9))),
    ("b key 65", lambda: B(key=bytes(65))),
    ("b fanout 256", lambda: B(fanout=256)),
    ("b fanout -1", lambda: B(fanout=-1)),
    ("b depth 0", lambda: B(depth=0)),
    ("b node_depth 256", lambda: B(node_depth=256)),
    ("b inner_size 65", lambda: B(inner_size=65)),
    ("s inner_size 33", lambda: S(inner_size=33)),
    ("b leaf_size 2**32", lambda: B(leaf_size=2**32)),
    ("b leaf_size -1", lambda: B(leaf_size=-1)),
    ("s node_offset 2**48", lambda: S(node_offset=2**48)),
    ("b node_offset -1", lambda: B(node_offset=-1)),
    ("b leaf_size 2**64", lambda: B(leaf_size=2**64)),
    ("b node_offset 2**64", lambda: B(node_offset=2**64)),
    ("b digest_size 0 and salt 17", lambda: B(digest_size=0, salt=bytes(17))),
    ("b data and string", lambda: B(b"x", string=b"x")),
    ("b str data", lambda: B("x")),
    ("openssl_blake2s digest_size 40", lambda: _hashlib.openssl_blake2s(digest_size=40)),
]:
    check(label, f)
for label, f in [("b two positionals", lambda: B(b"x", 20)), ("b unknown keyword", lambda: B(size=1)),
                 ("b None data", lambda: B(None)), ("b node_offset 2**64", lambda: B(node_offset=2**64))]:
    kind(label, f)
accepted = [B(salt=bytes(16), person=bytes(16), key=bytes(64)), B(fanout=0), S(inner_size=32),
            B(leaf_size=2**32 - 1), S(node_offset=2**48 - 1), B(node_offset=2**64 - 1), B(last_node=2)]
print("accepted:", len(accepted))
print(B(b"abc", usedforsecurity=False).digest() == B(b"abc").digest(),
      B(b"abc", last_node=True).digest() != B(b"abc").digest(),
      B(string=b"abc").digest() == B(data=b"abc").digest() == B(b"abc").digest())
t = B(b"ab", digest_size=20)
u = t.copy()
u.update(b"c")
print(t.digest() == B(b"ab", digest_size=20).digest(), u.digest() == B(b"abc", digest_size=20).digest(),
      u.name, u.digest_size)
# Tree parameters change the digest; the same parameters give the same one.
tree = dict(fanout=2, depth=2, leaf_size=4096, node_offset=1, node_depth=0, inner_size=64)
print(B(b"x", **tree).digest() == B(b"x", **tree).digest(), B(b"x", **tree).digest() != B(b"x").digest())
h = _hashlib.openssl_blake2b(b"abc", digest_size=20, key=b"k")
print(type(h).__name__, h.name, h.digest_size, h.digest() == B(b"abc", digest_size=20, key=b"k").digest())
