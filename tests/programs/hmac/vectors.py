# RFC 2202 (HMAC-MD5, HMAC-SHA1) and RFC 4231 (HMAC-SHA-2) test cases through
# hmac.new, hmac.digest and _hashlib's own functions.
import hashlib
import hmac
import _hashlib

JEFE = (b"Jefe", b"what do ya want for nothing?")
BIG_KEY_MSG = b"Test Using Larger Than Block-Size Key - Hash Key First"
CASES = [
    ("md5", b"\x0b" * 16, b"Hi There", "9294727a3638bb1c13f48ef8158bfc9d"),
    ("md5", *JEFE, "750c783e6ab0b503eaa86e310a5db738"),
    ("md5", b"\xaa" * 16, b"\xdd" * 50, "56be34521d144c88dbb8c733f0e8b3f6"),
    ("md5", b"\xaa" * 80, BIG_KEY_MSG, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"),
    ("sha1", b"\x0b" * 20, b"Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"),
    ("sha1", *JEFE, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"),
    ("sha1", b"\xaa" * 20, b"\xdd" * 50, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"),
    ("sha1", b"\xaa" * 80, BIG_KEY_MSG, "aa4ae5e15272d00e95705637ce8a3b55ed402112"),
    ("sha224", *JEFE, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"),
    ("sha256", b"\x0b" * 20, b"Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"),
    ("sha256", *JEFE, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"),
    ("sha256", b"\xaa" * 131, BIG_KEY_MSG,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"),
    ("sha384", *JEFE, "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
                      "8e2240ca5e69e2c78b3239ecfab21649"),
    ("sha512", b"\x0b" * 20, b"Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"),
    ("sha512", *JEFE, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                      "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"),
    ("sha512", b"\xaa" * 131, BIG_KEY_MSG,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
     "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"),
]
bad = []
for name, key, msg, want in CASES:
    got = {
        "new str": hmac.new(key, msg, name).hexdigest(),
        "new upper": hmac.new(key, msg, digestmod=name.upper()).hexdigest(),
        "new constructor": hmac.new(key, msg, getattr(hashlib, name)).hexdigest(),
        "digest": hmac.digest(key, msg, name).hex(),
        "_hashlib.hmac_digest": _hashlib.hmac_digest(key, msg, name).hex(),
        "_hashlib.hmac_new": _hashlib.hmac_new(key, msg, digestmod=name).hexdigest(),
    }
    # Python-level HMAC over a constructor that _hashlib cannot key itself.
    got["generic"] = hmac.new(key, msg, lambda d=b"": hashlib.new(name, d)).hexdigest()
    h = hmac.new(key, digestmod=name)
    h.update(msg[:5])
    h.update(msg[5:])
    got["updates"] = h.hexdigest()
    for how, value in got.items():
        if value != want:
            bad.append((name, len(key), how))
print(len(CASES), "cases, mismatches:", bad)
